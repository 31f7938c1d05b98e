#include <zampora/fonts.h>

#include "text_drawing.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zampora {

namespace {

// Pango gives every thread a font map of its own and caches fontconfig's font list in it.
// Each registration counts here; a thread whose map has seen fewer is told before it
// lays out text again (refreshThreadFontMap), so a font registered on one thread is
// found on all.
std::atomic<unsigned> registrations{0};
thread_local unsigned seenRegistrations = 0;

// Readers share, a writer excludes them all and goes before readers that come after it.
class FontSetLock {
 public:
  void lockShared() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !writing_ && writersWaiting_ == 0; });
    ++readers_;
  }
  void unlockShared() {
    std::lock_guard lock(mutex_);
    if (--readers_ == 0) changed_.notify_all();
  }
  void lock() {
    std::unique_lock lock(mutex_);
    ++writersWaiting_;
    changed_.wait(lock, [&] { return !writing_ && readers_ == 0; });
    --writersWaiting_;
    writing_ = true;
  }
  void unlock() {
    std::lock_guard lock(mutex_);
    writing_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned readers_ = 0;
  unsigned writersWaiting_ = 0;
  bool writing_ = false;
};

FontSetLock& fontSetLock() {
  static FontSetLock lock;
  return lock;
}

void tellThreadFontMap() {
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
}

// The first font whose `object` (family, full name or PostScript name) equals `name`, as
// fontconfig compares names (any letter case). Only installed fonts are listed, never
// configured substitutes.
FcPattern* findFont(const char* object, const std::string& name) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  FcPattern* found = nullptr;
  if (set && set->nfont > 0) {
    found = FcPatternDuplicate(set->fonts[0]);
  }
  if (set) FcFontSetDestroy(set);
  return found;
}

}  // namespace

bool registerFontFile(const std::filesystem::path& file) {
  if (!fontconfigReady()) return false;
  // fontconfig would list a file added twice twice, and every registration makes each
  // thread's font map start afresh: a file already added is not added again.
  static std::mutex mutex;
  static std::set<std::filesystem::path> added;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
  if (ec) key = file;
  std::lock_guard lock(mutex);
  if (added.count(key)) return true;
  {
    // fontconfig's own font set grows here; another thread matching fonts against it at the
    // same moment could read it half changed.
    FontSetLock& fontSet = fontSetLock();
    fontSet.lock();
    const FcBool ok =
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
    fontSet.unlock();
    if (!ok) return false;
  }
  added.insert(key);
  seenRegistrations = ++registrations;
  // Pango keeps its own view of fontconfig's fonts; tell it there are new ones.
  tellThreadFontMap();
  return true;
}

bool fontconfigReady() {
  // Once, and to the end, before any thread makes a Pango font map: a new font map has
  // fontconfig load its configuration on a thread of Pango's own, which would otherwise
  // run beside a font file being registered here.
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

void refreshThreadFontMap() {
  const unsigned now = registrations.load();
  if (seenRegistrations == now) return;
  seenRegistrations = now;
  tellThreadFontMap();
}

FontSetUse::FontSetUse() { fontSetLock().lockShared(); }
FontSetUse::~FontSetUse() { fontSetLock().unlockShared(); }

bool fontExists(std::string_view name) {
  FontSetUse use;
  auto* desc = fontByName(name, 12);
  if (!desc) return false;
  pango_font_description_free(desc);
  return true;
}

PangoFontDescription* fontByName(std::string_view name, double size) {
  if (name.empty() || !fontconfigReady()) return nullptr;
  std::string n(name);
  PangoFontDescription* desc = nullptr;
  if (FcPattern* byFamily = findFont(FC_FAMILY, n)) {
    // The family's regular face, as a look-up by family name gives.
    FcChar8* family = nullptr;
    desc = pango_font_description_new();
    if (FcPatternGetString(byFamily, FC_FAMILY, 0, &family) == FcResultMatch) {
      pango_font_description_set_family(desc, reinterpret_cast<const char*>(family));
    } else {
      pango_font_description_set_family(desc, n.c_str());
    }
    FcPatternDestroy(byFamily);
  } else {
    FcPattern* face = findFont(FC_FULLNAME, n);
    if (!face) face = findFont(FC_POSTSCRIPT_NAME, n);
    if (!face) return nullptr;
    desc = pango_fc_font_description_from_pattern(face, FALSE);
    FcPatternDestroy(face);
  }
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

std::u32string charactersWithoutGlyph(std::string_view text, std::string_view family) {
  std::u32string missing;
  if (text.empty()) return missing;
  FontSetUse use;
  PangoFontDescription* font = fontByName(family, 12);
  if (!font) font = systemFont(12, false);
  std::unique_ptr<PangoContext, decltype(&g_object_unref)> context(createTextContext(),
                                                                   g_object_unref);
  // One line: wrapping changes nothing about which fonts are used.
  TextBlock block(context.get(), std::string(text), font, 1e6);
  pango_font_description_free(font);
  PangoLayoutIter* it = pango_layout_get_iter(block.layout());
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
      // Pango draws a character no font covers as its "unknown" glyph, which carries the
      // character's code.
      if (glyph == PANGO_GLYPH_EMPTY || glyph == PANGO_GLYPH_INVALID_INPUT ||
          !(glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
        continue;
      }
      const char32_t c = glyph & ~PANGO_GLYPH_UNKNOWN_FLAG;
      if (missing.find(c) == std::u32string::npos) missing.push_back(c);
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return missing;
}

PangoFontDescription* systemFont(double size, bool bold) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, "sans-serif");
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

}  // namespace zampora
