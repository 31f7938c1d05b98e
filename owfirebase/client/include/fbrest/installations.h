// Firebase Installations: the identifier of this installation of the app, created
// on the client, registered with the Installations REST service and kept in the
// state folder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fbrest/error.h"

namespace fbrest {

class App;

class Installations {
 public:
  using IdCallback = std::function<void(std::optional<std::string>, OptionalError)>;
  static Installations& installations();
  explicit Installations(std::shared_ptr<App> app) : app_(std::move(app)) {}

  // Answers with the registered identifier (registering it first when needed), on
  // the HTTP client thread.
  void installationID(IdCallback done);

  // A new identifier: 22 characters of URL-safe base64, the first one of c, d, e, f.
  static std::string newIdentifier();

 private:
  std::shared_ptr<App> app_;
};

}  // namespace fbrest
