#include "screen/edit_text_view_controller.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <pango/pango.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zampora/config.h>

#include "kit/theme_style.h"
#include "platform/bundle.h"
#include "platform/main_queue.h"
#include "platform/system_log.h"
#include "screen/composite_page.h"

namespace zampora {

namespace {

constexpr double kHorizontalMargin = 20;
constexpr double kDividerHeight = 2;
constexpr int kFontSize = 25;  // points, the system font at regular weight
// How many user-perceived characters of the reference identify it on the last line.
constexpr std::size_t kReferenceKeyLength = 4;

// Text from the host may hold bytes that are not UTF-8; the editor and the
// character counting need valid text.
std::string validUTF8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Byte offsets of the boundaries between user-perceived characters (grapheme
// clusters: "e" with a combining accent, a flag, an emoji family joined by ZWJ are
// one each), from 0 to the size of the text. `text` is valid UTF-8.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
  std::vector<std::size_t> out{0};
  if (text.empty()) return out;
  const glong count = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(count) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1,
                      pango_language_from_string("en"), attrs.data(),
                      static_cast<int>(attrs.size()));
  const char* p = text.data();
  for (glong i = 1; i <= count; ++i) {
    p = g_utf8_next_char(p);
    if (attrs[static_cast<std::size_t>(i)].is_cursor_position || i == count) {
      out.push_back(static_cast<std::size_t>(p - text.data()));
    }
  }
  return out;
}

std::size_t characterCount(std::string_view text) { return characterBoundaries(text).size() - 1; }

// The first `n` user-perceived characters (all of the text when it is shorter).
std::string_view firstCharacters(std::string_view text, std::size_t n) {
  const auto bounds = characterBoundaries(text);
  return text.substr(0, bounds[std::min(n, bounds.size() - 1)]);
}

std::string normalized(std::string_view text) {
  gchar* n = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC);
  std::string out = n ? n : std::string(text);
  g_free(n);
  return out;
}

// Whether `needle` occurs in `haystack` as whole user-perceived characters
// (case-sensitive; an accent written precomposed or combining counts as the same).
bool containsCharacters(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  const std::string h = normalized(haystack);
  const std::string n = normalized(needle);
  const auto bounds = characterBoundaries(h);
  auto isBoundary = [&](std::size_t offset) {
    return std::binary_search(bounds.begin(), bounds.end(), offset);
  };
  for (std::size_t at = h.find(n); at != std::string::npos; at = h.find(n, at + 1)) {
    if (isBoundary(at) && isBoundary(at + n.size())) return true;
  }
  return false;
}

bool isSpaceOrTab(gunichar c) {
  return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

bool isLineBreak(gunichar c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// `text` without spaces and tabs (and, with `lineBreaks`, line breaks) at both ends.
std::string trimmed(std::string_view text, bool lineBreaks = false) {
  auto strip = [lineBreaks](gunichar c) {
    return isSpaceOrTab(c) || (lineBreaks && isLineBreak(c));
  };
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && strip(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* previous = g_utf8_find_prev_char(begin, end);
    if (!previous || !strip(g_utf8_get_char(previous))) break;
    end = previous;
  }
  return std::string(begin, end);
}

struct Split {
  std::string passage;
  std::string reference;
};

// The reference is the last line when it still holds the first four characters of
// the configured reference; otherwise everything is the passage.
Split splitEditedText(const std::string& edited, bool referencePresent,
                      std::string_view configuredReference) {
  if (!referencePresent) return {edited, {}};
  const auto lastFeed = edited.rfind('\n');
  if (lastFeed == std::string::npos) return {edited, {}};  // fewer than two lines
  const std::string_view lastLine = std::string_view(edited).substr(lastFeed + 1);
  // The key comes from the reference as the editor showed it: spaces the host left at
  // its start would otherwise make an untouched reference unrecognisable.
  const std::string reference = trimmed(validUTF8(configuredReference));
  if (!containsCharacters(lastLine, firstCharacters(reference, kReferenceKeyLength))) {
    return {edited, {}};
  }
  const auto bounds = characterBoundaries(edited);
  const std::size_t keep = (bounds.size() - 1) - characterCount(lastLine);
  return {trimmed(std::string_view(edited).substr(0, bounds[keep]), true), trimmed(lastLine)};
}

std::string cssColor(const std::optional<Color>& colour) {
  const auto rgba = rgbaOf(colour);
  return rgba ? platform::cssColor(*rgba) : std::string();
}

}  // namespace

EditTextBaseViewController::EditTextBaseViewController()
    : dividerLine(Gtk::make_managed<platform::View>()) {}

EditTextBaseViewController::~EditTextBaseViewController() {
  if (css_) {
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                  GTK_STYLE_PROVIDER(css_->gobj()));
  }
}

Gtk::TextView* EditTextBaseViewController::getTextView() {
  // No frame of its own: the screen places it.
  return Gtk::make_managed<Gtk::TextView>();
}

void EditTextBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto& config = ZMPConfig::instance();
  const auto& theme = config.theme;

  Gtk::TextView* editor = getTextView();
  if (!editor || editor->get_parent()) {
    platform::systemWarning(
        "EditTextBaseViewController: getTextView gave no free text view; using a new one");
    editor = EditTextBaseViewController::getTextView();
  }
  textView = editor;
  editor->set_editable(true);
  editor->set_cursor_visible(true);
  editor->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  editor->set_hexpand(true);
  editor->set_valign(Gtk::Align::START);
  editor->set_can_target(true);
  editor->set_overflow(Gtk::Overflow::HIDDEN);
  editor->set_margin_start(static_cast<int>(kHorizontalMargin));
  editor->set_margin_end(static_cast<int>(kHorizontalMargin));

  // Text view and divider stack from the top of the screen: the text view is as tall
  // as its text and the divider follows it. A passage taller than the window scrolls.
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  column->append(*editor);
  dividerLine->set_size_request(-1, static_cast<int>(kDividerHeight));
  dividerLine->set_hexpand(true);
  column->append(*dividerLine);
  scroller_ = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_->set_child(*column);
  view().addSubview(*scroller_);
  platform::constrainToFillSuperview(*scroller_);

  doneButton_ = std::make_shared<platform::BarButtonItem>();
  if (auto picture = platform::bundleImage(config.bundle(), "ic_done.png")) {
    doneButton_->setImage(std::move(picture));
  } else {
    doneButton_->setTitle(config.locale.done.value_or("Done"));
  }
  doneButton_->button().set_tooltip_text(config.locale.done.value_or("Done"));
  doneButton_->setTintColor(platform::RGBA{1, 1, 1, 1});
  auto weak = life();
  doneButton_->action = [this, weak] {
    if (!weak.expired()) onDoneButtonPressed();
  };
  rightBarButtonItems = {doneButton_};

  view().setBackgroundColor(rgbaOf(theme.backgroundColor));
  setTitle(config.locale.editText.value_or(""));

  const std::string reference = validUTF8(config.reference);
  referencePresent = !reference.empty();
  std::string text = trimmed(validUTF8(config.text));
  if (referencePresent) text += "\n" + trimmed(reference);
  editor->get_buffer()->set_text(text);
  openedText_ = editor->get_buffer()->get_text(true);

  // The editor's text node lies inside the text view, out of reach of a provider of
  // the view's own context: a display-wide sheet scoped by a class of this screen's.
  const std::string scope =
      "zmp-edit-text-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  editor->add_css_class(scope);
  std::string css = "textview." + scope + " { font-size: " + std::to_string(kFontSize) +
                    "px; font-weight: normal; font-style: normal; }\n";
  if (const auto bg = cssColor(theme.backgroundColor); !bg.empty()) {
    css +=
        "textview." + scope + ", textview." + scope + " > text { background-color: " + bg + "; }\n";
  }
  if (const auto fg = cssColor(theme.textColor); !fg.empty()) {
    css += "textview." + scope + " > text { color: " + fg + "; caret-color: " + fg + "; }\n";
  }
  css_ = Gtk::CssProvider::create();
  css_->load_from_data(css);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(css_->gobj()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  dividerLine->setBackgroundColor(rgbaOf(theme.contrastColor));
}

void EditTextBaseViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (!textView) return;
  textView->grab_focus();
  // The click or key that opened the screen may still be moving the window's focus
  // (to the bar button it pressed last time); take it back once that is over.
  auto weak = life();
  platform::MainQueue::async([this, weak] {
    if (!weak.expired() && textView && textView->get_mapped()) textView->grab_focus();
  });
}

void EditTextBaseViewController::onDoneButtonPressed() {
  auto& config = ZMPConfig::instance();
  std::string edited;
  if (textView) edited = textView->get_buffer()->get_text(true);
  Split split = splitEditedText(edited, referencePresent, config.reference);
  config.text = std::move(split.passage);
  config.reference = std::move(split.reference);
  // Sending the same text again would replace the page's words, and with them the
  // colours and cases the user gave single words.
  if (edited != openedText_) CompositePageBridge::setTextAndReference(webView.lock().get());
  if (auto* navigation = navigationController()) {
    // The stack lets go of this screen; keep it until the done button's click is over.
    auto self = weak_from_this().lock();
    navigation->popViewController(true);
    if (self) platform::MainQueue::async([self] {});
  }
}

}  // namespace zampora
