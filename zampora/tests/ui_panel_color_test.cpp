// The colour, word-colour and colour picker panels, from their layout files, against
// recording receivers: the field's and the strip's arithmetic and pictures, real
// pointer input, the three-way choice, opacity texts and the routing of picked colours.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hsb_reference.h"
#include "panels/color_panels.h"
#include "ui_panel_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::RecordingFormatDelegate;
using zmptest::referenceRGB;
using zmptest::RGBd;
using Calls = std::vector<std::string>;

// --- helpers --------------------------------------------------------------------------

std::string referenceHex(double h, double s, double v) {
  // The hex text of the reference HSB-to-RGB colour. The dereference relies on toHex having text
  // for a colour built from red, green and blue.
  const RGBd c = referenceRGB(h, s, v);
  return *Color::rgb(c.r, c.g, c.b).toHex(false);
}

// A drawn pixel is right when it is the 8-bit value nearest to the exact colour.
::testing::AssertionResult pixelIs(cairo_surface_t* surface, int x, int y, RGBd want) {
  // Reads an ARGB32 pixel: alpha in the top byte, then red, green and blue.
  const std::uint32_t p = zmptest::pixelAt(surface, x, y);
  const double got[3] = {static_cast<double>((p >> 16) & 0xFF),
                         static_cast<double>((p >> 8) & 0xFF), static_cast<double>(p & 0xFF)};
  const double exact[3] = {want.r * 255, want.g * 255, want.b * 255};
  for (int c = 0; c < 3; ++c) {
    // The pixel must be fully opaque, and each channel must be within half a step of the exact
    // value times 255. For an exact 127.5, both 127 and 128 pass. The small epsilon absorbs
    // floating-point error at the half step.
    if ((p >> 24) != 0xFF || std::fabs(got[c] - exact[c]) > 0.5 + 1e-6) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "pixel (%d, %d) is %08X, wants %.3f %.3f %.3f", x, y, p,
                    exact[0], exact[1], exact[2]);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

// The field's colour at point (i, j) and the strip's at row i.
RGBd fieldColour(int i, int j, int width, int height) {
  // Hue is i divided by the width, and saturation falls from 1 at the top row as j divided by the
  // height, at full brightness. In a 260 by 180 field, (65, 45) gives hue 0.25 and saturation
  // 0.75.
  const float sat = 1.0f - static_cast<float>(j) / static_cast<float>(height);
  return referenceRGB(static_cast<double>(i) / width, sat, 1);
}
// The strip keeps one hue and saturation. Brightness falls from 1 at row 0 to 1 -
// (height-1)/height at the last row.
RGBd stripColour(double hue, double sat, int i, int height) {
  return referenceRGB(hue, sat, 1.0f - static_cast<float>(i) / static_cast<float>(height));
}

// Receives picked colours as the colour panels would.
class RecordingPicker : public ColorPickerDelegate {
 public:
  std::vector<std::string> hexes;
  void pickedColor(const Color& color) override {
    hexes.push_back(color.toHex(false).value_or("-"));
  }
  // Gives an empty string when nothing has been picked.
  std::string last() const { return hexes.empty() ? "" : hexes.back(); }
};

// A picture of what `widget` shows now. A widget asked to redraw has no picture until
// the window's next frame, so this waits for one (its centre is opaque once drawn).
platform::SurfacePtr drawnPicture(Gtk::Widget& widget) {
  // Takes snapshots for up to 3 seconds until the centre pixel is opaque. If that never happens it
  // still returns the last snapshot, which may be null, so callers assert on it.
  platform::SurfacePtr shot;
  zmptest::spin(
      [&] {
        shot = platform::snapshotView(widget);
        return shot &&
               (zmptest::pixelAt(shot.get(), widget.get_width() / 2, widget.get_height() / 2) >>
                24) == 0xFF;
      },
      3);
  return shot;
}

// Every call is `expected`, and there is at least one: a press and a release each
// run the touch step.
::testing::AssertionResult allAre(const Calls& calls, const std::string& expected) {
  // An empty list fails, so a step that sent nothing cannot pass as "all match".
  if (calls.empty()) return ::testing::AssertionFailure() << "no calls";
  for (const auto& c : calls) {
    if (c != expected) return ::testing::AssertionFailure() << c << " is not " << expected;
  }
  return ::testing::AssertionSuccess();
}

// A child with no frame in the parent gives an impossible -1 rectangle, so a comparison fails and
// prints it.
platform::Rect frameIn(platform::View& parent, Gtk::Widget& child) {
  return parent.frameOf(child).value_or(platform::Rect{-1, -1, -1, -1});
}

// Writes a picture of the window when ZMP_SCREENSHOT_DIR names a folder (for looking
// at the panels; the tests do not need it).
void keepScreenshot(Gtk::Widget& widget, const std::string& name) {
  // An unset or empty variable writes nothing. Pictures are taken at scale 2.0.
  const char* dir = std::getenv("ZMP_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  if (auto shot = platform::snapshotView(widget, 2.0)) {
    cairo_surface_write_to_png(shot.get(), (std::filesystem::path(dir) / name).c_str());
  }
}

// --- the colour picker panel -------------------------------------------------------------

class UIColorPicker : public ::testing::Test {
 protected:
  // Builds a 414 by 320 picker panel. Format calls go to screen, and picked colours go through
  // setDelegate to receiver. The setup then waits up to 3 seconds until both controls have built
  // their pictures, so drawing checks start from built buffers.
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    ZMPConfig::instance().resetToDefaults();
    panel = ZMPBasePanelView::create<ZMPColorPickerPanelView>({0, 0, 414, 320});
    screen = std::make_shared<RecordingFormatDelegate>();
    panel->delegate = screen;
    receiver = std::make_shared<RecordingPicker>();
    panel->setDelegate(receiver);
    window = std::make_unique<zmptest::PanelWindow>(*panel);
    field = panel->colorPicker.get();
    strip = panel->brightnessSlider.get();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(strip, nullptr);
    zmptest::spin([&] { return field->picture() && strip->picture(); }, 3);
  }
  void TearDown() override { window.reset(); }

  // The marker's frame once layout has placed it where `expected` says (or where it is).
  static platform::Rect swatchFrame(platform::View& control, platform::View* swatch,
                                    const platform::Rect& expected) {
    // A missing marker gives the impossible rectangle. Markers are placed by the next layout pass,
    // so this waits up to 1 second for the expected frame and then returns the actual one, which a
    // mismatch prints.
    if (!swatch) return {-1, -1, -1, -1};
    zmptest::spin([&] { return frameIn(control, *swatch) == expected; }, 1);
    return frameIn(control, *swatch);
  }

  ZMPColorPickerPanelView* panel = nullptr;
  ColorPicker* field = nullptr;
  BrightnessSlider* strip = nullptr;
  std::shared_ptr<RecordingFormatDelegate> screen;
  std::shared_ptr<RecordingPicker> receiver;
  std::unique_ptr<zmptest::PanelWindow> window;
};

// setDelegate hands the receiver to both controls, and the layout pass links the field to the
// strip. The strip's marker column is 8, which is (36 - 20) / 2. The strip has no selected colour
// until it is touched, and layout sends nothing to either receiver.
TEST_F(UIColorPicker, LayoutFileMakesTheControlsAndTheLayoutPassLinksThem) {
  EXPECT_EQ(field->get_width(), 260);
  EXPECT_EQ(field->get_height(), 180);
  EXPECT_EQ(strip->get_width(), 36);
  EXPECT_EQ(strip->get_height(), 180);
  EXPECT_EQ(field->brightnessSlider.get(), strip);
  EXPECT_EQ(strip->delegate.get(), receiver.get());
  EXPECT_EQ(field->delegate.get(), receiver.get());
  // As made: pure red at the top left, the strip at full brightness.
  ASSERT_TRUE(field->selectedColor);
  EXPECT_EQ(field->selectedColor->toHex(), "FF0000");
  EXPECT_EQ(field->hue, 0);
  EXPECT_EQ(field->sat, 1);
  EXPECT_EQ(field->brightness(), 1);
  EXPECT_FALSE(strip->selectedColor);
  EXPECT_EQ(strip->brightness, 1);
  ASSERT_TRUE(field->swatch);
  ASSERT_TRUE(strip->swatch);
  EXPECT_EQ(frameIn(*field, *field->swatch), (platform::Rect{0, 0, 20, 20}));
  EXPECT_EQ(frameIn(*strip, *strip->swatch), (platform::Rect{8, 0, 20, 20}));
  EXPECT_EQ(field->swatch->backgroundColor(), Color::red().rgba());
  EXPECT_TRUE(receiver->hexes.empty());
  EXPECT_TRUE(screen->calls.empty());
}

// A field touch clamps the point to 0..260 by 0..180; a NaN coordinate gives 0. Hue is x/260 and
// saturation is 1 - y/180. The 20 by 20 marker is centred on the point and kept inside the field:
// (65, 45) puts it at (55, 35), and (260, 180) at (240, 160).
TEST_F(UIColorPicker, FieldTouchesGiveHueAndSaturationAtTheStripsBrightness) {
  struct Case {
    const char* name;
    platform::Point touch;
    double x, y, hue, sat;
    platform::Rect swatch;
  };
  const Case cases[] = {
      {"left of and above the field", {-15, -40}, 0, 0, 0, 1, {0, 0, 20, 20}},
      {"right of and below it", {400, 500}, 260, 180, 1, 0, {240, 160, 20, 20}},
      {"inside", {65, 45}, 65, 45, 0.25, 0.75, {55, 35, 20, 20}},
      {"on the bottom edge", {130, 180}, 130, 180, 0.5, 0, {120, 160, 20, 20}},
      {"no number", {std::nan(""), std::nan("")}, 0, 0, 0, 1, {0, 0, 20, 20}},
  };
  for (double brightness : {1.0, 0.5}) {
    // The strip's brightness is set directly, without a touch, so each send must take it from the
    // strip.
    strip->brightness = brightness;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", brightness " << brightness);
      receiver->hexes.clear();
      field->touchStep(c.touch);
      EXPECT_EQ(field->currentSelectionX, c.x);
      EXPECT_EQ(field->currentSelectionY, c.y);
      EXPECT_DOUBLE_EQ(field->hue, c.hue);
      EXPECT_DOUBLE_EQ(field->sat, c.sat);
      // The field's own colour is at full brightness; what is sent has the strip's.
      EXPECT_EQ(field->selectedColor->toHex(), referenceHex(c.hue, c.sat, 1));
      EXPECT_EQ(receiver->hexes, Calls{referenceHex(c.hue, c.sat, brightness)});
      EXPECT_EQ(strip->brightness, brightness);
      EXPECT_EQ(swatchFrame(*field, field->swatch.get(), c.swatch), c.swatch);
      EXPECT_EQ(field->swatch->backgroundColor(), field->selectedColor->rgba());
    }
  }
}

// A strip touch ignores x, clamps y to 0..180 and sets brightness to 1 - y/180: 90 gives 0.5 and
// 45 gives 0.75. Brightness 0 is black whatever the hue. The marker top is y - 10, kept within
// 0..160.
TEST_F(UIColorPicker, StripTouchesGiveBrightnessAtTheFieldsHueAndSaturation) {
  field->touchStep({65, 45});  // hue 0.25, saturation 0.75
  struct Case {
    double touchY, y, brightness;
    const char* hex;  // nullptr: from the formula
    double swatchTop;
  };
  const Case cases[] = {
      {-5, 0, 1, nullptr, 0},     {400, 180, 0, "000000", 160}, {180, 180, 0, "000000", 160},
      {90, 90, 0.5, nullptr, 80}, {45, 45, 0.75, nullptr, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.touchY);
    receiver->hexes.clear();
    strip->touchStep({3, c.touchY});
    EXPECT_EQ(strip->currentSelectionY, c.y);
    EXPECT_DOUBLE_EQ(strip->brightness, c.brightness);
    EXPECT_DOUBLE_EQ(field->brightness(), c.brightness);
    const std::string hex = c.hex ? c.hex : referenceHex(0.25, 0.75, c.brightness);
    EXPECT_EQ(receiver->hexes, Calls{hex});
    EXPECT_EQ(strip->selectedColor->toHex(), hex);
    // The marker keeps its column.
    const platform::Rect want{8, c.swatchTop, 20, 20};
    EXPECT_EQ(swatchFrame(*strip, strip->swatch.get(), want), want);
    EXPECT_EQ(strip->swatch->backgroundColor(), strip->selectedColor->rgba());
  }
  // Back in the field: the strip's brightness stays.
  strip->touchStep({3, 135});  // 0.25
  receiver->hexes.clear();
  field->touchStep({130, 90});
  EXPECT_EQ(receiver->hexes, Calls{referenceHex(0.5, 0.5, 0.25)});
}

// setBrightness rewrites only the field's own colour. It neither sends to the receiver nor changes
// the strip, and brightness() still reads the strip's value.
TEST_F(UIColorPicker, TheFieldsBrightnessWritesItsColourAndTellsNobody) {
  field->touchStep({65, 45});
  receiver->hexes.clear();
  field->setBrightness(0.5);
  EXPECT_EQ(field->selectedColor->toHex(), referenceHex(0.25, 0.75, 0.5));
  EXPECT_TRUE(receiver->hexes.empty());
  EXPECT_EQ(strip->brightness, 1);  // reading still answers the strip's
  EXPECT_EQ(field->brightness(), 1);
}

TEST_F(UIColorPicker, MarkersStayInsideTheirControls) {
  // With the field 300 wide, the marker's left edge is capped at 280: 295 - 10 = 285 becomes 280.
  // The top is capped at 160: 175 - 10 = 165 becomes 160.
  field->set_size_request(300, 180);
  ASSERT_TRUE(zmptest::spin([&] { return field->get_width() == 300; }, 3));
  const std::pair<platform::Point, platform::Rect> fieldCases[] = {
      {{295, 90}, {280, 80, 20, 20}},
      {{5, 5}, {0, 0, 20, 20}},
      {{150, 175}, {140, 160, 20, 20}},
      {{300, 0}, {280, 0, 20, 20}},
  };
  for (const auto& [touch, want] : fieldCases) {
    SCOPED_TRACE(touch.x);
    field->touchStep(touch);
    EXPECT_EQ(swatchFrame(*field, field->swatch.get(), want), want);
  }
  // The strip clamps only vertically: -5 and 3 give 0, 179 gives 169, which is capped at 160, and
  // 100 gives 90.
  const std::pair<double, double> stripCases[] = {{-5, 0}, {3, 0}, {179, 160}, {100, 90}};
  for (const auto& [y, top] : stripCases) {
    SCOPED_TRACE(y);
    strip->touchStep({30, y});
    const platform::Rect want{8, top, 20, 20};
    EXPECT_EQ(swatchFrame(*strip, strip->swatch.get(), want), want);
  }
}

TEST_F(UIColorPicker, FieldIsDrawnFromItsFormulaAndItsBufferIsKept) {
  // The kept buffer is exactly the widget's size, and every pixel matches fieldColour.
  const int w = field->get_width(), h = field->get_height();
  cairo_surface_t* buffer = field->picture();
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(cairo_image_surface_get_width(buffer), w);
  ASSERT_EQ(cairo_image_surface_get_height(buffer), h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      ASSERT_TRUE(pixelIs(buffer, i, j, fieldColour(i, j, w, h)));
    }
  }
  // What the widget really shows: the same colours inside its 1-point light grey rim,
  // the marker at the top left.
  auto shot = drawnPicture(*field);
  ASSERT_TRUE(shot);
  int checked = 0;
  // The samples stay inside the one-pixel rim and skip the 22 by 22 corner that holds the marker.
  // Every 7th column of every 3rd row gives more than 2000 points.
  for (int j = 1; j < h - 1; j += 3) {
    for (int i = 1; i < w - 1; i += 7) {
      if (i < 22 && j < 22) continue;
      ASSERT_TRUE(pixelIs(shot.get(), i, j, fieldColour(i, j, w, h)));
      ++checked;
    }
  }
  EXPECT_GT(checked, 2000);
  // The rim is the grey with all channels at 2/3, checked at the top edge and the right edge.
  EXPECT_TRUE(pixelIs(shot.get(), w / 2, 0, {2.0 / 3, 2.0 / 3, 2.0 / 3}));
  EXPECT_TRUE(pixelIs(shot.get(), w - 1, h / 2, {2.0 / 3, 2.0 / 3, 2.0 / 3}));
  EXPECT_TRUE(pixelIs(shot.get(), 10, 10, {1, 0, 0}));  // the red marker

  // Touches redraw from the kept buffer; a new size builds a new one.
  const unsigned builds = field->pictureBuilds();
  for (double x : {10.0, 80.0, 200.0}) {
    field->touchStep({x, 60});
    ASSERT_TRUE(drawnPicture(*field));
  }
  EXPECT_EQ(field->pictureBuilds(), builds);
  field->set_size_request(200, 120);
  ASSERT_TRUE(zmptest::spin([&] { return field->get_width() == 200; }, 3));
  ASSERT_TRUE(drawnPicture(*field));
  EXPECT_EQ(field->pictureBuilds(), builds + 1);
  // Only the width request takes effect here. The height is read back from the widget instead of
  // assumed.
  const int w2 = field->get_width(), h2 = field->get_height();  // the row keeps 180
  ASSERT_EQ(cairo_image_surface_get_width(field->picture()), w2);
  ASSERT_EQ(cairo_image_surface_get_height(field->picture()), h2);
  for (int j = 0; j < h2; j += 5) {
    for (int i = 0; i < w2; i += 5) {
      ASSERT_TRUE(pixelIs(field->picture(), i, j, fieldColour(i, j, w2, h2)));
    }
  }
}

// The strip takes hue 0.25 and saturation 0.75 from the field touch. Touching y = 170 puts the
// marker top at 160.
TEST_F(UIColorPicker, StripIsDrawnFromItsFormulaAndRebuiltOnlyForANewHueOrSaturation) {
  field->touchStep({65, 45});  // the strip takes hue 0.25, saturation 0.75
  strip->touchStep({3, 170});  // the marker to the bottom
  auto shot = drawnPicture(*strip);
  ASSERT_TRUE(shot);
  const int w = strip->get_width(), h = strip->get_height();
  const double hue = strip->hue, sat = strip->saturation;
  EXPECT_NEAR(hue, 0.25, 1e-9);
  EXPECT_NEAR(sat, 0.75, 1e-9);
  cairo_surface_t* buffer = strip->picture();
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < h; ++i) {
    for (int x = 0; x < w; ++x) ASSERT_TRUE(pixelIs(buffer, x, i, stripColour(hue, sat, i, h)));
  }
  // Columns 2, 5, 30 and 33 lie outside the marker's columns 8 to 27, so they show the strip at
  // every row. Column 18 crosses the marker and is checked only above row 150.
  for (int i = 1; i < h - 1; ++i) {
    for (int x : {2, 5, 30, 33})
      ASSERT_TRUE(pixelIs(shot.get(), x, i, stripColour(hue, sat, i, h)));
    if (i < 150) {  // above the marker
      ASSERT_TRUE(pixelIs(shot.get(), 18, i, stripColour(hue, sat, i, h)));
    }
  }
  EXPECT_TRUE(pixelIs(shot.get(), w / 2, 0, {2.0 / 3, 2.0 / 3, 2.0 / 3}));

  // Changing only brightness, or calling setColor with the same hue and saturation, reuses the
  // buffer. A field touch with a new hue and saturation builds one new buffer.
  const unsigned builds = strip->pictureBuilds();
  strip->touchStep({3, 20});               // brightness only
  strip->setColor(*field->selectedColor);  // the same hue and saturation
  ASSERT_TRUE(drawnPicture(*strip));
  EXPECT_EQ(strip->pictureBuilds(), builds);
  field->touchStep({200, 100});
  ASSERT_TRUE(drawnPicture(*strip));
  EXPECT_EQ(strip->pictureBuilds(), builds + 1);
  EXPECT_TRUE(pixelIs(strip->picture(), 4, 50, stripColour(strip->hue, strip->saturation, 50, h)));
}

// setColor with a NaN component changes nothing and sends nothing: the selected colour and hue
// stay as they were.
TEST_F(UIColorPicker, AColourWithoutHueSaturationAndBrightnessLeavesTheStripAlone) {
  field->touchStep({65, 45});
  receiver->hexes.clear();
  const auto before = strip->selectedColor;
  strip->setColor(Color::rgb(std::nan(""), 0.5, 0.5));
  EXPECT_TRUE(receiver->hexes.empty());
  EXPECT_EQ(strip->selectedColor, before);
  EXPECT_NEAR(strip->hue, 0.25, 1e-9);
  // A grey is a colour without hue: the strip goes grey at its brightness.
  strip->setColor(Color::white());
  EXPECT_EQ(receiver->hexes, Calls{"FFFFFF"});
}

// Real pointer input: a click runs the touch step on both press and release, so every recorded
// pick must be the same. A drag also sends on each move, and its last pick is the end point (190,
// 150).
TEST_F(UIColorPicker, RealTapsAndDragsReachTheReceiver) {
  ASSERT_TRUE(zmptest::input::available());
  zmptest::input::click(*field, 65, 45);
  EXPECT_TRUE(allAre(receiver->hexes, referenceHex(0.25, 0.75, 1)));

  receiver->hexes.clear();
  zmptest::input::drag(*field, 20, 20, 190, 150);
  EXPECT_GE(receiver->hexes.size(), 3u);  // press, moves and release each send
  EXPECT_EQ(receiver->last(), referenceHex(190.0 / 260, 1 - 150.0 / 180, 1));
  EXPECT_EQ(field->currentSelectionX, 190);
  EXPECT_EQ(field->currentSelectionY, 150);

  receiver->hexes.clear();
  // The strip click at y = 45 gives brightness 0.75 with the field's last hue and saturation.
  zmptest::input::click(*strip, 18, 45);
  EXPECT_TRUE(allAre(receiver->hexes, referenceHex(190.0 / 260, 1 - 150.0 / 180, 0.75)));

  // Dragged out past the bottom: black, and the marker at the bottom.
  receiver->hexes.clear();
  // Dragging below the strip clamps y to 180, which gives brightness 0 and black. The marker top
  // is capped at 160.
  zmptest::input::drag(*strip, 18, 20, 18, 260);
  EXPECT_GE(receiver->hexes.size(), 3u);
  EXPECT_EQ(receiver->last(), "000000");
  const platform::Rect bottom{8, 160, 20, 20};
  EXPECT_EQ(swatchFrame(*strip, strip->swatch.get(), bottom), bottom);

  // And the field keeps that brightness.
  receiver->hexes.clear();
  zmptest::input::click(*field, 130, 90);
  EXPECT_TRUE(allAre(receiver->hexes, "000000"));
}

// Checks the placement: the field is at least 16 in from the left and 30 from the top, and both
// controls share a top edge. The strip starts at least 8 past the field's 260 width and ends at
// least 16 before the panel's right edge.
TEST_F(UIColorPicker, LooksTidy) {
  field->touchStep({190, 60});
  strip->touchStep({3, 50});
  keepScreenshot(window->window(), "color_picker_panel.png");
  auto shot = platform::snapshotView(*panel);
  ASSERT_TRUE(shot);
  // The two controls sit side by side inside the panel, clear of its edges.
  double fx = 0, fy = 0, sx = 0, sy = 0;
  ASSERT_TRUE(field->translate_coordinates(*panel, 0, 0, fx, fy));
  ASSERT_TRUE(strip->translate_coordinates(*panel, 0, 0, sx, sy));
  EXPECT_GE(fx, 16);
  EXPECT_GE(fy, 30);
  EXPECT_DOUBLE_EQ(fy, sy);
  EXPECT_GE(sx, fx + 260 + 8);
  EXPECT_LE(sx + 36, panel->get_width() - 16);
  EXPECT_LE(fy + 180, panel->get_height());
}

// --- the colour and word-colour panels ---------------------------------------------------

// What each panel sends for a style: the whole text, or the last tapped word.
template <class Panel>
struct Sent;
// The colour panel styles the whole text, so its calls name both sections.
template <>
struct Sent<ZMPColorPanelView> {
  static std::string style(const std::string& property, const std::string& value) {
    return "setStyle " + property + " " + value + " both";
  }
  static constexpr const char* screenshot = "color_panel.png";
};
// The word-colour panel sends setWordStyle with no section.
template <>
struct Sent<ZMPWordColorPanelView> {
  static std::string style(const std::string& property, const std::string& value) {
    return "setWordStyle " + property + " " + value;
  }
  static constexpr const char* screenshot = "word_color_panel.png";
};

template <class Panel>
class UIColorChoice : public zmptest::PanelTest<Panel> {
 protected:
  // Every typed case needs the white, black and custom choices and the opacity slider, so SetUp
  // stops early if any is missing.
  void SetUp() override {
    zmptest::PanelTest<Panel>::SetUp();
    auto* panel = this->panel;
    ASSERT_TRUE(panel->whiteButton);
    ASSERT_TRUE(panel->blackButton);
    ASSERT_TRUE(panel->customColorButton);
    ASSERT_TRUE(panel->opacitySlider);
  }

  std::string sent(const std::string& property, const std::string& value) const {
    return Sent<Panel>::style(property, value);
  }
  // "W", "B", "C" for the selected choices.
  std::string selection() const {
    std::string out;
    if (this->panel->whiteButton->isSelected()) out += "W";
    if (this->panel->blackButton->isSelected()) out += "B";
    if (this->panel->customColorButton->isSelected()) out += "C";
    return out;
  }
  static void click(Gtk::Widget& widget) {
    zmptest::input::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
  }
};

using ChoicePanels = ::testing::Types<ZMPColorPanelView, ZMPWordColorPanelView>;
TYPED_TEST_SUITE(UIColorChoice, ChoicePanels);

// After layout, white is selected. The custom swatch has a transparent background because its
// gradient is drawn by a child. The slider takes the theme's colours, runs from 0 to 1 and starts
// at 1. Layout sends no format call.
TYPED_TEST(UIColorChoice, LayoutPassMarksWhiteAndStylesTheSwatchesAndTheSlider) {
  auto& p = *this->panel;
  EXPECT_EQ(this->selection(), "W");
  EXPECT_EQ(p.whiteButton->backgroundColor(), Color::white().rgba());
  EXPECT_EQ(p.blackButton->backgroundColor(), Color::black().rgba());
  EXPECT_EQ(p.customColorButton->backgroundColor(), (platform::RGBA{0, 0, 0, 0}));
  const auto& theme = ZMPConfig::instance().theme;
  EXPECT_EQ(p.opacitySlider->tintColor(), theme.tintColor->rgba());
  EXPECT_EQ(p.opacitySlider->minimumTrackTintColor(), theme.tintColor->rgba());
  EXPECT_EQ(p.opacitySlider->maximumTrackTintColor(), theme.accentColor->rgba());
  EXPECT_FLOAT_EQ(p.opacitySlider->value(), 1);
  EXPECT_FLOAT_EQ(p.opacitySlider->minimumValue(), 0);
  EXPECT_FLOAT_EQ(p.opacitySlider->maximumValue(), 1);
  EXPECT_TRUE(this->screen->calls.empty());

  // A later layout pass marks white again, without adding a second gradient.
  p.customColorWasSelected();
  auto children = [&] {
    int n = 0;
    for (auto* c = p.customColorButton->get_first_child(); c; c = c->get_next_sibling()) ++n;
    return n;
  };
  const int before = children();
  this->window->window().set_default_size(420, 330);
  ASSERT_TRUE(zmptest::spin([&] { return p.bounds().width == 420; }, 3));
  EXPECT_TRUE(p.whiteButton->isSelected());
  EXPECT_EQ(children(), before);
}

// Black and white each send a colour call and select only themselves. The custom swatch only asks
// for the picker. A picked colour sends its hex and selects custom.
TYPED_TEST(UIColorChoice, WhiteBlackAndCustomAreExclusiveUnderRealClicks) {
  ASSERT_TRUE(zmptest::input::available());
  auto& p = *this->panel;
  auto& screen = *this->screen;
  this->click(*p.blackButton);
  EXPECT_EQ(screen.calls, Calls{this->sent("color", "black")});
  EXPECT_EQ(this->selection(), "B");

  screen.clear();
  this->click(*p.whiteButton);
  EXPECT_EQ(screen.calls, Calls{this->sent("color", "white")});
  EXPECT_EQ(this->selection(), "W");

  // The custom swatch asks for the picker; the choice changes only with a colour.
  screen.clear();
  this->click(*p.customColorButton);
  EXPECT_EQ(screen.calls, Calls{"showColorDetails"});
  EXPECT_EQ(this->selection(), "W");

  screen.clear();
  p.pickedColor(Color::rgb(1, 0.5, 0));
  EXPECT_EQ(screen.calls, Calls{this->sent("color", "FF8000")});
  EXPECT_EQ(this->selection(), "C");
  keepScreenshot(this->window->window(),
                 std::string("custom_chosen_") + Sent<TypeParam>::screenshot);

  // customColorWasSelected selects the custom choice again after black without sending anything.
  this->click(*p.blackButton);
  screen.clear();
  p.customColorWasSelected();
  EXPECT_TRUE(screen.calls.empty());
  EXPECT_EQ(this->selection(), "C");
}

TYPED_TEST(UIColorChoice, AColourWithoutRedGreenAndBlueSendsNothingButIsTheCustomChoice) {
  this->panel->pickedColor(Color::white());  // grey-scale: no hexadecimal text
  EXPECT_TRUE(this->screen->calls.empty());
  EXPECT_EQ(this->selection(), "C");
}

// setValue from code sends nothing, and the handler then sends the value as text. The float is
// written by its own shortest form: 0.7f gives "0.7", not the longer digits of its exact double
// value.
TYPED_TEST(UIColorChoice, OpacityIsSentAsTheShortestText) {
  auto& slider = *this->panel->opacitySlider;
  const std::pair<float, const char*> cases[] = {{0.5f, "0.5"}, {1.0f, "1.0"},   {1e-05f, "1e-05"},
                                                 {0.0f, "0.0"}, {0.25f, "0.25"}, {0.7f, "0.7"}};
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    this->screen->clear();
    slider.setValue(value);
    EXPECT_TRUE(this->screen->calls.empty());  // a value from code sends nothing
    this->panel->handleOpacitySliderValueChanged(slider);
    EXPECT_EQ(this->screen->calls, Calls{this->sent("opacity", text)});
  }
}

// Dragging 40 past the slider's end clamps at the maximum, so the last call sends "1.0".
TYPED_TEST(UIColorChoice, DraggingTheOpacitySliderSendsItsValues) {
  ASSERT_TRUE(zmptest::input::available());
  auto& slider = *this->panel->opacitySlider;
  slider.setValue(0.3f);
  zmptest::input::drag(slider, slider.get_width() * 0.3, slider.get_height() / 2.0,
                       slider.get_width() + 40, slider.get_height() / 2.0);
  ASSERT_GE(this->screen->calls.size(), 2u);
  EXPECT_EQ(this->screen->calls.back(), this->sent("opacity", "1.0"));
}

// The custom swatch looks like a gradient: red, blue, green, yellow and orange along
// the line from (0, 0.1) to (1, 0.9) of the button.
TYPED_TEST(UIColorChoice, CustomSwatchShowsTheGradient) {
  auto& button = *this->panel->customColorButton;
  keepScreenshot(this->window->window(), Sent<TypeParam>::screenshot);
  auto shot = drawnPicture(*this->panel);
  ASSERT_TRUE(shot);
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(button.gobj()), GTK_WIDGET(this->panel->gobj()),
                                        &bounds));
  const double w = bounds.size.width, h = bounds.size.height;
  EXPECT_EQ(w, 44);
  EXPECT_EQ(h, 44);
  const RGBd stops[] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0.5, 0}};
  // The expected colour projects a point onto the line from (0, 0.1h) to (w, 0.9h). It clamps that
  // position t to 0..1 and scales it by 4 to pick one of four stop pairs, then blends linearly.
  // For the centre (22.5, 22.5) of a 44 by 44 button, t = (990 + 637.12) / 3175.04 ≈ 0.5125. That
  // scales to 2.05: segment 2, from green toward yellow, at 0.05.
  auto expected = [&](double x, double y) {
    const double dx = w, dy = 0.8 * h;
    double t = (x * dx + (y - 0.1 * h) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0) * 4;
    // Capping k at 3 keeps t = 4 (the clamped end) on the last segment, so k + 1 never runs past
    // the stops.
    const int k = std::min(3, static_cast<int>(t));
    const double f = t - k;
    const RGBd& a = stops[k];
    const RGBd& b = stops[k + 1];
    return RGBd{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
  };
  const std::pair<double, double> points[] = {{0.1, 0.2}, {0.3, 0.3}, {0.5, 0.5}, {0.8, 0.6},
                                              {0.9, 0.9}, {0.2, 0.8}, {0.6, 0.15}};
  for (const auto& [u, v] : points) {
    const int x = static_cast<int>(u * w), y = static_cast<int>(v * h);
    // Pixel (x, y) is compared with the gradient at its centre. The tolerance of 4 steps absorbs
    // drawing error.
    const RGBd want = expected(x + 0.5, y + 0.5);
    const std::uint32_t p = zmptest::pixelAt(shot.get(), static_cast<int>(bounds.origin.x) + x,
                                             static_cast<int>(bounds.origin.y) + y);
    SCOPED_TRACE(testing::Message() << "at " << x << ", " << y << std::hex << " pixel " << p);
    EXPECT_NEAR((p >> 16) & 0xFF, want.r * 255, 4);
    EXPECT_NEAR((p >> 8) & 0xFF, want.g * 255, 4);
    EXPECT_NEAR(p & 0xFF, want.b * 255, 4);
  }
}

// --- the word-colour panel's case buttons -----------------------------------------------

TEST(UIColorWordCase, LowerThenUpperCaseUnderRealClicks) {
  ASSERT_TRUE(platform::initializeUI());
  ASSERT_TRUE(zmptest::input::available());
  ZMPConfig::instance().resetToDefaults();
  auto* panel = ZMPBasePanelView::create<ZMPWordColorPanelView>({0, 0, 414, 320});
  auto screen = std::make_shared<RecordingFormatDelegate>();
  panel->delegate = screen;
  zmptest::PanelWindow window(*panel);
  ASSERT_TRUE(panel->lowerCaseButton);
  ASSERT_TRUE(panel->upperCaseButton);
  for (auto* b : {panel->lowerCaseButton.get(), panel->upperCaseButton.get()}) {
    zmptest::input::click(*b, b->get_width() / 2.0, b->get_height() / 2.0);
  }
  EXPECT_EQ(screen->calls, (Calls{"setLastTappedWordCase false", "setLastTappedWordCase true"}));
}

// --- routing picked colours ------------------------------------------------------------

TEST(UIColorRouting, ThePickerFeedsWhicheverPanelTheScreenNamedLast) {
  ASSERT_TRUE(platform::initializeUI());
  ASSERT_TRUE(zmptest::input::available());
  ZMPConfig::instance().resetToDefaults();
  auto* colour = ZMPBasePanelView::create<ZMPColorPanelView>({0, 0, 414, 320});
  auto* word = ZMPBasePanelView::create<ZMPWordColorPanelView>({0, 0, 414, 320});
  auto* picker = ZMPBasePanelView::create<ZMPColorPickerPanelView>({0, 0, 414, 320});
  auto colourScreen = std::make_shared<RecordingFormatDelegate>();
  auto wordScreen = std::make_shared<RecordingFormatDelegate>();
  colour->delegate = colourScreen;
  word->delegate = wordScreen;
  picker->delegate = colourScreen;
  picker->colorDelegate = colour;  // as the screen wires it
  auto colourWindow = std::make_unique<zmptest::PanelWindow>(*colour);
  auto wordWindow = std::make_unique<zmptest::PanelWindow>(*word);
  zmptest::PanelWindow pickerWindow(*picker);
  ASSERT_TRUE(picker->colorPicker);
  auto& field = *picker->colorPicker;

  picker->setDelegate(colour);  // the colour tool
  zmptest::input::click(field, 65, 45);
  EXPECT_TRUE(
      allAre(colourScreen->calls, "setStyle color " + referenceHex(0.25, 0.75, 1) + " both"));
  EXPECT_TRUE(colour->customColorButton->isSelected());
  EXPECT_FALSE(colour->whiteButton->isSelected());
  EXPECT_TRUE(wordScreen->calls.empty());

  colourScreen->clear();
  picker->setDelegate(word);  // the word-colour tool
  zmptest::input::click(field, 100, 60);
  EXPECT_TRUE(
      allAre(wordScreen->calls, "setWordStyle color " + referenceHex(100.0 / 260, 2.0 / 3, 1)));
  EXPECT_TRUE(word->customColorButton->isSelected());
  EXPECT_TRUE(colourScreen->calls.empty());

  // A receiver that has gone is not called.
  wordScreen->clear();
  // lifeOf gives a token that expires with the panel. Closing the word panel's window destroys it,
  // after which a pick reaches neither screen, not even the colour panel.
  std::weak_ptr<void> life = platform::lifeOf(*word);
  wordWindow.reset();
  ASSERT_TRUE(life.expired());
  zmptest::input::click(field, 30, 30);
  EXPECT_TRUE(wordScreen->calls.empty());
  EXPECT_TRUE(colourScreen->calls.empty());
}

}  // namespace
