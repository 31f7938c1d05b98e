// Reading a configuration from a JSON file: what it sets, and how each bad input is told.
#include <zampora/config_json.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_pictures.h"

using namespace zampora;
using namespace zampora::test;
namespace fs = std::filesystem;

namespace {

class ConfigJSON : public ::testing::Test {
 protected:
  void SetUp() override {
    // The singleton is reset before each test and again in TearDown, because every load writes
    // into ZMPConfig::instance() and values would otherwise carry over from one test to the next.
    ZMPConfig::instance().resetToDefaults();
    // Two real pictures of known pixel size (40 x 30 grey, 20 x 10 red) are written, so a test can
    // check that a loaded watermark holds the decoded picture.
    writeSolidPicture(dir / "bg.png", 40, 30, {128, 128, 128}, false);
    writeSolidPicture(dir / "mark.png", 20, 10, {255, 0, 0}, false);
    // These two files exist but hold plain text under a picture and a font extension, so the
    // loader's decoding checks have something on disk to refuse.
    writeFile(dir / "junk.png", "not a picture");
    writeFile(dir / "junk.ttf", "not a font");
  }
  void TearDown() override { ZMPConfig::instance().resetToDefaults(); }

  // Writes json into the fixture's folder and returns its full path. With the default name, each
  // call overwrites the same c.json.
  fs::path write(const std::string& json, const std::string& name = "c.json") {
    writeFile(dir / name, json);
    return dir / name;
  }

  // Every file a test writes goes here, and the expected file URLs are built from this folder's
  // path.
  TempDir dir;
};

TEST_F(ConfigJSON, SetsTheNamedFieldsWithPathsFromTheFilesFolder) {
  // A font entry that names a file is checked against a real font, so a TrueType font is copied in
  // under a name with a space. The test needs that system font at the path given.
  fs::create_directories(dir / "conf" / "fonts");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                dir / "conf" / "fonts" / "My Sans.ttf");
  auto& config = ZMPConfig::instance();
  // link is set before the load and left out of the JSON, to show that keys a file does not name
  // keep their value.
  config.link = "kept";
  const auto file = write(R"({
      "text": "Passage", "reference": "Ref 1:1", "defaultFont": "My Sans", "rtl": true,
      "containerApp": true, "fontBaseURL": "fonts",
      "images": [{"imageURL": "../bg.png", "textArea": {"left": 0.1, "top": 0.2, "width": 0.5, "height": 0.5}},
                 {"imageURL": "file://)" +
                              (dir / "mark.png").string() + R"("}],
      "fonts": [{"title": "Mine", "fontFamily": "My Sans", "fileName": "My Sans.ttf"},
                {"title": "System", "fontFamily": "Helvetica", "fileName": null}],
      "watermarkImage": {"watermarkImage": "../mark.png", "alignment": "bottom-right",
                         "marginPercent": 5, "widthPercent": 20}})",
                          "conf/c.json");
  loadConfigJSON(config, file);
  EXPECT_EQ(config.text, "Passage");
  EXPECT_EQ(config.reference, "Ref 1:1");
  EXPECT_EQ(config.defaultFont, "My Sans");
  EXPECT_TRUE(config.rtl);
  EXPECT_TRUE(config.containerApp);
  EXPECT_EQ(config.link, "kept");  // not in the file
  // fontBaseURL is kept as a folder URL; the URL test shows that this form ends in a slash.
  EXPECT_EQ(config.fontBaseURL, URL::fileURL(dir / "conf" / "fonts", true));
  ASSERT_EQ(config.images.size(), 2u);
  EXPECT_EQ(config.images[0].imageURL, URL::fileURL(dir / "bg.png"));
  EXPECT_EQ(config.images[0].textArea, ZMPTextArea(0.1f, 0.2f, 0.5f, 0.5f));
  // The second entry has no textArea, so it equals an image built from its URL alone.
  EXPECT_EQ(config.images[1], ZMPImage(URL::fileURL(dir / "mark.png")));
  // A null fileName gives a font with no file, equal to the two-argument constructor.
  EXPECT_EQ(config.fonts, (std::vector<ZMPFont>{ZMPFont("Mine", "My Sans", "My Sans.ttf"),
                                                ZMPFont("System", "Helvetica")}));
  ASSERT_TRUE(config.watermarkImage);
  EXPECT_EQ(config.watermarkImage->alignment, ZMPWatermarkAlignment::BOTTOM_RIGHT);
  EXPECT_EQ(config.watermarkImage->marginPercent, 5);
  EXPECT_EQ(config.watermarkImage->widthPercent, 20);
  ASSERT_TRUE(config.watermarkImage->watermarkImage);
  // The width 20 is that of mark.png as written in SetUp, so the picture was actually read.
  EXPECT_EQ(config.watermarkImage->watermarkImage->pixelWidth(), 20);

  // A second file replaces what it names, lists as a whole; null removes the watermark.
  loadConfigJSON(config,
                 write(R"({"images": [{"imageURL": "mark.png"}], "watermarkImage": null})"));
  // This file lies directly in dir, so "mark.png" resolves to dir/mark.png and not to
  // dir/conf/mark.png.
  EXPECT_EQ(config.images, std::vector<ZMPImage>{ZMPImage(URL::fileURL(dir / "mark.png"))});
  EXPECT_FALSE(config.watermarkImage);
  // text was not named by the second file, so the value from the first file stays.
  EXPECT_EQ(config.text, "Passage");
}

// Every bad input must raise ConfigJSONError carrying its case, the path of the file, the path of
// the offending key and a message with a fixed start.
TEST_F(ConfigJSON, EachBadInputNamesTheFileAndTheKey) {
  struct Case {
    const char* name;
    std::string json;  // empty: the file is not written
    ConfigJSONError::Case errorCase;
    std::string key;
    std::string message;  // the start of it
  };
  using E = ConfigJSONError::Case;
  // wm and font are prefixes left open at the end, so each case adds only the keys under test and
  // closes the braces itself. font sets fontBaseURL to ".", which resolves font file names in dir.
  const std::string wm = R"({"watermarkImage": {"watermarkImage": "mark.png", )";
  const std::string font = R"({"fontBaseURL": ".", "fonts": [{"title": "X", "fontFamily": "X", )";
  // The expected keys follow the JSON path: members joined by dots, list entries as [n], "(top
  // level)" when the document itself is not an object, and empty when the fault is with the file
  // as a whole.
  const std::vector<Case> cases = {
      {"missing.json", "", E::unreadable, "", "cannot read the file: No such file or directory"},
      {"bad.json", "{\"text\": ", E::invalidJSON, "", "invalid JSON: "},
      {"list.json", "[1, 2]", E::invalidValue, "(top level)", "expected a JSON object"},
      {"typo.json", R"({"txet": "a"})", E::invalidValue, "txet",
       "unknown key (the keys are text, reference, link, images, fonts, defaultFont, "
       "fontBaseURL, watermarkImage, rtl, containerApp, style)"},
      {"type.json", R"({"text": 5})", E::invalidValue, "text", "expected a string, found number"},
      {"flag.json", R"({"rtl": "yes"})", E::invalidValue, "rtl",
       "expected true or false, found string"},
      {"images.json", R"({"images": "bg.png"})", E::invalidValue, "images",
       "expected a list, found string"},
      {"entry.json", R"({"images": ["bg.png"]})", E::invalidValue, "images[0]",
       "expected an object, found string"},
      {"empty.json", R"({"images": [{"imageURL": ""}]})", E::invalidValue, "images[0].imageURL",
       "empty path"},
      {"url.json", R"({"images": [{"imageURL": "https://example.org/a.png"}]})", E::invalidValue,
       "images[0].imageURL", "only file URLs can be read: https://example.org/a.png"},
      {"area.json", R"({"images": [{"imageURL": "bg.png", "textArea": {"left": 0}}]})",
       E::invalidValue, "images[0].textArea.top", "missing"},
      {"areatype.json",
       R"({"images": [{"imageURL": "bg.png", "textArea": {"left": "0", "top": 0, "width": 1, "height": 1}}]})",
       E::invalidValue, "images[0].textArea.left", "expected a number, found string"},
      {"nofolder.json", R"({"fonts": [{"title": "X", "fontFamily": "X", "fileName": "x.ttf"}]})",
       E::invalidValue, "fonts[0].fileName", "needs fontBaseURL, the folder of the font files"},
      {"nofamily.json", R"({"fonts": [{"title": "X"}]})", E::invalidValue, "fonts[0].fontFamily",
       "missing"},
      {"nofont.json", font + R"("fileName": "gone.ttf"}]})", E::invalidValue, "fonts[0].fileName",
       "no such font file: " + (dir / "gone.ttf").string()},
      {"notfont.json", font + R"("fileName": "junk.ttf"}]})", E::invalidValue, "fonts[0].fileName",
       "not a font file fontconfig can read: " + (dir / "junk.ttf").string()},
      {"align.json", wm + R"("alignment": "Top-Left", "marginPercent": 1, "widthPercent": 1}})",
       E::invalidValue, "watermarkImage.alignment", "unknown alignment \"Top-Left\" (top-left, "},
      {"margin.json", wm + R"("alignment": "top-left", "marginPercent": 1.5, "widthPercent": 1}})",
       E::invalidValue, "watermarkImage.marginPercent", "expected a whole number, found number"},
      {"huge.json",
       wm +
           R"("alignment": "top-left", "marginPercent": 1, "widthPercent": 18446744073709551615}})",
       E::invalidValue, "watermarkImage.widthPercent", "number too large"},
      {"nomark.json",
       R"({"watermarkImage": {"watermarkImage": "gone.png", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1}})",
       E::invalidValue, "watermarkImage.watermarkImage",
       "no such picture file: " + (dir / "gone.png").string()},
      {"junkmark.json",
       R"({"watermarkImage": {"watermarkImage": "junk.png", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1}})",
       E::invalidValue, "watermarkImage.watermarkImage",
       "not a picture (PNG, JPEG or another format gdk-pixbuf reads), or damaged: " +
           (dir / "junk.png").string()},
      {"dirmark.json",
       R"({"watermarkImage": {"watermarkImage": ".", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1}})",
       E::invalidValue, "watermarkImage.watermarkImage", "cannot read the picture file"},
      {"dirfont.json", font + R"("fileName": "."}]})", E::invalidValue, "fonts[0].fileName",
       "cannot read the font file (not a file): "},
  };
  for (const auto& c : cases) {
    // Each failure inside this iteration reports the case's file name.
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    // An empty json writes nothing, so "missing.json" reaches the loader as a path that does not
    // exist.
    if (!c.json.empty()) write(c.json, c.name);
    try {
      // All cases load into the same singleton; the fixture resets it only once per test, not
      // before each case.
      loadConfigJSON(ZMPConfig::instance(), file);
      ADD_FAILURE() << "no error";
    } catch (const ConfigJSONError& e) {
      EXPECT_EQ(e.errorCase(), c.errorCase);
      EXPECT_EQ(e.file(), file);
      EXPECT_EQ(e.key(), c.key);
      // Only the start is compared, because some messages continue with text that varies, such as
      // the JSON parser's own description or the list of alignment names.
      EXPECT_EQ(e.message().substr(0, c.message.size()), c.message);
      // what() must be the single line "path: key: message", with the key part dropped when the
      // key is empty. For example, type.json gives ".../type.json: text: expected a string, found
      // number".
      const std::string line =
          file.string() + ": " + (c.key.empty() ? "" : c.key + ": ") + e.message();
      EXPECT_EQ(std::string(e.what()), line);
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }

  // A folder is no configuration file.
  try {
    // The fixture's folder itself is passed in place of a file.
    loadConfigJSON(ZMPConfig::instance(), dir.path());
    ADD_FAILURE() << "no error";
  } catch (const ConfigJSONError& e) {
    EXPECT_EQ(e.errorCase(), ConfigJSONError::Case::unreadable);
    EXPECT_EQ(e.message(), "cannot read the file: is a folder");
  }
}

// A load is all or nothing: values read before the failing key must not reach the configuration.
TEST_F(ConfigJSON, AFailedReadChangesNothing) {
  auto& config = ZMPConfig::instance();
  config.text = "before";
  config.images = {ZMPImage(URL::fileURL(dir / "bg.png"))};
  // This copy is kept so the font list can be compared after the failed load.
  const auto fontsBefore = config.fonts;
  // Good values come first; the bad one is the last key read.
  const auto file = write(R"({"text": "after", "images": [{"imageURL": "mark.png"}],
      "fontBaseURL": ".", "fonts": [{"title": "X", "fontFamily": "X"}],
      "watermarkImage": {"watermarkImage": "mark.png", "alignment": "left",
                         "marginPercent": 1, "widthPercent": 1}})");
  // "left" is not one of the six alignment names. The load throws at the watermark, after text,
  // images, fontBaseURL and fonts have already been read.
  EXPECT_THROW(loadConfigJSON(config, file), ConfigJSONError);
  EXPECT_EQ(config.text, "before");
  EXPECT_EQ(config.images, std::vector<ZMPImage>{ZMPImage(URL::fileURL(dir / "bg.png"))});
  // fontBaseURL is unset after the reset, and the "." in the file must not have set it.
  EXPECT_FALSE(config.fontBaseURL);
  EXPECT_EQ(config.fonts, fontsBefore);
  // The watermark was unset before the load and stays unset.
  EXPECT_FALSE(config.watermarkImage);
}

}  // namespace

namespace {

// Sets values in the box, the text and reference runs, the word overrides and the picture block,
// so the round trip covers all of these groups.
CompositionStyle sampleStyle() {
  CompositionStyle style;
  style.pageWidth = 404;
  style.boxLeft = 20.5;
  style.boxTop = 60;
  style.boxWidth = 250;
  style.text.fontFamily = "DejaVu Serif";
  style.text.fontSize = 30;
  style.text.bold = true;
  style.text.color = *styleColorFromHex("FF8000");
  style.text.align = StyleAlign::left;
  style.text.shadow = StyleShadow{2, 2, 2, *styleColorFromHex("111111")};
  style.reference.italic = true;
  style.reference.rtl = true;
  style.reference.opacity = 0.5;
  style.reference.marginTop = 8;
  // Word 1 gets a colour and no case, and word 3 only upper case; the empty optionals must come
  // back empty as well.
  style.words = {{1, styleColorFromHex("00FF0080"), std::nullopt},
                 {3, std::nullopt, WordCase::upper}};
  style.picture = {1, 0.1, 1.2, 0.5, 3};
  return style;
}

TEST(CompositionStyleJSON, WrittenAndReadBackUnchanged) {
  const CompositionStyle style = sampleStyle();
  // Nothing is written to disk; the string that compositionStyleJSON returns is parsed straight
  // back.
  const CompositionStyle back = compositionStyleFromJSON(compositionStyleJSON(style), "s.json");
  EXPECT_EQ(back.text, style.text);
  EXPECT_EQ(back.reference, style.reference);
  EXPECT_EQ(back.words, style.words);
  EXPECT_EQ(back.picture, style.picture);
  // Only the fields checked here are compared; pageWidth and boxTop are left out.
  EXPECT_EQ(back.boxLeft, style.boxLeft);
  EXPECT_EQ(back.boxWidth, style.boxWidth);
}

// Each case differs from a minimal valid style (version 1 with a pageWidth) by one fault. A
// missing version and an unsupported one both blame style.version. Keys carry the "style." prefix
// they would have inside a configuration file.
TEST(CompositionStyleJSON, BadValuesAreRefusedNamingTheirKey) {
  struct Case {
    const char* json;
    const char* key;
  };
  const Case cases[] = {
      {R"({"pageWidth": 404})", "style.version"},
      {R"({"version": 2, "pageWidth": 404})", "style.version"},
      {R"({"version": 1})", "style.pageWidth"},
      {R"({"version": 1, "pageWidth": 404, "colour": 1})", "style.colour"},
      {R"({"version": 1, "pageWidth": 404, "text": {"color": "red"}})", "style.text.color"},
      {R"({"version": 1, "pageWidth": 404, "text": {"align": "justify"}})", "style.text.align"},
      {R"({"version": 1, "pageWidth": 404, "text": {"opacity": 2}})", "style.text.opacity"},
      {R"({"version": 1, "pageWidth": 404, "reference": {"shadow": {"blur": -1}}})",
       "style.reference.shadow.blur"},
      {R"({"version": 1, "pageWidth": 404, "words": [{"index": -1}]})", "style.words[0].index"},
      {R"({"version": 1, "pageWidth": 404, "words": [{"index": 0, "case": "title"}]})",
       "style.words[0].case"},
      {R"({"version": 1, "pageWidth": 404, "picture": {"quarterTurns": 4}})",
       "style.picture.quarterTurns"},
  };
  for (const Case& c : cases) {
    try {
      compositionStyleFromJSON(c.json, "s.json");
      // Reaching this line means the reader accepted a style it should have refused.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ConfigJSONError& e) {
      // On a mismatch, the JSON and the full error line are printed.
      EXPECT_EQ(e.key(), c.key) << c.json << ": " << e.what();
    }
  }
}

// This test has no fixture, so it resets the singleton itself at the start and again at the end.
TEST(CompositionStyleJSON, AConfigurationWithoutStyleHasNone) {
  auto& config = ZMPConfig::instance();
  config.resetToDefaults();
  loadConfigJSONText(config, R"({"text": "a"})", "c.json");
  // A file without a "style" key leaves style unset.
  EXPECT_FALSE(config.style);
  // A style with only version and pageWidth is accepted, so every other style key is optional.
  loadConfigJSONText(config, R"({"style": {"version": 1, "pageWidth": 300}})", "c.json");
  ASSERT_TRUE(config.style);
  EXPECT_EQ(config.style->pageWidth, 300);
  config.resetToDefaults();
}

}  // namespace
