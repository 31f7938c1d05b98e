#include "platform/web_view.h"

#include <webkit/webkit.h>

#include <utility>

#include "platform/start_trace.h"
#include "platform/system_log.h"
#include "platform/view.h"

namespace zampora::platform {
namespace {

struct Pending {
  ScriptRunner::Completion completion;
};

void scriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  ScriptResult r;
  if (value) {
    r = scriptResultFromJSC(value);
    g_object_unref(value);
  } else {
    r.ok = false;
    r.error = error ? error->message : "script failed";
  }
  if (error) g_error_free(error);
  if (pending->completion) {
    pending->completion(r);
  } else if (!r.ok) {
    // Nobody waits for this answer: the log is the only place the reason can go.
    systemWarning("A page script failed: " + r.error);
  }
}

const char* mimeTypeFor(const std::string& path) {
  auto endsWith = [&](const char* tail) {
    const std::string t(tail);
    return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
  };
  if (endsWith(".html")) return "text/html";
  if (endsWith(".js")) return "text/javascript";
  if (endsWith(".css")) return "text/css";
  if (endsWith(".png")) return "image/png";
  if (endsWith(".ui") || endsWith(".xml")) return "application/xml";
  return "application/octet-stream";
}

// WebKit's own "resource:" URLs are read in its helper processes, which do not hold the
// bundles compiled into this library. Bundle pages therefore get a scheme of their
// own, served here from this process's GResources.
constexpr const char* kBundleScheme = "zampora-resource";

std::string toBundleScheme(const std::string& url) {
  static const std::string gio = "resource:";
  if (url.compare(0, gio.size(), gio) != 0) return url;
  return std::string(kBundleScheme) + ":" + url.substr(gio.size());
}

void serveBundleResource(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  gsize size = 0;
  GError* error = nullptr;
  if (path.find("/../") != std::string::npos ||
      !g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, nullptr, &error)) {
    if (!error)
      error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No resource %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_resources_open_stream(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mimeTypeFor(path));
  g_object_unref(stream);
}

// Once per process: bundle pages may load their own files, and, being local like the
// font files, may load those too.
void setUpBundleScheme() {
  static bool done = false;
  if (done) return;
  done = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kBundleScheme, serveBundleResource, nullptr,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), kBundleScheme);
}

// Switches a WebKit feature by its identifier; a feature this WebKit lacks is left alone.
void setFeature(WebKitSettings* settings, const char* identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
  }
  webkit_feature_list_unref(features);
}

// The view prepareNext made, floating until a WebView takes it.
WebKitWebView* preparedView = nullptr;

}  // namespace

void WebView::prepareNext() {
  if (preparedView) return;
  setUpBundleScheme();
  preparedView = WEBKIT_WEB_VIEW(webkit_web_view_new());
}

ScriptResult scriptResultFromJSC(void* jscValue) {
  auto* value = static_cast<JSCValue*>(jscValue);
  ScriptResult r;
  r.ok = true;
  if (jsc_value_is_number(value)) {
    r.value = jsc_value_to_double(value);
  } else if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    r.value = std::string(s ? s : "");
    g_free(s);
  } else if (jsc_value_is_boolean(value)) {
    r.value = static_cast<bool>(jsc_value_to_boolean(value));
  } else if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
    r.value = nullptr;
  } else {
    char* json = jsc_value_to_json(value, 0);
    r.value = std::string(json ? json : "{}");
    g_free(json);
  }
  return r;
}

WebView::WebView() : WebView(nullptr) {}

WebView::WebView(const WebView* related) {
  setUpBundleScheme();
  if (related) {
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, nullptr));
  } else if (preparedView) {
    view_ = std::exchange(preparedView, nullptr);
  } else {
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  }
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // The page's content security policy keeps its loads local. These are the ways out it
  // does not govern: connections and name look-ups opened ahead of time, peer
  // connections and capture. Local files stay out of reach of its scripts.
  setFeature(settings, "LinkPreconnect", false);
  setFeature(settings, "LinkDNSPrefetch", false);
  setFeature(settings, "LinkPrefetch", false);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  widget_ = Glib::wrap(GTK_WIDGET(view_));
  // Touches pass through to the composite area underneath.
  widget_->set_can_target(false);
  widget_->set_can_focus(false);

  // The web process may report after this view has gone (the WebKit view can outlive it
  // while a related view or the toolkit still holds it).
  using Ref = DelegateRef<WebView>;
  auto ref = [this] { return new Ref(this, lifeOf(life_)); };
  auto deleteRef = +[](gpointer data, GClosure*) { delete static_cast<Ref*>(data); };
  g_signal_connect_data(view_, "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                          WebView* self = static_cast<Ref*>(data)->get();
                          if (!self) return;
                          WebView& view = *self;
                          if (event == WEBKIT_LOAD_STARTED) view.loadFailed_ = false;
                          if (event == WEBKIT_LOAD_COMMITTED) traceStart("page load committed");
                          // WebKit also reports a failed load as finished; only a successful one
                          // counts.
                          if (event != WEBKIT_LOAD_FINISHED || view.loadFailed_) return;
                          if (view.onDidFinishNavigation) view.onDidFinishNavigation();
                        }),
                        ref(), deleteRef, GConnectFlags(0));
  g_signal_connect_data(
      view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        if (WebView* self = static_cast<Ref*>(data)->get()) self->loadFailed_ = true;
        return TRUE;  // no stock error page over the picture
      }),
      ref(), deleteRef, GConnectFlags(0));
  g_signal_connect_data(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        WebView* self = static_cast<Ref*>(data)->get();
        if (self && self->onWebProcessTerminated) self->onWebProcessTerminated();
      }),
      ref(), deleteRef, GConnectFlags(0));
  // A content security policy cannot stop a script from navigating the page itself (or
  // opening a window) to a server. The view goes only where it was told to go.
  g_signal_connect_data(
      view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer data) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit decides
        bool allowed = false;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          const WebView* self = static_cast<Ref*>(data)->get();
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          const char* uri =
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
          allowed = self && uri && self->mayNavigateTo(uri);
        }
        if (allowed) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }),
      ref(), deleteRef, GConnectFlags(0));
}

bool WebView::mayNavigateTo(const std::string& uri) const {
  // Without the fragment: moving within the page is no new destination.
  const std::string target = uri.substr(0, uri.find('#'));
  return target == loadedURI_ || target.rfind("about:", 0) == 0;
}

WebView::~WebView() {
  life_.end();
  if (auto* parent = dynamic_cast<View*>(widget_->get_parent())) {
    parent->removeSubview(*widget_);
  } else if (gtk_widget_get_parent(GTK_WIDGET(view_))) {
    gtk_widget_unparent(GTK_WIDGET(view_));
  }
  g_object_unref(view_);
}

void WebView::evaluateScript(const std::string& script, Completion completion) {
  // An indirect eval inside an async function: the script runs in the global scope as
  // a page script would, and a promise it gives is waited for before the answer.
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "script", "s", script.c_str());
  GVariant* arguments = g_variant_dict_end(&dict);
  auto* pending = new Pending{std::move(completion)};
  webkit_web_view_call_async_javascript_function(view_, "return (0, eval)(script);", -1, arguments,
                                                 nullptr, nullptr, nullptr, scriptFinished,
                                                 pending);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  const std::string base = toBundleScheme(baseURL);
  loadedURI_ = base.empty() ? "about:blank" : base.substr(0, base.find('#'));
  webkit_web_view_load_html(view_, html.c_str(), base.empty() ? nullptr : base.c_str());
}

void WebView::loadFileURL(const std::filesystem::path& file,
                          const std::filesystem::path& readAccess) {
  // A local page may load the files beside it (fonts, the script library) as it is;
  // WebKitGTK has no narrower grant to give.
  (void)readAccess;
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri) {
    loadedURI_ = uri;
    webkit_web_view_load_uri(view_, uri);
    g_free(uri);
  }
}

}  // namespace zampora::platform
