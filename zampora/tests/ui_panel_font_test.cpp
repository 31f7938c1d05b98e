// The font list, the font attributes panel and the reference font panel, from the
// bundle's storyboard and layout files, against a recording screen: which fonts are
// listed, what a row and a control send, the size delegate, and what the layout passes
// put back. Pointer events are real ones through the X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pango.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <brennix/log.h>

#include "panels/font_panels.h"
#include "platform/layout.h"
#include "ui_panel_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::RecordingFontFormatDelegate;
using zmptest::RecordingFormatDelegate;
using Calls = std::vector<std::string>;

// Installed with the build's font package (fonts-dejavu-core).
const ZMPFont kSerif("Serif", "DejaVu Serif");
const ZMPFont kSans("Sans", "DejaVu Sans");
const ZMPFont kMono("Mono", "DejaVu Sans Mono");
// A family that no installed font has, so the list must leave it out.
const ZMPFont kMissing("Missing", "No Such Family Anywhere");

// Collects titles in the given order, duplicates included, to compare with expected lists.
std::vector<std::string> titlesOf(const std::vector<ZMPFont>& fonts) {
  std::vector<std::string> titles;
  for (const auto& f : fonts) titles.push_back(f.title);
  return titles;
}

// Clicks the widget's centre, in the widget's own coordinates, with a real pointer event.
void clickMiddle(Gtk::Widget& widget) {
  zmptest::input::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
}

// Sets a slider's value through the range itself, as a drag does: the change is the
// user's, so the layout file's value-changed action runs.
void moveAsUser(platform::Slider& slider, double value) { slider.set_value(value); }

// Counts only lines equal to the given text; lines that merely contain it are not counted.
int countLines(const brennix::LogCapture& log, const std::string& line) {
  const auto lines = log.lines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Writes a picture of `widget` into $ZAMPORA_SNAPSHOT_DIR, when that is set, for
// looking at the panels.
void keepSnapshot(const platform::SurfacePtr& shot, const std::string& name) {
  // Does nothing unless the variable is set and a snapshot exists. The file name is joined to that
  // directory.
  if (const char* dir = std::getenv("ZAMPORA_SNAPSHOT_DIR"); dir && shot) {
    cairo_surface_write_to_png(shot.get(), (std::filesystem::path(dir) / name).c_str());
  }
}

// The family and absolute size of a label's font attribute; empty without one.
struct LabelFont {
  std::string family;
  double size = 0;
};
// Reads the font at the first range of the label's attribute list. Without a list, the family
// stays empty and the size 0.
LabelFont labelFont(Gtk::Label& label) {
  LabelFont out;
  PangoAttrList* attributes = gtk_label_get_attributes(label.gobj());
  if (!attributes) return out;
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  PangoFontDescription* desc = pango_font_description_new();
  pango_attr_iterator_get_font(it, desc, nullptr, nullptr);
  if (const char* family = pango_font_description_get_family(desc)) out.family = family;
  // Pango keeps sizes in units of PANGO_SCALE, so a 17-point size is stored as 17 × PANGO_SCALE
  // and divided back here.
  out.size = pango_font_description_get_size(desc) / static_cast<double>(PANGO_SCALE);
  pango_font_description_free(desc);
  pango_attr_iterator_destroy(it);
  return out;
}

// --- font list --------------------------------------------------------------------------------

class UIFontList : public ::testing::Test {
 protected:
  // The toolkit must be up before the storyboard loads. The configuration is reset so each test
  // starts from the default fonts and theme.
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    ZMPConfig::instance().resetToDefaults();
    auto storyboard = platform::Storyboard::load(ZMPConfig::instance().bundle(), "ZMPFontPanel");
    ASSERT_TRUE(storyboard);
    list = storyboard->instantiate<ZMPFontPanelViewController>("FontPanelViewController");
    screen = std::make_shared<RecordingFormatDelegate>();
    list->delegate = screen;
  }
  void TearDown() override {
    // Only tests that called show have a window. The list's view is detached from it before the
    // window is hidden.
    if (window) {
      window->unset_child();
      window->set_visible(false);
    }
  }

  // Shows the list as the panel container would; the table loads when it is shown.
  void show(const std::vector<ZMPFont>& fonts) {
    // The fonts are set before the view goes into a window, so the table reads them on its first
    // load.
    list->setAvailableFonts(fonts);
    // Made only now: the toolkit is set up in SetUp.
    window = std::make_unique<Gtk::Window>();
    root = std::make_unique<platform::View>();
    root->addSubview(list->view());
    platform::constrainToFillSuperview(list->view());
    window->set_child(*root);
    window->set_default_size(414, 320);
    window->present();
    ASSERT_TRUE(list->fontListTableView);
    // Waits for the table's first load and asserts that it happened. It then runs the loop briefly
    // so rows are laid out before cells are read.
    zmptest::spin([&] { return list->fontListTableView->hasLoaded(); }, 5);
    ASSERT_TRUE(list->fontListTableView->hasLoaded());
    zmptest::spinFor(0.05);
  }
  ZMPFontPanelCell* cell(int row) {
    // Row in section 0. The result is null when the cell is missing or of another type, which the
    // callers' asserts catch.
    return dynamic_cast<ZMPFontPanelCell*>(list->fontListTableView->cellForRow({0, row}));
  }

  std::shared_ptr<ZMPFontPanelViewController> list;
  std::shared_ptr<RecordingFormatDelegate> screen;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<platform::View> root;
};

// Each given font whose family the platform resolves is kept, in the given order with duplicates;
// the others are dropped. The table's row count must match.
TEST_F(UIFontList, ListsOnlyTheFamiliesThePlatformHasInTheGivenOrder) {
  struct Case {
    const char* name;
    std::vector<ZMPFont> given;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"no fonts", {}, {}},
      {"the default configuration's Helvetica is not installed", ZMPConfig::instance().fonts, {}},
      {"unknown families only", {kMissing, ZMPFont("Empty", "")}, {}},
      {"order and duplicates kept, unknown skipped",
       {kMono, kMissing, kSerif, kMono, ZMPFont("Serif again", "DejaVu Serif")},
       {"Mono", "Serif", "Mono", "Serif again"}},
      {"a full face name counts as the platform has it",
       {ZMPFont("Bold", "DejaVu Sans Bold")},
       {"Bold"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting two fonts first means a case with an empty result shows the list is replaced rather
    // than appended to.
    list->setAvailableFonts({kSans, kSans});  // replaced, not added to
    list->setAvailableFonts(c.given);
    EXPECT_EQ(titlesOf(list->availableFonts()), c.listed);
    ASSERT_TRUE(list->fontListTableView);
    list->view();  // loads the view: the table gets its data source
    // Reloads so the row count reflects the fonts just set.
    list->fontListTableView->reloadData();
    EXPECT_EQ(list->fontListTableView->numberOfRows(), static_cast<int>(c.listed.size()));
  }
}

TEST_F(UIFontList, RowsShowTheirTitleSetInTheirOwnFont) {
  show({kSerif, kMono});
  ASSERT_EQ(list->fontListTableView->numberOfRows(), 2);
  // Rows are 61 high; the cell's laid-out height is checked below as well.
  EXPECT_EQ(list->fontListTableView->rowHeight({0, 1}), 61);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    auto* c = cell(row);
    ASSERT_TRUE(c && c->selectedLabel && c->fontNameLabel);
    const ZMPFont& font = row == 0 ? kSerif : kMono;
    EXPECT_EQ(c->cellFont(), font);
    EXPECT_EQ(c->fontNameLabel->get_text().raw(), font.title);
    // U+2001, a wide blank space, holds the mark's place on rows that are not chosen. A chosen row
    // shows U+2713 instead.
    EXPECT_EQ(c->selectedLabel->get_text(), "\u2001");
    const auto shown = labelFont(*c->fontNameLabel);
    EXPECT_EQ(shown.family, font.fontFamily);
    // Each title is set in its own family at 17 points.
    EXPECT_DOUBLE_EQ(shown.size, 17);
  }
  EXPECT_EQ(cell(1)->get_height(), 61);

  // A new font restyles the row; one the platform lacks leaves the label its own font.
  cell(0)->setCellFont(kMissing);
  // A font the platform lacks still changes the title but adds no family attribute. A known font
  // puts the family back.
  EXPECT_EQ(cell(0)->fontNameLabel->get_text(), "Missing");
  EXPECT_EQ(labelFont(*cell(0)->fontNameLabel).family, "");
  cell(0)->setCellFont(kSans);
  EXPECT_EQ(labelFont(*cell(0)->fontNameLabel).family, "DejaVu Sans");
  // Setting a cell's font sends nothing to the screen.
  EXPECT_TRUE(screen->calls.empty());
}

TEST_F(UIFontList, ClickingARowSendsItsFamilyEachTimeAndMarksOnlyThatRow) {
  ASSERT_TRUE(zmptest::input::available());
  show({kSerif, kSans, kMono});
  // Reads the marks of all three rows in order.
  auto marks = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < 3; ++row) out.push_back(cell(row)->selectedLabel->get_text());
    return out;
  };
  const std::string check = "\u2713", blank = "\u2001";
  const struct {
    int row;
    const char* family;
    std::vector<std::string> marks;
  } clicks[] = {
      {1, "DejaVu Sans", {blank, check, blank}},
      {1, "DejaVu Sans", {blank, check, blank}},  // the same row again is sent again
      {2, "DejaVu Sans Mono", {blank, blank, check}},
      {0, "DejaVu Serif", {check, blank, blank}},
  };
  int n = 0;
  for (const auto& click : clicks) {
    SCOPED_TRACE("click " + std::to_string(++n) + " on row " + std::to_string(click.row));
    screen->clear();
    // Apart by more than the double-click time: two choices, not one double click.
    zmptest::spinFor(0.6);
    clickMiddle(*cell(click.row));
    // Waits for the send. Exactly one family call for passage and reference ('both') is expected,
    // and the mark must be on the clicked row only. Clicking row 1 twice sends twice.
    zmptest::spin([&] { return !screen->calls.empty(); }, 3);
    EXPECT_EQ(screen->calls, Calls{std::string("setStyle font-family ") + click.family + " both"});
    EXPECT_EQ(marks(), click.marks);
  }
}

// Drops the fixture's pointer to the recorder before clicking. The click must go through without
// it, and the row is still marked.
TEST_F(UIFontList, AScreenGoneBeforeTheClickIsNotCalled) {
  ASSERT_TRUE(zmptest::input::available());
  show({kSerif});
  screen.reset();  // the screen went away first
  clickMiddle(*cell(0));
  zmptest::spinFor(0.2);
  EXPECT_EQ(cell(0)->selectedLabel->get_text(), "\u2713");
}

// --- font attributes panel -------------------------------------------------------------------

class UIFontAttributesPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    ZMPConfig::instance().resetToDefaults();
    // The log capture starts before the panel exists, so the SETTING line of the first layout pass
    // is counted.
    log = std::make_unique<brennix::LogCapture>();
    // A 414 by 320 frame. Showing it in the window brings its first layout pass.
    panel = ZMPBasePanelView::create<ZMPFontAttributesPanelView>({0, 0, 414, 320});
    screen = std::make_shared<RecordingFormatDelegate>();
    geometry = std::make_shared<RecordingFontFormatDelegate>();
    panel->delegate = screen;
    // Line-height calls go to their own recorder; sent() joins the two.
    panel->fontDelegate = geometry;
    window = std::make_unique<zmptest::PanelWindow>(*panel);
  }
  void TearDown() override { window.reset(); }
  // Screen calls come first, then geometry calls. Expected lists therefore put the style call
  // before the line-height call, whatever their real order.
  Calls sent() const {
    Calls all = screen->calls;
    all.insert(all.end(), geometry->calls.begin(), geometry->calls.end());
    return all;
  }
  void clear() {
    screen->clear();
    geometry->calls.clear();
  }
  // A new window size: the platform's layout pass.
  void layoutPass(int width, int height) {
    // Counts SETTING lines before resizing, waits for a new one and fails if none comes, so
    // callers know a layout pass ran.
    const int before = countLines(*log, "Zampora: SETTING");
    window->window().set_default_size(width, height);
    zmptest::spin([&] { return countLines(*log, "Zampora: SETTING") > before; }, 3);
    ASSERT_GT(countLines(*log, "Zampora: SETTING"), before);
  }

  std::unique_ptr<brennix::LogCapture> log;
  ZMPFontAttributesPanelView* panel = nullptr;
  std::shared_ptr<RecordingFormatDelegate> screen;
  std::shared_ptr<RecordingFontFormatDelegate> geometry;
  std::unique_ptr<zmptest::PanelWindow> window;
};

TEST_F(UIFontAttributesPanel, FirstLayoutPassTurnsBoldOnAndSetsTheSizeSliderSendingNothing) {
  ASSERT_TRUE(panel->boldButton && panel->italicsButton && panel->closeButton);
  ASSERT_TRUE(panel->fontSizeSlider && panel->letterSpacingSlider);
  // Exactly one layout pass has happened so far.
  EXPECT_EQ(countLines(*log, "Zampora: SETTING"), 1);
  const auto& theme = ZMPConfig::instance().theme;
  // Bold starts on with the tint colour; italic starts off with the accent colour.
  EXPECT_TRUE(panel->boldButton->isSelected());
  EXPECT_EQ(panel->boldButton->tintColor(), theme.tintColor->rgba());
  EXPECT_FALSE(panel->italicsButton->isSelected());
  EXPECT_EQ(panel->italicsButton->tintColor(), theme.accentColor->rgba());
  // Size starts at 20 in 5..40; letter spacing starts at 0.
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->value(), 20);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->minimumValue(), 5);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->maximumValue(), 40);
  EXPECT_EQ(panel->fontSizeSlider->minimumTrackTintColor(), theme.tintColor->rgba());
  EXPECT_EQ(panel->fontSizeSlider->maximumTrackTintColor(), theme.accentColor->rgba());
  EXPECT_EQ(panel->letterSpacingSlider->thumbTintColor(), theme.tintColor->rgba());
  EXPECT_FLOAT_EQ(panel->letterSpacingSlider->value(), 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(UIFontAttributesPanel, BoldAndItalicFlipUnderRealClicksWithoutALayoutPass) {
  ASSERT_TRUE(zmptest::input::available());
  const auto& theme = ZMPConfig::instance().theme;
  const int passes = countLines(*log, "Zampora: SETTING");
  struct Click {
    platform::Button* button;
    const char* sent;
    bool on;
  };
  // Bold starts on, so its first click turns it off. Each click sends one style call for the
  // passage text and switches the button's tint.
  const Click clicks[] = {
      {panel->boldButton.get(), "setStyle font-weight normal text", false},
      {panel->boldButton.get(), "setStyle font-weight bold text", true},
      {panel->italicsButton.get(), "setStyle font-style italic text", true},
      {panel->italicsButton.get(), "setStyle font-style normal text", false},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.sent);
    clear();
    clickMiddle(*click.button);
    zmptest::spinFor(0.3);  // time for any layout pass the new look might bring
    EXPECT_EQ(sent(), Calls{click.sent});
    EXPECT_EQ(click.button->isSelected(), click.on);
    EXPECT_EQ(click.button->tintColor(), (click.on ? theme.tintColor : theme.accentColor)->rgba());
  }
  // No click brought a layout pass, which would have put bold back on.
  EXPECT_EQ(countLines(*log, "Zampora: SETTING"), passes);
}

TEST_F(UIFontAttributesPanel, SizeTextsAreTruncatedPointsAndTheLineHeightFollows) {
  struct Case {
    double value;
    const char* text;
    int whole;
  };
  // Sizes are cut, not rounded: 12.9 gives 12pt and line height 12, and 39.99 gives 39pt.
  const Case cases[] = {{12.9, "12pt", 12}, {5, "5pt", 5}, {39.99, "39pt", 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    clear();
    moveAsUser(*panel->fontSizeSlider, c.value);
    EXPECT_EQ(sent(), (Calls{std::string("setStyle font-size ") + c.text + " text",
                             "setLineHeightFromFontSize " + std::to_string(c.whole)}));
  }
  // From the screen's fitting loop: the slider follows and the page too.
  clear();
  // The slider and getFontSize keep 18.6, while the calls carry the cut value 18.
  panel->setFontSize(18.6f);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->value(), 18.6f);
  EXPECT_FLOAT_EQ(panel->getFontSize(), 18.6f);
  EXPECT_EQ(sent(), (Calls{"setStyle font-size 18pt text", "setLineHeightFromFontSize 18"}));
  // Without a geometry keeper only the text is restyled.
  clear();
  // Without a font delegate, the line-height call is left out.
  panel->fontDelegate = nullptr;
  panel->setFontSize(24);
  EXPECT_EQ(sent(), Calls{"setStyle font-size 24pt text"});
}

TEST_F(UIFontAttributesPanel, LetterSpacingIsTruncatedPixelsForPassageAndReference) {
  // Cutting goes toward zero: -1.5 gives -1px, and both 0.7 and -0.7 give 0px. The spacing applies
  // to passage and reference alike.
  const std::pair<double, const char*> cases[] = {
      {-1.5, "-1px"}, {0.7, "0px"}, {-0.7, "0px"}, {12.2, "12px"}};
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    clear();
    moveAsUser(*panel->letterSpacingSlider, value);
    EXPECT_EQ(sent(), Calls{std::string("setStyle letter-spacing ") + text + " both"});
  }
}

TEST_F(UIFontAttributesPanel, ADraggedSizeSliderSendsTheSizeItStopsAt) {
  ASSERT_TRUE(zmptest::input::available());
  auto& slider = *panel->fontSizeSlider;
  // Drags from 8 pixels in to 40 past the right end. The slider stops at 40, and the last style
  // and line-height calls both carry 40.
  zmptest::input::drag(slider, 8, slider.get_height() / 2.0, slider.get_width() + 40,
                       slider.get_height() / 2.0);
  ASSERT_FALSE(screen->calls.empty());
  EXPECT_EQ(screen->calls.back(), "setStyle font-size 40pt text");
  ASSERT_FALSE(geometry->calls.empty());
  EXPECT_EQ(geometry->calls.back(), "setLineHeightFromFontSize 40");
}

TEST_F(UIFontAttributesPanel, ALayoutPassKeepsTheNewMaximumAndPutsTheControlsBack) {
  // A maximum set through the panel reaches the slider and survives the layout pass below.
  panel->setFontSizeMaximum(30);
  EXPECT_FLOAT_EQ(panel->getFontSizeMaximum(), 30);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->maximumValue(), 30);
  panel->fontSizeSlider->setValue(27);
  panel->boldButtonPressed();  // off
  // A minimum set straight on the slider does not show in getFontSizeMinimum, and the layout pass
  // puts 5 back.
  panel->fontSizeSlider->setMinimumValue(1);
  EXPECT_FLOAT_EQ(panel->getFontSizeMinimum(), 5);
  clear();
  // The pass resets the size to 20 and turns bold back on, sending nothing.
  layoutPass(430, 340);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->maximumValue(), 30);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->minimumValue(), 5);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->value(), 20);
  EXPECT_TRUE(panel->boldButton->isSelected());
  EXPECT_TRUE(sent().empty());
  // A value that is no number would leave the slider without a range.
  panel->setFontSizeMaximum(std::numeric_limits<float>::quiet_NaN());
  // A NaN maximum and an infinite size are both ignored: the maximum stays 30, the size stays 20
  // and nothing is sent.
  panel->setFontSize(std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(panel->getFontSizeMaximum(), 30);
  EXPECT_FLOAT_EQ(panel->getFontSize(), 20);
  EXPECT_TRUE(sent().empty());
}

// --- reference font panel --------------------------------------------------------------------

class UIFontReferencePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    ZMPConfig::instance().resetToDefaults();
    // Same frame as the attributes panel.
    panel = ZMPBasePanelView::create<ZMPReferenceFontPanelView>({0, 0, 414, 320});
    screen = std::make_shared<RecordingFormatDelegate>();
    geometry = std::make_shared<RecordingFontFormatDelegate>();
    panel->delegate = screen;
    panel->fontDelegate = geometry;  // never used for the reference
    window = std::make_unique<zmptest::PanelWindow>(*panel);
  }
  void TearDown() override { window.reset(); }

  ZMPReferenceFontPanelView* panel = nullptr;
  std::shared_ptr<RecordingFormatDelegate> screen;
  std::shared_ptr<RecordingFontFormatDelegate> geometry;
  std::unique_ptr<zmptest::PanelWindow> window;
};

// The reference size starts at 15 in 5..40, with both toggles off.
TEST_F(UIFontReferencePanel, FirstLayoutPassSetsTheSizeAndLeavesTheTogglesOff) {
  ASSERT_TRUE(panel->boldButton && panel->italicsButton && panel->fontSizeSlider);
  EXPECT_FALSE(panel->boldButton->isSelected());
  EXPECT_FALSE(panel->italicsButton->isSelected());
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->value(), 15);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->minimumValue(), 5);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->maximumValue(), 40);
  EXPECT_EQ(panel->fontSizeSlider->minimumTrackTintColor(),
            ZMPConfig::instance().theme.tintColor->rgba());
  EXPECT_TRUE(screen->calls.empty());
}

TEST_F(UIFontReferencePanel, TogglesUnderRealClicksStyleTheReference) {
  ASSERT_TRUE(zmptest::input::available());
  // Bold goes on, off and on again around one italic click, so both toggles end on. Every call
  // targets the reference.
  const std::pair<platform::Button*, const char*> clicks[] = {
      {panel->boldButton.get(), "setStyle font-weight bold reference"},
      {panel->boldButton.get(), "setStyle font-weight normal reference"},
      {panel->italicsButton.get(), "setStyle font-style italic reference"},
      {panel->boldButton.get(), "setStyle font-weight bold reference"},
  };
  for (const auto& [button, text] : clicks) {
    SCOPED_TRACE(text);
    screen->clear();
    clickMiddle(*button);
    zmptest::spinFor(0.3);
    EXPECT_EQ(screen->calls, Calls{text});
  }
  EXPECT_TRUE(panel->boldButton->isSelected());
  EXPECT_TRUE(panel->italicsButton->isSelected());
}

TEST_F(UIFontReferencePanel, SizeComesFromThePanelsOwnSliderAndLeavesTheLineHeight) {
  // 12.9 is cut to 12pt, and no line-height call follows for the reference.
  moveAsUser(*panel->fontSizeSlider, 12.9);
  EXPECT_EQ(screen->calls, Calls{"setStyle font-size 12pt reference"});
  // Whatever control sends the action, the panel reads its own slider.
  screen->clear();
  // A managed slider kept alive by the Strong holder. Its value 33 would show up if the action
  // read the sender.
  auto* other = Gtk::make_managed<platform::Slider>();
  platform::Strong<platform::Slider> keep(other);
  other->setMaximumValue(100);
  other->setValue(33);
  platform::ActionEvent event;
  event.sender = G_OBJECT(other->gobj());
  event.signal = "value-changed";
  // Runs the panel's value-changed action directly with the other slider as sender. The call still
  // carries the panel's own slider value, 12.9 → 12pt.
  ASSERT_TRUE(panel->actionTable()->perform("textSizeChanged:", event));
  EXPECT_EQ(screen->calls, Calls{"setStyle font-size 12pt reference"});

  screen->clear();
  panel->setFontSize(18.6f);
  EXPECT_FLOAT_EQ(panel->getFontSize(), 18.6f);
  EXPECT_EQ(screen->calls, Calls{"setStyle font-size 18pt reference"});
  EXPECT_TRUE(geometry->calls.empty());
}

TEST_F(UIFontReferencePanel, ALayoutPassKeepsTheNewMaximumAndMovesTheSizeTo15) {
  panel->setFontSizeMaximum(30);
  panel->fontSizeSlider->setValue(28);
  panel->boldButtonPressed();  // on: a layout pass leaves the toggles alone
  panel->fontSizeSlider->setMinimumValue(2);
  EXPECT_FLOAT_EQ(panel->getFontSizeMinimum(), 5);
  screen->clear();
  window->window().set_default_size(430, 340);
  // Unlike the attributes panel, the size moves to 15. The maximum 30 is kept and the minimum is
  // back at 5.
  zmptest::spin([&] { return panel->fontSizeSlider->value() == 15; }, 3);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->value(), 15);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->maximumValue(), 30);
  EXPECT_FLOAT_EQ(panel->fontSizeSlider->minimumValue(), 5);
  EXPECT_FLOAT_EQ(panel->getFontSizeMaximum(), 30);
  EXPECT_TRUE(panel->boldButton->isSelected());
  EXPECT_TRUE(screen->calls.empty());
}

// --- looks ---------------------------------------------------------------------------------

// Pixels inside `area` (a widget under `root`) that differ from the colour at its
// top-left corner: ink of what is drawn there.
int inkIn(cairo_surface_t* shot, Gtk::Widget& root, Gtk::Widget& area) {
  graphene_rect_t r;
  // Bounds of the area in the root's coordinates, or -1 when they cannot be computed. The float
  // bounds are cut to whole pixels.
  if (!gtk_widget_compute_bounds(area.gobj(), root.gobj(), &r)) return -1;
  const int x0 = static_cast<int>(r.origin.x), y0 = static_cast<int>(r.origin.y);
  // The top-left pixel stands for the background, so every pixel that differs from it counts as
  // ink.
  const auto background = zmptest::pixelAt(shot, x0, y0);
  int ink = 0;
  for (int y = y0; y < y0 + static_cast<int>(r.size.height); ++y) {
    for (int x = x0; x < x0 + static_cast<int>(r.size.width); ++x) {
      if (zmptest::pixelAt(shot, x, y) != background) ++ink;
    }
  }
  return ink;
}

TEST_F(UIFontList, TheCheckMarkIsDrawnOnlyOnTheChosenRow) {
  show({kSerif, kSans, kMono});
  list->fontListTableView->selectRow({0, 1});
  platform::SurfacePtr shot;
  // Takes snapshots until row 1's mark shows ink, since drawing can lag behind the selection.
  zmptest::spin(
      [&] {
        shot = platform::snapshotView(*root);
        return shot && inkIn(shot.get(), *root, *cell(1)->selectedLabel) > 10;
      },
      5);
  ASSERT_TRUE(shot);
  keepSnapshot(shot, "font-list.png");
  EXPECT_GT(inkIn(shot.get(), *root, *cell(1)->selectedLabel), 10);
  // The other rows' marks draw nothing while row 2's title does draw, so the blank marks do not
  // come from an empty picture.
  EXPECT_EQ(inkIn(shot.get(), *root, *cell(0)->selectedLabel), 0);
  EXPECT_EQ(inkIn(shot.get(), *root, *cell(2)->selectedLabel), 0);
  EXPECT_GT(inkIn(shot.get(), *root, *cell(2)->fontNameLabel), 10);
}

TEST(UIFontPanelsLook, BothAttributePanelsDrawTheirControls) {
  ASSERT_TRUE(platform::initializeUI());
  ZMPConfig::instance().resetToDefaults();
  // Each panel gets its own window, closed when the lambda returns. Its bold button must show ink
  // in the snapshot.
  auto check = [](ZMPBasePanelView& panel, platform::Button& bold, const std::string& name) {
    zmptest::PanelWindow window(panel);
    auto shot = platform::snapshotView(panel);
    ASSERT_TRUE(shot);
    keepSnapshot(shot, name);
    EXPECT_GT(inkIn(shot.get(), panel, bold), 10);
  };
  auto* attributes = ZMPBasePanelView::create<ZMPFontAttributesPanelView>({0, 0, 414, 320});
  check(*attributes, *attributes->boldButton, "font-attributes-panel.png");
  auto* reference = ZMPBasePanelView::create<ZMPReferenceFontPanelView>({0, 0, 414, 320});
  check(*reference, *reference->boldButton, "reference-font-panel.png");
}

}  // namespace
