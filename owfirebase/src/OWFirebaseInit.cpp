/*
 * Starts the fbrest client from a GoogleService-Info.plist found under assets in the main bundle,
 * then applies the host's crash-collection setting and logs the installation ID. initializeLibrary
 * looks up the file, parses options from it and configures the default App, and only after that
 * reaches Crashlytics and Installations. A missing file or options that fail to parse end the call
 * early with log lines, so the library stays unconfigured. crashCollectionEnabled turns the
 * settings dictionary into one yes/no answer that defaults to on.
 */
#include "owfirebase/OWFirebaseInit.h"

#include "testing.h"

#include <brennix/log.h>
#include <brennix/main_bundle.h>

#include <fbrest/analytics.h>
#include <fbrest/app.h>
#include <fbrest/installations.h>

namespace owfirebase {
namespace {

void log(std::string_view line) { brennix::logLine("OWFirebase", line); }

// A file's address as text, "file:///…".
std::string fileAddress(const std::filesystem::path& path) {
  // Builds a file URL from the absolute path, copying letters, digits and "-._~/!$&'()*+,;=:@" as
  // they are and percent-encoding every other byte; a space (0x20) becomes "%20", since 0x20 >> 4
  // is 2 and 0x20 & 15 is 0.
  std::string out = "file://";
  // Iterating as unsigned char keeps bytes above 0x7F positive, so c >> 4 stays within 0..15 as an
  // index into kHex; a UTF-8 é (0xC3 0xA9) becomes "%C3%A9".
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

void OWFirebaseInit::initializeLibrary(const fbrest::Value& settings,
                                       const std::filesystem::path& bundle) {
  // The bundle argument is only logged, with an empty path shown as (null); the configuration file
  // is found through the main bundle lookup instead.
  log("[OWFirebaseInit] bundle=" + (bundle.empty() ? std::string("(null)") : bundle.string()));
  auto file = brennix::mainBundleResource("GoogleService-Info", "plist", "assets");
  log("[OWFirebaseInit] filePath=" + (file ? fileAddress(*file) : std::string("(null)")));
  // Without the file nothing is configured and neither Crashlytics nor Installations is touched;
  // the log line names the expected location and the environment variable that moves the bundle.
  if (!file) {
    log("[OWFirebaseInit] Firebase stays unconfigured: no file " +
        (brennix::mainBundlePath() / "assets" / "GoogleService-Info.plist").string() + "; set " +
        brennix::kMainBundleEnvironmentVariable +
        " to the folder that holds assets/GoogleService-Info.plist");
    return;
  }

  std::string problem;
  // When no options come back, the reason text left in problem is what the second log line
  // reports.
  auto options = fbrest::FirebaseOptions::fromFile(*file, &problem);
  if (!options) {
    // Configuring without options would leave every later call failing obscurely.
    log("[OWFirebaseInit] options=(null)");
    log("[OWFirebaseInit] Firebase stays unconfigured: " + problem);
    return;
  }
  log("[OWFirebaseInit] options=" + options->description());
  // A false result means an App already exists; the call still goes on to set crash collection and
  // ask for the installation ID.
  if (!fbrest::App::configure(*options)) {
    log("[OWFirebaseInit] Firebase was already configured; these options are not used");
  }
  setCrashlytics(settings);
  // The ID arrives through a callback that only logs it, writing (null) when no ID is given.
  fbrest::Installations::installations().installationID(
      [](std::optional<std::string> id, fbrest::OptionalError) {
        log("[OWFirebaseInit] installationId=" + id.value_or("(null)"));
      });
}

// Gives true for settings that are not an object, for a missing key, and for a value that is
// neither string nor boolean.
bool detail::crashCollectionEnabled(const fbrest::Value& settings) {
  if (!settings.is_object()) return true;
  auto it = settings.find("CrashlyticsEnabled");
  if (it == settings.end()) return true;
  // Only the exact string "NO" turns collection off, so "no", "false" or "" leave it on.
  if (it->is_string()) return it->get_ref<const std::string&>() != "NO";
  // A yes/no value says what the host meant; other kinds of value leave it on.
  if (it->is_boolean()) return it->get<bool>();
  return true;
}

void OWFirebaseInit::setCrashlytics(const fbrest::Value& settings) {
  fbrest::Crashlytics::crashlytics().setCrashlyticsCollectionEnabled(
      detail::crashCollectionEnabled(settings));
}

}  // namespace owfirebase
