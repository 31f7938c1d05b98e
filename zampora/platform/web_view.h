// The composer's web view: a WebKitGTK view set up to lie transparently over a
// picture (clear background, no input of its own) and to run the page's scripts.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/life.h"
#include "platform/script_runner.h"

typedef struct _WebKitWebView WebKitWebView;

namespace zampora::platform {

class WebView : public ScriptRunner {
 public:
  WebView();
  // A view that shares `related`'s web process (and its settings): quicker to start and
  // lighter than one of its own.
  explicit WebView(const WebView* related);
  ~WebView() override;

  // Starts the process of the next view made without a related one now, while the
  // caller goes on with other work: that process takes longer to start than anything
  // else in opening the composer. The next such view takes it over. Main thread, after
  // the user interface has been initialised.
  static void prepareNext();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The widget to place in a view hierarchy.
  Gtk::Widget& widget() { return *widget_; }
  WebKitWebView* webKitView() const { return view_; }

  // Called on the main loop each time a page load has finished successfully; a load
  // that fails calls nothing and shows no error page (the view stays as it was).
  std::function<void()> onDidFinishNavigation;
  // Called on the main loop when the process that draws the page has ended (a crash,
  // the system's out-of-memory killer); the view then shows nothing new until a page
  // is loaded again.
  std::function<void()> onWebProcessTerminated;

  void evaluateScript(const std::string& script, Completion completion = {}) override;
  // The view shows only what these two calls load: any other navigation (a page's
  // script changing its location, a frame, a new window) is refused.
  void loadHTMLString(const std::string& html, const std::string& baseURL) override;
  void loadFileURL(const std::filesystem::path& file,
                   const std::filesystem::path& readAccess) override;

 private:
  bool mayNavigateTo(const std::string& uri) const;

  WebKitWebView* view_ = nullptr;
  std::string loadedURI_;  // what the last load asked for, without a fragment
  Gtk::Widget* widget_ = nullptr;
  bool loadFailed_ = false;  // the current load reported an error
  Life life_;
};

// A ScriptResult from a JavaScriptCore value: numbers, strings and booleans as
// themselves, null and undefined as nullptr, anything else as its JSON text.
ScriptResult scriptResultFromJSC(void* jscValue);

}  // namespace zampora::platform
