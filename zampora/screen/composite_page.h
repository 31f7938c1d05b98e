// The bridge between the composer screen and its composite page: loading the page
// with the configured fonts, the style and word scripts, and the two synchronous
// measurements. It talks to the page only through a ScriptRunner.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zampora/composition_style.h>
#include <zampora/style.h>

#include "kit/text_section.h"
#include "platform/life.h"
#include "platform/script_runner.h"

namespace zampora {

class CompositePageBridge {
 public:
  // Steps of the page-loaded sequence that belong to the alignment panel and the
  // text fitting; the screen fills them in. Empty hooks are skipped.
  struct PageLoadedHooks {
    // The page width has been measured: the alignment panel takes it as its picture
    // width and sets the box to 75 % of it. Only called when the panel exists.
    std::function<void(double widthInPixels)> alignmentPanel;
    // Once the page has laid the text out in its fonts: fit the text into the picture
    // or its text area and set the font size maxima. The text shows after it.
    std::function<void()> fitText;
    // The page's process ended again right after it had been started anew: the page
    // is not loaded again until the next change, and the user should be told.
    std::function<void()> pageLost;
    // The page shows its own text: fitted, or given back after its process ended.
    std::function<void()> textShown;
  };
  // A second end of the page's process within this long after a restart is not
  // answered with another restart.
  static constexpr std::chrono::seconds kQuickEnd{10};

  // How long a synchronous query waits for the page.
  static constexpr std::chrono::seconds kQueryTimeout{3};
  static constexpr std::string_view kTimeoutMessage =
      "ZMP: evaluateJavaScript Didn't complete prior to failure time";
  static constexpr std::string_view kContainerErrorMessage = "Error on loadHTMLForContainer";
  static constexpr std::string_view kJQueryFileName = "jquery-3.2.1.min.js";
  static constexpr std::string_view kContainerPageFileName = "ZMPHTML.html";

  explicit CompositePageBridge(std::shared_ptr<platform::ScriptRunner> webView);
  CompositePageBridge(const CompositePageBridge&) = delete;
  CompositePageBridge& operator=(const CompositePageBridge&) = delete;

  platform::ScriptRunner* webView() const { return webView_.get(); }
  PageLoadedHooks hooks;

  // Builds the page text from the template and the configured fonts and loads it,
  // from a string or, for a container app, from a file in the font folder.
  void loadHTML();
  // Container mode: copies the script library into the font folder once, writes the
  // page there as "ZMPHTML.html" and loads that file. `localUrl` is the location of the
  // bundle's resources.
  void loadHTMLForContainer(const std::string& html, const std::string& localUrl);

  // Runs `script` and waits for its answer: the page's value (nullptr for null or
  // undefined), or the number 0 when evaluation fails or takes longer than 3 s.
  static platform::JSValue evaluateJavaScript(const std::string& script,
                                              platform::ScriptRunner* webView);
  // A query answer as a number: the number itself, 320 for anything else.
  static double numberOr320(const platform::JSValue& value);

  // Sends the configuration's text and reference to the page.
  static void setTextAndReference(platform::ScriptRunner* webView);

  // The page-loaded sequence (navigation finished). After pageProcessEnded, instead of
  // it, the page gets back what it showed.
  void webViewDidFinishNavigation();

  // Shows the text the page-loaded sequence hid until it was fitted.
  void showText();

  // The process that draws the page has ended (a crash, the out-of-memory killer): the
  // page is loaded again and then given the text, every style, the word colours and
  // the geometry sent to it before, so that the user's work goes on.
  void pageProcessEnded();

  void setStyle(CSSProperty property, std::string_view value, TextSection section);
  void setBodyStyle(CSSProperty property, std::string_view value);
  void setWordStyle(CSSProperty property, std::string_view value);
  void setLastTappedWordCase(bool toUpper);
  double getBodyWidth();
  double getDivHeight();

  // What the page shows, for undo and redo: `state` puts it back exactly, `look` is
  // what the user sees of it (two snapshots with the same look differ in nothing the
  // user can tell).
  struct Snapshot {
    std::string state;
    std::string look;
  };
  // Asks the page; `done` gets the answer (nothing when the page gave none) once the
  // scripts sent before have run.
  void snapshot(std::function<void(std::optional<Snapshot>)> done);
  // The same, waiting for the answer (the main loop runs meanwhile, up to 3 s).
  std::optional<Snapshot> snapshotNow();
  void restore(const Snapshot& snapshot);

  // The page's look as the configuration's "style" holds it (JSON), or nothing when
  // the page gave no answer.
  std::optional<std::string> styleState();
  // Words coloured or cased as `words` says (word-colour mode stays off).
  void styleWords(const std::vector<WordStyle>& words);

  // Word-colour mode on: the page wraps the passage's words in numbered spans.
  void beginWordColoring();
  // Word-colour mode off (another tool was chosen); the page's wrapping stays.
  void endWordColoring() { wordColorPanelActive = false; }
  // A single tap at (x, y) in the web view's coordinates while word-colour mode is on.
  void handleWordTap(double x, double y);

  double widthInPixels = 320.0;
  std::string currentWordColor = "white";
  std::int64_t lastTappedWordIndex = -1;
  bool wordColorPanelActive = false;

  // The page template with the font rules in place of every "//FONTS"; nothing when
  // the bundle has no template.
  static std::optional<std::string> pageText();

 private:
  void send(const std::string& script);
  // Sends a script that sets something on the page and keeps it (under `key`, in place
  // of an earlier one of the same key) for a page loaded anew.
  void sendKept(std::vector<std::pair<std::string, std::string>>& kept, const std::string& key,
                const std::string& script);
  void restorePage();
  void sendKeptScripts();

  std::shared_ptr<platform::ScriptRunner> webView_;
  // What the page was told that a new page must be told again, oldest first.
  std::vector<std::pair<std::string, std::string>> keptStyles_;
  std::vector<std::pair<std::string, std::string>> keptWords_;
  bool wordsWrapped_ = false;
  std::string wordsText_;  // the text whose words were wrapped and coloured
  bool restoring_ = false;
  bool lost_ = false;  // given up after quick ends; the next change tries again
  std::optional<std::chrono::steady_clock::time_point> lastRestart_;
  // Lets an answer that arrives after the bridge is gone find that out.
  platform::Life life_;
};

}  // namespace zampora
