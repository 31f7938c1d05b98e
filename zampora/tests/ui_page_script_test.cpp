// Script texts, escaping and the page bridge's logic, against a recording runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <brennix/log.h>
#include <zampora/config.h>

#include "platform/bundle.h"
#include "screen/composite_page.h"
#include "screen/script_text.h"
#include "ui_test_support.h"

using namespace zampora;
using platform::ScriptResult;
using zmptest::RecordingRunner;

namespace {

struct EscapeCase {
  std::string in;
  std::string out;
};

TEST(UIPageScriptEscape, KeepsTextExactInsideAString) {
  // The last two cases cover UTF-8. A well-formed multi-byte sequence passes through byte for
  // byte. A lead byte with no continuation (\xC3 before '(') is replaced by a fixed three-byte
  // sequence, and the characters after it are kept.
  const std::vector<EscapeCase> cases = {
      {"plain words", "plain words"},
      {"back\\slash", "back\\\\slash"},
      {"it's", "it\\'s"},
      {"a\\'); alert(1); ('", "a\\\\\\'); alert(1); (\\'"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"line\nfeed\rreturn\ttab", "line\\nfeed\\rreturn\\ttab"},
      {"sep\u2028par\u2029", "sep\\u2028par\\u2029"},
      {"bell\x07", "bell\\x07"},
      {"\xF0\x9F\x98\x80 and \xE2\x82\xAC", "\xF0\x9F\x98\x80 and \xE2\x82\xAC"},
      {"bad\xC3(", "bad\xEF\xBF\xBD("},
  };
  // The input is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(script::escapeForStringLiteral(c.in), c.out) << c.in;
}

// pageText turns each line feed into <br> and drops tabs outright, with no space left ("b\tc"
// becomes "bc"). An apostrophe becomes &#39 with no semicolon. Empty input gives empty output.
TEST(UIPageScriptEscape, PageTextTurnsLineFeedsTabsAndApostrophes) {
  EXPECT_EQ(script::pageText("a\nb\tc'd"), "a<br>bc&#39d");
  EXPECT_EQ(script::pageText("\n\n"), "<br><br>");
  EXPECT_EQ(script::pageText(""), "");
}

// decimalText always keeps a fractional part (120 gives "120.0", -2 gives "-2.0"). It uses the
// fewest digits that still stand for the value, so 1/3 keeps sixteen threes. Very small values
// switch to exponent form with a two-digit exponent, as in "1e-05".
TEST(UIPageScriptEscape, DecimalTextIsShortestWithFraction) {
  const std::vector<std::pair<double, std::string>> cases = {{120.0, "120.0"},
                                                             {33.5, "33.5"},
                                                             {0.1, "0.1"},
                                                             {-2.0, "-2.0"},
                                                             {0.0, "0.0"},
                                                             {1e-5, "1e-05"},
                                                             {1.0 / 3.0, "0.3333333333333333"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(script::decimalText(v), text);
}

// Every builder puts its text arguments in single quotes. reset first applies pageText and then
// string escaping, so one backslash in "C:\path" becomes two in the script. reset always appends
// wordsWrapped = false.
TEST(UIPageScriptText, ExactTexts) {
  EXPECT_EQ(script::reset("Line one\nLine\ttwo's", "John 3:16"),
            "reset('Line one<br>Linetwo&#39s', 'John 3:16'); wordsWrapped = false;");
  EXPECT_EQ(script::reset("x", ""), "reset('x', ''); wordsWrapped = false;");
  EXPECT_EQ(script::reset("C:\\path", ""), "reset('C:\\\\path', ''); wordsWrapped = false;");
  EXPECT_EQ(script::setStyleText("font-size", "18pt"), "setStyleText('font-size', '18pt');");
  EXPECT_EQ(script::setStyleReference("color", "#ffffff"),
            "setStyleReference('color', '#ffffff');");
  EXPECT_EQ(script::setStyleDiv("max-width", "240"), "setStyleDiv('max-width', '240');");
  EXPECT_EQ(script::setBodyStyle("margin-top", "24px"), "setBodyStyle('margin-top', '24px');");
  // A style value that holds apostrophes is escaped, so it stays a single argument instead of
  // closing the call early.
  EXPECT_EQ(script::setStyleText("font-family", "x');evil('"),
            "setStyleText('font-family', 'x\\');evil(\\'');");
  EXPECT_EQ(script::wrapWordsInSpans(), "wrapWordsInSpans();");
  // The integer 120 is formatted through decimalText as "120.0". setWordCase maps true to 'upper'
  // and false to 'lower'. The two query builders return bare expressions with no semicolon,
  // because their value is read back.
  EXPECT_EQ(script::colorWordAtPoint(120, 33.5, "white"),
            "colorWordAtPoint(120.0, 33.5, 'white');");
  EXPECT_EQ(script::colorWordAtIndex(4, "FF8000"), "colorWordAtIndex(4, 'FF8000');");
  EXPECT_EQ(script::setWordCase(2, true), "setWordCase(2, 'upper');");
  EXPECT_EQ(script::setWordCase(0, false), "setWordCase(0, 'lower');");
  EXPECT_EQ(script::divHeightQuery(), "document.getElementById('all').clientHeight");
  EXPECT_EQ(script::bodyWidthQuery(), "document.body.clientWidth");
}

// The configuration singleton is reset in both SetUp and TearDown, so text, fonts or folders set
// by one test never reach the next. The bridge shares the RecordingRunner, which keeps every
// script sent in scripts and answers each one through its answer function.
class UIBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMPConfig::instance().resetToDefaults();
    runner = std::make_shared<RecordingRunner>();
    bridge = std::make_unique<CompositePageBridge>(runner);
  }
  void TearDown() override { ZMPConfig::instance().resetToDefaults(); }
  std::shared_ptr<RecordingRunner> runner;
  std::unique_ptr<CompositePageBridge> bridge;
};

// For TextSection::both, setStyle sends the text script first and then the reference script. Each
// other section sends exactly one script.
TEST_F(UIBridge, SetStyleSendsOneScriptPerSectionAndTwoForBoth) {
  struct Case {
    TextSection section;
    std::vector<std::string> scripts;
  };
  const std::vector<Case> cases = {
      {TextSection::text, {"setStyleText('font-weight', 'bold');"}},
      {TextSection::reference, {"setStyleReference('font-weight', 'bold');"}},
      {TextSection::both,
       {"setStyleText('font-weight', 'bold');", "setStyleReference('font-weight', 'bold');"}},
      {TextSection::div, {"setStyleDiv('font-weight', 'bold');"}},
  };
  for (const auto& c : cases) {
    // Clearing before each case makes the comparison cover only that case's scripts.
    runner->scripts.clear();
    bridge->setStyle(CSSProperty::fontWeight, "bold", c.section);
    EXPECT_EQ(runner->scripts, c.scripts);
  }
  runner->scripts.clear();
  // CSSProperty values map to CSS names: marginLeft gives margin-left, and dir gives direction.
  // Scripts are recorded in the order of the calls.
  bridge->setBodyStyle(CSSProperty::marginLeft, "-12px");
  bridge->setStyle(CSSProperty::dir, "rtl", TextSection::text);
  EXPECT_EQ(runner->scripts, (std::vector<std::string>{"setBodyStyle('margin-left', '-12px');",
                                                       "setStyleText('direction', 'rtl');"}));
}

// setTextAndReference is static. It reads the passage and the reference from the configuration and
// sends one reset script through the runner it is given.
TEST_F(UIBridge, TextTransferEscapesAndHandlesMissingView) {
  auto& config = ZMPConfig::instance();
  config.text = "Be still,\tand know\nthat I'm \\ God \xF0\x9F\x95\x8A\u2028";
  config.reference = "";
  CompositePageBridge::setTextAndReference(runner.get());
  ASSERT_EQ(runner->scripts.size(), 1u);
  EXPECT_EQ(runner->scripts[0],
            "reset('Be still,and know<br>that I&#39m \\\\ God \xF0\x9F\x95\x8A\\u2028', ''); "
            "wordsWrapped = false;");
  // The reference goes through the same turns as the passage.
  config.text = "x";
  config.reference = "Psalm\t46:10\n(David's)";
  CompositePageBridge::setTextAndReference(runner.get());
  ASSERT_EQ(runner->scripts.size(), 2u);
  EXPECT_EQ(runner->scripts[1], "reset('x', 'Psalm46:10<br>(David&#39s)'); wordsWrapped = false;");
  CompositePageBridge::setTextAndReference(nullptr);  // nothing to send to, nothing breaks
}

// Before any word is tapped, setWordStyle with the colour property only stores currentWordColor.
// setLastTappedWordCase has no word to change, so it sends nothing.
TEST_F(UIBridge, WordColouringFollowsTheLastTappedWord) {
  // Before any tap: the colour is kept, nothing is sent.
  bridge->setWordStyle(CSSProperty::color, "FF0000");
  bridge->setLastTappedWordCase(true);
  EXPECT_TRUE(runner->scripts.empty());
  EXPECT_EQ(bridge->currentWordColor, "FF0000");

  // Taps do nothing until word-colour mode is on.
  bridge->handleWordTap(10, 10);
  EXPECT_TRUE(runner->scripts.empty());

  // Once beginWordColoring is called, this tap sends wrapWordsInSpans and then colorWordAtPoint
  // with the stored colour. The page's numeric answer (3) reaches lastTappedWordIndex
  // asynchronously, so the check waits up to 2 seconds for it.
  bridge->beginWordColoring();
  EXPECT_TRUE(bridge->wordColorPanelActive);
  runner->answer = [](const std::string&) { return zmptest::number(3); };
  // Log lines are captured from here on, so the line naming the coloured index can be compared
  // exactly.
  brennix::LogCapture log;
  bridge->handleWordTap(120, 33.5);
  zmptest::spin([&] { return bridge->lastTappedWordIndex == 3; }, 2);
  EXPECT_EQ(runner->scripts,
            (std::vector<std::string>{"wrapWordsInSpans();",
                                      "colorWordAtPoint(120.0, 33.5, 'FF0000');"}));
  EXPECT_EQ(bridge->lastTappedWordIndex, 3);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Zampora: ZMP: Colored word index 3 with FF0000"});

  runner->scripts.clear();
  // With a tapped word, any word style resends colorWordAtIndex for that index. A non-colour
  // property (opacity) sends the stored FF0000, and a colour property first replaces the stored
  // colour and then sends it. The case change goes to the same index.
  bridge->setWordStyle(CSSProperty::opacity, "0.5");  // other properties: colour unchanged
  bridge->setWordStyle(CSSProperty::color, "white");
  bridge->setLastTappedWordCase(false);
  EXPECT_EQ(runner->scripts, (std::vector<std::string>{"colorWordAtIndex(3, 'FF0000');",
                                                       "colorWordAtIndex(3, 'white');",
                                                       "setWordCase(3, 'lower');"}));

  // endWordColoring turns tapping off again: a later tap sends nothing.
  bridge->endWordColoring();
  runner->scripts.clear();
  bridge->handleWordTap(1, 1);
  EXPECT_TRUE(runner->scripts.empty());
}

// Page answers that are not a whole non-negative number must leave the tapped index at 7. The
// answers tried are -1, 2.5, the text "4", a failed result that still carries 5.0, and an ok
// result with no value.
TEST_F(UIBridge, TapAnswersThatAreNoWordChangeNothing) {
  bridge->beginWordColoring();
  bridge->lastTappedWordIndex = 7;
  std::vector<ScriptResult> answers;
  answers.push_back(zmptest::number(-1));
  answers.push_back(zmptest::number(2.5));
  ScriptResult text;
  text.ok = true;
  text.value = std::string("4");
  answers.push_back(text);
  ScriptResult failed;
  failed.ok = false;
  failed.value = 5.0;
  answers.push_back(failed);
  ScriptResult null;
  null.ok = true;
  answers.push_back(null);
  for (const auto& a : answers) {
    bool answered = false;
    // answered shows that the page really was asked. Without it, an unchanged index could come
    // from a tap that was ignored.
    runner->answer = [&](const std::string&) {
      answered = true;
      return a;
    };
    bridge->handleWordTap(5, 5);
    // A short wait lets the asynchronous answer be handled before the index is checked.
    zmptest::spinFor(0.05);
    EXPECT_TRUE(answered);
    EXPECT_EQ(bridge->lastTappedWordIndex, 7);
  }
}

// getBodyWidth and getDivHeight follow the same rule. A numeric answer is returned as it is, an ok
// answer that is not a number (text or no value) gives 320, and a failed answer gives 0.
TEST_F(UIBridge, QueriesAnswerNumberOr320Or0) {
  struct Case {
    std::optional<ScriptResult> answer;
    double expected;
  };
  ScriptResult text;
  text.ok = true;
  text.value = std::string("wide");
  ScriptResult null;
  null.ok = true;
  ScriptResult failed;
  failed.ok = false;
  const std::vector<Case> cases = {
      {zmptest::number(412), 412}, {text, 320}, {null, 320}, {failed, 0}};
  for (const auto& c : cases) {
    // The lambda captures c by reference. This holds because the answer is used only within the
    // same loop iteration.
    runner->answer = [&](const std::string&) { return c.answer; };
    EXPECT_EQ(bridge->getBodyWidth(), c.expected);
    EXPECT_EQ(bridge->getDivHeight(), c.expected);
  }
  // getDivHeight ran last, so the last script is the height expression.
  EXPECT_EQ(runner->scripts.back(), "document.getElementById('all').clientHeight");
}

// A failed query logs one line with the query script in parentheses, followed by the page's error
// text.
TEST_F(UIBridge, AFailedQueryLogsThePageReason) {
  ScriptResult failed;
  failed.ok = false;
  failed.error = "ReferenceError: Can't find variable: zmpStyleState";
  runner->answer = [&](const std::string&) { return failed; };
  brennix::LogCapture log;
  EXPECT_EQ(bridge->getDivHeight(), 0.0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "Zampora: A page query failed "
                             "(document.getElementById('all').clientHeight): ReferenceError: "
                             "Can't find variable: zmpStyleState"});
}

// An answer function that returns nullopt means the page never replies. The query gives up after
// about 3 seconds, returns 0 and logs one line. The 2.9 to 4.5 second window leaves room for
// scheduling delay.
TEST_F(UIBridge, QueryWithoutAnswerGivesZeroAfterThreeSecondsWithOneLogLine) {
  runner->answer = [](const std::string&) { return std::nullopt; };
  brennix::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge->getDivHeight(), 0.0);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 2.9);
  EXPECT_LT(waited, 4.5);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "Zampora: ZMP: evaluateJavaScript Didn't complete prior to failure time"});
}

// webViewDidFinishNavigation sends its scripts in a fixed order. Direction scripts are sent for
// both sections only when rtl is set. The font family is the configured default font if there is
// one, else the family (second argument) of the first configured font, else the fixed fallback
// family shown in the third case.
TEST_F(UIBridge, PageLoadedSequence) {
  struct Case {
    bool rtl;
    std::string defaultFont;
    std::vector<ZMPFont> fonts;
    std::string family;
  };
  const std::vector<Case> cases = {
      {false, "", {ZMPFont("A", "Alpha"), ZMPFont("B", "Beta")}, "Alpha"},
      {true, "Gamma", {ZMPFont("A", "Alpha")}, "Gamma"},
      {false, "", {}, "Helvetica"},
  };
  for (const auto& c : cases) {
    auto& config = ZMPConfig::instance();
    config.rtl = c.rtl;
    config.defaultFont = c.defaultFont;
    config.fonts = c.fonts;
    config.text = "Hi";
    config.reference = "Ref";
    runner->scripts.clear();
    // Every query answers 360, so that is both the body width and the answer to the fonts-ready
    // query.
    runner->answer = [](const std::string&) { return zmptest::number(360); };
    double panelWidth = -1;
    bool fitted = false;
    bridge->hooks.alignmentPanel = [&](double w) { panelWidth = w; };
    bridge->hooks.fitText = [&] { fitted = true; };
    bridge->webViewDidFinishNavigation();
    // The text stays hidden until it has been fitted.
    std::vector<std::string> expected = {"document.documentElement.style.visibility = 'hidden';",
                                         "reset('Hi', 'Ref'); wordsWrapped = false;"};
    if (c.rtl) {
      expected.push_back("setStyleText('direction', 'rtl');");
      expected.push_back("setStyleReference('direction', 'rtl');");
    }
    expected.push_back("setStyleText('text-align', 'center');");
    expected.push_back("setStyleReference('text-align', 'center');");
    expected.push_back("setStyleText('font-family', '" + c.family + "');");
    expected.push_back("setStyleReference('font-family', '" + c.family + "');");
    expected.push_back("document.body.clientWidth");
    expected.push_back("setStyleText('font-weight', 'bold');");
    // Fitted once the page's fonts have loaded; then the text shows.
    expected.push_back(script::fontsReadyQuery());
    EXPECT_EQ(runner->scripts, expected);
    // The width is stored and handed to the alignmentPanel hook before webViewDidFinishNavigation
    // returns. fitText waits for the fonts-ready answer.
    EXPECT_EQ(bridge->widthInPixels, 360);
    EXPECT_EQ(panelWidth, 360);
    EXPECT_FALSE(fitted);  // not before the page has answered
    EXPECT_TRUE(zmptest::spin([&] { return fitted; }, 2));
    // The extra wait lets the visibility script that follows fitting be recorded before the full
    // sequence is compared.
    zmptest::spinFor(0.05);
    expected.push_back("document.documentElement.style.visibility = '';");
    EXPECT_EQ(runner->scripts, expected);
  }
}

// Here the fonts-ready query never answers, so fitting falls to the query timeout of about 3
// seconds. It has not happened after 1 second, it happens within 4, and a further wait shows it
// ran only once.
TEST_F(UIBridge, TheTextIsFittedAndShownEvenWhenThePageNeverSaysItsFontsAreReady) {
  auto& config = ZMPConfig::instance();
  config.text = "Hi";
  runner->answer = [](const std::string& script) -> std::optional<ScriptResult> {
    if (script == script::fontsReadyQuery()) return std::nullopt;
    return zmptest::number(360);
  };
  int fits = 0;
  bridge->hooks.fitText = [&] { ++fits; };
  bridge->webViewDidFinishNavigation();
  zmptest::spinFor(1);
  EXPECT_EQ(fits, 0);
  // After the time any query may take, once.
  EXPECT_TRUE(zmptest::spin([&] { return fits > 0; }, 4));
  zmptest::spinFor(0.2);
  EXPECT_EQ(fits, 1);
  EXPECT_EQ(runner->scripts.back(), "document.documentElement.style.visibility = '';");
}

// The bridge is destroyed from the main queue while its width query is waiting. After that, no
// script may be sent and no hook may run.
TEST_F(UIBridge, ABridgeClosedDuringTheWidthQueryIsNotTouchedAfterwards) {
  auto& config = ZMPConfig::instance();
  config.text = "Hi";
  bool fitted = false;
  std::weak_ptr<void> gone;
  runner->answer = [&](const std::string& script) -> std::optional<ScriptResult> {
    if (script != "document.body.clientWidth") return std::nullopt;
    // The screen closes while the page is being asked: the bridge goes with it.
    platform::MainQueue::async([&] { bridge.reset(); });
    return zmptest::number(360);
  };
  bridge->hooks.alignmentPanel = [&](double) { ADD_FAILURE() << "panel step after close"; };
  bridge->hooks.fitText = [&] { fitted = true; };
  bridge->webViewDidFinishNavigation();
  // The bridge is already null here, so the queued reset ran before webViewDidFinishNavigation
  // returned.
  EXPECT_FALSE(bridge);
  // Nothing more was sent and nothing is scheduled for the gone bridge.
  EXPECT_EQ(runner->scripts.back(), "document.body.clientWidth");
  zmptest::spinFor(0.4);
  EXPECT_FALSE(fitted);
}

TEST_F(UIBridge, LoadHTMLPutsFontRulesInPlaceOfTheMarker) {
  auto& config = ZMPConfig::instance();
  // No slash at the end of the folder: the file name follows it directly, as configured.
  config.fontBaseURL = URL::fromString("file:///fonts");
  config.fonts = {ZMPFont("Plain", "Plain"), ZMPFont("Mono", "ZmpMono", "mono.ttf")};
  bridge->loadHTML();
  ASSERT_EQ(runner->htmlLoads.size(), 1u);
  const auto& [html, base] = runner->htmlLoads[0];
  EXPECT_EQ(base, "resource:///com/brennix/Zampora/");
  EXPECT_EQ(html.find("//FONTS"), std::string::npos);
  EXPECT_NE(html.find("@font-face { font-family: \"ZmpMono\"; src: url('file:///fontsmono.ttf') "
                      "format('truetype'); font-weight: normal; font-style: normal; }\n"),
            std::string::npos);
  EXPECT_EQ(html.find("Plain"), std::string::npos);
  EXPECT_NE(html.find("function wrapWordsInSpans"), std::string::npos);
  EXPECT_TRUE(runner->fileLoads.empty());
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, because nothing
// is inserted into the stream.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In container mode, loadHTML writes the script library and the page into the font folder, then
// loads the page file with that folder as its second argument. The library is copied only when it
// is not already there; the page is written on every load.
TEST_F(UIBridge, ContainerModeCopiesTheScriptLibraryOnceAndRewritesThePage) {
  zmptest::ScratchDir dir;
  auto& config = ZMPConfig::instance();
  config.containerApp = true;
  config.fontBaseURL = URL::fileURL(dir.path(), true);
  const auto jquery = dir.path() / "jquery-3.2.1.min.js";
  const auto page = dir.path() / "ZMPHTML.html";
  {
    brennix::LogCapture log;
    bridge->loadHTML();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Zampora: Copying "
                                                    "/com/brennix/Zampora/jquery-3.2.1.min.js to " +
                                                    jquery.string()});
  }
  // The copy must match the bundled resource byte for byte.
  const auto bundled = platform::resourceBytes(config.bundle(), "jquery-3.2.1.min", "js");
  ASSERT_TRUE(bundled);
  EXPECT_EQ(readFile(jquery), std::string(bundled->begin(), bundled->end()));
  EXPECT_EQ(readFile(page), *CompositePageBridge::pageText());
  ASSERT_EQ(runner->fileLoads.size(), 1u);
  EXPECT_EQ(runner->fileLoads[0].first, page);
  EXPECT_EQ(runner->fileLoads[0].second, dir.path());
  EXPECT_TRUE(runner->htmlLoads.empty());

  // Second load: the copy in the folder stays, the page is written anew.
  std::ofstream(jquery) << "kept";
  std::ofstream(page) << "stale";
  brennix::LogCapture log;
  bridge->loadHTML();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(readFile(jquery), "kept");
  EXPECT_EQ(readFile(page), *CompositePageBridge::pageText());
  EXPECT_EQ(runner->fileLoads.size(), 2u);
}

// Each failure logs the fixed error line last and loads nothing. With no folder configured that
// line is the only one. Otherwise the line before it carries the system's reason: a missing parent
// folder, or a page path held by a non-empty directory.
TEST_F(UIBridge, ContainerModeFailuresLogTheirReasonAndDoNotLoad) {
  auto& config = ZMPConfig::instance();
  config.containerApp = true;
  // The page's place taken by a folder with a file in it: it cannot be removed.
  zmptest::ScratchDir blocked;
  // The page's name is taken by a directory with a file inside, so it cannot be removed and the
  // page cannot be written there.
  std::filesystem::create_directories(blocked.path() / "ZMPHTML.html");
  std::ofstream(blocked.path() / "ZMPHTML.html" / "inside") << "x";
  // The library is already present, so the failure in this case comes from writing the page, not
  // from copying.
  std::ofstream(blocked.path() / "jquery-3.2.1.min.js") << "kept";
  struct Case {
    std::optional<URL> folder;
    std::string reason;  // in the line before the fixed one; empty: no such line
  };
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {URL::fileURL("/nonexistent-zampora-folder/inner", true), "No such file or directory"},
      {URL::fileURL(blocked.path(), true), "Directory not empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    config.fontBaseURL = c.folder;
    brennix::LogCapture log;
    bridge->loadHTML();
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Zampora: Error on loadHTMLForContainer");
    if (c.reason.empty()) {
      EXPECT_EQ(lines.size(), 1u);
    } else {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_NE(lines[lines.size() - 2].find(c.reason), std::string::npos)
          << lines[lines.size() - 2];
    }
  }
  EXPECT_TRUE(runner->fileLoads.empty());
  EXPECT_TRUE(runner->htmlLoads.empty());
}

// loadHTMLForContainer is called directly, with a base whose bundle holds no library. The copy is
// skipped without a log line, the given page text is written unchanged and then loaded, even
// though containerApp is not set.
TEST_F(UIBridge, ContainerModeWithoutBundledLibrarySkipsTheCopy) {
  zmptest::ScratchDir dir;
  auto& config = ZMPConfig::instance();
  config.fontBaseURL = URL::fileURL(dir.path(), true);
  brennix::LogCapture log;
  bridge->loadHTMLForContainer("<p>page</p>", "resource:///com/brennix/NoSuchBundle/");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "jquery-3.2.1.min.js"));
  EXPECT_EQ(readFile(dir.path() / "ZMPHTML.html"), "<p>page</p>");
  EXPECT_EQ(runner->fileLoads.size(), 1u);
}

}  // namespace
