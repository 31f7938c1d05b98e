#include "platform/web_view.h"

#include <dlfcn.h>
#include <glib.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/layout.h"
#include "platform/view.h"
#include "platform/web_engine.h"

namespace zampora::platform {
namespace {

bool holding = false;
// Views made while starts were held and not started yet, oldest first.
std::vector<WebView*> heldViews;

// The module in this library's folder, loaded once.
CreateWebEngineView engineFactory() {
  static const CreateWebEngineView create = [] {
    std::filesystem::path module = kWebEngineModule;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&engineFactory), &self) && self.dli_fname) {
      module = (std::filesystem::path(self.dli_fname).parent_path() / kWebEngineModule)
                   .lexically_normal();
    }
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      packagingError("the composer's web engine " + module.string() + " cannot be loaded (" +
                     (why ? why : "no reason given") + ")");
    }
    void* entry = dlsym(handle, kCreateWebEngineViewSymbol);
    if (!entry) {
      packagingError("the composer's web engine " + module.string() + " has no entry point " +
                     kCreateWebEngineViewSymbol);
    }
    return reinterpret_cast<CreateWebEngineView>(entry);
  }();
  return create;
}

// A bundle page's address as the engine serves it.
std::string toBundleScheme(const std::string& url) {
  static const std::string gio = "resource:";
  if (url.compare(0, gio.size(), gio) != 0) return url;
  return std::string(kBundleScheme) + ":" + url.substr(gio.size());
}

}  // namespace

void WebView::holdStarts() { holding = true; }

void WebView::releaseHeldStarts() {
  holding = false;
  // Oldest first: a view that shares another's process is made after that one.
  for (WebView* view : std::exchange(heldViews, {})) view->start();
}

WebView::WebView() : WebView(nullptr) {}

WebView::WebView(const WebView* related) : related_(related) {
  // Touches pass through to the composite area underneath.
  holder_.set_can_target(false);
  holder_.set_can_focus(false);
  if (holding) {
    heldViews.push_back(this);
  } else {
    start();
  }
}

void WebView::start() {
  WebEngineView::Events events;
  const auto alive = lifeOf(life_);
  events.finished = [this, alive] {
    if (!alive.expired() && onDidFinishNavigation) onDidFinishNavigation();
  };
  events.processEnded = [this, alive] {
    if (!alive.expired() && onWebProcessTerminated) onWebProcessTerminated();
  };
  events.mayNavigateTo = [this, alive](const std::string& uri) {
    return !alive.expired() && mayNavigateTo(uri);
  };
  WebEngineView* related = related_ ? related_->engine_.get() : nullptr;
  related_ = nullptr;
  engine_.reset(engineFactory()(related, std::move(events)));
  holder_.set_child(*Glib::wrap(engine_->widget()));
  if (zoom_ != 1.0) engine_->setZoomLevel(zoom_);
  for (auto& call : std::exchange(held_, {})) call();
}

void WebView::whenStarted(std::function<void()> call) {
  if (engine_) {
    call();
  } else {
    held_.push_back(std::move(call));
  }
}

bool WebView::mayNavigateTo(const std::string& uri) const {
  return uri == loadedURI_ || uri.rfind("about:", 0) == 0;
}

WebView::~WebView() {
  life_.end();
  std::erase(heldViews, this);
  for (WebView* view : heldViews) {
    if (view->related_ == this) view->related_ = nullptr;
  }
  if (auto* parent = dynamic_cast<View*>(holder_.get_parent())) {
    parent->removeSubview(holder_);
  } else if (holder_.get_parent()) {
    holder_.unparent();
  }
  holder_.unset_child();
  engine_.reset();
}

WebKitWebView* WebView::webKitView() const { return engine_ ? engine_->webKitView() : nullptr; }

void WebView::evaluateScript(const std::string& script, Completion completion) {
  // An indirect eval inside an async function: the script runs in the global scope as a
  // page script would, and a promise it gives is waited for before the answer.
  callFunction("return (0, eval)(script);", {{"script", script}}, std::move(completion));
}

void WebView::callFunction(const std::string& body,
                           std::vector<std::pair<std::string, std::string>> arguments,
                           Completion completion) {
  whenStarted(
      [this, body, arguments = std::move(arguments), completion = std::move(completion)]() mutable {
        engine_->callFunction(body, arguments, std::move(completion));
      });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  const std::string base = toBundleScheme(baseURL);
  loadedURI_ = base.empty() ? "about:blank" : base.substr(0, base.find('#'));
  whenStarted([this, html, base] { engine_->loadHTML(html, base); });
}

void WebView::loadFileURL(const std::filesystem::path& file,
                          const std::filesystem::path& readAccess) {
  // A local page may load the files beside it (fonts, the script library) as it is;
  // WebKitGTK has no narrower grant to give.
  (void)readAccess;
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (!uri) return;
  loadedURI_ = uri;
  g_free(uri);
  whenStarted([this, target = loadedURI_] { engine_->loadURI(target); });
}

double WebView::zoomLevel() const { return engine_ ? engine_->zoomLevel() : zoom_; }

void WebView::setZoomLevel(double zoom) {
  zoom_ = zoom;
  if (engine_) engine_->setZoomLevel(zoom);
}

void WebView::snapshot(std::function<void(GdkTexture*, const std::string&)> done) {
  whenStarted([this, done = std::move(done)]() mutable { engine_->snapshot(std::move(done)); });
}

}  // namespace zampora::platform
