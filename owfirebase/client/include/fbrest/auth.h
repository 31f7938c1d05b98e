// Firebase Authentication over the Identity Toolkit and Secure Token REST services.
// The signed-in user is kept for the process and, between runs, in a file of the
// state folder that only the user can read. Callbacks run on the HTTP client thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fbrest/error.h"
#include "fbrest/value.h"

namespace fbrest {

class App;
class Auth;

namespace detail {
// Seams for tests (declared in the tests' own header, never installed).
struct AuthTesting;
}  // namespace detail

struct User {
  std::string uid;
  std::string email;        // empty when the account has none
  std::string displayName;  // empty when the account has none
  bool isAnonymous = false;
};

class Auth {
 public:
  using UserCallback = std::function<void(std::optional<User>, OptionalError)>;
  using ErrorCallback = std::function<void(OptionalError)>;
  using TokenCallback = std::function<void(std::optional<std::string>, OptionalError)>;

  // The default app's instance (or an unconfigured one whose calls fail).
  static Auth& auth();

  Auth(std::shared_ptr<App> app);
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  std::optional<User> currentUser() const;

  void signInAnonymously(UserCallback done);
  void signIn(const std::string& email, const std::string& password, UserCallback done);
  void createUser(const std::string& email, const std::string& password, UserCallback done);
  // Forgets the signed-in user here and in the session file. An error when the session
  // file could be neither removed nor emptied: the user would be signed in again at the
  // next start (the user is signed out here all the same).
  OptionalError signOut();
  void sendPasswordReset(const std::string& email, ErrorCallback done);

  // Operations on the signed-in user. Without one they fail with the
  // user-not-found error.
  // Proves the password again; the user must stay the same (else user mismatch).
  void reauthenticate(const std::string& email, const std::string& password, UserCallback done);
  void updateDisplayName(const std::string& displayName, ErrorCallback done);
  void updateEmail(const std::string& email, ErrorCallback done);
  void updatePassword(const std::string& password, ErrorCallback done);
  void deleteUser(ErrorCallback done);

  // The signed-in user's ID token, refreshed first with the refresh token when it
  // expires within five minutes (or always, when forced). Nothing, and no error,
  // when nobody is signed in.
  void getIdToken(bool forceRefresh, TokenCallback done);

  // The file that keeps the session between runs.
  std::filesystem::path sessionFile() const;

 private:
  struct Session {
    User user;
    std::string idToken;
    std::string refreshToken;
    std::chrono::system_clock::time_point expiresAt;
  };
  struct Reply;

  friend struct detail::AuthTesting;

  void call(const std::string& endpoint, std::string body, std::function<void(Reply)> done);
  // Sends `body` as JSON; fails without a request when it cannot be (a text that is
  // not UTF-8).
  void callJson(const std::string& endpoint, const Value& body, std::function<void(Reply)> done);
  void withToken(std::function<void(std::optional<std::string>, OptionalError)> next);
  // Sets one field of the account (accounts:update) and applies it here.
  void accountUpdate(std::string field, std::string value, ErrorCallback done,
                     std::function<void(User&)> applyLocally);
  void finishSignIn(Session session, UserCallback done);
  // Sign-in and account creation send the same request to different endpoints and
  // end the same way: the answer becomes the signed-in session.
  void passwordAccountCall(const std::string& endpoint, const std::string& email,
                           const std::string& password, UserCallback done);
  void setSession(std::optional<Session> session);
  void loadSession();
  void saveSessionLocked() const;
  OptionalError forgetSessionFileLocked() const;

  std::shared_ptr<App> app_;
  mutable std::mutex mutex_;
  std::optional<Session> session_;
};

}  // namespace fbrest
