// The part of a WebView that needs WebKit. WebKit and what it brings (JavaScriptCore,
// ICU, the network and graphics stacks) take longer for the dynamic loader to load
// than the rest of the composer together, and the composer's first frame needs none
// of it: it lives in a module of its own, zampora/libzampora-webkit.so in the folder of
// libzampora.so, which the first WebView to start loads.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/script_runner.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkTexture GdkTexture;
typedef struct _WebKitWebView WebKitWebView;

namespace zampora::platform {

class WebEngineView {
 public:
  // Called on the main loop; the engine keeps them for its life.
  struct Events {
    // A page load finished successfully (a failed one calls nothing).
    std::function<void()> finished;
    // The process that draws the page has ended.
    std::function<void()> processEnded;
    // Whether the view may go to `uri` (without its fragment); anything else is refused.
    std::function<bool(const std::string& uri)> mayNavigateTo;
  };
  using Snapshot = std::function<void(GdkTexture* texture, const std::string& error)>;

  virtual ~WebEngineView() = default;
  // The WebKit view's widget: transparent, taking no pointer or keyboard input.
  virtual GtkWidget* widget() = 0;
  virtual WebKitWebView* webKitView() = 0;
  // Runs `body` as the body of an async function whose arguments are the named strings.
  virtual void callFunction(const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& arguments,
                            ScriptRunner::Completion done) = 0;
  // `baseURI` empty: none.
  virtual void loadHTML(const std::string& html, const std::string& baseURI) = 0;
  virtual void loadURI(const std::string& uri) = 0;
  virtual double zoomLevel() = 0;
  virtual void setZoomLevel(double zoom) = 0;
  // What the view shows, clear where the page draws nothing; `done` gets the texture
  // (owned by the caller of done for the call only) or, without one, the reason.
  virtual void snapshot(Snapshot done) = 0;
};

// The module's one entry point: a view, sharing `related`'s web process when given.
using CreateWebEngineView = WebEngineView* (*)(WebEngineView* related,
                                               WebEngineView::Events events);
// WebKit's own "resource:" URLs are read in its helper processes, which do not hold the
// bundles compiled into the library: bundle pages go under this scheme instead, which
// the engine serves from this process's GResources.
inline constexpr const char* kBundleScheme = "zampora-resource";
inline constexpr const char* kCreateWebEngineViewSymbol = "zampora_create_web_engine_view";
inline constexpr const char* kWebEngineModule = "zampora/libzampora-webkit.so";

}  // namespace zampora::platform
