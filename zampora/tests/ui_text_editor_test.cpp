// The text editing screen on a real navigation stack in a window, with a recording
// page: what it loads, how done splits the edit into passage and reference (counting
// user-perceived characters), what it sends, and one edit typed for real.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pango.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zampora/config.h>
#include <zampora/text_editor.h>

#include "kit/theme_style.h"
#include "platform/application.h"
#include "platform/view_controller.h"
#include "screen/edit_text_view_controller.h"
#include "ui_test_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using Scripts = std::vector<std::string>;

// A widget's rectangle in the coordinates of another widget.
struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
};

// Returns all zeros when GTK cannot compute the bounds, for instance when the widget shares no
// ancestor with target.
Bounds boundsIn(Gtk::Widget& widget, Gtk::Widget& target) {
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(widget.gobj(), target.gobj(), &r)) return {};
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Each test gets a fresh recording page and a presented 400 by 700 navigation stack whose root is
// a plain view controller; the screen under test is pushed on top of it.
class UIEditText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    // The configuration is one shared instance, so it is reset here to keep one test's text,
    // reference and theme out of the next.
    ZMPConfig::instance().resetToDefaults();
    runner = std::make_shared<zmptest::RecordingRunner>();
    navigation = std::make_shared<platform::NavigationController>(
        std::make_shared<platform::ViewController>());
    navigation->present(400, 700);
  }
  void TearDown() override {
    if (navigation) navigation->dismiss(false);
    navigation.reset();
    // The short spin lets main-loop work left by the last screen, such as RecordingRunner
    // completions, run before the next test starts.
    zmptest::spinFor(0.05);
  }

  std::shared_ptr<EditTextBaseViewController> push(
      std::shared_ptr<EditTextBaseViewController> screen = nullptr) {
    // The recording page is handed over before the push, so whatever the screen sends while
    // loading or on done lands in runner.
    if (!screen) screen = std::make_shared<EditTextBaseViewController>();
    screen->webView = runner;
    navigation->pushViewController(screen, false);
    // Waits up to 5 s for the editor to exist and have a width, that is for the screen to be
    // loaded and laid out; the extra 50 ms lets layout settle.
    zmptest::spin([&] { return screen->textView && screen->textView->get_width() > 0; }, 5);
    zmptest::spinFor(0.05);
    return screen;
  }
  static std::string editorText(EditTextBaseViewController& screen) {
    return screen.textView->get_buffer()->get_text(true);
  }
  bool popped(EditTextBaseViewController& screen) const {
    // True once the stack is back to its root alone and the screen is no longer on top.
    return navigation->viewControllers().size() == 1 && navigation->topViewController() != &screen;
  }

  std::shared_ptr<zmptest::RecordingRunner> runner;
  std::shared_ptr<platform::NavigationController> navigation;
};

TEST_F(UIEditText, LoadsTrimmedPassageAndReferenceAndBuildsTheScreen) {
  auto& config = ZMPConfig::instance();
  // Spaces and tabs around both values must be gone in the editor, which shows passage and
  // reference on two lines.
  config.text = " \t For God so loved the world\t ";
  config.reference = "  John 3:16 ";
  config.locale.editText = "Edit text";
  // The wacky theme has distinct colours, so the snapshot below can tell background from divider.
  config.theme = ZMPTheme::wackyTheme();
  auto screen = push();

  EXPECT_EQ(editorText(*screen), "For God so loved the world\nJohn 3:16");
  EXPECT_TRUE(screen->referencePresent);
  EXPECT_EQ(screen->title(), "Edit text");
  auto& editor = *screen->textView;
  EXPECT_TRUE(editor.get_editable());
  EXPECT_TRUE(editor.get_cursor_visible());

  // Done: the bundle's picture, tinted white, as the only right bar item.
  ASSERT_EQ(screen->rightBarButtonItems.size(), 1u);
  EXPECT_EQ(screen->rightBarButtonItems[0], screen->doneButton());
  EXPECT_TRUE(screen->doneButton()->button().image().has_value());
  EXPECT_EQ(screen->doneButton()->tintColor(), (platform::RGBA{1, 1, 1, 1}));

  // The system font at 25 points, regular.
  const auto font = editor.get_pango_context()->get_font_description();
  // Pango sizes are in units of PANGO_SCALE, so 25 points is 25 * PANGO_SCALE.
  EXPECT_EQ(font.get_size(), 25 * PANGO_SCALE);
  EXPECT_EQ(font.get_weight(), Pango::Weight::NORMAL);

  // Text view 20 points in from both sides at the top; the 2-point divider right under
  // it, across the whole screen.
  auto& root = screen->view();
  const double width = root.get_width();
  const Bounds text = boundsIn(editor, root);
  const Bounds divider = boundsIn(*screen->dividerLine, root);
  EXPECT_DOUBLE_EQ(text.x, 20);
  EXPECT_DOUBLE_EQ(text.y, 0);
  EXPECT_DOUBLE_EQ(text.width, width - 40);
  EXPECT_DOUBLE_EQ(divider.x, 0);
  EXPECT_DOUBLE_EQ(divider.width, width);
  EXPECT_DOUBLE_EQ(divider.height, 2);
  // The divider starts exactly where the editor ends, with no gap.
  EXPECT_DOUBLE_EQ(divider.y, text.y + text.height);

  // Theme colours: screen and editor background, divider in the contrast colour.
  const auto& theme = config.theme;
  EXPECT_EQ(root.backgroundColor(), rgbaOf(theme.backgroundColor));
  EXPECT_EQ(screen->dividerLine->backgroundColor(), rgbaOf(theme.contrastColor));
  auto shot = platform::snapshotView(root);
  ASSERT_TRUE(shot);
  // Samples 3 pixels in from the editor's bottom-right corner; text.height serves as the y because
  // text.y is 0.
  const auto bottomRightOfEditor = zmptest::pixelAt(
      shot.get(), static_cast<int>(text.x + text.width - 3), static_cast<int>(text.height - 3));
  EXPECT_EQ(bottomRightOfEditor, 0xFFFF0000u);  // red: the wacky theme's background
  // x = 5 lies left of the editor's 20-point inset, so the pixel belongs to the divider row alone.
  EXPECT_EQ(zmptest::pixelAt(shot.get(), 5, static_cast<int>(divider.y)),
            0xFFFFFF00u);  // yellow divider

  // The text view grows with its text and the divider follows it.
  editor.get_buffer()->insert(editor.get_buffer()->end(), "\nmore\nand more\nand more again");
  // Waits up to 3 s for the new height to be laid out.
  zmptest::spin([&] { return boundsIn(editor, root).height > text.height + 60; }, 3);
  const Bounds grown = boundsIn(editor, root);
  EXPECT_GT(grown.height, text.height + 60);
  // The divider moves in a later layout pass, hence another short spin before comparing positions.
  zmptest::spinFor(0.05);
  EXPECT_DOUBLE_EQ(boundsIn(*screen->dividerLine, root).y, grown.y + grown.height);
}

TEST_F(UIEditText, DoneSplitsTheEditIntoPassageAndReference) {
  // Each case loads text and reference, may replace the editor's text, presses done, then checks
  // the stored passage and reference and the one script sent.
  struct Case {
    const char* name;
    std::string text, reference;      // in the configuration at load
    std::optional<std::string> edit;  // what the user leaves in the editor (none: unchanged)
    std::string passage, storedReference;
    std::string script;  // what reaches the page (empty: nothing)
  };
  // Both values carry surrounding whitespace, so every case also checks trimming.
  const std::string verse = "  For God so loved the world\t";
  const std::string john = " John 3:16 ";
  // Read together, the cases expect a split only when a line after a line break begins, past
  // leading whitespace, with the first four user-perceived characters of the trimmed loaded
  // reference, compared case-sensitively, by whole characters, with precomposed and combining
  // accents as equal. A split trims both parts and keeps line breaks inside the passage; without
  // one the whole edit is stored untouched as the passage and the reference is cleared. The script
  // writes line breaks as <br>.
  const Case cases[] = {
      // The page already shows this text: sending it again would drop the colours and
      // cases given to single words there.
      {"unchanged: trimmed passage and reference, nothing sent", verse, john, std::nullopt,
       "For God so loved the world", "John 3:16", ""},
      {"a verse number appended keeps the reference", verse, john,
       "For God so loved the world \n  John 3:16-17\t", "For God so loved the world",
       "John 3:16-17",
       "reset('For God so loved the world', 'John 3:16-17'); wordsWrapped = false;"},
      {"first four characters changed: everything is the passage", verse, john,
       "For God so loved the world\nJuan 3:16", "For God so loved the world\nJuan 3:16", "",
       "reset('For God so loved the world<br>Juan 3:16', ''); wordsWrapped = false;"},
      {"the key is case-sensitive", verse, john, "For God so loved the world\njohn 3:16",
       "For God so loved the world\njohn 3:16", "",
       "reset('For God so loved the world<br>john 3:16', ''); wordsWrapped = false;"},
      {"line feed deleted: one line, all passage", verse, john,
       "For God so loved the worldJohn 3:16", "For God so loved the worldJohn 3:16", "",
       "reset('For God so loved the worldJohn 3:16', ''); wordsWrapped = false;"},
      {"lines inside the passage stay", verse, john,
       "For God so loved\nthe world,\n\nthat he gave \n\nJohn 3:16",
       "For God so loved\nthe world,\n\nthat he gave", "John 3:16",
       "reset('For God so loved<br>the world,<br><br>that he gave', 'John 3:16'); "
       "wordsWrapped = false;"},
      {"no reference at load: the whole text untouched", " Line one\nLine two ", "",
       "  Line one \nJohn 3:16\n", "  Line one \nJohn 3:16\n", "",
       "reset('  Line one <br>John 3:16<br>', ''); wordsWrapped = false;"},
      {"emoji and combining characters pass through",
       "I \u2764\uFE0F you \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 ",
       "\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tude",
       "I \u2764\uFE0F you \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\n"
       "\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tudes",
       "I \u2764\uFE0F you \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
       "\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tudes",
       "reset('I \u2764\uFE0F you \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466', "
       "'\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tudes'); wordsWrapped = false;"},
      // Four characters of this reference are two flags, a space and an accented e.
      {"flags and an accent are whole characters of the key", "Caf\u00E9 \U0001F1EB\U0001F1F7",
       "\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tude",
       "Caf\u00E9 \U0001F1EB\U0001F1F7\n\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tude 2",
       "Caf\u00E9 \U0001F1EB\U0001F1F7", "\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tude 2",
       "reset('Caf\u00E9 \U0001F1EB\U0001F1F7', '\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 "
       "e\u0301tude 2'); wordsWrapped = false;"},
      {"the accent belongs to the key's fourth character", "Caf\u00E9",
       "\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 e\u0301tude",
       "Caf\u00E9\n\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 etude",
       "Caf\u00E9\n\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 etude", "",
       "reset('Caf\u00E9<br>\U0001F1EC\U0001F1E7\U0001F1EB\U0001F1F7 etude', ''); wordsWrapped = "
       "false;"},
      // A family joined by ZWJ is one character: a part of it is not the key.
      {"a ZWJ family is one character of the key", "Psalm",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Family 1",
       "Psalm\n\U0001F468\u200D\U0001F469\u200D\U0001F467 Family 1",
       "Psalm\n\U0001F468\u200D\U0001F469\u200D\U0001F467 Family 1", "",
       "reset('Psalm<br>\U0001F468\u200D\U0001F469\u200D\U0001F467 Family 1', ''); "
       "wordsWrapped = false;"},
      {"the key does not match inside a character", "Psalm", "\U0001F466 Ps 23",
       "Psalm\n\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Ps 23",
       "Psalm\n\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Ps 23", "",
       "reset('Psalm<br>\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Ps 23', ''); "
       "wordsWrapped = false;"},
      {"an accent written precomposed or combining is the same character", "Lumi\u00E8re",
       "\u00C9vangile 3", "Lumi\u00E8re\nE\u0301vangile 3:4", "Lumi\u00E8re", "E\u0301vangile 3:4",
       "reset('Lumi\u00E8re', 'E\u0301vangile 3:4'); wordsWrapped = false;"},
      {"an emoji passage with a reference split after its last character",
       "\U0001F64F Pray \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "Ps 23",
       "\U0001F64F Pray \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\n\nPs 23:1 "
       "\U0001F1EC\U0001F1E7",
       "\U0001F64F Pray \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
       "Ps 23:1 \U0001F1EC\U0001F1E7",
       "reset('\U0001F64F Pray \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466', "
       "'Ps 23:1 \U0001F1EC\U0001F1E7'); wordsWrapped = false;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& config = ZMPConfig::instance();
    config.text = c.text;
    config.reference = c.reference;
    auto screen = push();
    // With no edit the editor keeps what the screen loaded.
    if (c.edit) screen->textView->get_buffer()->set_text(*c.edit);
    // Cleared after the push, so only what done sends is compared.
    runner->scripts.clear();
    screen->onDoneButtonPressed();
    EXPECT_EQ(config.text, c.passage);
    EXPECT_EQ(config.reference, c.storedReference);
    // An empty script in the table means no script at all, not one empty script.
    EXPECT_EQ(runner->scripts, c.script.empty() ? Scripts{} : Scripts{c.script});
    EXPECT_TRUE(popped(*screen));
    // Lets the pop finish before the next case pushes a fresh screen.
    zmptest::spinFor(0.02);
  }
}

TEST_F(UIEditText, WithTheComposerGoneDoneStoresButSendsNothing) {
  auto& config = ZMPConfig::instance();
  config.text = "Passage";
  config.reference = "Ref 1";
  auto screen = push();
  // The screen gets a page of its own and the test drops its handle to it; the edit must still be
  // split and stored, and nothing may reach the fixture's runner.
  auto gone = std::make_shared<zmptest::RecordingRunner>();
  screen->webView = gone;
  gone.reset();
  screen->textView->get_buffer()->set_text("New passage\nRef 1:2");
  screen->onDoneButtonPressed();
  EXPECT_EQ(config.text, "New passage");
  EXPECT_EQ(config.reference, "Ref 1:2");
  EXPECT_TRUE(runner->scripts.empty());
  EXPECT_TRUE(popped(*screen));
}

TEST_F(UIEditText, LeavingByTheBackButtonStoresNothing) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.text = "Passage";
  config.reference = "Ref 1";
  auto screen = push();
  screen->textView->get_buffer()->set_text("Changed\nRef 2");
  // The back button is the first child of the navigation bar's left box.
  Gtk::Widget* back = nullptr;
  platform::forEachWidget(navigation->navigationBar(), [&](Gtk::Widget& w) {
    auto* b = dynamic_cast<platform::Button*>(&w);
    if (!back && b && b->get_visible() && b->title().find("Back") != std::string::npos) back = b;
  });
  ASSERT_NE(back, nullptr);
  // A real pointer click at the button's centre, through the input helper.
  zmptest::input::click(*back, back->get_width() / 2.0, back->get_height() / 2.0);
  zmptest::spin([&] { return popped(*screen); }, 3);
  EXPECT_TRUE(popped(*screen));
  // Leaving without done keeps the configuration as loaded, although the editor text was changed.
  EXPECT_EQ(config.text, "Passage");
  EXPECT_EQ(config.reference, "Ref 1");
  EXPECT_TRUE(runner->scripts.empty());
}

// A host's screen that brings its own editor.
class HostEditScreen : public EditTextBaseViewController {
 public:
  // Called by the screen for its editor; make_managed leaves the widget to be owned by the GTK
  // container it goes into, and own keeps a pointer for the checks.
  Gtk::TextView* getTextView() override {
    own = Gtk::make_managed<Gtk::TextView>();
    own->set_name("host-editor");
    return own;
  }
  Gtk::TextView* own = nullptr;
};

TEST_F(UIEditText, ASpecialisationSuppliesItsOwnTextView) {
  auto& config = ZMPConfig::instance();
  config.text = "Passage";
  config.reference = "Ref 1";
  auto screen = std::make_shared<HostEditScreen>();
  push(screen);
  ASSERT_NE(screen->own, nullptr);
  // The screen must use the very view the override returned, make it editable and fill it as it
  // would its own.
  EXPECT_EQ(screen->textView.get(), screen->own);
  EXPECT_TRUE(screen->own->get_editable());
  EXPECT_EQ(editorText(*screen), "Passage\nRef 1");
  screen->own->get_buffer()->set_text("Other\nRef 1 and 2");
  screen->onDoneButtonPressed();
  EXPECT_EQ(config.text, "Other");
  EXPECT_EQ(config.reference, "Ref 1 and 2");
}

// The same through the installed header alone: a host's own GtkTextView.
TEST_F(UIEditText, AHostsTextViewFromTheInstalledHeader) {
  auto& config = ZMPConfig::instance();
  config.text = "Passage";
  config.reference = "Ref 1";
  GtkTextView* own = nullptr;
  // Counts calls to the host function to check when and how often the screen asks for it.
  int asked = 0;
  auto screen = makeEditTextViewController([&] {
    ++asked;
    own = GTK_TEXT_VIEW(gtk_text_view_new());
    gtk_widget_set_name(GTK_WIDGET(own), "host-editor");
    return own;
  });
  ASSERT_TRUE(screen);
  // The function may run only when the screen loads, not when it is made, and then exactly once.
  EXPECT_EQ(asked, 0);  // not before the screen loads
  push(screen);
  EXPECT_EQ(asked, 1);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(screen->textView);
  // The wrapper the screen holds must wrap the host's own GtkTextView, not a copy.
  EXPECT_EQ(screen->textView->gobj(), own);
  EXPECT_TRUE(gtk_text_view_get_editable(own));
  EXPECT_EQ(editorText(*screen), "Passage\nRef 1");
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(own), "Other\nRef 1 and 2", -1);
  screen->onDoneButtonPressed();
  EXPECT_EQ(config.text, "Other");
  EXPECT_EQ(config.reference, "Ref 1 and 2");
}

TEST_F(UIEditText, AHostFunctionAnsweringNothingGivesTheComposersEditor) {
  auto& config = ZMPConfig::instance();
  config.text = "Passage";
  config.reference = "";
  // Both an empty function and one answering null must fall back to the composer's own editable
  // editor.
  for (auto make : {std::function<GtkTextView*()>(), std::function<GtkTextView*()>([] {
                      return static_cast<GtkTextView*>(nullptr);
                    })}) {
    auto screen = makeEditTextViewController(make);
    push(screen);
    ASSERT_TRUE(screen->textView);
    EXPECT_TRUE(screen->textView->get_editable());
    // With an empty reference the editor shows the passage alone, with no line break.
    EXPECT_EQ(editorText(*screen), "Passage");
    // Done pops each screen before the next pass pushes another onto the root.
    screen->onDoneButtonPressed();
  }
}

TEST_F(UIEditText, TypingAndTappingDoneForReal) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.text = "Hello";
  config.reference = "John 1:1";
  auto screen = push();
  auto& editor = *screen->textView;
  // Clicks 10 points in from the editor's top-right corner to give it keyboard focus.
  zmptest::input::click(editor, editor.get_width() - 10.0, 10);
  zmptest::spin([&] { return editor.has_focus(); }, 2);
  ASSERT_TRUE(editor.has_focus());
  zmptest::input::key("Home", "Control_L");  // start of the text
  zmptest::input::key("End");                // end of the passage's line
  zmptest::input::type(" world");
  // Typed keys arrive through the main loop, so the text is awaited rather than read at once.
  zmptest::spin([&] { return editorText(*screen) == "Hello world\nJohn 1:1"; }, 2);
  ASSERT_EQ(editorText(*screen), "Hello world\nJohn 1:1");

  auto& done = screen->doneButton()->button();
  // Done is clicked for real at its centre, not called directly as in the other tests.
  zmptest::input::click(done, done.get_width() / 2.0, done.get_height() / 2.0);
  zmptest::spin([&] { return popped(*screen); }, 3);
  EXPECT_TRUE(popped(*screen));
  EXPECT_EQ(config.text, "Hello world");
  EXPECT_EQ(config.reference, "John 1:1");
  // The changed passage is sent exactly once, with the unchanged reference kept.
  EXPECT_EQ(runner->scripts, Scripts{"reset('Hello world', 'John 1:1'); wordsWrapped = false;"});
}

}  // namespace
