#include "fbrest/installations.h"

#include <random>

#include "fbrest/app.h"
#include "fbrest/http.h"
#include "fbrest/path.h"
#include "fbrest/value.h"
#include "private_file.h"

namespace fbrest {
namespace {

Error installationsError(std::string message) {
  return Error{std::string(kInstallationsErrorDomain), 1, std::move(message)};
}

}  // namespace

std::string Installations::newIdentifier() {
  // 17 random bytes whose first four bits are 0111, in URL-safe base64 without
  // padding, cut to 22 characters.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device rd;
  unsigned char bytes[17];
  for (auto& b : bytes) b = static_cast<unsigned char>(rd() & 0xff);
  bytes[0] = static_cast<unsigned char>(0x70 | (bytes[0] & 0x0f));
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char b : bytes) {
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out.substr(0, 22);
}

void Installations::installationID(IdCallback done) {
  if (!app_->isConfigured()) {
    return HttpClient::shared().dispatch(
        [done] { done(std::nullopt, installationsError("Firebase is not configured.")); });
  }
  const auto& o = app_->options();
  auto file = o.stateDirectory / "installation.json";
  if (auto text = detail::readFile(file)) {
    Value saved = Value::parse(*text, nullptr, false);
    if (saved.is_object() && saved.value("registered", false) && saved.contains("fid") &&
        saved["fid"].is_string()) {
      std::string fid = saved["fid"].get<std::string>();
      return HttpClient::shared().dispatch([done, fid] { done(fid, std::nullopt); });
    }
  }
  std::string fid = newIdentifier();
  HttpRequest request;
  request.method = "POST";
  request.url = o.installationsURL + "/projects/" + percentEncode(o.projectID) + "/installations";
  request.headers = {"Content-Type: application/json", "x-goog-api-key: " + o.apiKey};
  request.body = Value{{"fid", fid},
                       {"appId", o.googleAppID},
                       {"authVersion", "FIS_v2"},
                       {"sdkVersion", "cpp:fbrest-1.0"}}
                     .dump();
  HttpClient::shared().send(
      std::move(request), [file, fid, done = std::move(done)](HttpResponse r) {
        if (!r.transportError.empty()) {
          return done(std::nullopt, installationsError("The Installations service could not be "
                                                       "reached (" +
                                                       r.transportError + ")."));
        }
        Value j = Value::parse(r.body, nullptr, false);
        if (!r.ok() || !j.is_object()) {
          return done(std::nullopt, installationsError("The Installations service refused the "
                                                       "registration (HTTP " +
                                                       std::to_string(r.status) + ")."));
        }
        // The service may hand back another identifier; it is the one that counts.
        std::string registered =
            j.contains("fid") && j["fid"].is_string() ? j["fid"].get<std::string>() : fid;
        Value saved{{"fid", registered}, {"registered", true}};
        if (j.contains("refreshToken")) saved["refreshToken"] = j["refreshToken"];
        detail::writePrivateFileAtomically(file, saved.dump());
        done(registered, std::nullopt);
      });
}

}  // namespace fbrest
