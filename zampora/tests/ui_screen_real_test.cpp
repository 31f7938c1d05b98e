// The assembled composer with its real WebKit page, driven the way its user drives
// it: real pointer and keyboard events through the X server. What the user sees is
// read back from the page and from snapshots.
#include <gtest/gtest.h>
#include <gtkmm/textview.h>

#include <cmath>
#include <cstdlib>

#include <zampora/text_editor.h>

#include "panels/color_panels.h"
#include "panels/filter_panels.h"
#include "panels/font_panels.h"
#include "panels/image_select_panel.h"
#include "panels/layout_panels.h"
#include "screen/edit_text_view_controller.h"
#include "ui_screen_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::ComposerWindow;

// A rectangle read from getBoundingClientRect of a page element; the tests use these page values
// directly as coordinates inside compositeView when they click or drag there.
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};

// Every test starts from the default config with a known text, reference, two fonts and a
// 600-pixel quartered picture written into its own scratch folder. The composer is built only when
// the test calls open(), so a test can still change the config first, as the reference-less test
// does.
class UIComposer : public ::testing::Test {
 protected:
  // Both checks are assertions, so without a UI or without X input the test stops here instead of
  // failing later in the middle of a click.
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    ASSERT_TRUE(zmptest::input::available());
    auto& config = ZMPConfig::instance();
    config.resetToDefaults();
    config.text =
        "Every evening the light leaves the hills slowly, as if it wanted to be "
        "remembered by everyone who watches.";
    config.reference = "Evening Notes 4:12";
    config.fonts = {ZMPFont("DejaVu Serif", "DejaVu Serif"), ZMPFont("DejaVu Sans", "DejaVu Sans")};
    picture = zmptest::writeQuarteredPicture(scratch.path(), 600);
    config.images = {ZMPImage(URL::fileURL(picture))};
    // Runs only when a shots folder is set, and after config.images is assigned, so whatever it
    // changes takes effect over the generated picture.
    if (zmptest::shotsFolder()) zmptest::useExamplePicture();
  }
  // The window is destroyed first, so the config reset happens with no composer open.
  void TearDown() override {
    composer.reset();
    ZMPConfig::instance().resetToDefaults();
  }
  // Replaces any earlier composer. A failed load is only an EXPECT: the test is marked failed but
  // still gets the screen back.
  ZMPCustomizeViewController& open() {
    composer = std::make_unique<ComposerWindow>(false);
    EXPECT_TRUE(composer->finishLoading());
    return composer->screen();
  }
  // Precondition: open() has run; before that composer is null.
  ZMPCustomizeViewController& screen() { return composer->screen(); }

  // Runs a script in the composite page's web view and returns its value as the variant the bridge
  // gives.
  platform::JSValue ask(const std::string& script) {
    return CompositePageBridge::evaluateJavaScript(script, screen().webView.get());
  }
  // Strings come back unchanged and numbers go through std::to_string, so 12 becomes "12.000000";
  // any other kind of value becomes an empty string.
  std::string text(const std::string& script) {
    auto v = ask(script);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
  }
  // Four separate evaluations of the #all element's rectangle, each wrapped in String() so the
  // value arrives as text that stod can parse. If a script yields neither a string nor a number,
  // text() returns "" and stod throws.
  Box block() {
    Box b;
    b.left = std::stod(text("String(document.getElementById('all').getBoundingClientRect().left)"));
    b.top = std::stod(text("String(document.getElementById('all').getBoundingClientRect().top)"));
    b.width =
        std::stod(text("String(document.getElementById('all').getBoundingClientRect().width)"));
    b.height =
        std::stod(text("String(document.getElementById('all').getBoundingClientRect().height)"));
    return b;
  }
  void click(Gtk::Widget& widget) {
    zmptest::input::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
  }
  // Relies on the panel that was brought forward being the last subview of the container.
  Gtk::Widget* frontPanel() { return screen().panelContainerView->subviews().back(); }
  // Double-clicks the text block as the user does; the editor it opens, if any.
  EditTextBaseViewController* openEditor(ZMPCustomizeViewController& s) {
    // Aims at the middle of the text block; the last argument makes it a double click.
    const Box b = block();
    zmptest::input::click(*s.compositeView, b.left + b.width / 2, b.top + b.height / 2, 2);
    // The result of the wait is ignored; the cast below returns null if no editor came up, and
    // callers assert on that.
    zmptest::spin(
        [&] {
          return dynamic_cast<EditTextBaseViewController*>(
              composer->navigation().topViewController());
        },
        3);
    return dynamic_cast<EditTextBaseViewController*>(composer->navigation().topViewController());
  }
  // Writes a picture of the window when ZAMPORA_SHOTS is set (for the docs).
  void shot(const std::string& name) {
    // With no folder set, nothing happens. Otherwise the main loop runs for a moment so pending
    // drawing is done before the snapshot.
    const auto dir = zmptest::shotsFolder();
    if (!dir) return;
    zmptest::spinFor(0.5);
    auto picture = platform::snapshotView(composer->navigation().window());
    // A failed snapshot writes nothing.
    if (picture) cairo_surface_write_to_png(picture.get(), (*dir / name).c_str());
  }

  // Declared before composer, so the scratch folder is destroyed after the window that uses its
  // picture.
  zmptest::ScratchDir scratch;
  std::filesystem::path picture;
  std::unique_ptr<ComposerWindow> composer;
};

// The page's width in pixels must match the composite area's widget width within one pixel. The
// text block may be at most 90% of that width in height; for example, a width of 400 allows at
// most 360.
TEST_F(UIComposer, TheTextIsFittedIntoTheTextAreaOrToNinetyPercentOfThePage) {
  auto& s = open();
  const double width = s.widthInPixels();
  EXPECT_GT(width, 300);
  EXPECT_NEAR(width, s.compositeView->get_width(), 1);
  EXPECT_LE(block().height, width * 0.9);
  shot("zampora-composer.png");
}

TEST_F(UIComposer, EachToolBringsItsPanelToTheFrontUnderRealClicks) {
  auto& s = open();
  struct Tool {
    const char* button;
    Gtk::Widget* panel;
    const char* shotName;
  };
  // Finds a toolbar button by its builder id; returns null when no button has that id, which the
  // loop asserts against.
  auto button = [&](const char* id) -> platform::Button* {
    for (auto& b : s.toolbarButtons) {
      if (gtk_buildable_get_buildable_id(GTK_BUILDABLE(b->gobj())) == std::string(id))
        return b.get();
    }
    return nullptr;
  };
  // Each toolbar id paired with the panel that must end up in front after its click, and the file
  // name for the docs picture.
  const Tool tools[] = {
      {"fontButton", &s.fontViewController->view(), "zampora-panel-font.png"},
      {"fontSizeButton", s.fontSizeView.get(), "zampora-panel-font-size.png"},
      {"colorButton", s.colorView.get(), "zampora-panel-color.png"},
      {"alignmentButton", s.alignmentView.get(), "zampora-panel-alignment.png"},
      {"wordColorPanelButton", s.wordColorView.get(), "zampora-panel-word-color.png"},
      {"referenceFormatButton", s.referenceSizeView.get(), "zampora-panel-reference.png"},
      {"shadowButton", s.shadowView.get(), "zampora-panel-shadow.png"},
      {"filterButton", s.colorFilterView.get(), "zampora-panel-filter.png"},
      {"extrasButton", s.extrasView.get(), "zampora-panel-blur.png"},
      {"imageSelect", &s.imageSelectController->view(), "zampora-panel-picture.png"},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.button);
    auto* b = button(tool.button);
    ASSERT_NE(b, nullptr);
    // The tool bar scrolls: bring the button into sight first, as the user would.
    s.centerButton(*b);
    zmptest::spinFor(0.5);
    click(*b);
    EXPECT_EQ(frontPanel(), tool.panel);
    EXPECT_EQ(s.selectedToolbarButton.get(), b);
    // The rotate button is shown only while the picture-select tool is the chosen one.
    EXPECT_EQ(s.rotateButton->isHidden(), b != s.imageSelect.get());
    shot(tool.shotName);
  }
}

// The reference is cleared before open(), so the screen never builds the reference panel or its
// delegate.
TEST_F(UIComposer, WithoutAReferenceThereIsNoReferencePanelNorItsButton) {
  ZMPConfig::instance().reference.clear();
  auto& s = open();
  EXPECT_FALSE(s.referenceSizeView);
  EXPECT_FALSE(s.referenceFontSizeDelegate);
  EXPECT_FALSE(s.referenceFormatButton->get_visible());
  // With the reference panel left out, ten subviews remain in the container.
  EXPECT_EQ(s.panelContainerView->subviewCount(), 10u);  // eight panels, two lists
}

TEST_F(UIComposer, DraggingTheTextMovesTheBlockAndKeepsItOnThePicture) {
  auto& s = open();
  const Box before = block();
  auto& area = *s.compositeView;
  // Grabs the block at its centre, then moves it 30 left and 25 up; the page position must follow
  // within 2 pixels.
  const double x = before.left + before.width / 2, y = before.top + before.height / 2;
  zmptest::input::drag(area, x, y, x - 30, y - 25);
  zmptest::spinFor(0.3);
  const Box moved = block();
  EXPECT_NEAR(moved.left, before.left - 30, 2);
  EXPECT_NEAR(moved.top, before.top - 25, 2);
  // Far past the edges: the box stops at them.
  zmptest::input::drag(area, x, y, x + 2000, y + 2000, 20);
  zmptest::spinFor(0.3);
  // After the drag 2000 past the bottom-right corner, the right and bottom edges stay within one
  // pixel of the square side and the left edge stays at -1 or more. For example, with side 400 and
  // block width 200, left can be at most 201.
  const Box clamped = block();
  const double side = s.widthInPixels();
  EXPECT_LE(clamped.left + clamped.width, side + 1);
  EXPECT_LE(clamped.top + clamped.height, side + 1);
  EXPECT_GE(clamped.left, -1);
  shot("zampora-composer-moved.png");
}

// A host that brings its own editor through the installed headers: the double click
// opens the host's text view.
class HostWithItsOwnEditor : public ZMPTextViewDelegate {
 public:
  // The factory lambda creates the GtkTextView and keeps its pointer in own, so the test can
  // compare it with what the editor shows.
  std::shared_ptr<EditTextBaseViewController> getTextViewController() override {
    return makeEditTextViewController([this] {
      own = GTK_TEXT_VIEW(gtk_text_view_new());
      return own;
    });
  }
  GtkTextView* own = nullptr;
};

TEST_F(UIComposer, DoubleClickOpensTheHostsEditor) {
  auto host = std::make_shared<HostWithItsOwnEditor>();
  // Installed before open(), so the screen built by open() sees this delegate.
  ZMPConfig::instance().textViewDelegate = host;
  auto& s = open();
  auto* editor = openEditor(s);
  ASSERT_NE(editor, nullptr) << "a double click on the text opens the editor";
  ASSERT_NE(host->own, nullptr);
  ASSERT_TRUE(editor->textView);
  // The editor wraps the host's own view, not a copy made by the library.
  EXPECT_EQ(editor->textView->gobj(), host->own);
  // Shown in the composer's window.
  EXPECT_NE(gtk_widget_get_root(GTK_WIDGET(host->own)), nullptr);
}

TEST_F(UIComposer, DoubleClickOpensTheEditorAndDoneSendsTheNewText) {
  auto& s = open();
  auto* editor = openEditor(s);
  ASSERT_NE(editor, nullptr) << "a double click on the text opens the editor";
  zmptest::spinFor(0.6);  // the push animation
  ASSERT_TRUE(editor->textView);
  // Select everything and type the new passage, a line feed, and the reference again.
  click(*editor->textView);
  // Select all first, so the typed text replaces the old passage instead of adding to it.
  zmptest::input::key("a", "Control_L");
  // The line after the line feed is expected to become the reference, as the assertions below
  // check.
  zmptest::input::type("Hello there\nEvening Notes 5:1");
  zmptest::spinFor(0.2);
  // Done is the first right bar button of the editor.
  auto& done = editor->rightBarButtonItems.front()->button();
  click(done);
  // Done pops the editor, so the composer is back on top.
  ASSERT_TRUE(zmptest::spin([&] { return composer->navigation().topViewController() == &s; }, 3));
  EXPECT_EQ(ZMPConfig::instance().text, "Hello there");
  EXPECT_EQ(ZMPConfig::instance().reference, "Evening Notes 5:1");
  // The page updates asynchronously; the wait's result is ignored and the EXPECT below reports any
  // failure.
  zmptest::spin(
      [&] { return text("document.getElementById('text').textContent") == "Hello there"; }, 3);
  EXPECT_EQ(text("document.getElementById('text').textContent"), "Hello there");
  EXPECT_EQ(text("document.getElementById('reference').textContent"), "Evening Notes 5:1");
}

TEST_F(UIComposer, BoldTwiceUnderRealClicksTurnsItOffAndOnAgain) {
  auto& s = open();
  // Index 2 of toolbarButtons is taken to be text style and size; the ASSERT confirms which panel
  // came up.
  click(*s.toolbarButtons[2]);  // text style and size
  ASSERT_EQ(frontPanel(), s.fontSizeView.get());
  auto& bold = *s.fontSizeView->boldButton;
  const std::string weight = "getComputedStyle(document.getElementById('text')).fontWeight";
  // Bold is on by default (weight 700); each click flips it, and the page and the button's
  // selected state must agree.
  EXPECT_EQ(text(weight), "700");
  click(bold);
  zmptest::spin([&] { return text(weight) == "400"; }, 10);
  EXPECT_EQ(text(weight), "400");
  EXPECT_FALSE(bold.isSelected());
  click(bold);
  zmptest::spin([&] { return text(weight) == "700"; }, 10);
  EXPECT_EQ(text(weight), "700");
  EXPECT_TRUE(bold.isSelected());
}

TEST_F(UIComposer, AFilterSliderDraggedByTheUserChangesThePicture) {
  auto& s = open();
  // The toolbar scrolls, so button 8 is centred before it is clicked.
  s.centerButton(*s.toolbarButtons[8]);
  zmptest::spinFor(0.5);
  click(*s.toolbarButtons[8]);  // picture filter
  ASSERT_EQ(frontPanel(), s.colorFilterView.get());
  // Pixel (20, 20) of the shown picture before the change, packed as an integer.
  const auto before = zmptest::pixelAt(s.imageView->image()->surface(), 20, 20);
  auto& brightness = *s.colorFilterView->brightnessSlider;
  // Drags the thumb from the middle of the slider to 40 pixels past its right end; the pipeline's
  // brightness must then read exactly 0.25.
  zmptest::input::drag(brightness, brightness.get_width() / 2.0, brightness.get_height() / 2.0,
                       brightness.get_width() + 40, brightness.get_height() / 2.0);
  EXPECT_FLOAT_EQ(s.picturePipeline().filter.brightness, 0.25f);
  const auto after = zmptest::pixelAt(s.imageView->image()->surface(), 20, 20);
  // Bits 16 to 23 of the packed pixel are compared; for example, 0x00804020 gives 0x80.
  EXPECT_GT((after >> 16) & 0xFF, (before >> 16) & 0xFF);  // brighter red
}

TEST_F(UIComposer, ATapInTheColourFieldColoursTheText) {
  auto& s = open();
  click(*s.toolbarButtons[3]);  // colour
  ASSERT_EQ(frontPanel(), s.colorView.get());
  click(*s.colorView->customColorButton);
  ASSERT_EQ(frontPanel(), s.colorDetailsView.get());
  auto& field = *s.colorDetailsView->colorPicker;
  // The top left corner: hue 0, full saturation, at the strip's full brightness: red.
  zmptest::input::click(field, 0, 0);
  const std::string colour = "getComputedStyle(document.getElementById('text')).color";
  zmptest::spin([&] { return text(colour) == "rgb(255, 0, 0)"; }, 10);
  EXPECT_EQ(text(colour), "rgb(255, 0, 0)");
  // The single colour applies to the reference as well.
  EXPECT_EQ(text("getComputedStyle(document.getElementById('reference')).color"), "rgb(255, 0, 0)");
  shot("zampora-panel-color-picker.png");
}

TEST_F(UIComposer, TappingAWordInWordColourModeColoursThatWord) {
  auto& s = open();
  // Centred first because the toolbar scrolls.
  s.centerButton(*s.wordColorPanelButton);
  zmptest::spinFor(0.5);
  click(*s.wordColorPanelButton);
  ASSERT_EQ(frontPanel(), s.wordColorView.get());
  // Black becomes the colour given to the next words tapped.
  click(*s.wordColorView->blackButton);  // the colour for the next words
  // The first word's box, on the page.
  const double x = std::stod(
      text("String(document.querySelector('#text .zmp-word').getBoundingClientRect().left + 5)"));
  const double y = std::stod(
      text("String(document.querySelector('#text .zmp-word').getBoundingClientRect().top + 5)"));
  zmptest::input::click(*s.compositeView, x, y);
  // The tapped word's index is recorded on the page object; the first word is index 0.
  zmptest::spin([&] { return s.page()->lastTappedWordIndex == 0; }, 10);
  EXPECT_EQ(s.page()->lastTappedWordIndex, 0);
  EXPECT_EQ(text("getComputedStyle(document.querySelector('#text .zmp-word')).color"),
            "rgb(0, 0, 0)");
  // Another tool ends the mode: a tap then changes nothing.
  click(*s.toolbarButtons[3]);
  // Choosing another tool ends word-colour mode.
  EXPECT_FALSE(s.page()->wordColorPanelActive);
}

}  // namespace
