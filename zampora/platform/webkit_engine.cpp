// The WebKit side of the composer's web views (see platform/web_engine.h), built as the
// module libzampora-webkit.so: a WebKitGTK view set up to lie transparently over a
// picture and to run the page's scripts.
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/life.h"
#include "platform/start_trace.h"
#include "platform/system_log.h"
#include "platform/web_engine.h"

namespace zampora::platform {
namespace {

// A ScriptResult from a JavaScriptCore value: numbers, strings and booleans as
// themselves, null and undefined as nullptr, anything else as its JSON text.
ScriptResult scriptResultFromJSC(JSCValue* value) {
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

class WebKitEngineView final : public WebEngineView {
 public:
  WebKitEngineView(WebKitEngineView* related, Events events);
  ~WebKitEngineView() override;

  GtkWidget* widget() override { return GTK_WIDGET(view_); }
  WebKitWebView* webKitView() override { return view_; }
  void callFunction(const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& arguments,
                    ScriptRunner::Completion done) override;
  void loadHTML(const std::string& html, const std::string& baseURI) override {
    webkit_web_view_load_html(view_, html.c_str(), baseURI.empty() ? nullptr : baseURI.c_str());
  }
  void loadURI(const std::string& uri) override { webkit_web_view_load_uri(view_, uri.c_str()); }
  double zoomLevel() override { return webkit_web_view_get_zoom_level(view_); }
  void setZoomLevel(double zoom) override { webkit_web_view_set_zoom_level(view_, zoom); }
  void snapshot(Snapshot done) override;

 private:
  WebKitWebView* view_ = nullptr;
  Events events_;
  bool loadFailed_ = false;  // the current load reported an error
  // The web process may report after this object has gone (the WebKit view can outlive
  // it while a related view or the toolkit still holds it).
  Life life_;
};

WebKitEngineView::WebKitEngineView(WebKitEngineView* related, Events events)
    : events_(std::move(events)) {
  setUpBundleScheme();
  if (related) {
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, nullptr));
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
  // Touches pass through to the composite area underneath.
  gtk_widget_set_can_target(GTK_WIDGET(view_), FALSE);
  gtk_widget_set_can_focus(GTK_WIDGET(view_), FALSE);

  using Ref = DelegateRef<WebKitEngineView>;
  auto ref = [this] { return new Ref(this, lifeOf(life_)); };
  auto deleteRef = +[](gpointer data, GClosure*) { delete static_cast<Ref*>(data); };
  g_signal_connect_data(view_, "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                          WebKitEngineView* self = static_cast<Ref*>(data)->get();
                          if (!self) return;
                          if (event == WEBKIT_LOAD_STARTED) self->loadFailed_ = false;
                          if (event == WEBKIT_LOAD_COMMITTED) traceStart("page load committed");
                          // WebKit also reports a failed load as finished; only a successful one
                          // counts.
                          if (event != WEBKIT_LOAD_FINISHED || self->loadFailed_) return;
                          if (self->events_.finished) self->events_.finished();
                        }),
                        ref(), deleteRef, GConnectFlags(0));
  g_signal_connect_data(
      view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        if (WebKitEngineView* self = static_cast<Ref*>(data)->get()) self->loadFailed_ = true;
        return TRUE;  // no stock error page over the picture
      }),
      ref(), deleteRef, GConnectFlags(0));
  g_signal_connect_data(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        WebKitEngineView* self = static_cast<Ref*>(data)->get();
        if (self && self->events_.processEnded) self->events_.processEnded();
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
          const WebKitEngineView* self = static_cast<Ref*>(data)->get();
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          const char* uri =
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
          if (self && uri && self->events_.mayNavigateTo) {
            const std::string target(uri);
            // Without the fragment: moving within the page is no new destination.
            allowed = self->events_.mayNavigateTo(target.substr(0, target.find('#')));
          }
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

WebKitEngineView::~WebKitEngineView() {
  life_.end();
  if (gtk_widget_get_parent(GTK_WIDGET(view_))) gtk_widget_unparent(GTK_WIDGET(view_));
  g_object_unref(view_);
}

void WebKitEngineView::callFunction(
    const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
    ScriptRunner::Completion done) {
  // Values go as arguments, never as script text.
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (const auto& [name, value] : arguments) {
    g_variant_dict_insert(&dict, name.c_str(), "s", value.c_str());
  }
  auto* pending = new Pending{std::move(done)};
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_dict_end(&dict),
                                                 nullptr, nullptr, nullptr, scriptFinished,
                                                 pending);
}

void WebKitEngineView::snapshot(Snapshot done) {
  auto* held = new Snapshot(std::move(done));
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Snapshot> callback(static_cast<Snapshot*>(data));
        GError* error = nullptr;
        GdkTexture* texture =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const std::string reason = texture ? "" : (error ? error->message : "no picture");
        if (error) g_error_free(error);
        if (*callback) (*callback)(texture, reason);
        if (texture) g_object_unref(texture);
      },
      held);
}

}  // namespace
}  // namespace zampora::platform

extern "C" __attribute__((visibility("default"))) zampora::platform::WebEngineView*
zampora_create_web_engine_view(zampora::platform::WebEngineView* related,
                               zampora::platform::WebEngineView::Events events) {
  using zampora::platform::WebKitEngineView;
  return new WebKitEngineView(static_cast<WebKitEngineView*>(related), std::move(events));
}
