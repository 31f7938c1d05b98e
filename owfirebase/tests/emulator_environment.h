// Per test program: points the client at the services the CTest fixture started
// (services.env), gives it a main bundle with a configuration file and a private
// state folder, and starts the library.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <brennix/main_bundle.h>
#include <fbrest/app.h>
#include <owfirebase/OWFirebase.h>
#include <random>
#include <sstream>

#include "test_support.h"

namespace owtest {

// Filled once by EmulatorEnvironment::SetUp from services.env and read by every helper that talks
// to the services directly.
inline std::string gAuthHost;
inline std::string gDatabaseHost;
inline const char* kProject = "demo-owfirebase";

// Twelve lowercase hex digits from std::random_device, each taken from the low four bits of one
// draw; tests use it to give their emails and database paths unique names, so runs against the
// same services do not reuse them.
inline std::string randomTag() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 12; ++i) s += kHex[rd() & 15];
  return s;
}

class EmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* envFile = std::getenv("OWFIREBASE_SERVICES_ENV");
    ASSERT_TRUE(envFile) << "OWFIREBASE_SERVICES_ENV is not set: run these tests through ctest";
    std::istringstream in(readFile(envFile));
    std::string line;
    // Each line is split at its first '=' into name and value, so a value may itself hold '=';
    // lines without '=' and names other than the two hosts are skipped.
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = line.substr(0, eq), value = line.substr(eq + 1);
      if (name == "AUTH_EMULATOR_HOST") gAuthHost = value;
      if (name == "DATABASE_HOST") gDatabaseHost = value;
    }
    ASSERT_FALSE(gAuthHost.empty());
    ASSERT_FALSE(gDatabaseHost.empty());
    ::setenv("FIREBASE_AUTH_EMULATOR_HOST", gAuthHost.c_str(), 1);
    ::setenv("FIREBASE_DATABASE_EMULATOR_HOST", gDatabaseHost.c_str(), 1);
    // The configuration file is written and the bundle variable set before initializeLibrary runs,
    // because that call looks the file up under assets in the main bundle and leaves everything
    // unconfigured without it.
    writeFile(bundle_.path() / "assets" / "GoogleService-Info.plist", googleServicePlist(kProject));
    ::setenv(brennix::kMainBundleEnvironmentVariable, bundle_.path().c_str(), 1);
    ::setenv("BRENNIX_FIREBASE_STATE_DIR", (bundle_.path() / "state").c_str(), 1);
    // Installations requests are pointed at localhost on the port closedPort returns rather than
    // at a real service.
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
    ::setenv("BRENNIX_FIREBASE_INSTALLATIONS_URL", nowhere.c_str(), 1);
    // An empty settings object leaves crash collection on; the assertion after it stops the run if
    // no default App came out of the call.
    owfirebase::OWFirebaseInit().initializeLibrary(fbrest::Value::object(), "tests");
    ASSERT_NE(fbrest::App::defaultApp(), nullptr);
  }

 private:
  TempDir bundle_;
};

// A request to the emulator's administrator interface; the answer's body.
inline std::string emulatorAdmin(const std::string& method, const std::string& path,
                                 const std::string& body = {}) {
  // Sends the request to the auth host with a fixed "Bearer owner" header and a JSON content type,
  // and adds a body only when one is given; if the transfer yields no body, the result is an empty
  // string.
  CURL* curl = curl_easy_init();
  std::string url = "http://" + gAuthHost + path;
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer owner");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) -> size_t {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace owtest
