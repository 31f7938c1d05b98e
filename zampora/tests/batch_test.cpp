// The picture cache zampora-render --batch shares between its lines, and font files that
// later lines register while earlier lines are drawn.
#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <zampora/config.h>

#include "batch.h"
#include "picture_cache.h"
#include "test_pictures.h"

// fontconfig's calls that read its font set, and the one that changes it, seen from this
// program (it exports them, so the libraries' calls come here first): each notes whether
// the font set was being changed and read at the same moment.
namespace {

std::atomic<int> reading{0};
std::atomic<bool> changing{false};
std::atomic<int> overlaps{0};
std::atomic<int> changes{0};

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Counts as reading for the length of `call`, stretched a little so that an unguarded
// change has a chance to meet it.
template <typename Call>
auto whileReading(Call call) {
  ++reading;
  if (changing) ++overlaps;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto result = call();
  --reading;
  return result;
}

}  // namespace

extern "C" FcFontSet* FcFontList(FcConfig* config, FcPattern* pattern, FcObjectSet* objects) {
  static auto next = real<decltype(&FcFontList)>("FcFontList");
  return whileReading([&] { return next(config, pattern, objects); });
}

extern "C" FcFontSet* FcConfigGetFonts(FcConfig* config, FcSetName set) {
  static auto next = real<decltype(&FcConfigGetFonts)>("FcConfigGetFonts");
  return whileReading([&] { return next(config, set); });
}

extern "C" FcBool FcConfigAppFontAddFile(FcConfig* config, const FcChar8* file) {
  static auto next = real<decltype(&FcConfigAppFontAddFile)>("FcConfigAppFontAddFile");
  changing = true;
  // Time for a composition on another thread to start matching fonts, as it would if
  // nothing held it off.
  for (int i = 0; i < 100 && reading == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (reading > 0) ++overlaps;
  const FcBool ok = next(config, file);
  changing = false;
  ++changes;
  return ok;
}

using namespace zampora;
using namespace zampora::test;
namespace fs = std::filesystem;

namespace {

void paintRed(const Image& image) {
  cairo_t* cr = cairo_create(image.surface());
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image.surface());
}

// The reason of the last load that gave nothing.
std::error_code lastWhy;

std::optional<Image> loadIn(cli::PictureCache& cache, const fs::path& file) {
  return cache.load(file, lastWhy);
}

}  // namespace

TEST(PictureCache, HandsOutCopiesOfOneDecode) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 64, 32, {0, 0, 255}, false);
  cli::PictureCache cache(1 << 20);
  // Kept from the second load on; each load hands out pixels of its own.
  std::optional<Image> loads[4];
  for (auto& picture : loads) {
    picture = loadIn(cache, dir / "bg.png");
    ASSERT_TRUE(picture);
    paintRed(*picture);  // a composition draws on its picture
  }
  EXPECT_EQ(cache.decodes(), 2u);
  EXPECT_EQ(cache.hits(), 2u);
  std::optional<Image> fifth = loadIn(cache, dir / "bg.png");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(pixel(*fifth, 10, 10), 0x0000FFu);
  EXPECT_EQ(fifth->pixelWidth(), 64);
  EXPECT_EQ(fifth->scale(), 1.0);
}

TEST(PictureCache, DecodesAgainWhatItCannotOrShouldNotKeep) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 64, 32, {0, 0, 255}, false);
  writeSolidPicture(dir / "pic@2x.png", 64, 32, {0, 255, 0}, false);

  auto loadTwice = [](cli::PictureCache& cache, const fs::path& file) {
    return loadIn(cache, file) && loadIn(cache, file);
  };
  // A picture changed on disk is read afresh.
  cli::PictureCache cache(1 << 20);
  ASSERT_TRUE(loadTwice(cache, dir / "bg.png"));
  writeSolidPicture(dir / "bg.png", 64, 32, {255, 255, 0}, false);
  timeval later[2] = {{1000000000, 0}, {1000000000, 0}};  // another time, whatever the clock
  ASSERT_EQ(utimes((dir / "bg.png").c_str(), later), 0);
  std::optional<Image> changed = loadIn(cache, dir / "bg.png");
  ASSERT_TRUE(changed);
  EXPECT_EQ(pixel(*changed, 1, 1), 0xFFFF00u);
  EXPECT_EQ(cache.decodes(), 3u);

  // The scale in the name is kept through the cache.
  ASSERT_TRUE(loadTwice(cache, dir / "pic@2x.png"));
  std::optional<Image> scaled = loadIn(cache, dir / "pic@2x.png");
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->scale(), 2.0);
  EXPECT_EQ(cache.hits(), 1u);

  // Pictures larger than the budget are not kept; missing files give nothing.
  cli::PictureCache small(1024);
  ASSERT_TRUE(loadTwice(small, dir / "bg.png"));
  ASSERT_TRUE(loadIn(small, dir / "bg.png"));
  EXPECT_EQ(small.decodes(), 3u);
  EXPECT_FALSE(loadIn(small, dir / "gone.png"));
  EXPECT_EQ(lastWhy, make_error_code(ImageLoadError::missing));

  // The oldest picture makes room for a new one.
  cli::PictureCache two(2 * 64 * 32 * 4);
  writeSolidPicture(dir / "c.png", 64, 32, {1, 2, 3}, false);
  for (const char* name : {"bg.png", "c.png", "pic@2x.png"}) {
    ASSERT_TRUE(loadTwice(two, dir / name)) << name;  // kept: bg, c; then c, pic@2x
  }
  EXPECT_EQ(two.decodes(), 6u);
  ASSERT_TRUE(loadIn(two, dir / "c.png"));
  ASSERT_TRUE(loadIn(two, dir / "bg.png"));  // had made room for pic@2x.png
  EXPECT_EQ(two.hits(), 1u);
  EXPECT_EQ(two.decodes(), 7u);
}

TEST(Batch, FontFilesOfLaterLinesAreAddedWhileNoLineIsMatchingFonts) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 480, 480, {40, 60, 80}, false);
  // Every third line names a font file of its own, so the font set changes while the lines
  // before it are still being drawn.
  std::string list;
  int fontFiles = 0;
  for (int i = 0; i < 24; ++i) {
    std::string line =
        R"({"output": "p)" + std::to_string(i) +
        R"(.png", "text": "A passage long enough to wrap over several lines of )"
        R"(the picture", "reference": "Ref 1:1", "images": [{"imageURL": "bg.png"}])";
    if (i % 3 == 2) {
      const std::string file = "face" + std::to_string(++fontFiles) + ".ttf";
      fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir / file);
      line += R"(, "fontBaseURL": ".", "fonts": [{"title": "S", "fontFamily": "DejaVu Serif", )"
              R"("fileName": ")" +
              file + R"("}])";
    }
    list += line + "}\n";
  }
  writeFile(dir / "list.jsonl", list);
  const int changesBefore = changes;
  cli::BatchOptions options;
  options.list = dir / "list.jsonl";
  options.outDir = dir / "out";
  options.jobs = 2;
  EXPECT_EQ(cli::runBatch(options), 0);
  EXPECT_EQ(changes - changesBefore, fontFiles);
  EXPECT_EQ(overlaps, 0) << "the font set changed while another thread was reading it";
  for (int i = 0; i < 24; ++i) {
    EXPECT_TRUE(Image::load(dir / "out" / ("p" + std::to_string(i) + ".png"))) << i;
  }
}

// Each line is a configuration of its own: what one line sets does not reach the next,
// and the host's shared configuration is left as the host set it.
TEST(Batch, LinesAreConfigurationsOfTheirOwnAndTheSharedOneIsLeftAlone) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 120, 120, {40, 60, 80}, false);
  writeSolidPicture(dir / "mark.png", 10, 10, {255, 0, 0}, false);
  writeFile(dir / "list.jsonl",
            R"({"output": "marked.png", "text": "a", "images": [{"imageURL": "bg.png"}], )"
            R"("watermarkImage": {"watermarkImage": "mark.png", "alignment": "top-left", )"
            R"("marginPercent": 0, "widthPercent": 50}})"
            "\n"
            R"({"output": "plain.png", "text": "b", "images": [{"imageURL": "bg.png"}]})"
            "\n");
  ZMPConfig& shared = ZMPConfig::instance();
  shared.resetToDefaults();
  shared.text = "the host's passage";
  shared.defaultFont = "DejaVu Serif";
  cli::BatchOptions options;
  options.list = dir / "list.jsonl";
  options.outDir = dir / "out";
  options.jobs = 2;
  EXPECT_EQ(cli::runBatch(options), 0);
  EXPECT_EQ(shared.text, "the host's passage");
  EXPECT_EQ(shared.defaultFont, "DejaVu Serif");
  EXPECT_TRUE(shared.images.empty());
  EXPECT_FALSE(shared.watermarkImage);
  shared.resetToDefaults();

  std::optional<Image> marked = Image::load(dir / "out" / "marked.png");
  std::optional<Image> plain = Image::load(dir / "out" / "plain.png");
  ASSERT_TRUE(marked && plain);
  EXPECT_EQ(pixel(*marked, 2, 2), 0xFF0000u);
  EXPECT_EQ(pixel(*plain, 2, 2), 0x283C50u);  // no watermark carried over
}

namespace {
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}
}  // namespace

// One design filled from each row of a table: good rows give their pictures under the
// design's output pattern, a bad row is reported and the run fails, a placeholder no CSV
// column has stops the run before any picture.
TEST(TemplateRows, EachRowOfATableFillsTheDesign) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 64, 64, {0, 0, 255}, false);
  writeText(dir / "design.json",
            R"({"text": "Happy birthday, {name}!", "reference": "from {sender}",
                "output": "cards/{id}.png", "images": [{"imageURL": "bg.png"}]})");
  // A byte-order mark, CRLF, a quoted comma, a line break inside quotes, a short row.
  writeText(dir / "rows.csv",
            "\xEF\xBB\xBFid,name,sender\r\n1,Ada,\"Bo, the cat\"\r\n2,\"Two\nlines\",Cy\r\n"
            "3,Dee\r\n4,Eve,\"Fa \"\"F\"\"\"\r\n");
  cli::BatchOptions options;
  options.design = dir / "design.json";
  options.list = dir / "rows.csv";
  options.outDir = dir / "out";
  options.jobs = 2;
  EXPECT_EQ(cli::runBatch(options), 1);  // row 3 (line 5) has too few fields
  for (const char* made : {"1", "2", "4"}) {
    EXPECT_TRUE(fs::exists(dir / "out" / "cards" / (std::string(made) + ".png"))) << made;
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "cards" / "3.png"));

  // JSON Lines rows: the one without a name column fails on its own.
  writeText(dir / "rows.jsonl",
            "{\"id\": 5, \"name\": \"Jo\", \"sender\": \"K\"}\n{\"id\": 6, \"sender\": \"K\"}\n");
  options.list = dir / "rows.jsonl";
  options.outDir = dir / "out2";
  EXPECT_EQ(cli::runBatch(options), 1);
  EXPECT_TRUE(fs::exists(dir / "out2" / "cards" / "5.png"));
  EXPECT_FALSE(fs::exists(dir / "out2" / "cards" / "6.png"));

  // Every row good: status 0.
  writeText(dir / "good.csv", "id,name,sender\n7,Ann,Me\n");
  options.list = dir / "good.csv";
  options.outDir = dir / "out3";
  EXPECT_EQ(cli::runBatch(options), 0);
  EXPECT_TRUE(fs::exists(dir / "out3" / "cards" / "7.png"));

  // A placeholder no column has: nothing is drawn.
  writeText(dir / "typo.json", R"({"text": "{nmae}", "output": "{id}.png",
                                   "images": [{"imageURL": "bg.png"}]})");
  options.design = dir / "typo.json";
  options.outDir = dir / "out4";
  EXPECT_EQ(cli::runBatch(options), 1);
  EXPECT_FALSE(fs::exists(dir / "out4" / "7.png"));
}
