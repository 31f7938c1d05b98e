// The composer's web view: a WebKitGTK view set up to lie transparently over a
// picture (clear background, no input of its own) and to run the page's scripts.
// WebKit itself is loaded with the first view that starts (platform/web_engine.h).
#pragma once

#include <gtkmm/overlay.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/life.h"
#include "platform/script_runner.h"

typedef struct _GdkTexture GdkTexture;
typedef struct _WebKitWebView WebKitWebView;

namespace zampora::platform {

class WebEngineView;

class WebView : public ScriptRunner {
 public:
  WebView();
  // A view that shares `related`'s web process (and its settings): quicker to start and
  // lighter than one of its own.
  explicit WebView(const WebView* related);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Starting WebKit in a process (loading it, its graphics set-up, the web context, the
  // page's process) blocks the main thread for a few hundred milliseconds. Views made
  // while starts are held stand in the view hierarchy as an empty, transparent widget
  // and keep what they are asked to load and run; releaseHeldStarts starts them, in the
  // order they were made, and hands them what they kept. A program that can show its
  // first frame without a page holds starts until that frame is on the screen. Main
  // thread.
  static void holdStarts();
  static void releaseHeldStarts();

  // The widget to place in a view hierarchy.
  Gtk::Widget& widget() { return holder_; }
  // Null while the view's start is held.
  WebKitWebView* webKitView() const;

  // Called on the main loop each time a page load has finished successfully; a load
  // that fails calls nothing and shows no error page (the view stays as it was).
  std::function<void()> onDidFinishNavigation;
  // Called on the main loop when the process that draws the page has ended (a crash,
  // the system's out-of-memory killer); the view then shows nothing new until a page
  // is loaded again.
  std::function<void()> onWebProcessTerminated;

  void evaluateScript(const std::string& script, Completion completion = {}) override;
  // Runs `body` as the body of an async function whose arguments are the named strings
  // (values go as arguments, never as script text); `completion` as for evaluateScript.
  void callFunction(const std::string& body,
                    std::vector<std::pair<std::string, std::string>> arguments,
                    Completion completion);
  // The view shows only what these two calls load: any other navigation (a page's
  // script changing its location, a frame, a new window) is refused.
  void loadHTMLString(const std::string& html, const std::string& baseURL) override;
  void loadFileURL(const std::filesystem::path& file,
                   const std::filesystem::path& readAccess) override;

  // The page's zoom (1 while held, and until set).
  double zoomLevel() const;
  void setZoomLevel(double zoom);
  // What the view shows, clear where the page draws nothing: `done` gets the texture
  // (valid during the call) or, without one, the reason, on the main loop.
  void snapshot(std::function<void(GdkTexture* texture, const std::string& error)> done);

 private:
  bool mayNavigateTo(const std::string& uri) const;
  // Creates the WebKit view and hands it what was asked of the view while held.
  void start();
  // Runs `call` now when started, or keeps it for the start.
  void whenStarted(std::function<void()> call);

  Gtk::Overlay holder_;
  std::unique_ptr<WebEngineView> engine_;
  // While held: the view this one shares its process with, and the calls kept for it.
  const WebView* related_ = nullptr;
  std::vector<std::function<void()>> held_;
  double zoom_ = 1.0;
  std::string loadedURI_;  // what the last load asked for, without a fragment
  Life life_;
};

}  // namespace zampora::platform
