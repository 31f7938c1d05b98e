#include "screen/composite_page.h"

#include <zampora/config_json.h>

#include <gio/gio.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <zampora/config.h>

#include "platform/bundle.h"
#include "platform/main_queue.h"
#include "platform/start_trace.h"
#include "platform/system_log.h"
#include "screen/script_text.h"

namespace zampora {

using platform::JSValue;
using platform::ScriptResult;
using platform::ScriptRunner;
using platform::systemLog;
using platform::systemWarning;

namespace {

// A query named in a log line: its first line, shortened; the page's scripts are long.
std::string scriptSummary(const std::string& script) {
  constexpr std::size_t kMost = 60;
  std::string line = script.substr(0, script.find('\n'));
  if (line.size() > kMost) line = line.substr(0, kMost) + "…";
  return line;
}

// The file system path, or the path part of a URI whose scheme has none (resource:).
std::string pathOf(GFile* file) {
  if (char* path = g_file_get_path(file)) {
    std::string out(path);
    g_free(path);
    return out;
  }
  char* uri = g_file_get_uri(file);
  std::string out(uri);
  g_free(uri);
  if (auto at = out.find("://"); at != std::string::npos) out.erase(0, at + 3);
  return out;
}

std::string replaceAll(std::string text, std::string_view marker, std::string_view with) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + with.size())) {
    text.replace(at, marker.size(), with);
  }
  return text;
}

}  // namespace

CompositePageBridge::CompositePageBridge(std::shared_ptr<ScriptRunner> webView)
    : webView_(std::move(webView)) {}

void CompositePageBridge::send(const std::string& script) {
  if (lost_) {
    // The user changed something after the page was given up: one more try, which
    // brings the change along with everything else kept.
    lost_ = false;
    lastRestart_ = std::chrono::steady_clock::now();
    restoring_ = true;
    loadHTML();
    return;
  }
  if (webView_) webView_->evaluateScript(script);
}

void CompositePageBridge::sendKept(std::vector<std::pair<std::string, std::string>>& kept,
                                   const std::string& key, const std::string& script) {
  std::erase_if(kept, [&](const auto& entry) { return entry.first == key; });
  kept.emplace_back(key, script);
  send(script);
}

namespace {
std::string wordsOf(const ZMPConfig& config) { return config.text + '\n' + config.reference; }
}  // namespace

void CompositePageBridge::pageProcessEnded() {
  const auto now = std::chrono::steady_clock::now();
  if (lastRestart_ && now - *lastRestart_ < kQuickEnd) {
    // Ending again at once: another load would most likely end the same way.
    systemWarning("ZMP: the page's process ended again; the page is not loaded again");
    lastRestart_.reset();
    restoring_ = false;
    lost_ = true;
    if (hooks.pageLost) hooks.pageLost();
    return;
  }
  systemWarning("ZMP: the page's process ended; loading the page again");
  lastRestart_ = now;
  restoring_ = true;
  loadHTML();
}

void CompositePageBridge::restorePage() {
  sendKeptScripts();
  // A new page is never hidden: it shows the text once these scripts have run.
  if (hooks.textShown) hooks.textShown();
}

void CompositePageBridge::sendKeptScripts() {
  restoring_ = false;
  lost_ = false;
  setTextAndReference(webView_.get());
  // Copies: a script's answer cannot come in between, but keep the loop plain anyway.
  const auto styles = keptStyles_;
  for (const auto& [key, script] : styles) send(script);
  if (!wordsWrapped_) return;
  if (wordsText_ != wordsOf(ZMPConfig::instance())) {
    // The text changed since: its words were never coloured, as on the old page.
    wordsWrapped_ = false;
    keptWords_.clear();
    lastTappedWordIndex = -1;
    return;
  }
  send(script::wrapWordsInSpans());
  const auto words = keptWords_;
  for (const auto& [key, script] : words) send(script);
}

std::optional<std::string> CompositePageBridge::pageText() {
  auto& config = ZMPConfig::instance();
  auto text = platform::resourceText(config.bundle(), "composite", "html");
  if (!text) return std::nullopt;
  return replaceAll(std::move(*text), "//FONTS", config.fontFaceRules());
}

void CompositePageBridge::loadHTML() {
  auto text = pageText();
  if (!text) return;  // no template: the page stays empty
  const auto& config = ZMPConfig::instance();
  const std::string base = platform::resourceFolderURL(config.bundle());
  if (config.containerApp) {
    loadHTMLForContainer(*text, base);
  } else if (webView_) {
    webView_->loadHTMLString(*text, base);
  }
}

void CompositePageBridge::loadHTMLForContainer(const std::string& html,
                                               const std::string& localUrl) {
  namespace fs = std::filesystem;
  const auto& config = ZMPConfig::instance();
  if (!config.fontBaseURL || !config.fontBaseURL->isFileURL()) {
    // Without a local folder there is nowhere to put the page.
    systemWarning(kContainerErrorMessage);
    return;
  }
  fs::path folder = fs::path(config.fontBaseURL->path()).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // "dir/" names "dir"
  const fs::path jquery = folder / kJQueryFileName;
  const fs::path page = folder / kContainerPageFileName;
  std::error_code ec;

  if (!fs::exists(jquery, ec)) {
    std::string sourceURL = localUrl;
    if (!sourceURL.empty() && sourceURL.back() != '/') sourceURL += '/';
    sourceURL += kJQueryFileName;
    GFile* source = g_file_new_for_uri(sourceURL.c_str());
    GFile* target = g_file_new_for_path(jquery.c_str());
    bool failed = false;
    if (g_file_query_exists(source, nullptr)) {
      systemLog("Copying " + pathOf(source) + " to " + jquery.string());
      GError* error = nullptr;
      failed = !g_file_copy(source, target, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &error);
      if (failed) {
        systemWarning("Cannot copy " + pathOf(source) + " to " + jquery.string() + ": " +
                      (error ? error->message : "unknown error"));
      }
      if (error) g_error_free(error);
    }
    g_object_unref(source);
    g_object_unref(target);
    if (failed) {
      systemWarning(kContainerErrorMessage);
      return;
    }
  }

  if (fs::exists(fs::symlink_status(page, ec)) && !fs::remove(page, ec)) {
    systemWarning("Cannot remove " + page.string() + ": " + ec.message());
    systemWarning(kContainerErrorMessage);
    return;
  }
  {
    std::ofstream out(page, std::ios::binary | std::ios::trunc);
    out.write(html.data(), static_cast<std::streamsize>(html.size()));
    out.close();
    if (!out) {
      const int saved = errno;
      systemWarning("Cannot write " + page.string() + ": " + std::strerror(saved));
      systemWarning(kContainerErrorMessage);
      return;
    }
  }
  if (webView_) webView_->loadFileURL(page, folder);
}

JSValue CompositePageBridge::evaluateJavaScript(const std::string& script, ScriptRunner* webView) {
  // Shared with the completion, which may outlive this call when the page answers late.
  struct Query {
    JSValue result = 0.0;
    bool done = false;
  };
  auto query = std::make_shared<Query>();
  if (!webView) return query->result;
  const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
  webView->evaluateScript(script, [query, script](const ScriptResult& r) {
    if (r.ok) {
      query->result = r.value;
    } else {
      systemWarning("A page query failed (" + scriptSummary(script) + "): " + r.error);
    }
    query->done = true;
  });
  while (!query->done) {
    // Waiting past the deadline would only delay the answer 0; so the last wait ends
    // at the deadline.
    platform::runMainLoopOnce(deadline);
    if (!query->done && std::chrono::steady_clock::now() >= deadline) {
      query->done = true;
      systemWarning(kTimeoutMessage);
    }
  }
  return query->result;
}

double CompositePageBridge::numberOr320(const JSValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  return 320.0;
}

void CompositePageBridge::setTextAndReference(ScriptRunner* webView) {
  if (!webView) return;
  const auto& config = ZMPConfig::instance();
  webView->evaluateScript(script::reset(config.text, config.reference));
}

void CompositePageBridge::webViewDidFinishNavigation() {
  if (restoring_) {
    restorePage();
    return;
  }
  const auto& config = ZMPConfig::instance();
  // With neither a default font nor any configured font, the compositor's fallback
  // family keeps passage and reference in a known face.
  const std::string family = config.currentFontFamily();
  // The picture shows at once; the text once it has been fitted, never at the page's
  // first size and place.
  if (webView_) webView_->evaluateScript(script::hideText());
  setTextAndReference(webView_.get());
  if (config.rtl) setStyle(CSSProperty::dir, "rtl", TextSection::both);
  setStyle(CSSProperty::textAlign, "center", TextSection::both);
  setStyle(CSSProperty::fontFamily, family, TextSection::both);
  const auto alive = platform::lifeOf(life_);
  // The query runs the main loop: the screen, and this bridge with it, may close meanwhile.
  platform::traceStart("page loaded");
  const double width = getBodyWidth();
  platform::traceStart("page width measured");
  if (alive.expired()) return;
  widthInPixels = width;
  setStyle(CSSProperty::fontWeight, "bold", TextSection::text);
  if (hooks.alignmentPanel) hooks.alignmentPanel(widthInPixels);
  // The text is fitted as soon as it is laid out in its own font: measured in a
  // stand-in font while the font file still loads, it would come out at the wrong size.
  // Once, whichever comes first: the page's answer or the time a query may take.
  auto fitted = std::make_shared<bool>(false);
  auto fit = [this, alive, fitted] {
    if (*fitted) return;
    *fitted = true;
    if (!alive.expired() && hooks.fitText) hooks.fitText();
    // The fitting asks the page and so runs the main loop: the bridge may be gone.
    if (alive.expired()) return;
    showText();
    if (hooks.textShown) hooks.textShown();
  };
  if (width <= 0 || !webView_) {
    // A page that did not answer its width will not tell when its fonts are ready.
    platform::MainQueue::async(fit);
    return;
  }
  webView_->evaluateScript(script::fontsReadyQuery(),
                           [fit](const ScriptResult&) { platform::MainQueue::async(fit); });
  platform::MainQueue::after(std::chrono::duration<double>(kQueryTimeout).count(), fit);
}

void CompositePageBridge::showText() {
  if (webView_) webView_->evaluateScript(script::showText());
}

void CompositePageBridge::setStyle(CSSProperty property, std::string_view value,
                                   TextSection section) {
  const auto p = rawValue(property);
  const std::string name(p);
  switch (section) {
    case TextSection::text:
      sendKept(keptStyles_, "text " + name, script::setStyleText(p, value));
      break;
    case TextSection::reference:
      sendKept(keptStyles_, "reference " + name, script::setStyleReference(p, value));
      break;
    case TextSection::both:
      sendKept(keptStyles_, "text " + name, script::setStyleText(p, value));
      sendKept(keptStyles_, "reference " + name, script::setStyleReference(p, value));
      break;
    case TextSection::div:
      sendKept(keptStyles_, "div " + name, script::setStyleDiv(p, value));
      break;
  }
}

void CompositePageBridge::setBodyStyle(CSSProperty property, std::string_view value) {
  sendKept(keptStyles_, "body " + std::string(rawValue(property)),
           script::setBodyStyle(rawValue(property), value));
}

void CompositePageBridge::setWordStyle(CSSProperty property, std::string_view value) {
  if (property == CSSProperty::color) currentWordColor = std::string(value);
  if (lastTappedWordIndex >= 0) {
    sendKept(keptWords_, "colour " + std::to_string(lastTappedWordIndex),
             script::colorWordAtIndex(lastTappedWordIndex, currentWordColor));
  }
}

void CompositePageBridge::setLastTappedWordCase(bool toUpper) {
  if (lastTappedWordIndex >= 0) {
    sendKept(keptWords_, "case " + std::to_string(lastTappedWordIndex),
             script::setWordCase(lastTappedWordIndex, toUpper));
  }
}

double CompositePageBridge::getBodyWidth() {
  return numberOr320(evaluateJavaScript(script::bodyWidthQuery(), webView_.get()));
}

double CompositePageBridge::getDivHeight() {
  return numberOr320(evaluateJavaScript(script::divHeightQuery(), webView_.get()));
}

namespace {
std::optional<CompositePageBridge::Snapshot> snapshotFrom(const JSValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return std::nullopt;
  const auto split = text->find('\x01');
  if (split == std::string::npos) return std::nullopt;
  return CompositePageBridge::Snapshot{text->substr(0, split), text->substr(split + 1)};
}
}  // namespace

void CompositePageBridge::snapshot(std::function<void(std::optional<Snapshot>)> done) {
  if (!webView_) {
    done(std::nullopt);
    return;
  }
  webView_->evaluateScript(script::snapshotQuery(),
                           [done = std::move(done)](const ScriptResult& r) {
                             done(r.ok ? snapshotFrom(r.value) : std::nullopt);
                           });
}

std::optional<CompositePageBridge::Snapshot> CompositePageBridge::snapshotNow() {
  return snapshotFrom(evaluateJavaScript(script::snapshotQuery(), webView_.get()));
}

void CompositePageBridge::restore(const Snapshot& snapshot) {
  send(script::restoreSnapshot(snapshot.state));
}

void CompositePageBridge::beginWordColoring() {
  const std::string words = wordsOf(ZMPConfig::instance());
  if (!wordsWrapped_ || wordsText_ != words) keptWords_.clear();
  wordsWrapped_ = true;
  wordsText_ = words;
  send(script::wrapWordsInSpans());
  wordColorPanelActive = true;
}

std::optional<std::string> CompositePageBridge::styleState() {
  const JSValue value = evaluateJavaScript(script::styleStateQuery(), webView_.get());
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

void CompositePageBridge::styleWords(const std::vector<WordStyle>& words) {
  if (words.empty()) return;
  const bool active = wordColorPanelActive;
  beginWordColoring();
  wordColorPanelActive = active;
  for (const WordStyle& word : words) {
    const std::string index = std::to_string(word.index);
    if (word.color) {
      sendKept(keptWords_, "colour " + index,
               script::colorWordAtIndex(word.index, styleColorHex(*word.color)));
    }
    if (word.wordCase) {
      sendKept(keptWords_, "case " + index,
               script::setWordCase(word.index, *word.wordCase == WordCase::upper));
    }
  }
}

void CompositePageBridge::handleWordTap(double x, double y) {
  if (!wordColorPanelActive || !webView_) return;
  const std::string color = currentWordColor;
  webView_->evaluateScript(
      script::colorWordAtPoint(x, y, color),
      [this, alive = platform::lifeOf(life_), color](const ScriptResult& r) {
        if (alive.expired() || !r.ok) return;
        const double* answer = std::get_if<double>(&r.value);
        if (!answer || !(*answer >= 0) || std::trunc(*answer) != *answer || *answer > 9.0e15) {
          return;
        }
        const auto index = static_cast<std::int64_t>(*answer);
        lastTappedWordIndex = index;
        // Already coloured on the page; kept for a page loaded anew.
        std::erase_if(keptWords_, [&](const auto& entry) {
          return entry.first == "colour " + std::to_string(index);
        });
        keptWords_.emplace_back("colour " + std::to_string(index),
                                script::colorWordAtIndex(index, color));
        systemLog("ZMP: Colored word index " + std::to_string(index) + " with " + color);
      });
}

}  // namespace zampora
