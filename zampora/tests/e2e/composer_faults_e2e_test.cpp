// The composer program as a new user meets it, end to end: the real zampora-composer
// on a display of its own with its own home folder, driven only by pointer and keyboard
// events through the X server, judged by the screen, the files it writes and what its
// terminal shows. These cases follow faults found that way: the editor's keyboard
// focus, text pushed off the picture by a restyle, word colours lost by Done, the
// missing sign of a save, the tool bar's scrolling, a noisy terminal and words broken
// in the middle. A failing case keeps a screenshot in E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "composer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ComposerFaultsE2E : public ComposerApp {
 protected:
  // A configuration file in the home folder; the example's pictures and fonts.
  fs::path writeConfig(const std::string& text, const std::string& imagesJson,
                       bool watermark = true) {
    const fs::path file = home / "composition.json";
    std::ofstream out(file);
    out << R"({"text": ")" << text << R"(", "reference": "Evening Notes 4:12", "images": )"
        << imagesJson << R"(, "fonts": [{"title": "DejaVu Sans", "fontFamily": "DejaVu Sans"}])";
    if (watermark) {
      out << R"(, "watermarkImage": {"watermarkImage": ")" << EXAMPLES_DIR
          << R"(/watermark.png", "alignment": "bottom-right", "marginPercent": 3,
                "widthPercent": 22})";
    }
    out << "}";
    return file;
  }
  static std::string examplePicture() {
    return std::string(R"([{"imageURL": ")") + EXAMPLES_DIR + R"(/background.jpg"}])";
  }

  // Starts the composer without its video maker; its standard output and standard
  // error together (output()) are the terminal the user sees.
  void start(std::vector<std::string> arguments = {},
             std::map<std::string, std::string> environment = {}) {
    arguments.insert(arguments.begin(), "--no-video");
    ComposerApp::start(std::move(arguments), std::move(environment));
  }

  // Where the tool's picture is drawn with the bar scrolled by `offset`.
  int toolCentreX(Tool tool, int offset) const {
    return toolbar.x + kToolMargin + kToolPitch * tool + kToolWidth / 2 - offset;
  }
  // The tinted (selected) tool picture in the tool bar: the box around its pixels.
  std::optional<Rect> selectedToolPicture() {
    const Screenshot shot = desktop.screenshot();
    int left = toolbar.right(), right = toolbar.x - 1, top = toolbar.bottom(), bottom = -1;
    int n = 0;
    for (int y = toolbar.y; y < toolbar.bottom(); ++y) {
      for (int x = toolbar.x; x < toolbar.right(); ++x) {
        if (!shot.at(x, y).near(kTint, 16)) continue;
        ++n;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (n < 15) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
  }
  // Clicks at `x` in the tool bar and waits for the bar to settle.
  void clickToolAt(int x) {
    desktop.click(x, toolbar.centreY());
    Desktop::pause(0.6);  // the bar scrolls, animated
  }

  // The panel's sliders, top to bottom: the tinted track left of each thumb with the
  // thumb at its right end (the tinted toggles do not start at the track's left end).
  std::vector<Rect> sliderThumbs() {
    std::vector<Rect> out;
    for (const auto& r : blobs(desktop.screenshot(), panels, kTint, 10, 40)) {
      if (r.x < panels.x + 50 && r.height >= 12 && r.height <= 30) out.push_back(r);
    }
    return out;
  }

  // The editing screen's light ground where the (darker) picture was.
  bool editorShown() {
    const Screenshot shot = desktop.screenshot();
    for (const int y : {composite.y + 8, composite.centreY(), composite.bottom() - 40}) {
      if (shot.at(composite.x + 8, y).brightness() < 180) return false;
    }
    return true;
  }

  // Opens the text editing screen with a double click on the passage.
  void openEditor() {
    auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
    ASSERT_TRUE(centre) << "no text to double-click";
    desktop.click(static_cast<int>(centre->first), static_cast<int>(centre->second), 2);
    ASSERT_TRUE(waitFor([&] { return editorShown(); }, 5)) << "the editor did not open";
    Desktop::pause(0.6);  // the slide
  }
  void pressDone() {
    auto icons = barIcons();
    ASSERT_FALSE(icons.empty()) << "the done button";
    desktop.click(icons[0].centreX(), icons[0].centreY());
    ASSERT_TRUE(waitFor([&] { return !editorShown(); }, 5)) << "the editor did not close";
    Desktop::pause(0.6);
  }
  void pressBack() {
    // The back button: white text at the bar's left.
    auto words =
        blobs(desktop.screenshot(), {bar.x, bar.y, bar.width / 3, bar.height}, kWhite, 30, 5);
    ASSERT_FALSE(words.empty()) << "the back button";
    desktop.click(words[0].centreX(), words[0].centreY());
    ASSERT_TRUE(waitFor([&] { return !editorShown(); }, 5)) << "the editor did not close";
    Desktop::pause(0.6);
  }
};

// --- the editor's keyboard focus ------------------------------------------------------

TEST_F(ComposerFaultsE2E, TheTextHasTheKeyboardEachTimeTheEditorOpens) {
  start();
  const long full = textInk();
  // Opened and left by Done, then by Back: each next opening must take typing into the
  // text. A space first: it must not press a button (closing the editor, or turning
  // the picture once the editor is gone).
  for (const bool byDone : {true, false}) {
    SCOPED_TRACE(byDone ? "after Done" : "after Back");
    ASSERT_NO_FATAL_FAILURE(openEditor());
    if (byDone) {
      ASSERT_NO_FATAL_FAILURE(pressDone());
    } else {
      ASSERT_NO_FATAL_FAILURE(pressBack());
    }
    ASSERT_NO_FATAL_FAILURE(openEditor());
    desktop.key("space");
    Desktop::pause(0.6);
    ASSERT_TRUE(editorShown()) << "a space closed the editor";
    desktop.key("a", "Control_L");
    desktop.type(byDone ? "Hi\nEvening Notes 4:12" : "Every evening\nEvening Notes 4:12");
    ASSERT_NO_FATAL_FAILURE(pressDone());
    const long now = textInk();
    EXPECT_LT(now, full / 2) << "the typed text is on the picture";
    EXPECT_GT(now, 50);
  }
}

// --- restyled text at the bottom of the picture -----------------------------------------

TEST_F(ComposerFaultsE2E, RestyledTextAtTheBottomStaysOnThePicture) {
  const fs::path config = writeConfig(
      "Every evening the light leaves the hills slowly, as if it wanted to be remembered.",
      examplePicture(), false);  // no watermark: all white on the picture is the text
  // Each restyle makes the block taller: a larger size, wider letters, taller lines.
  struct Case {
    const char* name;
    Tool tool;
    int thumb;  // which slider thumb of the panel, top to bottom
    int by;     // how far it is dragged to the right
  };
  const Case cases[] = {
      {"a larger size", fontSize, 0, 50},
      {"wider letters", fontSize, 1, 60},
      {"taller lines", alignment, 0, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start({config.string()}));
    // The text dragged down as far as it goes: its last line at the picture's bottom.
    auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
    ASSERT_TRUE(centre);
    desktop.drag(static_cast<int>(centre->first), static_cast<int>(centre->second),
                 static_cast<int>(centre->first), composite.bottom() + 200, 25);
    Desktop::pause(0.6);
    clickToolAt(toolCentreX(c.tool, 0));
    const auto thumbs = sliderThumbs();
    ASSERT_GT(static_cast<int>(thumbs.size()), c.thumb);
    const Rect thumb = thumbs[static_cast<std::size_t>(c.thumb)];
    desktop.drag(thumb.right() - 6, thumb.centreY(), thumb.right() - 6 + c.by, thumb.centreY(), 20);
    Desktop::pause(1.0);
    // All of the text is on the saved picture: dragged up again, it shows no more of
    // itself than it did.
    const Ink atBottom = whiteInk(saveAndWait(), 0, 1);
    ASSERT_GT(atBottom.count, 200);
    desktop.drag(composite.centreX(), composite.bottom() - 30, composite.centreX(),
                 composite.y + 20, 25);
    Desktop::pause(0.6);
    const Ink raised = whiteInk(saveAndWait(), 0, 1);
    EXPECT_GT(raised.bottom, 0);
    EXPECT_LT(raised.bottom, atBottom.bottom) << "the text did not move up";
    EXPECT_NEAR(atBottom.count, raised.count, raised.count / 50)
        << "part of the text was below the picture";
    stop();
  }
}

// --- Done without changes -------------------------------------------------------------

TEST_F(ComposerFaultsE2E, DoneWithoutChangesKeepsWordColours) {
  start();
  clickToolAt(toolCentreX(colour, 0));
  auto blacks = blobs(desktop.screenshot(), panels, kBlack, 2, 400);
  ASSERT_FALSE(blacks.empty()) << "the black swatch";
  desktop.click(blacks[0].centreX(), blacks[0].centreY());
  Desktop::pause(0.5);
  ASSERT_LT(textInk(), 30) << "the text turned black";
  clickToolAt(toolCentreX(wordColour, 0));
  auto whites = blobs(desktop.screenshot(), panels, kWhite, 2, 400);
  ASSERT_FALSE(whites.empty()) << "the white swatch";
  desktop.click(whites[0].centreX(), whites[0].centreY());
  auto words = blobs(desktop.screenshot(), textRegion(), kBlack, 40, 20);
  ASSERT_FALSE(words.empty());
  const Rect firstLetter = words[0];
  desktop.click(firstLetter.centreX(), firstLetter.centreY());
  Desktop::pause(0.5);
  const long coloured = textInk();
  ASSERT_GT(coloured, 30) << "the tapped word turned white";

  // The editor opened and closed with Done, nothing changed: the word stays white.
  desktop.click(firstLetter.centreX(), firstLetter.centreY(), 2);
  ASSERT_TRUE(waitFor([&] { return editorShown(); }, 5)) << "the editor did not open";
  Desktop::pause(0.6);
  ASSERT_NO_FATAL_FAILURE(pressDone());
  EXPECT_NEAR(textInk(), coloured, coloured / 10 + 5) << "the word lost its colour";
}

// --- the sign of a save ---------------------------------------------------------------

TEST_F(ComposerFaultsE2E, ASaveSaysWhereThePictureWentAndOpensItsFolder) {
  // The desktop's folder opener writes down what it was asked to open.
  const fs::path marker = home / "opened.txt";
  fs::create_directories(home / ".local/share/applications");
  fs::create_directories(home / ".config");
  const fs::path opener = home / "open-folder.sh";
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > '" << marker.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  std::ofstream(home / ".local/share/applications/zmp-e2e-folders.desktop")
      << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << opener.string()
      << " %u\nMimeType=inode/directory;\n";
  std::ofstream(home / ".config/mimeapps.list")
      << "[Default Applications]\ninode/directory=zmp-e2e-folders.desktop\n";
  start();

  // Tooltips are popups too: the pointer rests where none shows.
  auto restPointer = [&] { desktop.moveTo(composite.x + 10, composite.bottom() - 10); };
  restPointer();
  ASSERT_TRUE(waitFor([&] { return desktop.popups().empty(); }, 3));
  const fs::path saved = saveAndWait();
  ASSERT_FALSE(saved.empty());
  restPointer();
  ASSERT_TRUE(waitFor([&] { return !desktop.popups().empty(); }, 3)) << "no sign of the save";
  Desktop::pause(0.4);
  const Rect notice = desktop.popups().back();
  EXPECT_LT(notice.width, window.width) << "a small notice, not a dialog";
  EXPECT_FALSE(desktop.hasWindow("Save error"));

  // It does not stand in the way: a tool chosen meanwhile is chosen.
  clickToolAt(toolCentreX(fontSize, 0));
  restPointer();
  auto selected = selectedToolPicture();
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->centreX(), toolCentreX(fontSize, 0), 4);

  // Its button, at the bottom right of the notice (whose window has a margin of about
  // 20 pixels for its shadow), opens the folder the picture is in.
  if (desktop.popups().empty()) FAIL() << "the notice went away too soon";
  const Rect shown = desktop.popups().back();
  desktop.click(shown.right() - 74, shown.bottom() - 43);
  ASSERT_TRUE(waitFor([&] { return fs::exists(marker) && !slurp(marker).empty(); }, 5))
      << "the folder was not opened";
  std::string opened = slurp(marker);
  opened.erase(opened.find_last_not_of("\n") + 1);
  if (opened.rfind("file://", 0) == 0) opened.erase(0, 7);
  if (opened.size() > 1 && opened.back() == '/') opened.pop_back();
  EXPECT_EQ(opened, pictures().string());
  restPointer();
  EXPECT_TRUE(waitFor([&] { return desktop.popups().empty(); }, 2)) << "the notice stays";

  // Shown again by the next save, it goes away by itself.
  saveAndWait();
  restPointer();
  ASSERT_TRUE(waitFor([&] { return !desktop.popups().empty(); }, 3));
  EXPECT_TRUE(waitFor([&] { return desktop.popups().empty(); }, 10)) << "the notice stays";
}

TEST_F(ComposerFaultsE2E, AFailedSaveKeepsItsAlertAndShowsNoNotice) {
  const fs::path notAFolder = home / "not-a-folder";
  std::ofstream(notAFolder) << "a file";
  start({"--pictures-folder", notAFolder.string()});
  auto icons = barIcons();
  ASSERT_GE(icons.size(), 2u);
  desktop.click(icons[0].centreX(), icons[0].centreY());
  desktop.moveTo(composite.x + 10, composite.bottom() - 10);  // no tooltip
  ASSERT_TRUE(desktop.waitForWindow("Save error", 10)) << "the alert";
  Desktop::pause(0.5);
  EXPECT_TRUE(desktop.popups().empty()) << "a notice next to the alert";
  desktop.key("Return");
  EXPECT_TRUE(waitFor([&] { return !desktop.hasWindow("Save error"); }, 5));
}

// --- the tool bar ---------------------------------------------------------------------

TEST_F(ComposerFaultsE2E, TheToolBarStartsAtItsBeginningAndMovesOnlyToShowATool) {
  start();
  Desktop::pause(0.5);
  // At start the selected picture tool is whole, at the bar's start.
  auto selected = selectedToolPicture();
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->centreX(), toolCentreX(picture, 0), 3);
  EXPECT_GT(selected->x, toolbar.x + kToolMargin);

  // A tool in view: the bar stays, through a save too.
  clickToolAt(toolCentreX(alignment, 0));
  selected = selectedToolPicture();
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->centreX(), toolCentreX(alignment, 0), 3) << "the bar moved";
  saveAndWait();
  Desktop::pause(1.0);
  selected = selectedToolPicture();
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->centreX(), toolCentreX(alignment, 0), 3) << "the bar moved on a save";

  // A tool cut off at the right edge: the bar moves just so far that it shows whole.
  const int shadowRight = toolCentreX(shadow, 0) + kToolWidth / 2;
  ASSERT_GT(shadowRight, toolbar.right()) << "the window is too wide for this case";
  const int shadowLeft = toolCentreX(shadow, 0) - kToolWidth / 2;
  ASSERT_LT(shadowLeft + 4, toolbar.right()) << "no part of the tool in sight to click";
  clickToolAt((shadowLeft + toolbar.right()) / 2);
  const int offset = shadowRight + kToolMargin - toolbar.width - toolbar.x;
  selected = selectedToolPicture();
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->centreX(), toolCentreX(shadow, offset), 3);
  EXPECT_LE(selected->right(), toolbar.right());
}

// --- the terminal ---------------------------------------------------------------------

TEST_F(ComposerFaultsE2E, TheTerminalShowsProblemsOnlyAndEachOnce) {
  // One configured picture is missing: the user should hear of it, once.
  const std::string missing = (home / "missing-picture.png").string();
  const fs::path config = writeConfig("Every evening the light leaves the hills.",
                                      R"([{"imageURL": ")" + missing + R"("}, {"imageURL": ")" +
                                          EXAMPLES_DIR + R"(/background.jpg"}])");
  // The routine lines are still in the system log: shown when asked for.
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "G_MESSAGES_DEBUG=Zampora" : "by default");
    out.clear();
    start({config.string()},
          asked ? std::map<std::string, std::string>{{"G_MESSAGES_DEBUG", "Zampora"}}
                : std::map<std::string, std::string>{});
    // Rotate (the picture tool is selected), open and close the editor, colour a word,
    // open the size panel.
    auto icons = barIcons();
    ASSERT_EQ(icons.size(), 3u);
    desktop.click(icons[2].centreX(), icons[2].centreY());
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_NO_FATAL_FAILURE(pressDone());
    clickToolAt(toolCentreX(wordColour, 0));
    auto words = blobs(desktop.screenshot(), textRegion(), kWhite, 2, 20);
    ASSERT_FALSE(words.empty());
    desktop.click(words[0].centreX(), words[0].centreY());
    clickToolAt(toolCentreX(fontSize, 0));
    Desktop::pause(0.5);
    stop();
    const std::string said = out;
    if (!asked) {
      EXPECT_EQ(occurrences(said, "missing-picture.png"), 1) << said;
    }
    for (const char* line : {"Double tap", "Rotate image", "ZMP: Colored word index", "SETTING",
                             "ImageSelectPanel viewWillAppear"}) {
      if (asked) {
        EXPECT_GE(occurrences(said, line), 1) << line << " is missing:\n" << said;
      } else {
        EXPECT_EQ(occurrences(said, line), 0) << line << " on the terminal:\n" << said;
      }
    }
  }
}

// --- words broken in the middle -------------------------------------------------------

TEST_F(ComposerFaultsE2E, OnlyAWordWiderThanTheBoxIsBrokenAndWithAHyphen) {
  // At the largest size each "mmmm" fits the box alone and two do not fit one line; the
  // last word is wider than the box.
  start({writeConfig("mmmm mmmm mmmm mmmmmmmmmmmmmmmmmmmmmmmm", examplePicture(), false).string()});
  clickToolAt(toolCentreX(fontSize, 0));
  const auto thumbs = sliderThumbs();
  ASSERT_FALSE(thumbs.empty());
  desktop.drag(thumbs[0].right() - 6, thumbs[0].centreY(), panels.right() - 10, thumbs[0].centreY(),
               20);
  Desktop::pause(1.0);
  const Screenshot shot = desktop.screenshot();
  // The lines: bands of rows with white in them, and the box around each one's ink.
  auto white = [&](int x, int y) { return shot.at(x, y).near(kWhite, 2); };
  std::vector<Rect> lines;
  for (int y = composite.y; y < composite.bottom();) {
    int left = composite.right(), right = composite.x;
    const int top = y;
    for (; y < composite.bottom(); ++y) {
      bool any = false;
      for (int x = composite.x; x < composite.right(); ++x) {
        if (!white(x, y)) continue;
        any = true;
        left = std::min(left, x), right = std::max(right, x);
      }
      if (!any) break;
    }
    if (y - top > 15) lines.push_back({left, top, right - left + 1, y - top});
    ++y;
  }
  ASSERT_GE(lines.size(), 5u) << "three short words, two lines of the long one at least";
  // Broken only between words: each of the first three lines holds one whole "mmmm".
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(lines[i].width, lines[0].width, 6) << "line " << i;
  }
  // The long word is broken, the break marked by a hyphen: the rightmost piece of ink of
  // its first line is a short dash, not the stem of an "m".
  const Rect& broken = lines[3];
  int x = broken.right() - 1;
  int top = broken.bottom(), bottom = broken.y;
  for (; x > broken.x; --x) {
    bool any = false;
    for (int y = broken.y; y < broken.bottom(); ++y) {
      if (!white(x, y)) continue;
      any = true;
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
    if (!any && top <= bottom) break;  // the gap before the last piece
  }
  ASSERT_LE(top, bottom);
  EXPECT_LT(bottom - top + 1, broken.height / 3) << "no hyphen at the break";
}

}  // namespace
