// Library start-up: configures Firebase from "assets/GoogleService-Info.plist" in the
// app's main bundle, sets the crash-collection switch, logs the installation's
// identifier.
#pragma once

#include <fbrest/value.h>
#include <filesystem>

namespace owfirebase {

class OWFirebaseInit {
 public:
  // `bundle` is only logged: the configuration file is always sought in the main
  // bundle (see brennix::mainBundlePath).
  void initializeLibrary(const fbrest::Value& settings, const std::filesystem::path& bundle);
  // "CrashlyticsEnabled": the text "NO" (or the yes/no value false) switches crash
  // collection off; anything else, or no entry, switches it on.
  void setCrashlytics(const fbrest::Value& settings);
};

}  // namespace owfirebase
