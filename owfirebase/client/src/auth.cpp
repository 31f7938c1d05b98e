/*
 * Signs users in and out through the identity-toolkit and secure-token REST endpoints, keeps one
 * Session (user, ID token, refresh token, expiry) under mutex_, and mirrors it to a private JSON
 * file in the state directory. Requests go through callJson and call, which turn each HTTP answer
 * into a Reply holding either a body or an Error. Callbacks change session_ only while the same
 * user is still signed in, then save it with the lock held. getIdToken reuses the ID token until
 * five minutes before it expires and refreshes it otherwise, dropping the session on errors that
 * end it. The constructor restores a saved session or moves an unusable file aside.
 */
#include "fbrest/auth.h"

#include <brennix/log.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fbrest/app.h"
#include "fbrest/http.h"
#include "fbrest/path.h"
#include "fbrest/value.h"
#include "private_file.h"
#include "testing.h"

namespace fbrest {

using Json = Value;
using Clock = std::chrono::system_clock;

namespace {

// A token closer than this to its expiry is refreshed instead of handed out, so callers do not get
// one that lapses mid-request.
constexpr auto kRefreshMargin = std::chrono::minutes(5);

// Answers known at once still reach the callback on the client thread.
void later(std::function<void()> task) { HttpClient::shared().dispatch(std::move(task)); }

Error notSignedIn() {
  return Error{std::string(kAuthErrorDomain), auth_code::kUserNotFound, "Nobody is signed in."};
}

Error notConfigured() {
  return Error{std::string(kAuthErrorDomain), auth_code::kInternalError,
               "Firebase is not configured: start the library with its GoogleService-Info.plist "
               "first."};
}

// A missing key and a value that is not a string both give an empty string, which the callers
// treat as absent.
std::string stringField(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A token's lifetime as the services give it, in seconds. None for one the clock cannot
// hold (or a negative one): the answer is not used.
constexpr long long kLongestLifetime = 10LL * 366 * 24 * 3600;
// A missing key means 3600 seconds. A string must be a whole decimal number, e.g. "3600"; "36x" or
// "" is refused. The limit is ten years of 366 days, 316224000 seconds, so adding it to now cannot
// overflow the clock.
std::optional<Clock::time_point> expiryFrom(const Json& j, const char* key) {
  long long seconds = 3600;
  auto it = j.find(key);
  if (it != j.end()) {
    if (it->is_string()) {
      const std::string& text = it->get_ref<const std::string&>();
      // errno is cleared first so ERANGE reflects this strtoll call alone.
      errno = 0;
      char* end = nullptr;
      seconds = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno == ERANGE) return std::nullopt;
    } else if (it->is_number_integer()) {
      // An unsigned value too large for long long is refused before get<long long> would be asked
      // to hold it.
      if (it->is_number_unsigned() && it->get<unsigned long long>() > kLongestLifetime) {
        return std::nullopt;
      }
      seconds = it->get<long long>();
    } else {
      return std::nullopt;
    }
  }
  // Negative values, including those parsed from a string, are refused here.
  if (seconds < 0 || seconds > kLongestLifetime) return std::nullopt;
  return Clock::now() + std::chrono::seconds(seconds);
}

Error internalError(std::string message) {
  return Error{std::string(kAuthErrorDomain), auth_code::kInternalError, std::move(message)};
}

// The services' answers are small, flat dictionaries.
constexpr std::size_t kMaxAnswerDepth = 8;

// Errors after which the refresh token can never work again.
bool endsSession(const Error& e) {
  using namespace auth_code;
  // Other errors, network ones for example, leave the session in place for a later retry.
  return e.code == kUserDisabled || e.code == kUserNotFound || e.code == kInvalidUserToken ||
         e.code == kUserTokenExpired;
}

}  // namespace

// Exactly one of the two is set: body is a JSON object on success, error otherwise.
struct Auth::Reply {
  Json body;
  OptionalError error;
};

// The saved session is restored as the object is built, so currentUser is correct from the first
// call.
Auth::Auth(std::shared_ptr<App> app) : app_(std::move(app)) { loadSession(); }
Auth::~Auth() = default;

std::filesystem::path Auth::sessionFile() const {
  return app_->options().stateDirectory / "auth-session.json";
}

std::optional<User> Auth::currentUser() const {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  return session_->user;
}

void Auth::call(const std::string& endpoint, std::string body, std::function<void(Reply)> done) {
  // Unconfigured apps still answer through later, so the callback never runs before call returns.
  if (!app_->isConfigured()) return later([done] { done(Reply{{}, notConfigured()}); });
  const auto& o = app_->options();
  HttpRequest request;
  request.method = "POST";
  // Endpoints starting with "token" go to the secure-token service; only "token" itself takes a
  // form-encoded body, all others JSON.
  std::string base = endpoint.rfind("token", 0) == 0 ? o.secureTokenURL : o.identityToolkitURL;
  request.url = base + "/" + endpoint + "?key=" + percentEncode(o.apiKey);
  bool form = endpoint == "token";
  request.headers.push_back(form ? "Content-Type: application/x-www-form-urlencoded"
                                 : "Content-Type: application/json");
  request.body = std::move(body);
  HttpClient::shared().send(std::move(request), [done = std::move(done)](HttpResponse r) {
    // An answer too large to read counts as an internal error, not a network one, so it is checked
    // before transportError.
    if (r.tooLarge) {
      done(Reply{{},
                 internalError("The authentication service's answer was not read: " +
                               r.transportError + ".")});
      return;
    }
    if (!r.transportError.empty()) {
      done(Reply{{}, authNetworkError(r.transportError)});
      return;
    }
    Json j = parseAnswer(r.body, kMaxAnswerDepth);
    // Success needs both a 2xx status and an object; a 2xx whose body is not an object falls
    // through and, lacking a message, is reported as "answered HTTP 200 without an error message".
    if (r.status >= 200 && r.status < 300 && j.is_object()) {
      done(Reply{std::move(j), std::nullopt});
      return;
    }
    std::string message;
    // Two shapes are read: {"error":{"message":...}} from the identity toolkit and {"error":"..."}
    // from the token service.
    if (j.is_object() && j.contains("error")) {
      const Json& e = j["error"];
      if (e.is_object()) message = stringField(e, "message");
      if (e.is_string()) message = e.get<std::string>();  // the Secure Token service's form
    }
    if (message.empty()) {
      done(Reply{{},
                 Error{std::string(kAuthErrorDomain), auth_code::kInternalError,
                       "The authentication service answered HTTP " + std::to_string(r.status) +
                           " without an error message."}});
      return;
    }
    done(Reply{{}, authErrorFromServiceMessage(message)});
  });
}

void Auth::callJson(const std::string& endpoint, const Value& body,
                    std::function<void(Reply)> done) {
  // Texts given by the host (e-mail, password, display name) must be UTF-8 to be
  // sent as JSON at all.
  if (auto why = valueProblem(body)) {
    // why is copied into the task so the message outlives this call.
    return later([done, why] {
      done(Reply{{}, internalError("The request was not sent: " + *why + ".")});
    });
  }
  call(endpoint, body.dump(), std::move(done));
}

namespace {
struct SignInFields {
  User user;
  std::string idToken, refreshToken;
  std::optional<Clock::time_point> expiresAt;
};
Error badLifetime(const char* service) {
  return internalError(std::string("The ") + service +
                       " service's answer gives the token a lifetime that is not a number of "
                       "seconds from 0 to ten years.");
}
// An answer without the user or the tokens is no sign-in, whatever its status.
OptionalError incompleteSignIn(const SignInFields& f) {
  // Checked on every sign-in answer because a 2xx answer may still lack these fields.
  if (f.user.uid.empty() || f.idToken.empty() || f.refreshToken.empty()) {
    return internalError(
        "The authentication service's answer lacks the user's identifier or tokens.");
  }
  if (!f.expiresAt) return badLifetime("authentication");
  return std::nullopt;
}
// The anonymous flag comes from the caller, not from the answer.
SignInFields fromSignInReply(const Json& j, bool anonymous) {
  SignInFields f;
  f.user.uid = stringField(j, "localId");
  f.user.email = stringField(j, "email");
  f.user.displayName = stringField(j, "displayName");
  f.user.isAnonymous = anonymous;
  f.idToken = stringField(j, "idToken");
  f.refreshToken = stringField(j, "refreshToken");
  f.expiresAt = expiryFrom(j, "expiresIn");
  return f;
}
}  // namespace

void Auth::signInAnonymously(UserCallback done) {
  callJson("accounts:signUp", Json{{"returnSecureToken", true}},
           [this, done = std::move(done)](Reply r) {
             // Anonymous sign-ins store the session at once, without the profile lookup password
             // sign-ins make.
             if (r.error) return done(std::nullopt, r.error);
             auto f = fromSignInReply(r.body, true);
             if (auto e = incompleteSignIn(f)) return done(std::nullopt, e);
             setSession(Session{f.user, f.idToken, f.refreshToken, *f.expiresAt});
             done(f.user, std::nullopt);
           });
}

void Auth::passwordAccountCall(const std::string& endpoint, const std::string& email,
                               const std::string& password, UserCallback done) {
  callJson(
      endpoint, Json{{"email", email}, {"password", password}, {"returnSecureToken", true}},
      [this, done = std::move(done)](Reply r) mutable {
        if (r.error) return done(std::nullopt, r.error);
        auto f = fromSignInReply(r.body, false);
        if (auto e = incompleteSignIn(f)) return done(std::nullopt, e);
        // The session is stored only after finishSignIn's lookup, so the reported user carries the
        // display name.
        finishSignIn(Session{f.user, f.idToken, f.refreshToken, *f.expiresAt}, std::move(done));
      });
}

void Auth::signIn(const std::string& email, const std::string& password, UserCallback done) {
  passwordAccountCall("accounts:signInWithPassword", email, password, std::move(done));
}

void Auth::createUser(const std::string& email, const std::string& password, UserCallback done) {
  passwordAccountCall("accounts:signUp", email, password, std::move(done));
}

// The sign-in answers do not always carry the whole profile (the display name):
// it is looked up before the user counts as signed in.
void Auth::finishSignIn(Session session, UserCallback done) {
  std::string token = session.idToken;
  callJson("accounts:lookup", Json{{"idToken", token}},
           [this, session = std::move(session), done = std::move(done)](Reply r) mutable {
             // A failed or odd lookup is not an error: the sign-in answer's profile is kept. The
             // e-mail is replaced only when the lookup gives one, while the display name is always
             // replaced, possibly by an empty string.
             if (!r.error && r.body.contains("users") && r.body["users"].is_array() &&
                 !r.body["users"].empty() && r.body["users"][0].is_object()) {
               const Json& u = r.body["users"][0];
               if (u.contains("email")) session.user.email = stringField(u, "email");
               session.user.displayName = stringField(u, "displayName");
             }
             // Copied before the session is moved into setSession.
             User user = session.user;
             setSession(std::move(session));
             done(user, std::nullopt);
           });
}

OptionalError Auth::signOut() {
  std::lock_guard lock(mutex_);
  // The in-memory session goes even if the file cannot be removed; an unconfigured app never wrote
  // one.
  session_.reset();
  if (!app_->isConfigured()) return std::nullopt;
  return forgetSessionFileLocked();
}

void Auth::sendPasswordReset(const std::string& email, ErrorCallback done) {
  callJson("accounts:sendOobCode", Json{{"requestType", "PASSWORD_RESET"}, {"email", email}},
           [done = std::move(done)](Reply r) { done(r.error); });
}

void Auth::reauthenticate(const std::string& email, const std::string& password,
                          UserCallback done) {
  auto current = currentUser();
  if (!current) return later([done] { done(std::nullopt, notSignedIn()); });
  callJson("accounts:signInWithPassword",
           Json{{"email", email}, {"password", password}, {"returnSecureToken", true}},
           [this, uid = current->uid, done = std::move(done)](Reply r) {
             if (r.error) return done(std::nullopt, r.error);
             auto f = fromSignInReply(r.body, false);
             if (auto e = incompleteSignIn(f)) return done(std::nullopt, e);
             // Tokens for another account are refused and the current session is left as it was.
             if (f.user.uid != uid) {
               return done(std::nullopt,
                           Error{std::string(kAuthErrorDomain), auth_code::kUserMismatch,
                                 "The credential does not belong to the signed-in user."});
             }
             std::optional<User> user;
             {
               std::lock_guard lock(mutex_);
               // Another sign-in or a sign-out may have happened while the request ran; the
               // session is replaced only for the same uid, keeping the old display name when the
               // answer has none.
               if (session_ && session_->user.uid == uid) {
                 if (f.user.displayName.empty()) f.user.displayName = session_->user.displayName;
                 session_ = Session{f.user, f.idToken, f.refreshToken, *f.expiresAt};
                 saveSessionLocked();
                 user = session_->user;
               }
             }
             // The user signed out or changed during the request, so nobody is reported as signed
             // in.
             if (!user) return done(std::nullopt, notSignedIn());
             done(user, std::nullopt);
           });
}

// Turns "no session" (no token and no error) into a notSignedIn error, so next gets a token
// whenever it gets no error.
void Auth::withToken(std::function<void(std::optional<std::string>, OptionalError)> next) {
  getIdToken(false, [next = std::move(next)](std::optional<std::string> token, OptionalError e) {
    if (e) return next(std::nullopt, e);
    if (!token) return next(std::nullopt, notSignedIn());
    next(token, std::nullopt);
  });
}

void Auth::accountUpdate(std::string field, std::string value, ErrorCallback done,
                         std::function<void(User&)> applyLocally) {
  auto current = currentUser();
  if (!current) return later([done] { done(notSignedIn()); });
  withToken([this, uid = current->uid, field = std::move(field), value = std::move(value),
             done = std::move(done), applyLocally = std::move(applyLocally)](
                std::optional<std::string> token, OptionalError e) mutable {
    if (e) return done(e);
    // field is the service's key, e.g. "displayName"; token is set here because withToken passes
    // one whenever e is empty.
    Json j{{field, value}, {"idToken", *token}, {"returnSecureToken", true}};
    callJson("accounts:update", j,
             [this, uid, done = std::move(done), applyLocally = std::move(applyLocally)](Reply r) {
               if (r.error) return done(r.error);
               // A change of e-mail or password hands out new tokens.
               std::string id = stringField(r.body, "idToken");
               std::optional<Clock::time_point> expiresAt = expiryFrom(r.body, "expiresIn");
               // If new tokens come with an unusable lifetime, the update is reported as failed
               // and nothing is changed locally.
               if (!id.empty() && !expiresAt) return done(badLifetime("authentication"));
               {
                 std::lock_guard lock(mutex_);
                 // Local changes and new tokens apply only if the same user is still signed in.
                 if (session_ && session_->user.uid == uid) {
                   applyLocally(session_->user);
                   std::string refresh = stringField(r.body, "refreshToken");
                   if (!id.empty()) {
                     session_->idToken = id;
                     session_->expiresAt = *expiresAt;
                   }
                   // A refresh token is kept unless the answer brings a new one.
                   if (!refresh.empty()) session_->refreshToken = refresh;
                   saveSessionLocked();
                 }
               }
               done(std::nullopt);
             });
  });
}

void Auth::updateDisplayName(const std::string& displayName, ErrorCallback done) {
  accountUpdate("displayName", displayName, std::move(done),
                [displayName](User& u) { u.displayName = displayName; });
}

void Auth::updateEmail(const std::string& email, ErrorCallback done) {
  accountUpdate("email", email, std::move(done), [email](User& u) {
    u.email = email;
    u.isAnonymous = false;
  });
}

void Auth::updatePassword(const std::string& password, ErrorCallback done) {
  // A password change alters no user field; only the tokens in the answer are stored.
  accountUpdate("password", password, std::move(done), [](User&) {});
}

void Auth::deleteUser(ErrorCallback done) {
  auto current = currentUser();
  if (!current) return later([done] { done(notSignedIn()); });
  withToken([this, uid = current->uid, done = std::move(done)](std::optional<std::string> token,
                                                               OptionalError e) mutable {
    if (e) return done(e);
    callJson("accounts:delete", Json{{"idToken", *token}},
             [this, uid, done = std::move(done)](Reply r) {
               if (r.error) return done(r.error);
               {
                 std::lock_guard lock(mutex_);
                 // Another user signed in meanwhile keeps that session; saveSessionLocked with no
                 // session removes the file.
                 if (session_ && session_->user.uid == uid) {
                   session_.reset();
                   saveSessionLocked();
                 }
               }
               done(std::nullopt);
             });
  });
}

void Auth::getIdToken(bool forceRefresh, TokenCallback done) {
  std::string refreshToken, uid;
  {
    std::unique_lock lock(mutex_);
    if (!session_) {
      lock.unlock();
      return later([done] { done(std::nullopt, std::nullopt); });
    }
    // Example: a token expiring in four minutes is refreshed, one expiring in six is handed out as
    // it is.
    if (!forceRefresh && session_->expiresAt - Clock::now() > kRefreshMargin) {
      std::string token = session_->idToken;
      lock.unlock();
      return later([done, token] { done(token, std::nullopt); });
    }
    refreshToken = session_->refreshToken;
    uid = session_->user.uid;
  }
  std::string body = "grant_type=refresh_token&refresh_token=" + percentEncode(refreshToken);
  // refreshToken is captured so the error path can tell whether the session still uses it.
  call("token", std::move(body), [this, uid, refreshToken, done = std::move(done)](Reply r) {
    if (r.error) {
      if (endsSession(*r.error)) {
        std::lock_guard lock(mutex_);
        // Only the session that used this refresh token is dropped; one stored meanwhile by
        // another sign-in or refresh is kept.
        if (session_ && session_->refreshToken == refreshToken) {
          session_.reset();
          saveSessionLocked();
        }
      }
      return done(std::nullopt, r.error);
    }
    std::string token = stringField(r.body, "id_token");
    std::string newRefresh = stringField(r.body, "refresh_token");
    if (token.empty()) {
      return done(std::nullopt, internalError("The token service's answer holds no ID token."));
    }
    std::optional<Clock::time_point> expiresAt = expiryFrom(r.body, "expires_in");
    if (!expiresAt) return done(std::nullopt, badLifetime("token"));
    {
      std::lock_guard lock(mutex_);
      // The new tokens are stored only while the same user is signed in, but the token is returned
      // either way.
      if (session_ && session_->user.uid == uid) {
        session_->idToken = token;
        if (!newRefresh.empty()) session_->refreshToken = newRefresh;
        session_->expiresAt = *expiresAt;
        saveSessionLocked();
      }
    }
    done(token, std::nullopt);
  });
}

// Setting the expiry to the clock's epoch makes the next getIdToken refresh the token.
void detail::AuthTesting::expireIdToken(Auth& auth) {
  std::lock_guard lock(auth.mutex_);
  if (!auth.session_) return;
  auth.session_->idToken = "expired";
  auth.session_->expiresAt = Clock::time_point{};
}

void Auth::setSession(std::optional<Session> session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
  saveSessionLocked();
}

namespace {

// The session a file holds, or why it holds none.
std::optional<std::string> sessionFileProblem(const Json& j) {
  // The checks decide whether the file can be read back: uid and refreshToken must be non-empty
  // texts, while the other keys may be missing but, when present, must have the type loadSession
  // reads.
  if (j.is_discarded()) return "it is not JSON";
  if (!j.is_object()) return "it is not a dictionary";
  for (const char* key : {"uid", "refreshToken"}) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      return std::string("\"") + key + "\" is missing or not a text";
    }
  }
  for (const char* key : {"email", "displayName", "idToken"}) {
    if (auto it = j.find(key); it != j.end() && !it->is_string()) {
      return std::string("\"") + key + "\" is not a text";
    }
  }
  if (auto it = j.find("isAnonymous"); it != j.end() && !it->is_boolean()) {
    return "\"isAnonymous\" is not true or false";
  }
  if (auto it = j.find("expiresAt"); it != j.end() && !it->is_number_integer()) {
    return "\"expiresAt\" is not a whole number";
  }
  return std::nullopt;
}

}  // namespace

void Auth::loadSession() {
  if (!app_->isConfigured()) return;
  std::filesystem::path file = sessionFile();
  std::optional<std::string> problem;
  Json j;
  // A file that cannot be read now (too many open files, too little memory) may well be
  // read at the next start: it is left in place and nobody is signed in meanwhile. Only
  // what it holds, or a thing that is no file, makes it unusable.
  auto notNow = [&](int error) {
    brennix::logLine("fbrest", "Auth: the session file " + file.string() + " cannot be read now (" +
                                   std::strerror(error) +
                                   "); nobody is signed in until it can be, and it is kept");
  };
  struct stat st {};
  // stat follows links: ENOENT while lstat succeeds means a link whose target is gone.
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      struct stat link {};
      // No file at all simply means no saved session; nothing is logged.
      if (::lstat(file.c_str(), &link) != 0) return;  // no session kept
      problem = "it is a link to nothing";
    } else {
      return notNow(errno);
    }
  } else if (!S_ISREG(st.st_mode)) {
    // A directory or other non-regular file at this path is set aside like bad contents.
    problem = "it is not a regular file";
  } else {
    int error = 0;
    std::optional<std::string> text = detail::readFile(file, &error);
    if (!text) return notNow(error);
    j = parseAnswer(*text, kMaxAnswerDepth);
    problem = sessionFileProblem(j);
  }
  if (problem) {
    // Starting signed out beats failing at every start; the file is kept aside for
    // whoever wants to know how it came to be.
    auto aside = detail::moveAside(file);
    // The problem is logged with where the file went, or that it stayed.
    brennix::logLine("fbrest", "Auth: the session file " + file.string() + " is not usable (" +
                                   *problem + "); nobody is signed in" +
                                   (aside ? "; it was moved to " + aside->string()
                                          : "; it could not be moved aside"));
    return;
  }
  Session s;
  s.user.uid = stringField(j, "uid");
  s.user.email = stringField(j, "email");
  s.user.displayName = stringField(j, "displayName");
  // A missing isAnonymous counts as false; a missing expiresAt gives the epoch, so the first
  // getIdToken refreshes the token.
  s.user.isAnonymous = j.value("isAnonymous", false);
  s.refreshToken = stringField(j, "refreshToken");
  s.idToken = stringField(j, "idToken");
  s.expiresAt = Clock::time_point(std::chrono::seconds(j.value("expiresAt", 0LL)));
  // Only the assignment needs the lock; the file was read without it.
  std::lock_guard lock(mutex_);
  session_ = std::move(s);
}

// The caller must hold mutex_. Unconfigured apps keep nothing on disk.
void Auth::saveSessionLocked() const {
  if (!app_->isConfigured()) return;
  std::filesystem::path file = sessionFile();
  if (!session_) {
    if (auto e = forgetSessionFileLocked()) brennix::logLine("fbrest", "Auth: " + e->message);
    return;
  }
  // expiresAt is stored as whole seconds since the epoch; fractions are dropped and loadSession
  // reads the same unit back.
  Json j{{"uid", session_->user.uid},
         {"email", session_->user.email},
         {"displayName", session_->user.displayName},
         {"isAnonymous", session_->user.isAnonymous},
         {"idToken", session_->idToken},
         {"refreshToken", session_->refreshToken},
         {"expiresAt",
          std::chrono::duration_cast<std::chrono::seconds>(session_->expiresAt.time_since_epoch())
              .count()}};
  // Written in one atomic step, so a crash leaves either the old file or the new one.
  detail::writePrivateFileAtomically(file, j.dump());
}

OptionalError Auth::forgetSessionFileLocked() const {
  std::filesystem::path file = sessionFile();
  // A file already gone counts as removed.
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  // errno is saved because lstat and open below overwrite it.
  const int error = errno;
  struct stat st {};
  // A directory or link at the path holds no refresh token, so there is nothing left to forget.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;  // no token
  // The file stays; the refresh token in it must not sign the user in again at the next
  // start. Emptied, it is an unusable session file and is moved aside then.
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  // Emptying counts only if fsync succeeds, so the empty file reaches the disk; O_NOFOLLOW keeps
  // open from writing through a link.
  const bool emptied = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (emptied) {
    brennix::logLine("fbrest", "Auth: the session file " + file.string() +
                                   " could not be removed (" + std::strerror(error) +
                                   "); it was emptied instead");
    return std::nullopt;
  }
  // Only when removing and emptying both fail does signOut report an error.
  return internalError("The session file " + file.string() + " could be neither removed (" +
                       std::strerror(error) +
                       ") nor emptied: the user would be signed in again at the next start. "
                       "Remove the file by hand.");
}

}  // namespace fbrest
