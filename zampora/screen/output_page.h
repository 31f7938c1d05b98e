// The text of the composition at the output's resolution. A second page, hidden behind
// the picture in the composite area, is made beside the composer's own (in the same web
// process) and sized to the output picture. At each capture it takes over the shown
// page's state (the body's style, the text block with its words, their styles) and its
// size, lays the text out at exactly that size (so the line breaks and places are the
// same) and scales the page up to fill itself; WebKit then draws it into a picture at
// the output's pixels, text, shadow and glow sharp, over the picture at the same size.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>

#include <zampora/image.h>

#include "picture/image_filters.h"
#include "platform/life.h"
#include "platform/view.h"
#include "platform/web_view.h"

namespace zampora {

class OutputPage {
 public:
  using Done = std::function<void(std::optional<Image>)>;
  // How long a capture may take before it gives up.
  static constexpr double kTimeoutSeconds = 5.0;

  // `shown` is the page the user sees; the hidden page goes to the back of `host`.
  OutputPage(platform::WebView& shown, platform::View& host);
  ~OutputPage();
  OutputPage(const OutputPage&) = delete;
  OutputPage& operator=(const OutputPage&) = delete;

  // Loads the page text the shown page was loaded with.
  void load(const std::string& html, const std::string& baseURL);
  // Neither loaded nor loading: at first, and after its web process has ended (it shares
  // the shown page's, so both go together and are loaded again together).
  bool needsLoad() const { return !loaded_ && !loading_; }
  // The output's side in pixels: the hidden page takes that size (in points, at its
  // monitor's scale).
  void setSide(int pixels);
  int side() const { return side_; }

  // Draws the shown page's text at `picture`'s size over `picture` (a square ARGB32
  // surface, taken over) and hands the result (scale 1) to `done` on the main loop:
  // nothing when the pages do not answer within the time-out or fail.
  void render(platform::SurfacePtr picture, Done done);

  // One capture under way (internal).
  struct Capture;

 private:
  static void finish(const std::shared_ptr<Capture>& capture, std::optional<Image> result);
  static void stateShown(const std::shared_ptr<Capture>& capture, const platform::ScriptResult& r);
  static gboolean timedOut(gpointer data);

  platform::WebView& shown_;
  platform::View& host_;
  std::unique_ptr<platform::WebView> hidden_;
  int side_ = 0;
  bool loaded_ = false;
  bool loading_ = false;
  // Answers arriving after the page is gone find it expired.
  platform::Life life_;
};

}  // namespace zampora
