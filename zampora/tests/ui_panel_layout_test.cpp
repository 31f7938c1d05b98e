// The alignment and text shadow panels, from their layout files, against a recording
// screen: geometry arithmetic and clamping, the styles sent, layout passes.
#include <gtest/gtest.h>

#include "panels/layout_panels.h"
#include "ui_panel_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::RecordingFormatDelegate;
using Calls = std::vector<std::string>;

// Each test gets a fresh panel from PanelTest::SetUp, laid out at 414 x 320 with an empty call
// log. The tests below take the picture as 320 wide and 320 high.
class UIAlignmentPanel : public zmptest::PanelTest<ZMPAlignmentPanelView> {};

// Tag 101 is the middle of the three justification buttons. 240 is three quarters of the slider's
// 320 maximum, and it matches divWidth.
TEST_F(UIAlignmentPanel, LayoutFileConnectsTheSlidersAndTheTaggedButtons) {
  ASSERT_TRUE(panel->lineSpacingSlider);
  ASSERT_TRUE(panel->textWidthSlider);
  ASSERT_TRUE(panel->closeButton);
  ASSERT_EQ(panel->selectableButtons.size(), 3u);
  // The first layout pass marked the centre button and set the sliders, sending nothing.
  ASSERT_TRUE(panel->selectedButton);
  EXPECT_EQ(panel->selectedButton->tag(), 101);
  EXPECT_FLOAT_EQ(panel->lineSpacingSlider->value(), 30);
  EXPECT_FLOAT_EQ(panel->textWidthSlider->minimumValue(), 100);
  EXPECT_FLOAT_EQ(panel->textWidthSlider->maximumValue(), 320);
  EXPECT_FLOAT_EQ(panel->textWidthSlider->value(), 240);
  EXPECT_EQ(panel->divWidth, 240);
  EXPECT_TRUE(screen->calls.empty());
}

TEST_F(UIAlignmentPanel, JustificationButtonsSendTheirAlignmentUnderRealClicks) {
  ASSERT_TRUE(zmptest::input::available());
  // Centre comes last, so its click follows a different selection instead of repeating the
  // starting state.
  const std::pair<int, const char*> cases[] = {{100, "left"}, {102, "right"}, {101, "center"}};
  for (const auto& [tag, value] : cases) {
    auto* button = panel->viewWithTag(tag);
    ASSERT_NE(button, nullptr);
    // Clearing the log lets each case see only the call made by its own click.
    screen->clear();
    zmptest::input::click(*button, button->get_width() / 2.0, button->get_height() / 2.0);
    EXPECT_EQ(screen->calls, Calls{std::string("setStyle text-align ") + value + " both"});
    EXPECT_EQ(panel->selectedButton.get(), button);  // only it is selected
    // Every other selectable button must now be unselected.
    for (auto& other : panel->selectableButtons) {
      EXPECT_EQ(other->isSelected(), other.get() == button);
    }
  }
}

TEST_F(UIAlignmentPanel, LeftMarginIsClampedToThePicture) {
  // imageWidth 320: divWidth 240, so the box may move 40 either way.
  panel->setDivLeftMargin(100);
  EXPECT_EQ(panel->divLeftMargin, 40);
  panel->setDivLeftMargin(-100);
  EXPECT_EQ(panel->divLeftMargin, -40);
  // The body margin is the centring offset (320 - 240) / 2 = 40 plus the stored margin: 40 + 40 =
  // 80 and 40 - 40 = 0.
  EXPECT_EQ(screen->calls,
            (Calls{"setBodyStyle margin-left 80px", "setBodyStyle margin-left 0px"}));
}

TEST_F(UIAlignmentPanel, WidthLeavesRoomForTheMarginAndRecentres) {
  panel->setDivLeftMargin(-40);
  screen->clear();
  // With the box 40 left of centre, the width may be at most 320 - 40 = 280. The margin is then
  // sent again as (320 - 280) / 2 - 40 = -20.
  panel->setDivWidth(400);
  EXPECT_EQ(panel->divWidth, 280);
  EXPECT_EQ(screen->calls, (Calls{"setStyle max-width 280 div", "setBodyStyle margin-left -20px"}));
}

TEST_F(UIAlignmentPanel, TopMarginStaysInTheFreeSpaceBelowTheBox) {
  struct Case {
    const char* name;
    std::int64_t current;
    double height;
    std::int64_t asked;
    std::int64_t stored;
    Calls sent;
  };
  // The bound is the larger of 320 minus the box height and the margin already set. In the third
  // and fourth cases that is 320 - 110 = 210. In the fifth, 320 - 400 is negative, so the current
  // 30 is kept. Every case asks getDivHeight first, even when nothing is sent.
  const Case cases[] = {
      {"negative stores 0 and sends nothing", 0, 100, -5, 0, {"getDivHeight"}},
      {"inside the free space", 0, 100, 50, 50, {"getDivHeight", "setBodyStyle margin-top 50px"}},
      {"larger than the free space",
       10,
       110,
       500,
       210,
       {"getDivHeight", "setBodyStyle margin-top 210px"}},
      {"the free space does not grow with the margin already there",
       200,
       110,
       260,
       210,
       {"getDivHeight", "setBodyStyle margin-top 210px"}},
      {"a box taller than the picture keeps its margin as the bound",
       30,
       400,
       90,
       30,
       {"getDivHeight", "setBodyStyle margin-top 30px"}},
      {"zero is stored, not sent", 12, 100, 0, 0, {"getDivHeight"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are set directly so each case starts from a chosen state without sending
    // anything.
    panel->divTopMargin = c.current;
    screen->divHeight = c.height;
    screen->clear();
    panel->setDivTopMargin(c.asked);
    EXPECT_EQ(panel->divTopMargin, c.stored);
    EXPECT_EQ(screen->calls, c.sent);
  }
}

TEST_F(UIAlignmentPanel, ABlockThatGrewIsMovedUpToStayOnThePicture) {
  // The picture is 320 high (the starting imageWidth).
  struct Case {
    const char* name;
    std::int64_t current;
    double height;
    std::int64_t stored;
    Calls sent;
  };
  // A block that now ends past 320 moves up to 320 - height, for example 320 - 150 = 170. At a
  // height of 320 or more that result is zero or below, so it becomes 0.
  const Case cases[] = {
      {"still fits: nothing moves", 100, 120, 100, {"getDivHeight"}},
      {"ends exactly at the bottom", 200, 120, 200, {"getDivHeight"}},
      {"grew past the bottom", 200, 150, 170, {"getDivHeight", "setBodyStyle margin-top 170px"}},
      // The page must lose its margin too, so 0 is sent here.
      {"as tall as the picture", 40, 320, 0, {"getDivHeight", "setBodyStyle margin-top 0px"}},
      {"taller than the picture starts at its top",
       40,
       400,
       0,
       {"getDivHeight", "setBodyStyle margin-top 0px"}},
      {"at the top already", 0, 400, 0, {"getDivHeight"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panel->divTopMargin = c.current;
    screen->divHeight = c.height;
    screen->clear();
    panel->keepBlockOnPicture();
    EXPECT_EQ(panel->divTopMargin, c.stored);
    EXPECT_EQ(screen->calls, c.sent);
  }
}

TEST_F(UIAlignmentPanel, CentringVertically) {
  struct Case {
    double height;
    std::int64_t stored;
    Calls sent;
  };
  // The margin is half the free space, truncated: (320 - 310) / 2 = 5, while (320 - 319) / 2 = 0.5
  // stores 0. A stored 0 is not sent.
  const Case cases[] = {
      {319, 0, {"getDivHeight"}},  // one pixel shorter than the picture
      {310, 5, {"getDivHeight", "setBodyStyle margin-top 5px"}},
      {500, 0, {"getDivHeight"}},
      {0, 160, {"getDivHeight", "setBodyStyle margin-top 160px"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    screen->divHeight = c.height;
    screen->clear();
    panel->setDivTopMarginCenter();
    EXPECT_EQ(panel->divTopMargin, c.stored);
    EXPECT_EQ(screen->calls, c.sent);
  }
}

TEST_F(UIAlignmentPanel, LineHeightFollowsTheFontSize) {
  panel->setLineHeightFromFontSize(20);
  // The line height is the font size plus 10, so 20 gives 30 and 44 gives 54. The slider follows
  // the value.
  EXPECT_EQ(panel->lineHeight, 30);
  EXPECT_FLOAT_EQ(panel->lineSpacingSlider->value(), 30);
  panel->setLineHeightFromFontSize(44);
  EXPECT_FLOAT_EQ(panel->lineSpacingSlider->value(), 54);
  EXPECT_EQ(screen->calls,
            (Calls{"setStyle line-height 30px both", "setStyle line-height 54px both"}));
}

TEST_F(UIAlignmentPanel, ImageWidthResetsTheRecordWithoutSendingAndALayoutPassToo) {
  // The width becomes three quarters of the image width, truncated: 400.9 * 0.75 = 300.675 stores
  // 300, while the slider keeps the value before truncation.
  panel->setImageWidth(400.9);
  EXPECT_EQ(panel->divWidth, 300);
  EXPECT_FLOAT_EQ(panel->textWidthSlider->maximumValue(), 400.9f);
  EXPECT_NEAR(panel->textWidthSlider->value(), 400.9 * 0.75, 1e-3);
  panel->setDivLeftMargin(30);
  panel->divTopMargin = 12;
  screen->clear();
  window->window().set_default_size(420, 330);  // a new size: a layout pass
  // Waits for the layout pass to reset the left margin. That pass zeroes both margins and keeps
  // the width, without sending any style.
  zmptest::spin([&] { return panel->divLeftMargin == 0; }, 3);
  EXPECT_EQ(panel->divLeftMargin, 0);
  EXPECT_EQ(panel->divTopMargin, 0);
  EXPECT_EQ(panel->divWidth, 300);
  EXPECT_TRUE(screen->calls.empty());
}

TEST_F(UIAlignmentPanel, ASliderTheUserDragsSendsItsValue) {
  ASSERT_TRUE(zmptest::input::available());
  auto& slider = *panel->lineSpacingSlider;
  // Dragging 40 past the right end pins the slider at its top value, which gives a line height of
  // 100.
  zmptest::input::drag(slider, 8, slider.get_height() / 2.0, slider.get_width() + 40,
                       slider.get_height() / 2.0);
  ASSERT_FALSE(screen->calls.empty());
  EXPECT_EQ(screen->calls.back(), "setStyle line-height 100px both");
  EXPECT_EQ(panel->lineHeight, 100);
}

TEST_F(UIAlignmentPanel, APanelClosedDuringTheHeightQueryIsNotTouchedAfterwards) {
  // The query runs the main loop; the screen, and with it the panel, may close meanwhile.
  // Run under AddressSanitizer or valgrind, a touch of the gone panel is an error.
  for (bool centre : {false, true}) {
    SCOPED_TRACE(centre);
    // In the first iteration, window.reset() destroyed the panel, so the second iteration needs a
    // fresh fixture.
    if (!window) SetUp();
    screen->divHeight = 100;
    // The weak handle expires once the panel is gone, which lets the test check this without
    // touching the panel.
    std::weak_ptr<void> life = platform::lifeOf(*panel);
    // Resetting window destroys the PanelWindow, and the panel with it, while the panel is still
    // inside its height query.
    screen->duringHeightQuery = [&] { window.reset(); };
    if (centre) {
      panel->setDivTopMarginCenter();
    } else {
      panel->setDivTopMargin(50);
    }
    EXPECT_TRUE(life.expired());
    // Only the query is logged, so nothing after it reached the screen.
    EXPECT_EQ(screen->calls, Calls{"getDivHeight"});
  }
}

// --- text shadow ------------------------------------------------------------------------

class UITextShadowPanel : public zmptest::PanelTest<ZMPTextShadowPanelView> {};

TEST_F(UITextShadowPanel, ShadowAndGlowTextsFollowTheSliderAndTheSelectedButton) {
  ASSERT_TRUE(panel->resizeSlider);
  EXPECT_FLOAT_EQ(panel->resizeSlider->value(), 2);
  ASSERT_TRUE(panel->selectedButton);
  EXPECT_EQ(panel->selectedButton->tag(), 101);
  // 4.7 is truncated to 4px in both texts. Tags 100, 101 and 102 are no shadow, shadow and glow.
  panel->resizeSlider->setValue(4.7f);
  EXPECT_EQ(panel->shadowText(), "4px 4px 4px #111111");
  EXPECT_EQ(panel->glowText(), "0px 0px 4px #111111");

  panel->resizeSliderValueChanged();  // shadow selected
  // A tap only changes the selection. The five logged styles come from the slider and the three
  // button handlers, and the slider sends nothing while no shadow is selected.
  panel->handleSelectableButtonTap(*panel->viewWithTag(102));
  panel->resizeSliderValueChanged();  // glow selected
  panel->handleSelectableButtonTap(*panel->viewWithTag(100));
  panel->resizeSliderValueChanged();  // no shadow: nothing
  // The no-shadow handler sends a zero-size shadow in a different colour, #333333.
  panel->noShadowButtonPressed();
  panel->shadowButtonPressed();
  panel->glowButtonPressed();
  EXPECT_EQ(screen->calls, (Calls{"setStyle text-shadow 4px 4px 4px #111111 both",
                                  "setStyle text-shadow 0px 0px 4px #111111 both",
                                  "setStyle text-shadow 0px 0px 0px #333333 both",
                                  "setStyle text-shadow 4px 4px 4px #111111 both",
                                  "setStyle text-shadow 0px 0px 4px #111111 both"}));
}

TEST_F(UITextShadowPanel, CloseButtonSendsThePanelToTheBack) {
  ASSERT_TRUE(zmptest::input::available());
  auto* container = dynamic_cast<platform::View*>(panel->get_parent());
  ASSERT_NE(container, nullptr);
  auto* other = Gtk::make_managed<platform::View>();
  // Inserting another view at index 0 leaves the panel last among the subviews, so the click has
  // to move it to the front of the list.
  container->insertSubview(*other, 0);
  ASSERT_EQ(container->subviews().back(), panel);
  auto& close = *panel->closeButton;
  zmptest::input::click(close, close.get_width() / 2.0, close.get_height() / 2.0);
  EXPECT_EQ(container->subviews().front(), panel);
}

}  // namespace
