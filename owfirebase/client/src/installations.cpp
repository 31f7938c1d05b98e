/*
 * Provides this installation's identifier. It reuses one saved as registered in the state
 * directory's installation.json. Otherwise it generates a new identifier, registers it with the
 * Installations service by POST, and saves the identifier the service returns. Every outcome
 * reaches done on the HTTP client's thread.
 */
#include "fbrest/installations.h"

#include <brennix/log.h>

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

// The registered identifier kept in `file`. A file that cannot be used is moved
// aside (and logged): the installation then registers anew.
std::optional<std::string> savedIdentifier(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  std::optional<std::string> problem;
  std::optional<std::string> fid;
  if (!std::filesystem::is_regular_file(file, ec)) {
    problem = "it is not a regular file";
  } else if (auto text = detail::readFile(file)) {
    Value saved = parseAnswer(*text, 4);
    auto registered = saved.is_object() ? saved.find("registered") : saved.end();
    auto id = saved.is_object() ? saved.find("fid") : saved.end();
    if (!saved.is_object()) {
      problem = "it is not a JSON dictionary";
    } else if (registered != saved.end() && !registered->is_boolean()) {
      problem = "\"registered\" is not true or false";
    } else if (id != saved.end() && !id->is_string()) {
      problem = "\"fid\" is not a text";
    } else if (registered != saved.end() && registered->get<bool>() && id != saved.end() &&
               !id->get_ref<const std::string&>().empty()) {
      fid = id->get<std::string>();
    }
  } else {
    problem = "it cannot be read";
  }
  if (problem) {
    auto aside = detail::moveAside(file);
    brennix::logLine("fbrest", "Installations: the file " + file.string() + " is not usable (" +
                                   *problem + "); a new installation is registered" +
                                   (aside ? "; it was moved to " + aside->string()
                                          : "; it could not be moved aside"));
  }
  return fid;
}

}  // namespace

std::string Installations::newIdentifier() {
  // 17 random bytes whose first four bits are 0111, in URL-safe base64 without
  // padding, cut to 22 characters.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device rd;
  unsigned char bytes[17];
  // One random_device call per byte, keeping its low 8 bits.
  for (auto& b : bytes) b = static_cast<unsigned char>(rd() & 0xff);
  // Forces the top four bits to 0111 and keeps the low four random.
  bytes[0] = static_cast<unsigned char>(0x70 | (bytes[0] & 0x0f));
  std::string out;
  unsigned bits = 0;
  int count = 0;
  // Only the low count bits of bits are still unread; higher bits shift out harmlessly in the
  // unsigned value.
  for (unsigned char b : bytes) {
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // 17 bytes are 136 bits, so 22 full characters (132 bits) leave 4 bits; those are padded into a
  // 23rd character, which substr then drops.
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
  // A saved identifier skips the network entirely.
  if (auto fid = savedIdentifier(file)) {
    return HttpClient::shared().dispatch([done, fid] { done(*fid, std::nullopt); });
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
        // A transport failure is reported before the status is looked at.
        if (!r.transportError.empty()) {
          return done(std::nullopt, installationsError("The Installations service could not be "
                                                       "reached (" +
                                                       r.transportError + ")."));
        }
        Value j = parseAnswer(r.body, 8);
        // A non-success status or a body that is not a JSON object both count as refusal, reported
        // with the status.
        if (!r.ok() || !j.is_object()) {
          return done(std::nullopt, installationsError("The Installations service refused the "
                                                       "registration (HTTP " +
                                                       std::to_string(r.status) + ")."));
        }
        // The service may hand back another identifier; it is the one that counts.
        std::string registered =
            j.contains("fid") && j["fid"].is_string() ? j["fid"].get<std::string>() : fid;
        Value saved{{"fid", registered}, {"registered", true}};
        // The refresh token is kept only when the service sent one.
        if (j.contains("refreshToken")) saved["refreshToken"] = j["refreshToken"];
        detail::writePrivateFileAtomically(file, saved.dump());
        // done gets the identifier even though the file write's outcome is not checked here.
        done(registered, std::nullopt);
      });
}

}  // namespace fbrest
