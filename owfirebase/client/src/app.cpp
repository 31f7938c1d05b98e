/*
 * Reads Firebase settings from a property-list file, lets environment variables override endpoints
 * and the state directory, and holds one process-wide default App. Each App creates its services
 * (Auth, Database, Installations, Analytics, Crashlytics) lazily, once, handing each a shared
 * pointer to itself, so an App must be owned by a shared_ptr. The static service accessors go
 * through the default App, or through a shared unconfigured App when configure has not yet been
 * called, so they can be used before setup and report the missing configuration themselves.
 */
#include "fbrest/app.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fbrest/analytics.h"
#include "fbrest/auth.h"
#include "fbrest/database.h"
#include "fbrest/installations.h"

namespace fbrest {
namespace {

// A missing key or a value that is not a string both give an empty string; the text libplist
// allocates is copied and then freed.
std::string stringEntry(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  char* value = nullptr;
  plist_get_string_val(node, &value);
  std::string out = value ? value : "";
  std::free(value);
  return out;
}

// An unset variable and an empty one both yield the fallback.
std::string envOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string trimTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// gDefaultMutex guards gDefaultApp, which stays null until the first successful configure.
std::mutex gDefaultMutex;
std::shared_ptr<App> gDefaultApp;

}  // namespace

std::optional<FirebaseOptions> FirebaseOptions::fromFile(const std::filesystem::path& file,
                                                         std::string* problem) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (problem) *problem = "cannot open " + file.string();
    return std::nullopt;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  // An empty file leaves root null and is reported as not being a property list.
  if (!data.empty()) plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (!root) {
    if (problem) *problem = file.string() + " is not a property list";
    return std::nullopt;
  }
  // From here on, root is freed on every path once the entries are copied out.
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    if (problem) *problem = file.string() + " does not hold a dictionary";
    return std::nullopt;
  }
  FirebaseOptions o;
  o.apiKey = stringEntry(root, "API_KEY");
  o.projectID = stringEntry(root, "PROJECT_ID");
  o.databaseURL = trimTrailingSlash(stringEntry(root, "DATABASE_URL"));
  o.googleAppID = stringEntry(root, "GOOGLE_APP_ID");
  o.gcmSenderID = stringEntry(root, "GCM_SENDER_ID");
  o.bundleID = stringEntry(root, "BUNDLE_ID");
  o.storageBucket = stringEntry(root, "STORAGE_BUCKET");
  plist_free(root);
  // Only API_KEY and GOOGLE_APP_ID are required; every other entry may be empty.
  if (o.apiKey.empty() || o.googleAppID.empty()) {
    if (problem) *problem = file.string() + " lacks API_KEY or GOOGLE_APP_ID";
    return std::nullopt;
  }
  // Environment overrides are applied only to options that were read successfully.
  o.applyEnvironment();
  return o;
}

void FirebaseOptions::applyEnvironment() {
  if (const char* host = std::getenv("FIREBASE_AUTH_EMULATOR_HOST"); host && *host) {
    identityToolkitURL = "http://" + std::string(host) + "/identitytoolkit.googleapis.com/v1";
    secureTokenURL = "http://" + std::string(host) + "/securetoken.googleapis.com/v1";
  }
  databaseEmulatorHost = envOr("FIREBASE_DATABASE_EMULATOR_HOST", databaseEmulatorHost);
  installationsURL =
      trimTrailingSlash(envOr("BRENNIX_FIREBASE_INSTALLATIONS_URL", installationsURL));
  analyticsURL = envOr("BRENNIX_FIREBASE_ANALYTICS_URL", analyticsURL);
  analyticsApiSecret = envOr("BRENNIX_FIREBASE_ANALYTICS_API_SECRET", analyticsApiSecret);
  // Order for the state directory: BRENNIX_FIREBASE_STATE_DIR, then a stateDirectory already set,
  // then XDG_STATE_HOME, then HOME/.local/state, then the temp directory; the last three get
  // owfirebase/<projectID or "default"> appended.
  std::string dir = envOr("BRENNIX_FIREBASE_STATE_DIR", "");
  if (!dir.empty()) {
    stateDirectory = dir;
  } else if (stateDirectory.empty()) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
      base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      base = std::filesystem::path(home) / ".local" / "state";
    } else {
      base = std::filesystem::temp_directory_path();
    }
    stateDirectory = base / "owfirebase" / (projectID.empty() ? "default" : projectID);
  }
}

std::string FirebaseOptions::databaseNamespace() const {
  // https://<namespace>.firebaseio.com or https://<namespace>.<region>.firebasedatabase.app
  auto scheme = databaseURL.find("://");
  std::string host = scheme == std::string::npos ? databaseURL : databaseURL.substr(scheme + 3);
  auto dot = host.find('.');
  if (dot != std::string::npos) return host.substr(0, dot);
  return projectID;
}

std::string FirebaseOptions::databaseRequestBase() const {
  // A configured emulator host wins over databaseURL and is always addressed over plain HTTP.
  if (!databaseEmulatorHost.empty()) return "http://" + databaseEmulatorHost;
  return databaseURL;
}

std::string FirebaseOptions::description() const {
  // Only the first six characters of the API key are shown; a key of six or fewer shows only
  // "...".
  std::string key = apiKey.size() > 6 ? apiKey.substr(0, 6) + "..." : std::string("...");
  return "{apiKey: " + key + ", projectID: " + projectID + ", googleAppID: " + googleAppID +
         ", gcmSenderID: " + gcmSenderID + ", bundleID: " + bundleID +
         ", databaseURL: " + databaseURL + ", storageBucket: " + storageBucket + "}";
}

bool App::configure(const FirebaseOptions& options) {
  std::lock_guard lock(gDefaultMutex);
  // Only the first call installs the default App; later calls return false and their options are
  // ignored.
  if (gDefaultApp) return false;
  gDefaultApp = std::make_shared<App>(options);
  return true;
}

std::shared_ptr<App> App::defaultApp() {
  std::lock_guard lock(gDefaultMutex);
  return gDefaultApp;
}

std::shared_ptr<App> App::unconfigured() {
  // Built once for the program's lifetime and marked unconfigured, so every service can tell it
  // holds no real options.
  static std::shared_ptr<App> app = [] {
    auto a = std::make_shared<App>(FirebaseOptions{});
    a->configured_ = false;
    return a;
  }();
  return app;
}

App::App(FirebaseOptions options) : options_(std::move(options)) {}
App::~App() = default;

Auth& App::auth() {
  // call_once lets concurrent first calls create exactly one Auth; shared_from_this requires this
  // App to be owned by a shared_ptr.
  std::call_once(authOnce_, [this] { auth_ = std::make_unique<Auth>(shared_from_this()); });
  return *auth_;
}
Database& App::database() {
  std::call_once(databaseOnce_,
                 [this] { database_ = std::make_unique<Database>(shared_from_this()); });
  return *database_;
}
Installations& App::installations() {
  std::call_once(installationsOnce_,
                 [this] { installations_ = std::make_unique<Installations>(shared_from_this()); });
  return *installations_;
}
Analytics& App::analytics() {
  std::call_once(analyticsOnce_,
                 [this] { analytics_ = std::make_unique<Analytics>(shared_from_this()); });
  return *analytics_;
}
Crashlytics& App::crashlytics() {
  // Crashlytics is the only service built without the App.
  std::call_once(crashOnce_, [this] { crashlytics_ = std::make_unique<Crashlytics>(); });
  return *crashlytics_;
}

namespace {
// Until configure succeeds, every service accessor reaches the services of the shared unconfigured
// App.
App& current() {
  auto app = App::defaultApp();
  return app ? *app : *App::unconfigured();
}
}  // namespace

Auth& Auth::auth() { return current().auth(); }
Database& Database::database() { return current().database(); }
Installations& Installations::installations() { return current().installations(); }
Analytics& Analytics::analytics() { return current().analytics(); }
Crashlytics& Crashlytics::crashlytics() { return current().crashlytics(); }

}  // namespace fbrest
