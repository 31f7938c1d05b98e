// The composer program end to end, as its user works it: the real zampora-composer
// started on a display of its own with its own home folder, driven only by pointer and
// keyboard events through the X server, and judged by what the screen shows, the files
// it writes and what it prints. A failing case keeps a screenshot in
// E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "composer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class ComposerE2E : public e2e::ComposerApp {
 protected:
  // Clicks a bar picture and waits for the popup it opens (the share sheet, the list of
  // output types); none when nothing opened.
  std::optional<Rect> popupOf(const Rect& icon) {
    desktop.click(icon.centreX(), icon.centreY());
    if (!waitFor([&] { return !desktop.popups().empty(); }, 5)) return std::nullopt;
    Desktop::pause(0.7);
    return desktop.popups().back();
  }
};

TEST_F(ComposerE2E, DraggedTextIsSavedWhereTheUserLeftIt) {
  start({"--no-video"});
  const Ink first = whiteInk(saveAndWait());
  ASSERT_GT(first.count, 200);
  // The example's picture is 1080 pixels on a side: so is the saved composition.
  EXPECT_EQ(first.width, 1080);
  EXPECT_EQ(first.height, 1080);
  const double perPoint = first.width / static_cast<double>(composite.width);
  const int fromX = composite.x + static_cast<int>(first.x / perPoint);
  const int fromY = composite.y + static_cast<int>(first.y / perPoint);
  desktop.drag(fromX, fromY, fromX - 30, fromY + 50);
  Desktop::pause(0.5);
  const Ink moved = whiteInk(saveAndWait());
  EXPECT_NEAR((moved.x - first.x) / perPoint, -30, 6) << "from " << first.x << " to " << moved.x;
  EXPECT_NEAR((moved.y - first.y) / perPoint, 50, 6) << "from " << first.y << " to " << moved.y;
  EXPECT_NEAR(moved.count, first.count, first.count / 10);
}

TEST_F(ComposerE2E, FontSizeAndBoldChangeTheText) {
  start({"--no-video"});
  ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
  const Screenshot shot = desktop.screenshot();
  // Bold starts on: the topmost piece of the theme's tint in the panel is its picture;
  // the ones below it are the two sliders' thumbs.
  auto tinted =
      blobs(shot, {panels.x, panels.y + 30, panels.width, panels.height - 30}, kTint, 10, 40);
  ASSERT_GE(tinted.size(), 2u);
  const Rect bold = tinted[0];
  const long boldInk = textInk();
  desktop.click(bold.centreX(), bold.centreY());
  Desktop::pause(0.5);
  const long normalInk = textInk();
  EXPECT_LT(normalInk, boldInk * 0.95) << "normal weight uses less ink than bold";
  desktop.click(bold.centreX(), bold.centreY());
  Desktop::pause(0.5);
  EXPECT_NEAR(textInk(), boldInk, boldInk * 0.03);
  // The size slider's thumb, dragged to the left: a smaller passage.
  const Rect thumb = tinted[1];
  desktop.drag(thumb.right() - 4, thumb.centreY(), thumb.right() - 4 - 120, thumb.centreY());
  Desktop::pause(0.6);
  EXPECT_LT(textInk(), boldInk * 0.8);
}

TEST_F(ComposerE2E, ColourTheTextThenOneTappedWord) {
  start({"--no-video"});
  ASSERT_NO_FATAL_FAILURE(chooseTool(colour));
  auto blacks = blobs(desktop.screenshot(), panels, kBlack, 2, 400);
  ASSERT_FALSE(blacks.empty()) << "the black swatch";
  desktop.click(blacks[0].centreX(), blacks[0].centreY());
  Desktop::pause(0.5);
  EXPECT_LT(textInk(), 30) << "the text turned black";
  const int blackText = desktop.screenshot().count(textRegion(), kBlack, 2);
  EXPECT_GT(blackText, 200);

  // Word colour: white for the words tapped, then a tap on the passage's first word.
  ASSERT_NO_FATAL_FAILURE(chooseTool(wordColour));
  auto whites = blobs(desktop.screenshot(), panels, kWhite, 2, 400);
  ASSERT_FALSE(whites.empty()) << "the white swatch";
  desktop.click(whites[0].centreX(), whites[0].centreY());
  auto words = blobs(desktop.screenshot(), textRegion(), kBlack, 40, 20);
  ASSERT_FALSE(words.empty());
  const Rect firstLetter = words[0];
  desktop.click(firstLetter.centreX(), firstLetter.centreY());
  Desktop::pause(0.5);
  const long ink = textInk();
  EXPECT_GT(ink, 30) << "the tapped word turned white";
  EXPECT_LT(ink, blackText) << "only that word";
}

TEST_F(ComposerE2E, AnotherPictureFromTheGridAFilterAndARotation) {
  // Two pictures: the example's and one of four coloured quarters.
  const fs::path folder = scratch();
  writeQuarters(folder / "quarters.png", 600);
  std::ofstream(folder / "two.json") << R"({"text": "Two pictures", "reference": "Notes 2:2",
      "images": [{"imageURL": ")" << EXAMPLES_DIR
                                     << R"(/background.jpg"}, {"imageURL": "quarters.png"}],
      "fonts": [{"title": "DejaVu Sans", "fontFamily": "DejaVu Sans"}]})";
  start({(folder / "two.json").string(), "--no-video"});
  // The picture chooser is in front at first; the quarters' red is the second picture.
  const RGB red{204, 25, 25};
  auto reds = blobs(desktop.screenshot(), panels, red, 14, 100);
  ASSERT_FALSE(reds.empty()) << "the second picture in the grid";
  desktop.click(reds[0].centreX(), reds[0].centreY());
  ASSERT_TRUE(waitFor(
      [&] { return desktop.screenshot().at(composite.x + 8, composite.y + 8).near(red, 14); }, 5));

  // Rotate (the picture tool is selected): the top right quarter comes to the top left.
  auto icons = barIcons();
  ASSERT_EQ(icons.size(), 3u);  // save, share, rotate
  desktop.click(icons[2].centreX(), icons[2].centreY());
  const RGB green{25, 153, 25};
  EXPECT_TRUE(waitFor(
      [&] { return desktop.screenshot().at(composite.x + 8, composite.y + 8).near(green, 14); },
      3));

  // A filter slider dragged to the right: a brighter picture, still turned.
  ASSERT_NO_FATAL_FAILURE(chooseTool(filter));
  auto thumbs = blobs(desktop.screenshot(), panels, kTint, 10, 80);
  ASSERT_GE(thumbs.size(), 3u);
  const int before = desktop.screenshot().at(composite.x + 8, composite.y + 8).brightness();
  // The thumb sits at the right end of the tinted track left of it.
  const int thumbX = thumbs[0].right() - 10;
  desktop.drag(thumbX, thumbs[0].centreY(), thumbX + 200, thumbs[0].centreY());
  Desktop::pause(0.5);
  const RGB after = desktop.screenshot().at(composite.x + 8, composite.y + 8);
  EXPECT_GT(after.brightness(), before + 20);
  EXPECT_GT(after.g, after.r) << "the green quarter stays at the top left";
}

TEST_F(ComposerE2E, DoubleClickEditDoneShowsTheNewText) {
  start({"--no-video"});
  const long before = textInk();
  auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
  ASSERT_TRUE(centre);
  desktop.click(static_cast<int>(centre->first), static_cast<int>(centre->second), 2);
  // The editing screen slides in: the picture leaves the composite area.
  ASSERT_TRUE(waitFor([&] { return textInk() < before / 10; }, 5));
  Desktop::pause(0.5);
  desktop.key("a", "Control_L");
  desktop.type("Hi\nEvening Notes 4:12");
  auto icons = barIcons();
  ASSERT_FALSE(icons.empty()) << "the done button";
  desktop.click(icons[0].centreX(), icons[0].centreY());
  ASSERT_TRUE(waitFor([&] { return textInk() > 50; }, 5));
  Desktop::pause(0.5);
  EXPECT_LT(textInk(), before / 2) << "a two-letter passage instead of a long one";
}

TEST_F(ComposerE2E, ShareAndCopyPutsThePictureOnTheClipboard) {
  start({"--no-video"});
  auto icons = barIcons();
  ASSERT_GE(icons.size(), 2u);
  const std::optional<Rect> shown = popupOf(icons[1]);  // share
  ASSERT_TRUE(shown) << "the share sheet";
  const Rect sheet = *shown;
  // Save a Copy, Save as Template, Copy, Open With Default App: rows of one height, Copy
  // the third.
  desktop.click(sheet.centreX(), sheet.y + sheet.height * 5 / 8);
  ASSERT_TRUE(waitFor(
      [&] {
        return run("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find("image/png") !=
               std::string::npos;
      },
      5));
  const fs::path copied = home / "copied.png";
  run("xclip -selection clipboard -t image/png -o > '" + copied.string() + "'");
  const Ink ink = whiteInk(copied);
  EXPECT_EQ(ink.width, 1080);  // the example picture's resolution
  EXPECT_GT(ink.count, 200);
}

TEST_F(ComposerE2E, SaveAVideoThroughTheListAndSeeTheSuccessMessage) {
  start();
  auto icons = barIcons();
  ASSERT_GE(icons.size(), 2u);
  const std::optional<Rect> shown = popupOf(icons[0]);  // save
  ASSERT_TRUE(shown) << "the picture-or-video list";
  const Rect list = *shown;
  // Two rows: the second is the video.
  desktop.click(list.centreX(), list.y + list.height * 3 / 4);
  ASSERT_TRUE(waitFor([&] { return !visibleFiles(videos(), ".mp4").empty(); }, 30));
  ASSERT_TRUE(desktop.waitForWindow("Your video was successfully saved", 10));
  const auto video = visibleFiles(videos(), ".mp4").front();
  const std::string info = run("gst-discoverer-1.0 '" + video.string() + "' 2>&1");
  EXPECT_NE(info.find("H.264"), std::string::npos) << info;
  desktop.key("Return");
  EXPECT_TRUE(waitFor([&] { return !desktop.hasWindow("Your video was successfully saved"); }, 5));
}

TEST_F(ComposerE2E, CancelEndsTheProgramWithStatusZero) {
  start({"--no-video"});
  // Cancel is the white title at the left of the bar.
  auto words =
      blobs(desktop.screenshot(), {bar.x, bar.y, bar.width / 3, bar.height}, kWhite, 30, 5);
  ASSERT_FALSE(words.empty());
  desktop.click(words[0].centreX(), words[0].centreY());
  const auto status = waitForExit(10);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

}  // namespace
