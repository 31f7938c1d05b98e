// The customise screen from the library's storyboard in a real window, with a page that
// answers as the test scripts it: creation, the picture, fitting the text, the
// geometry of text areas and drags, rotation, filters, tools and their panels,
// closing during a page query.
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include <brennix/log.h>

#include "panels/color_panels.h"
#include "panels/layout_panels.h"
#include "platform/system_log.h"
#include "ui_panel_support.h"
#include "ui_screen_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::ComposerWindow;
using Calls = std::vector<std::string>;

// A font size slider that records what the screen does with it.
class RecordingSizes : public KWFontSizeDelegate {
 public:
  // The minimum defaults to 5 and the maximum starts at 40. Every change appends "name value" to
  // calls, so several sliders can write into one shared log in call order.
  RecordingSizes(std::string name, float size, float minimum = 5)
      : name_(std::move(name)), size_(size), minimum_(minimum) {}
  float getFontSize() override { return size_; }
  float getFontSizeMaximum() override { return maximum_; }
  void setFontSizeMaximum(float maximum) override {
    maximum_ = maximum;
    calls->push_back(name_ + " max " + zmptest::floatText(maximum));
  }
  float getFontSizeMinimum() override { return minimum_; }
  void setFontSize(float size) override {
    size_ = size;
    calls->push_back(name_ + " " + zmptest::floatText(size));
  }
  // Shared so the test can point several sliders at one log and read it after the screen has used
  // them.
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();

 private:
  std::string name_;
  float size_;
  float minimum_;
  float maximum_ = 40;
};

class UIScreen : public ::testing::Test {
 protected:
  // Each test starts from default configuration with one passage, one reference and one font. It
  // gets a fresh 400 by 400 quartered picture in its scratch folder, which the tests opt into
  // through config.images.
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    auto& config = ZMPConfig::instance();
    config.resetToDefaults();
    config.text = "The light leaves the hills slowly";
    config.reference = "Evening Notes 4:12";
    config.fonts = {ZMPFont("DejaVu Sans", "DejaVu Sans")};
    picture = zmptest::writeQuarteredPicture(scratch.path(), 400);
  }
  void TearDown() override {
    // The window is destroyed before the configuration is reset, so the screen is released while
    // the settings it was built from still hold.
    composer.reset();
    ZMPConfig::instance().resetToDefaults();
  }
  ComposerWindow& open(bool recording = true) {
    composer = std::make_unique<ComposerWindow>(recording);
    return *composer;
  }
  ZMPCustomizeViewController& screen() { return composer->screen(); }
  // Scripts the page received, without the ones of the page-loaded sequence.
  Calls scriptsSince(std::size_t start) {
    const auto& all = composer->page()->scripts;
    // A start past the end is clamped, so it yields an empty list rather than an invalid iterator.
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(std::min(start, all.size())), all.end());
  }

  zmptest::ScratchDir scratch;
  std::filesystem::path picture;
  std::unique_ptr<ComposerWindow> composer;
};

TEST_F(UIScreen, OpensFromTheStoryboardWithEveryOutletAndMarksTheConfigurationActive) {
  ZMPConfig::instance().images = {ZMPImage(URL::fileURL(picture))};
  open();
  auto& s = screen();
  EXPECT_TRUE(ZMPConfig::instance().active);
  EXPECT_TRUE(s.imageSelect && s.imageView && s.compositeView && s.toolbarDividersView &&
              s.fontButton && s.webContainerView && s.referenceFormatButton &&
              s.toolbarScrollView && s.wordColorPanelButton && s.panelContainerView);
  EXPECT_TRUE(s.cancelBarButton && s.saveButton && s.shareButton && s.rotateButton);
  // The count covers every button in the tool bar, including ones that may be hidden.
  EXPECT_EQ(s.toolbarButtons.size(), 10u);
  EXPECT_EQ(s.cancelBarButton->button().title(), "Cancel");
  // The picture tool is selected and its panel in front.
  EXPECT_EQ(s.selectedToolbarButton.get(), s.imageSelect.get());
  EXPECT_TRUE(s.imageSelect->isSelected());
  EXPECT_FALSE(s.rotateButton->isHidden());
  // The composite area is a square as wide as the screen.
  EXPECT_EQ(s.compositeView->get_width(), s.compositeView->get_height());
  EXPECT_EQ(s.compositeView->get_width(), s.view().get_width());
  // The page: the template with the font rules, loaded into the renderer.
  ASSERT_EQ(composer->page()->htmlLoads.size(), 1u);
  // The first member of the load is the HTML. The block with id "all" is the one the recording
  // page measures for height.
  EXPECT_NE(composer->page()->htmlLoads[0].first.find("id=\"all\""), std::string::npos);
  // The configured picture is chosen and shown.
  ASSERT_TRUE(ZMPConfig::instance().selectedZMPImage);
  // When a configured picture is chosen, the generated fallback picture stays empty.
  EXPECT_FALSE(ZMPConfig::instance().selectedImage);
  ASSERT_TRUE(s.imageView->image());
  EXPECT_EQ(s.imageView->image()->pixelWidth(), 400);
}

TEST_F(UIScreen, WithoutPicturesTheScreenShowsABlackSquareOf1080Pixels) {
  open();
  const auto& config = ZMPConfig::instance();
  EXPECT_FALSE(config.selectedZMPImage);
  ASSERT_TRUE(config.selectedImage);
  EXPECT_EQ(config.selectedImage->pixelWidth(), 1080);
  EXPECT_EQ(config.selectedImage->pixelHeight(), 1080);
  EXPECT_EQ(config.selectedImage->scale(), 1);
  ASSERT_TRUE(screen().imageView->image());
  const auto& shown = *screen().imageView->image();
  // The mask drops the top byte, so only the colour channels are compared with black.
  EXPECT_EQ(
      zmptest::pixelAt(shown.surface(), shown.pixelWidth() / 2, shown.pixelHeight() / 2) & 0xFFFFFF,
      0u);
  EXPECT_EQ(screen().backgroundPicture().outputSide(), 1080);
}

TEST_F(UIScreen, AnUnreadablePictureShowsTheBlackSquareAndSaysWhichAndWhy) {
  const auto notAPicture = scratch.path() / "notes.jpg";
  // A text file with a picture's extension, so the file exists but can't be decoded.
  std::ofstream(notAPicture) << "plain words, no picture";
  struct Case {
    std::filesystem::path file;
    std::error_code why;
  };
  const std::vector<Case> cases = {
      {scratch.path() / "missing.jpg", make_error_code(ImageLoadError::missing)},
      {notAPicture, make_error_code(ImageLoadError::notAPicture)},
  };
  // Each case gets a fresh window under its own log capture, so the expected line must come from
  // this opening.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ZMPConfig::instance().images = {ZMPImage(URL::fileURL(c.file))};
    brennix::LogCapture log;
    open();
    ASSERT_TRUE(screen().imageView->image());
    ASSERT_TRUE(screen().backgroundPicture().source());
    EXPECT_EQ(screen().backgroundPicture().source()->pixelWidth(), 1080);
    EXPECT_TRUE(screen().picturePipeline().workingCopy());
    const std::string expected =
        "Zampora: Picture cannot be read: " + URL::fileURL(c.file).absoluteString() + ": " +
        c.why.message();
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "wanted: " << expected;
    // Closes this window while the capture is still alive, before the next case opens another.
    composer.reset();
  }
}

TEST_F(UIScreen, TheWatermarkIsDrawnIntoThePictureAndFiltersReachIt) {
  auto& config = ZMPConfig::instance();
  config.images = {ZMPImage(URL::fileURL(picture))};
  config.watermarkImage = ZMPWatermark(zmptest::solidImage(100, 50, 0xFFFFFFFFu),
                                       ZMPWatermarkAlignment::BOTTOM_RIGHT, 5, 20);
  open();
  const auto& shown = screen().imageView->image();
  ASSERT_TRUE(shown);
  // Position and size of the watermark box for a 400-point picture, in points. The pixel lookups
  // multiply them by the image's scale.
  const auto box = config.watermarkImage->getXY(400, 400);
  const auto width = config.watermarkImage->boxWidth(400);
  const auto height = config.watermarkImage->getWatermarkHeight(400);
  // Inside the box: white; just outside: the picture's yellow quarter.
  const int scale = static_cast<int>(shown->scale());
  EXPECT_EQ(zmptest::pixelAt(shown->surface(), static_cast<int>(box.x + width / 2) * scale,
                             static_cast<int>(box.y + height / 2) * scale),
            0xFFFFFFFFu);
  // Three points left of the box at mid height still lies in the picture's bottom-right quarter,
  // so it must not be white.
  EXPECT_NE(zmptest::pixelAt(shown->surface(), static_cast<int>(box.x - 3) * scale,
                             static_cast<int>(box.y + height / 2) * scale),
            0xFFFFFFFFu);
  // The filter input holds the watermark too: brightness darkens it with the picture.
  screen().setImageBrightness(-0.25f);
  const auto& filtered = screen().imageView->image();
  // Only the lowest byte is checked. Any value under 0xFF shows the watermark went through the
  // brightness filter along with the picture.
  EXPECT_LT(zmptest::pixelAt(filtered->surface(), static_cast<int>(box.x + width / 2) * scale,
                             static_cast<int>(box.y + height / 2) * scale) &
                0xFF,
            0xFFu);
}

TEST_F(UIScreen, PageLoadedSequenceSetsTheBoxAndFitsTheTextLater) {
  auto& c = open();
  c.bodyWidth = 450;
  ASSERT_TRUE(c.finishLoading());
  auto& s = screen();
  // bodyWidth 450 flows through the recording page into the screen's width.
  EXPECT_EQ(s.widthInPixels(), 450);
  ASSERT_TRUE(s.alignmentView);
  EXPECT_EQ(s.alignmentView->imageWidth(), 450);
  // The box takes three quarters of the width, truncated: 450 * 0.75 = 337.5 gives 337.
  EXPECT_EQ(s.alignmentView->divWidth, 337);
  // The size maxima: width / 9, after the fitting.
  ASSERT_TRUE(s.fontSizeDelegate && s.referenceFontSizeDelegate);
  // 450 / 9 = 50 for both the passage and reference sliders.
  EXPECT_FLOAT_EQ(s.fontSizeDelegate->getFontSizeMaximum(), 50);
  EXPECT_FLOAT_EQ(s.referenceFontSizeDelegate->getFontSizeMaximum(), 50);
}

struct FitCase {
  const char* name;
  // Each query pops the front answer until one is left, which then repeats.
  std::deque<double> heights;  // what the page answers, in turn (the last repeats)
  // Starting sizes of the passage and reference sliders, and the passage's minimum. The reference
  // keeps the default minimum of 5.
  float passage, reference, passageMinimum;
  bool withReference;
  Calls expected;
};

TEST_F(UIScreen, FittingBySizeShrinksBothSizesOnePointAPass) {
  // Limit 288 at width 320. In "two passes", 400 > 288 gives text 19 and ref 14, 300 > 288 gives
  // text 18 and ref 13, and 280 stops the loop. In the last case, 320 never fits: 7 goes to 6,
  // then to 5, each pass also lowering the reference, and the passage reaching its minimum ends
  // it.
  const FitCase cases[] = {
      {"within the limit: nothing changes", {288}, 20, 15, 5, true, {}},
      {"two passes", {400, 300, 280}, 20, 15, 5, true, {"text 19", "ref 14", "text 18", "ref 13"}},
      {"the reference at 5 stops the loop after one passage step",
       {400, 400},
       20,
       5,
       5,
       true,
       {"text 19"}},
      {"the passage at its minimum changes nothing", {500}, 5, 15, 5, true, {}},
      {"without a reference only the passage", {400, 280}, 20, 15, 5, false, {"text 19"}},
      {"a block that never fits stops at the passage's minimum",
       {320},
       7,
       30,
       5,
       true,
       {"text 6", "ref 29", "text 5", "ref 28"}},
  };
  auto& c = open();
  for (const auto& fit : cases) {
    SCOPED_TRACE(fit.name);
    // Held by a shared pointer so the copy of the lambda stored in divHeight keeps the queue alive
    // and advances it.
    auto heights = std::make_shared<std::deque<double>>(fit.heights);
    c.divHeight = [heights] {
      const double h = heights->front();
      if (heights->size() > 1) heights->pop_front();
      return h;
    };
    auto calls = std::make_shared<Calls>();
    auto passage = std::make_shared<RecordingSizes>("text", fit.passage, fit.passageMinimum);
    auto reference = std::make_shared<RecordingSizes>("ref", fit.reference);
    passage->calls = reference->calls = calls;
    screen().fontSizeDelegate = passage;
    // Cleared first so a case without a reference doesn't keep the previous case's slider.
    screen().referenceFontSizeDelegate = nullptr;
    if (fit.withReference) screen().referenceFontSizeDelegate = reference;
    // Page width 320: the limit is 288.
    screen().setInitialTextSize();
    EXPECT_EQ(*calls, fit.expected);
  }
}

TEST_F(UIScreen, TextAreaGeometryAgainstThePageWidth) {
  struct Case {
    double width;
    ZMPTextArea area;
    Calls expected;
  };
  // Width 320 with area x 0.1, y 0.2, w 0.5: the width is 0.5 * 320 = 160. The left margin is (0.1
  // + 0.25 - 0.5) * 320 = -48, and the top is 0.2 * 320 = 64. At 321 with x 0: the width 160.5
  // becomes 160, and -0.25 * 321 = -80.25 becomes -80.
  const Case cases[] = {
      {320,
       ZMPTextArea(0.1f, 0.2f, 0.5f, 0.3f),
       {"setDivWidth 160", "setDivLeftMargin -48", "setDivTopMargin 64"}},
      {321,
       ZMPTextArea(0.0f, 0.0f, 0.5f, 0.3f),
       {"setDivWidth 160", "setDivLeftMargin -80", "setDivTopMargin 0"}},
  };
  ZMPConfig::instance().images = {ZMPImage(URL::fileURL(picture))};
  auto& c = open();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.width);
    ZMPConfig::instance().selectedZMPImage = ZMPImage(URL::fileURL(picture), k.area);
    // Only this case's scripts are kept, so the first max-width found is the one this case caused.
    c.page()->scripts.clear();
    screen().page()->widthInPixels = k.width;
    // Record the geometry the screen asks of the alignment panel (through the panel's
    // own requests to the page) and of the geometry delegate.
    auto geometry = std::make_shared<zmptest::RecordingFontFormatDelegate>();
    screen().fontFormatDelegate = geometry;
    screen().alignmentView->setImageWidth(k.width);
    // The block already fits in 86.4 pixels (90 % of the area's height at W 320).
    c.divHeight = [] { return 80.0; };
    screen().applyInitialTextArea();
    Calls seen;
    for (const auto& script : c.page()->scripts) {
      // rfind at position 0 is a prefix test.
      if (script.rfind("setStyleDiv('max-width'", 0) == 0) seen.push_back(script);
    }
    ASSERT_FALSE(seen.empty());
    // The expected script reuses the number from the "setDivWidth N" entry by stripping its
    // prefix.
    EXPECT_EQ(seen.front(),
              "setStyleDiv('max-width', '" +
                  std::string(k.expected[0]).substr(std::string("setDivWidth ").size()) + "');");
    EXPECT_EQ(screen().alignmentView->divWidth, 160);
    EXPECT_EQ(screen().alignmentView->divLeftMargin,
              std::stoll(k.expected[1].substr(std::string("setDivLeftMargin ").size())));
    // Only the top margin goes through the geometry delegate. Width and left margin are checked on
    // the alignment panel.
    EXPECT_EQ(geometry->calls, Calls{k.expected[2]});
  }
}

TEST_F(UIScreen, TextAreaHeightLimitDrivesTheSizeFitting) {
  ZMPConfig::instance().images = {ZMPImage(URL::fileURL(picture))};
  auto& c = open();
  ZMPConfig::instance().selectedZMPImage =
      ZMPImage(URL::fileURL(picture), ZMPTextArea(0.1f, 0.2f, 0.5f, 0.3f));
  screen().page()->widthInPixels = 320;
  screen().alignmentView->setImageWidth(320);
  screen().fontFormatDelegate = std::make_shared<zmptest::RecordingFontFormatDelegate>();
  auto passage = std::make_shared<RecordingSizes>("text", 20);
  screen().fontSizeDelegate = passage;
  screen().referenceFontSizeDelegate = nullptr;
  // 0.9 * (0.3 * 320) = 86.4. 90 and 87 each lower the passage by one point, and 86.4 is not above
  // the limit, so fitting stops at 18.
  std::deque<double> heights{90, 87, 86.4};  // the limit is 86.4
  // Captures the local deque by reference. It outlives the call because applyInitialTextArea()
  // finishes before the test returns.
  c.divHeight = [&] {
    const double h = heights.front();
    if (heights.size() > 1) heights.pop_front();
    return h;
  };
  screen().applyInitialTextArea();
  EXPECT_EQ(*passage->calls, (Calls{"text 19", "text 18"}));
}

TEST_F(UIScreen, DragMovesTheBoxByWholePointsSinceTheLastUpdate) {
  open();
  auto geometry = std::make_shared<zmptest::RecordingFontFormatDelegate>();
  screen().fontFormatDelegate = geometry;
  using platform::GestureState;
  auto pan = [&](GestureState state, double x, double y) {
    screen().handlePan(platform::PanEvent{state, {x, y}});
  };
  // Recorded margins are the drag's start margin plus the translation truncated toward zero. The y
  // of 2.9 gives 2 and -1.5 gives -1, while x of 7.9 after 7 sends nothing new. A zero step sends
  // nothing.
  pan(GestureState::began, 0, 0);
  pan(GestureState::changed, 0, 0);
  pan(GestureState::changed, 3, 0);
  pan(GestureState::changed, 7, 2.9);
  pan(GestureState::ended, 7.9, -1.5);
  EXPECT_EQ(geometry->calls, (Calls{"setDivLeftMargin 3", "setDivLeftMargin 7", "setDivTopMargin 2",
                                    "setDivTopMargin -1"}));
  geometry->calls.clear();
  // The second drag starts from the left margin of 7 left by the first: 7 - 4 = 3.
  pan(GestureState::began, 0, 0);  // a new drag starts from 0 again
  pan(GestureState::changed, -4, 0);
  EXPECT_EQ(geometry->calls, (Calls{"setDivLeftMargin 3"}));
}

TEST_F(UIScreen, DragStepsArrivingWhileThePageIsAskedAreNotLost) {
  auto& c = open();
  ASSERT_TRUE(c.finishLoading());
  using platform::GestureState;
  // The next drag step arrives while the first one waits for the block's height.
  bool arrived = false;
  // The first height query queues a second drag step on the main queue. It runs while the first
  // step still waits for its answer, and the final margin must come from it.
  c.divHeight = [&] {
    if (!arrived) {
      arrived = true;
      platform::MainQueue::async([&] {
        screen().handlePan(platform::PanEvent{GestureState::changed, {0, 25}});
      });
    }
    return 100.0;
  };
  // Starting at 0 makes the expected margin equal to the later step's translation of 25.
  screen().alignmentView->divTopMargin = 0;
  screen().handlePan(platform::PanEvent{GestureState::began, {0, 0}});
  screen().handlePan(platform::PanEvent{GestureState::changed, {0, 10}});
  EXPECT_TRUE(arrived);
  EXPECT_EQ(screen().alignmentView->divTopMargin, 25);
  EXPECT_EQ(c.page()->scripts.back(), "setBodyStyle('margin-top', '25px');");
}

TEST_F(UIScreen, RotateTurnsTheShownPictureOnlyWithThePictureTool) {
  ZMPConfig::instance().images = {ZMPImage(URL::fileURL(picture))};
  open();
  auto& s = screen();
  const auto before = s.imageView->image();
  auto at = [&](int x, int y) {
    return zmptest::pixelAt(s.imageView->image()->surface(), x, y) & 0xFFFFFF;
  };
  const auto topLeft = zmptest::pixelAt(before->surface(), 10, 10) & 0xFFFFFF;
  const auto topRight = zmptest::pixelAt(before->surface(), 390, 10) & 0xFFFFFF;
  // A quarter turn to the left moves the top-left quarter to the bottom-left and the top-right
  // quarter to the top-left.
  s.handleRotateButtonTap();  // picture tool selected: a quarter turn to the left
  EXPECT_EQ(at(10, 390), topLeft);
  EXPECT_EQ(at(10, 10), topRight);
  // Two turns in total bring the top-left quarter to the bottom-right.
  s.handleRotateButtonTap();
  EXPECT_EQ(at(390, 390), topLeft);
  // Filter changes keep the turns (the user's edit), in the filter input too.
  s.setImageContrast(1.0f);
  EXPECT_EQ(at(390, 390), topLeft);
  // The filter input holds the turned picture as well, so later filter passes keep the turns.
  EXPECT_EQ(zmptest::pixelAt(s.picturePipeline().workingCopy()->surface(), 390, 390) & 0xFFFFFF,
            topLeft);
  EXPECT_EQ(s.backgroundPicture().quarterTurns(), 2);
  // With another tool selected, rotation does nothing and the button hides.
  s.handleToolbarButtonTap(*s.fontButton);
  EXPECT_TRUE(s.rotateButton->isHidden());
  s.handleRotateButtonTap();
  EXPECT_EQ(at(390, 390), topLeft);
  s.handleToolbarButtonTap(*s.imageSelect);
  EXPECT_FALSE(s.rotateButton->isHidden());
  // Another picture starts unturned.
  s.changeSelectedImage();
  EXPECT_EQ(s.backgroundPicture().quarterTurns(), 0);
  EXPECT_EQ(at(10, 10), topLeft);
}

TEST_F(UIScreen, FilterValuesPersistAcrossPictureChanges) {
  ZMPConfig::instance().images = {ZMPImage(URL::fileURL(picture))};
  auto& c = open();
  ASSERT_TRUE(c.finishLoading());
  auto& s = screen();
  s.setImageSaturation(0);  // grey
  // Grey means the three channels differ by at most 2. This allows for rounding in the saturation
  // filter.
  auto grey = [](std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return std::abs(r - g) <= 2 && std::abs(g - b) <= 2;
  };
  EXPECT_TRUE(grey(zmptest::pixelAt(s.imageView->image()->surface(), 10, 10)));
  ZMPConfig::instance().selectedZMPImage.reset();
  ZMPConfig::instance().selectedImage = zmptest::solidImage(64, 64, 0xFF2060E0u);
  s.changeSelectedImage();
  EXPECT_EQ(s.imageView->image()->pixelWidth(), 64);
  // The new solid picture is grey too, so the saturation value carried over to it.
  EXPECT_TRUE(grey(zmptest::pixelAt(s.imageView->image()->surface(), 5, 5)));
}

TEST_F(UIScreen, PictureChangeRemeasuresAndFitsAQuarterSecondLater) {
  ZMPConfig::instance().images = {ZMPImage(URL::fileURL(picture))};
  auto& c = open();
  ASSERT_TRUE(c.finishLoading());
  auto geometry = std::make_shared<zmptest::RecordingFontFormatDelegate>();
  c.bodyWidth = 400;
  ZMPConfig::instance().selectedZMPImage.reset();
  ZMPConfig::instance().selectedImage = zmptest::solidImage(64, 64, 0xFF2060E0u);
  screen().changeSelectedImage();
  // The delegate is set after the change, so only the delayed fitting can record into it.
  screen().fontFormatDelegate = geometry;
  EXPECT_EQ(screen().widthInPixels(), 400);
  // Width 400 gives a box of 0.75 * 400 = 300, centred with left margin 0.
  EXPECT_EQ(screen().alignmentView->divWidth, 300);
  EXPECT_EQ(screen().alignmentView->divLeftMargin, 0);
  EXPECT_TRUE(geometry->calls.empty());
  zmptest::spinFor(0.4);
  EXPECT_EQ(geometry->calls, Calls{"setDivTopMarginCenter"});
}

// Width 480 gives a box of 360 and a passage maximum of 480 / 9 = 53.3333. The box is recentred
// after the delay even though the picture has its own text area.
TEST_F(UIScreen, ASizeTransitionResizesTheBoxAndRecentresItEvenWithATextArea) {
  ZMPConfig::instance().images = {
      ZMPImage(URL::fileURL(picture), ZMPTextArea(0.1f, 0.2f, 0.5f, 0.3f))};
  auto& c = open();
  ASSERT_TRUE(c.finishLoading());
  auto geometry = std::make_shared<zmptest::RecordingFontFormatDelegate>();
  screen().fontFormatDelegate = geometry;
  auto passage = std::make_shared<RecordingSizes>("text", 20);
  screen().fontSizeDelegate = passage;
  screen().referenceFontSizeDelegate = nullptr;
  c.bodyWidth = 480;
  c.divHeight = [] { return 100.0; };
  screen().viewWillTransitionToSize({480, 800});
  EXPECT_TRUE(geometry->calls.empty());  // 0.25 s later
  zmptest::spinFor(0.4);
  EXPECT_EQ(screen().widthInPixels(), 480);
  EXPECT_EQ(screen().alignmentView->divWidth, 360);
  EXPECT_EQ(geometry->calls, Calls{"setDivTopMarginCenter"});
  EXPECT_EQ(*passage->calls, Calls{"text max 53.3333"});
}

TEST_F(UIScreen, APageWidthOfZeroLeavesTheGeometryAlone) {
  auto& c = open();
  // The runner returns no answer, so the screen reads a width of 0 and keeps its earlier geometry:
  // the 320 start width and its 240 box.
  c.pageAnswers = false;  // the width query times out: 0
  // Still true, because the recording page only needs the stored continuation.
  ASSERT_TRUE(c.finishLoading());
  EXPECT_EQ(screen().widthInPixels(), 0);
  EXPECT_EQ(screen().alignmentView->imageWidth(), 320);
  EXPECT_EQ(screen().alignmentView->divWidth, 240);
  EXPECT_FLOAT_EQ(screen().fontSizeDelegate->getFontSizeMaximum(), 40);
  // A later measurement that fails changes nothing either.
  screen().changeSelectedImage();
  zmptest::spinFor(0.4);
  EXPECT_EQ(screen().alignmentView->divWidth, 240);
}

TEST_F(UIScreen, CancelMarksTheConfigurationInactiveAndClosesAndOpeningAgainActivates) {
  open();
  bool dismissed = false;
  // Set on the navigation controller that close() would clear, so it must fire from the cancel
  // path itself.
  composer->navigation().onDismiss = [&] { dismissed = true; };
  screen().cancelBarButtonPressed();
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(ZMPConfig::instance().active);
  composer.reset();
  open();
  EXPECT_TRUE(ZMPConfig::instance().active);
}

TEST_F(UIScreen, AScreenClosedDuringAPageQueryIsNotTouchedAfterwards) {
  // The page never answers: each query waits its 3 s, running the main loop. The host
  // closes and releases the screen meanwhile.
  auto& c = open();
  c.pageAnswers = false;
  // Tracks the screen's lifetime without keeping it alive. The raw pointer is only used to start
  // the call that is already in progress.
  std::weak_ptr<platform::ViewController> life = c.screen().weak_from_this();
  auto* screenPointer = &c.screen();
  // Closes the window 0.2 s into a query that waits its full timeout. The screen is released while
  // its own method is still on the stack.
  platform::MainQueue::after(0.2, [&] { c.close(); });
  screenPointer->setInitialTextSize();
  EXPECT_TRUE(life.expired());
  // The second round does the same during a picture change.
  open().pageAnswers = false;
  life = screen().weak_from_this();
  screenPointer = &screen();
  platform::MainQueue::after(0.2, [&] { composer->close(); });
  screenPointer->changeSelectedImage();
  EXPECT_TRUE(life.expired());
}

class RecordingHost : public ZMPTextViewDelegate {
 public:
  void lockOrientation(InterfaceOrientationMask mask,
                       std::optional<InterfaceOrientation> orientation) override {
    // Records the mask's number and the orientation's number, or "none" when no orientation is
    // given.
    calls.push_back(std::to_string(mask) + " " +
                    (orientation ? std::to_string(static_cast<int>(*orientation)) : "none"));
  }
  Calls calls;
};

TEST_F(UIScreen, TheHostLocksPortraitWhileTheScreenShowsAndGetsItsSettingBack) {
  auto host = std::make_shared<RecordingHost>();
  auto& config = ZMPConfig::instance();
  config.textViewDelegate = host;
  config.originalOrientationMask = orientation_mask::all;
  config.originalOrientation = std::nullopt;
  open();
  // Opening locks the host once. Dismissing passes back the mask stored in originalOrientationMask
  // with no orientation, as originalOrientation was empty.
  EXPECT_EQ(host->calls, Calls{"2 1"});
  composer->navigation().dismiss(false);
  EXPECT_EQ(host->calls, (Calls{"2 1", "30 none"}));
}

TEST_F(UIScreen, WordColourModeOneRecogniserAndThePickersReceiver) {
  auto& c = open();
  ASSERT_TRUE(c.finishLoading());
  auto& s = screen();
  auto wraps = [&] {
    // Counts how often the page was asked to wrap the passage's words in spans.
    return std::count(c.page()->scripts.begin(), c.page()->scripts.end(), "wrapWordsInSpans();");
  };
  // The colour tool, then the word-colour tool: the picker's colours go first to the
  // colour panel, then to the word-colour panel.
  s.handleColorButtonTap(*s.toolbarButtons[3]);
  EXPECT_EQ(s.colorDetailsView->colorPickerDelegate.get(),
            static_cast<ColorPickerDelegate*>(s.colorView.get()));
  s.handleWordColorButtonTap(s.wordColorPanelButton.get());
  EXPECT_EQ(s.colorDetailsView->colorPickerDelegate.get(),
            static_cast<ColorPickerDelegate*>(s.wordColorView.get()));
  EXPECT_TRUE(s.page()->wordColorPanelActive);
  auto* recogniser = s.wordTapGesture.get();
  ASSERT_NE(recogniser, nullptr);
  // Twice: the words are wrapped again, the recogniser stays the one.
  s.handleWordColorButtonTap(s.wordColorPanelButton.get());
  EXPECT_EQ(s.wordTapGesture.get(), recogniser);
  EXPECT_EQ(wraps(), 2);
  // Not a button: nothing.
  s.handleWordColorButtonTap(nullptr);
  EXPECT_EQ(wraps(), 2);
  // Another tool ends the mode; a word tap then sends nothing.
  s.handleToolbarButtonTap(*s.fontButton);
  EXPECT_FALSE(s.page()->wordColorPanelActive);
  // After the mode ends, a word tap adds no script to the page.
  const auto sent = c.page()->scripts.size();
  s.handleWordTap(*s.wordTapGesture);
  EXPECT_EQ(c.page()->scripts.size(), sent);
}

TEST_F(UIScreen, ThePickerComesToTheFrontOnceAndClosedPanelsGoToTheBack) {
  open();
  auto& s = screen();
  auto& container = *s.panelContainerView;
  const auto count = container.subviewCount();
  // A second call doesn't add the picker again. It stays a single subview, at the end of the list,
  // which is the front.
  s.showColorDetails();
  s.showColorDetails();
  EXPECT_EQ(container.subviewCount(), count);
  EXPECT_EQ(container.subviews().back(), s.colorDetailsView.get());
  // Closing the frontmost panel shows the one beneath; closing again the next one.
  s.handleTextShadowTap(*s.toolbarButtons[7]);
  s.handleAlignmentButtonTap(*s.toolbarButtons[4]);
  ASSERT_EQ(container.subviews().back(), s.alignmentView.get());
  s.alignmentView->handleCloseButtonTap(*s.alignmentView->closeButton);
  EXPECT_EQ(container.subviews().back(), s.shadowView.get());
  s.shadowView->handleCloseButtonTap(*s.shadowView->closeButton);
  EXPECT_EQ(container.subviews().back(), s.colorDetailsView.get());
  // Each closed panel moves to the start of the list, behind every other panel.
  EXPECT_EQ(container.subviews().front(), s.shadowView.get());
}

// Where a tool lies in the tool bar's content, and what the bar shows of it.
struct ToolSpan {
  // Left and right edges of a tool in the scrolled content's coordinates.
  double left = 0, right = 0;
};
// In the scrolled content's coordinates (the offset's).
ToolSpan spanOf(ZMPCustomizeViewController& s, zampora::platform::Button& tool) {
  // The bounds come relative to the visible scroll view. Adding the horizontal adjustment's value
  // turns them into content coordinates.
  graphene_rect_t box;
  EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(tool.gobj()),
                                        GTK_WIDGET(s.toolbarScrollView->gobj()), &box));
  const double x = box.origin.x + s.toolbarScrollView->get_hadjustment()->get_value();
  return {x, x + box.size.width};
}
double barWidth(ZMPCustomizeViewController& s) { return s.toolbarScrollView->get_width(); }
bool wholeInView(ZMPCustomizeViewController& s, zampora::platform::Button& tool) {
  const ToolSpan span = spanOf(s, tool);
  const double offset = s.toolbarScrollView->contentOffset().x;
  // A tool counts as in view only when both its edges lie between the offset and the offset plus
  // the bar's width.
  return span.left >= offset && span.right <= offset + barWidth(s);
}

TEST_F(UIScreen, ChoosingAToolScrollsTheBarOnlyToShowItWhole) {
  open();
  auto& s = screen();
  auto& tools = s.toolbarButtons;
  // The test needs a bar narrower than its tools. Otherwise every tool is always in view and no
  // scroll is checked.
  ASSERT_GT(spanOf(s, *tools.back()).right, barWidth(s))
      << "the bar must be narrower than its tools for this test";
  // Left to right, then back: a tool in view leaves the bar alone, any other is
  // brought just into view.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < tools.size(); ++i) order.push_back(i);
  // Counts down from size - 1 to 0. The post-decrement avoids wrapping the unsigned index below
  // zero.
  for (std::size_t i = tools.size(); i-- > 0;) order.push_back(i);
  for (const std::size_t i : order) {
    auto& tool = *tools[i];
    // Hidden tools have no place to scroll to and are skipped.
    if (!tool.get_visible()) continue;
    SCOPED_TRACE("tool " + std::to_string(i));
    const bool wasInView = wholeInView(s, tool);
    const double before = s.toolbarScrollView->contentOffset().x;
    s.centerButton(tool);
    const double after = s.toolbarScrollView->contentOffset().x;
    EXPECT_TRUE(wholeInView(s, tool)) << "offset " << after;
    if (wasInView) {
      EXPECT_DOUBLE_EQ(after, before);
    } else {
      // No further than needed: the tool ends up at the bar's edge, its margin beside it.
      const ToolSpan span = spanOf(s, tool);
      const double width = barWidth(s);
      // A tool brought into view sits 6 points inside one edge of the bar, within half a point.
      EXPECT_TRUE(std::abs(span.left - 6 - after) < 0.5 ||
                  std::abs(span.right + 6 - width - after) < 0.5)
          << "offset " << after << " for a tool at " << span.left << "-" << span.right;
    }
  }
}

TEST_F(UIScreen, OpeningShowsThePictureToolWhole) {
  open();
  // The start-up scroll is animated, so the test waits for it to settle before reading the offset.
  zmptest::spinFor(0.5);  // the scroll at start, animated
  EXPECT_DOUBLE_EQ(screen().toolbarScrollView->contentOffset().x, 0);
  // Both the screen's offset and the GTK adjustment must read 0, so they agree once the scroll has
  // settled.
  EXPECT_DOUBLE_EQ(screen().toolbarScrollView->get_hadjustment()->get_value(), 0);
  EXPECT_TRUE(wholeInView(screen(), *screen().imageSelect));
}

}  // namespace
