/*
 * Shows the compiled-in page bundle in a GTK window with one WebKit view and links the page to
 * native methods. Run builds a Shell on its own stack and gives its address to every handler:
 * ServeAsset answers the custom scheme from the bundle, OnCallMessage queues bridge calls on a
 * thread pool whose RunCall hands each result back to the main loop through DeliverCall, and
 * OnWindowMessage opens a folder dialog or closes the window. Policy handlers keep the view on its
 * own origin and turn off zoom, new windows and most page menus. After the main loop ends,
 * StopCalls requests stop and waits briefly.
 */
#include "shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "assets.h"

namespace webshell {
namespace {

// State shared by all handlers. It lives on Run's stack, so every callback and pool thread must be
// done with it before Run returns.
struct Shell {
  // Point at Run's arguments, which outlive the Shell.
  const AppSettings* app = nullptr;
  const WindowSettings* window = nullptr;
  std::string bundleFolder;  // GResource folder holding index.html
  bool automation = false;
  GtkApplication* gtkApp = nullptr;
  // This and view are cleared by OnWindowDestroyed, so null means no window exists.
  GtkWidget* gtkWindow = nullptr;
  WebKitWebView* view = nullptr;
  GThreadPool* pool = nullptr;

  // Requested when the application ends, so that calls still running give up.
  std::stop_source stop;
  std::mutex callsMutex;
  std::condition_variable callsDone;
  int callsRunning = 0;  // guarded by callsMutex: calls queued or running
};

// Accepts the origin alone or the origin followed by '/'. The origin followed by any other
// character, such as a longer host name, is refused, as is a null URI.
bool IsOwnOrigin(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view text(uri);
  std::string_view origin(kOrigin);
  return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

// --- file server -------------------------------------------------------------

void FinishWithStatus(WebKitURISchemeRequest* request, int status, const char* reason) {
  // Length -1 reads reason up to its NUL and no free function is given, so reason must stay valid;
  // callers pass string literals. The same text serves as both the body and the status reason.
  GInputStream* body = g_memory_input_stream_new_from_data(reason, -1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, -1);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

void ServeAsset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Every refusal below is a plain 404, so a request outside the bundle looks the same as a
  // missing file.
  if (!IsOwnOrigin(uri)) {
    FinishWithStatus(request, 404, "Not Found");
    return;
  }
  std::optional<std::string> relative =
      ResolveAssetPath(webkit_uri_scheme_request_get_path(request));
  if (!relative) {
    FinishWithStatus(request, 404, "Not Found");
    return;
  }
  // bundleFolder has no trailing '/': with bundleFolder "/app/dist" and request path
  // "/assets/x.js" the lookup is "/app/dist/assets/x.js", served as text/javascript.
  const std::string resource = shell->bundleFolder + "/" + *relative;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    FinishWithStatus(request, 404, "Not Found");
    return;
  }
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(body, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, ContentTypeFor(*relative).c_str());
  // Custom headers replace the whole set, so the content type goes in here too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", ContentTypeFor(*relative).c_str());
  // no-store makes the view ask the scheme again on each load instead of reusing a cached copy.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// --- call bridge ---------------------------------------------------------------

struct PendingCall {
  // Allocated in OnCallMessage on the main thread, filled in by RunCall on a pool thread and
  // deleted by DeliverCall back on the main thread. Until then it holds one reference each to
  // reply and context.
  Shell* shell;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::uint32_t id;
  std::string arguments;
  // Set by RunCall before the call is handed to the main loop.
  CallOutcome outcome;
};

// Answers the page once. A Json result becomes a script value parsed from the text and a Text
// result becomes a string; when parsing yields no value the page gets an error instead.
gboolean DeliverCall(gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  if (!call->outcome.ok) {
    webkit_script_message_reply_return_error_message(call->reply, call->outcome.text.c_str());
  } else {
    JSCValue* value = call->outcome.kind == CallResult::Kind::Json
                          ? jsc_value_new_from_json(call->context, call->outcome.text.c_str())
                          : jsc_value_new_string(call->context, call->outcome.text.c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(call->reply,
                                                       "the call's result is not valid JSON");
    } else {
      webkit_script_message_reply_return_value(call->reply, value);
      g_object_unref(value);
    }
  }
  // Releases the references taken in OnCallMessage; the unique_ptr then deletes the call.
  // G_SOURCE_REMOVE makes this idle handler run only once.
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->context);
  return G_SOURCE_REMOVE;
}

// Runs on a pool thread. A call that had not started when stop was requested fails at once with a
// fixed message, while a call that runs gets the stop token to watch.
void RunCall(gpointer data, gpointer) {
  auto* call = static_cast<PendingCall*>(data);
  Shell* shell = call->shell;
  if (shell->stop.stop_requested()) {
    call->outcome = {false, CallResult::Kind::Text, "the program is ending"};
  } else {
    call->outcome = shell->app->bindings.Call(call->id, call->arguments, shell->stop.get_token());
  }
  // Always through the main loop, never on this thread: once the loop has ended the
  // answer is simply never delivered (the page is gone).
  g_idle_add(DeliverCall, call);
  // The count drops only after the call has been handed to the main loop, so StopCalls waiting for
  // zero also waits for that hand-off.
  std::lock_guard lock(shell->callsMutex);
  --shell->callsRunning;
  shell->callsDone.notify_all();  // under the lock: Run may free `shell` right after
}

// Asks the calls still running to stop and waits a moment for them. False when some
// did not end in time (one blocked in the file system, say).
bool StopCalls(Shell& shell) {
  shell.stop.request_stop();
  std::unique_lock lock(shell.callsMutex);
  // The count covers queued calls as well as running ones; queued calls that start after the stop
  // request end at once. The predicate's result is returned, so the value is false on timeout.
  return shell.callsDone.wait_for(lock, std::chrono::seconds(2),
                                  [&shell] { return shell.callsRunning == 0; });
}

// Empty when object is not an object, or when the property is missing or not a string; numbers are
// not converted.
std::optional<std::string> StringProperty(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  g_object_unref(value);
  return text;
}

// Only the page bundle's own document may use the bridge.
bool RefuseForeignCaller(Shell* shell, WebKitScriptMessageReply* reply) {
  // Checks the URI the view currently shows, not anything the message says about itself.
  if (IsOwnOrigin(webkit_web_view_get_uri(shell->view))) return false;
  webkit_script_message_reply_return_error_message(reply,
                                                   "calls are only accepted from the page bundle");
  return true;
}

gboolean OnCallMessage(WebKitUserContentManager*, JSCValue* message,
                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Returning TRUE tells WebKit the message is handled, even when the reply is sent later.
  if (RefuseForeignCaller(shell, reply)) return TRUE;
  std::optional<double> id;
  if (jsc_value_is_object(message)) {
    JSCValue* idValue = jsc_value_object_get_property(message, "id");
    if (jsc_value_is_number(idValue)) id = jsc_value_to_double(idValue);
    g_object_unref(idValue);
  }
  std::optional<std::string> arguments = StringProperty(message, "args");
  // The id must be a whole number from 0 to 4294967295: 3.5 fails because the cast gives 3 and 3.0
  // differs from 3.5. The range tests come first because converting an out-of-range double to an
  // unsigned integer is undefined. args must already be JSON text, which Bindings::Call parses
  // later.
  if (!id || *id < 0 || *id > 4294967295.0 ||
      *id != static_cast<double>(static_cast<std::uint32_t>(*id)) || !arguments) {
    webkit_script_message_reply_return_error_message(
        reply, "invalid call: expected {id: unsigned 32-bit number, args: JSON text}");
    return TRUE;
  }
  // The reply and the script context are referenced here because DeliverCall sends the answer
  // later.
  auto* call = new PendingCall{shell,
                               webkit_script_message_reply_ref(reply),
                               JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                               static_cast<std::uint32_t>(*id),
                               std::move(*arguments),
                               {}};
  {
    // Counted before the push so that StopCalls sees a call while it is still queued.
    std::lock_guard lock(shell->callsMutex);
    ++shell->callsRunning;
  }
  g_thread_pool_push(shell->pool, call, nullptr);
  return TRUE;
}

// --- window operations -----------------------------------------------------------

struct DialogRequest {
  // Keeps the reply and context alive until the folder dialog answers; freed in OnDialogResponse.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void OnDialogResponse(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  std::string path;
  // Any response but Select, closing the dialog included, answers with an empty string.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  JSCValue* value = jsc_value_new_string(request->context, path.c_str());
  webkit_script_message_reply_return_value(request->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(request->reply);
  g_object_unref(request->context);
}

gboolean CloseWindow(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Runs from an idle source so the reply to closeWindow goes out first; the window may already be
  // gone by then.
  if (shell->gtkWindow != nullptr) gtk_window_close(GTK_WINDOW(shell->gtkWindow));
  return G_SOURCE_REMOVE;
}

gboolean OnWindowMessage(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (RefuseForeignCaller(shell, reply)) return TRUE;
  // A missing op is an empty optional, which matches neither name and ends in the
  // unknown-operation error with empty quotes.
  std::optional<std::string> op = StringProperty(message, "op");
  JSCContext* context = jsc_value_get_context(message);
  if (op == "openFolderDialog") {
    std::string title = StringProperty(message, "title").value_or("");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), GTK_WINDOW(shell->gtkWindow), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    // Start in the home folder rather than the recent-files list, where no folder
    // can be selected.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The reply is answered from OnDialogResponse once the user chooses, so it is referenced here
    // and TRUE is returned without an answer yet.
    auto* request = new DialogRequest{webkit_script_message_reply_ref(reply),
                                      JSC_CONTEXT(g_object_ref(context))};
    g_signal_connect(dialog, "response", G_CALLBACK(OnDialogResponse), request);
    gtk_widget_show(dialog);
    return TRUE;
  }
  if (op == "closeWindow") {
    JSCValue* value = jsc_value_new_null(context);
    // Answered with null before the close is scheduled, so the page gets its answer before the
    // window starts closing.
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_idle_add(CloseWindow, shell);
    return TRUE;
  }
  webkit_script_message_reply_return_error_message(
      reply, ("unknown window operation \"" + op.value_or("") + "\"").c_str());
  return TRUE;
}

// --- view policy ---------------------------------------------------------------

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves WebKit's default handling in place; responses are not filtered.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Pages cannot open new windows.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Navigation stays on the bundle's origin; any other target is dropped.
  if (IsOwnOrigin(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // Control + wheel would zoom the page; the window's layout is fixed.
  return (event->state & GDK_CONTROL_MASK) != 0;
}

void OnZoomChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  // The check ends the cycle: resetting the level fires this handler again, which then finds 1.0
  // and does nothing.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                       gpointer) {
  // Keep cut, copy and paste in text fields; no page menu (reload, back) elsewhere.
  return !webkit_hit_test_result_context_is_editable(hit);
}

// --- automation ----------------------------------------------------------------

WebKitWebView* OnAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  // Automation drives the window's existing view rather than a new one; this is null once the
  // window is destroyed.
  return static_cast<Shell*>(data)->view;
}

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->app->name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Missing or non-numeric parts stay 0: "2.5" gives 2.5.0, and text with no leading number gives
  // 0.0.0.
  std::sscanf(shell->app->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateView), shell);
}

// --- application -----------------------------------------------------------------

void OnAbout(GSimpleAction*, GVariant*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The dialog has no parent once the window has been destroyed.
  gtk_show_about_dialog(shell->gtkWindow ? GTK_WINDOW(shell->gtkWindow) : nullptr, "program-name",
                        shell->app->name.c_str(), "comments", shell->app->description.c_str(),
                        "version", shell->app->version.c_str(), nullptr);
}

void OnQuit(GSimpleAction*, GVariant*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Closing the windows lets the application end the usual way.
  for (GList* w = gtk_application_get_windows(shell->gtkApp); w != nullptr;) {
    // next is read before closing, since closing can destroy the window and take it out of the
    // list.
    GList* next = w->next;
    gtk_window_close(GTK_WINDOW(w->data));
    w = next;
  }
}

void OnStartup(GApplication* application, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const GActionEntry actions[] = {
      {"about", OnAbout, nullptr, nullptr, nullptr, {}},
      {"quit", OnQuit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), actions, G_N_ELEMENTS(actions), shell);
  // Quit is also bound to <Primary>q; "app.quit" names the action added above under the
  // application's "app" prefix.
  const char* quitAccels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", quitAccels);

  GMenu* menubar = g_menu_new();
  GMenu* appMenu = g_menu_new();
  const std::string& name = shell->app->name;
  g_menu_append(appMenu, ("About " + name).c_str(), "app.about");
  g_menu_append(appMenu, ("Quit " + name).c_str(), "app.quit");
  g_menu_append_submenu(menubar, name.c_str(), G_MENU_MODEL(appMenu));
  gtk_application_set_menubar(GTK_APPLICATION(application), G_MENU_MODEL(menubar));
  g_object_unref(appMenu);
  g_object_unref(menubar);
}

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Cleared so that OnActivate builds a new window next time and so that CloseWindow and OnAbout
  // do not use a destroyed widget.
  shell->gtkWindow = nullptr;
  shell->view = nullptr;
}

void OnActivate(GApplication* application, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // There is only one window: a further activation raises it.
  if (shell->gtkWindow != nullptr) {
    gtk_window_present(GTK_WINDOW(shell->gtkWindow));
    return;
  }
  const WindowSettings& settings = *shell->window;
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(application));
  shell->gtkWindow = window;
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroyed), shell);

  const Colour& bg = settings.background;
  // The window shows the page's colour before the page paints (no white flash);
  // the menu bar keeps the desktop theme's own colours.
  char css[256];
  // Alpha is stored from 0 to 255 but CSS wants 0 to 1: 255 gives 1.0000 and 128 gives 0.5020.
  std::snprintf(css, sizeof css,
                "window.webshell-window { background-color: rgba(%u,%u,%u,%.4f); }"
                " window.webshell-window menubar { background-color: @theme_bg_color; }",
                bg.red, bg.green, bg.blue, bg.alpha / 255.0);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "webshell-window");
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  // The provider applies to the whole screen, so the style class added above limits the rules to
  // this window.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail after '::' selects the handler name registered below, so "call" messages
  // reach OnCallMessage and "window" messages reach OnWindowMessage.
  g_signal_connect(content, "script-message-with-reply-received::call", G_CALLBACK(OnCallMessage),
                   shell);
  g_signal_connect(content, "script-message-with-reply-received::window",
                   G_CALLBACK(OnWindowMessage), shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "call", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "window",
                                                                         nullptr);

  WebKitSettings* webSettings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(webSettings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(webSettings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(webSettings, FALSE);

  // Built with g_object_new so the context, content manager, settings and automation flag are set
  // when the view is constructed.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                   "user-content-manager", content, "settings", webSettings,
                   "is-controlled-by-automation", shell->automation ? TRUE : FALSE, nullptr));
  g_object_unref(webSettings);
  g_object_unref(content);
  shell->view = view;
  // The view's own background uses the same colour, with each channel scaled from 0-255 to 0-1.
  GdkRGBA rgba{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, bg.alpha / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
  // The view no longer accepts anything dropped onto it.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), shell);
  g_signal_connect(view, "scroll-event", G_CALLBACK(OnScroll), shell);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(OnZoomChanged), shell);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), shell);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The start page is requested under kOrigin, the origin that ServeAsset and OnDecidePolicy
  // accept.
  webkit_web_view_load_uri(view, (std::string(kOrigin) + settings.startPath).c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

bool AutomationRequested(const std::string& variable) {
  // An empty variable name, an unset variable and a variable set to empty text all mean no
  // automation.
  if (variable.empty()) return false;
  const char* value = std::getenv(variable.c_str());
  return value != nullptr && *value != '\0';
}

std::vector<std::string> ProgramArguments(int argc, char** argv, const std::string& variable) {
  const bool automation = AutomationRequested(variable);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // --automation is dropped only when automation is enabled; otherwise it is passed on like any
    // other argument. argv[0] is never included.
    if (automation && std::string_view(argv[i]) == "--automation") continue;
    args.emplace_back(argv[i]);
  }
  return args;
}

void LogFatal(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  // Each line starts with the local time as year/month/day hour:minute:second; stderr is flushed
  // so the text survives an _Exit.
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  std::fflush(stderr);
}

int Run(const AppSettings& app, const WindowSettings& window) {
  // gtk_init would end the process with its own message; check first so the
  // failure is reported the program's way.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    LogFatal(std::string("cannot open display ") +
             (display && *display ? std::string("\"") + display + "\"" : "(DISPLAY is not set)") +
             ": a graphical session is needed to show the window");
    return 1;
  }
  // Shell lives in this stack frame and its address goes to every handler, which is why calls are
  // stopped before Run returns.
  Shell shell;
  shell.app = &app;
  shell.window = &window;
  std::optional<std::string> folder = FindIndexFolder(app.assetRoot);
  if (!folder) {
    LogFatal("the page bundle has no index.html below " + app.assetRoot);
    return 1;
  }
  shell.bundleFolder = *folder;
  shell.automation = AutomationRequested(app.automationVariable);

  g_set_prgname(app.name.c_str());
  g_set_application_name(app.name.c_str());

  WebKitWebContext* context = webkit_web_context_get_default();
  // The scheme handler gets &shell with no destroy function, since shell outlives the main loop.
  webkit_web_context_register_uri_scheme(context, kScheme, ServeAsset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is treated as secure and is allowed in CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // Automation is allowed only when the environment variable named in the settings is set to
  // non-empty text.
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), &shell);
  }

  GError* error = nullptr;
  // At most four calls run at once; further calls wait in the pool's queue.
  shell.pool = g_thread_pool_new(RunCall, nullptr, 4, FALSE, &error);
  if (shell.pool == nullptr) {
    LogFatal(std::string("cannot start the call threads: ") + error->message);
    g_error_free(error);
    return 1;
  }

  // No application id: several copies may run at once and no session bus is needed.
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  shell.gtkApp = application;
  g_signal_connect(application, "startup", G_CALLBACK(OnStartup), &shell);
  g_signal_connect(application, "activate", G_CALLBACK(OnActivate), &shell);
  int status = 0;
  // Registered separately so that a failure is logged with its GError text. run gets no arguments,
  // so GTK does not parse the command line.
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    LogFatal(std::string("cannot start the application: ") + error->message);
    g_error_free(error);
    status = 1;
  } else {
    status = g_application_run(G_APPLICATION(application), 0, nullptr);
    // Any non-zero status becomes 1.
    if (status != 0) {
      LogFatal("the application ended with status " + std::to_string(status));
      status = 1;
    }
  }
  // The window is gone, so the program ends now: calls still running (a project's
  // size being counted) are stopped rather than waited for, and a call that does not
  // stop in time is left behind with the whole process.
  if (!StopCalls(shell)) {
    std::fflush(nullptr);
    // _Exit skips destructors, so Shell and the pool are never torn down under a thread still
    // inside a call.
    std::_Exit(status);
  }
  // All calls have ended, so this only waits for the pool's threads before the pool and the
  // application are released.
  g_thread_pool_free(shell.pool, FALSE, TRUE);
  g_object_unref(application);
  return status;
}

}  // namespace webshell
