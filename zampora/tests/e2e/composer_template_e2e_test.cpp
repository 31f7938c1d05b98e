// Saved compositions, end to end: the real zampora-composer styled through its own
// controls by pointer and keyboard events, saved with Save as Template (Ctrl+E) beside
// its pictures, and opened again from that file: the file names the pictures by
// relative paths and carries the look, and the reopened composition shows what was
// saved. A template opened with one row of a table (--row) shows that row. A failing case keeps a
// screenshot in E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "composer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using nlohmann::json;

// The composite area's pixels from a screenshot.
std::vector<RGB> pixelsOf(const Screenshot& shot, const Rect& area) {
  std::vector<RGB> out;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) out.push_back(shot.at(x, y));
  }
  return out;
}

// The mean absolute difference per channel, 0...255.
double meanDifference(const std::vector<RGB>& a, const std::vector<RGB>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sum += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
  }
  return sum / (3.0 * static_cast<double>(a.size()));
}

class ComposerTemplateE2E : public ComposerApp {
 protected:
  void SetUp() override {
    ComposerApp::SetUp();
    folder = scratchWithExample();
  }

  // Starts the composer on a composition whose text is black: ready once that shows.
  void startWithBlackText(std::vector<std::string> arguments) {
    ASSERT_NO_FATAL_FAILURE(launch(std::move(arguments)));
    auto area = desktop.waitForWindow("Zampora", 30);
    ASSERT_TRUE(area) << "the composer's window did not appear";
    window = *area;
    ASSERT_TRUE(waitFor([&] { return layoutFound(); }, 20)) << "the composer's layout";
    ASSERT_TRUE(
        waitFor([&] { return desktop.screenshot().count(composite, kBlack, 12) > 100; }, 20))
        << "the black text did not appear";
    Desktop::pause(0.8);  // the fitting, 0.25 s after the page loaded
  }

  // The composite area as shown, the pointer out of the way.
  std::vector<RGB> shownComposite() {
    desktop.moveTo(window.right() + 50, window.y + 10);
    Desktop::pause(0.8);
    return pixelsOf(desktop.screenshot(), composite);
  }

  fs::path folder;
};

TEST_F(ComposerTemplateE2E, AStyledCompositionSavedAsTemplateOpensAgainAsItWasSaved) {
  ASSERT_NO_FATAL_FAILURE(start({(folder / "example.json").string(), "--no-video"}));

  // A turn of the picture (the picture tool is in front: its bar has the rotate button).
  auto icons = barIcons();
  ASSERT_EQ(icons.size(), 3u);  // save, share, rotate
  desktop.click(icons[2].centreX(), icons[2].centreY());
  Desktop::pause(0.8);
  // A brighter picture.
  ASSERT_NO_FATAL_FAILURE(chooseTool(filter));
  ASSERT_NO_FATAL_FAILURE(dragSlider(0, 50));
  // Black text.
  ASSERT_NO_FATAL_FAILURE(chooseTool(colour));
  auto blacks = blobs(desktop.screenshot(), panels, kBlack, 2, 400);
  ASSERT_FALSE(blacks.empty()) << "the black swatch";
  desktop.click(blacks[0].centreX(), blacks[0].centreY());
  Desktop::pause(0.6);
  // A smaller size.
  ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
  // The tint's topmost piece is the bold button's letter; the size slider's thumb follows.
  const auto tinted =
      blobs(desktop.screenshot(), {panels.x, panels.y + 30, panels.width, panels.height - 30},
            kTint, 10, 40);
  ASSERT_GE(tinted.size(), 3u);  // bold, size, letter spacing
  {
    const Rect& t = tinted[1];
    desktop.drag(t.right() - 4, t.centreY(), t.right() - 4 - 40, t.centreY(), 20);
    Desktop::pause(0.8);
  }
  // Aligned left.
  ASSERT_NO_FATAL_FAILURE(chooseTool(alignment));
  ASSERT_NO_FATAL_FAILURE(clickButton(0));
  // A glow instead of the shadow.
  ASSERT_NO_FATAL_FAILURE(chooseTool(shadow));
  ASSERT_NO_FATAL_FAILURE(clickButton(2));
  // The text dragged down and to the left.
  const auto letters = blobs(desktop.screenshot(), textRegion(), kBlack, 40, 10);
  ASSERT_FALSE(letters.empty()) << "the black text";
  const int fromX = letters[0].centreX(), fromY = letters[0].centreY();
  desktop.drag(fromX, fromY, fromX - 25, fromY + 60, 25);
  Desktop::pause(0.8);

  const auto before = shownComposite();

  // Ctrl+E: the chooser opens beside the picture with a name given; Return saves there.
  const fs::path saved = folder / "Zampora.json";
  ASSERT_TRUE(saveTemplateAndWait(saved)) << output();
  EXPECT_TRUE(waitFor([&] { return !desktop.hasWindow("Save as Template"); }, 5));

  json file;
  ASSERT_NO_THROW(file = json::parse(std::ifstream(saved))) << saved;
  // The pictures beside the file are named by relative paths, so the folder can move.
  ASSERT_TRUE(file["images"].is_array());
  EXPECT_EQ(file["images"][0]["imageURL"], "background.jpg") << file.dump(2);
  // The mark is held as a picture: it is written beside the file, named as relative.
  const std::string mark = file["watermarkImage"]["watermarkImage"];
  EXPECT_EQ(fs::path(mark).parent_path(), "") << mark;
  EXPECT_TRUE(fs::exists(folder / mark)) << mark;
  EXPECT_EQ(file["text"],
            "Every evening the light leaves the hills slowly, as if it wanted to "
            "be remembered.");
  // The look as styled.
  ASSERT_TRUE(file["style"].is_object()) << file.dump(2);
  const json& style = file["style"];
  EXPECT_EQ(style["text"]["color"], "000000") << style.dump(2);
  EXPECT_EQ(style["text"]["align"], "left");
  EXPECT_EQ(style["reference"]["align"], "left");
  EXPECT_LT(style["text"]["fontSize"].get<double>(), 28) << "smaller than the first size";
  ASSERT_TRUE(style["text"]["shadow"].is_object());
  EXPECT_EQ(style["text"]["shadow"]["x"], 0) << "a glow has no offset";
  EXPECT_EQ(style["text"]["shadow"]["y"], 0);
  EXPECT_EQ(style["picture"]["quarterTurns"], 1);
  EXPECT_GT(style["picture"]["brightness"].get<double>(), 0.05);

  // Opened again from the file alone: the composite area as it was before the save.
  stop();
  ASSERT_NO_FATAL_FAILURE(startWithBlackText({saved.string(), "--no-video"}));
  const auto reopened = shownComposite();
  const double difference = meanDifference(before, reopened);
  EXPECT_LT(difference, 1.5) << "the reopened composition differs from the one saved";
  if (difference >= 1.5) {
    fs::create_directories(E2E_OUTPUT_DIR);
    desktop.screenshot().save(fs::path(E2E_OUTPUT_DIR) / "template-reopened.png");
  }

  // The same file without its look opens as the plain composition: the comparison above
  // sees the look.
  json plain = file;
  plain.erase("style");
  std::ofstream(folder / "plain.json") << plain.dump(2);
  stop();
  ASSERT_NO_FATAL_FAILURE(start({(folder / "plain.json").string(), "--no-video"}));
  EXPECT_GT(meanDifference(before, shownComposite()), 10 * std::max(difference, 1.0));
}

// A template with one row of a table: the row that starts on the line given, its text and
// its picture; a line where no row starts ends the program with its reason, no window.
TEST_F(ComposerTemplateE2E, ATemplateOpensWithOneRowOfATable) {
  writeQuarters(folder / "quarters.png", 600);
  json design = json::parse(std::ifstream(folder / "example.json"));
  design["text"] = "{greeting}";
  design["reference"] = "{from}";
  std::ofstream(folder / "T.json") << design.dump(2);
  // The second row starts on line 3 and spans two lines; it brings its own picture.
  std::ofstream(folder / "rows.csv")
      << "greeting,from,image\n"
         "Every evening the light leaves the hills slowly,Notes 4:12,background.jpg\n"
         "\"Hi\nthere\",Bo,quarters.png\n";

  ASSERT_NO_FATAL_FAILURE(start(
      {(folder / "T.json").string(), "--row", (folder / "rows.csv:3").string(), "--no-video"}));
  const RGB red{204, 25, 25};
  EXPECT_TRUE(desktop.screenshot().at(composite.x + 8, composite.y + 8).near(red, 14))
      << "the row's picture";
  const long shortText = textInk();
  stop();
  ASSERT_NO_FATAL_FAILURE(start(
      {(folder / "T.json").string(), "--row", (folder / "rows.csv:2").string(), "--no-video"}));
  EXPECT_FALSE(desktop.screenshot().at(composite.x + 8, composite.y + 8).near(red, 30))
      << "the template's picture";
  EXPECT_GT(textInk(), 2 * shortText) << "a long greeting against \"Hi there\"";
  stop();

  // Line 4 is inside the last row's quoted field.
  ASSERT_NO_FATAL_FAILURE(
      launch({(folder / "T.json").string(), "--row", (folder / "rows.csv:4").string()}));
  const auto status = waitForExit(10);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_NE(output().find("rows.csv:4: no row starts on line 4 (the last row starts on line 3)"),
            std::string::npos)
      << output();
  EXPECT_FALSE(desktop.hasWindow("Zampora"));
}

}  // namespace
