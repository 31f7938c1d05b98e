/*
 * Adapts the fbrest client to the OWFirebase interface. Each public method calls the shared Auth
 * or Database object and wraps the host's callback, so the callback receives the client's error
 * and, where declared, a code from translateError. Input the database would refuse is checked
 * first and reported through reject, which delivers the error later on the client's thread rather
 * than inside the call. The only state kept is the cached root in ref, filled on first use by
 * getDatabaseRoot. Re-authenticated changes run as a chain of callbacks, and each step starts only
 * after the one before it succeeded.
 */
#include "owfirebase/OWFirebaseDatabase.h"

#include "testing.h"

#include <brennix/log.h>

#include <fbrest/auth.h>
#include <fbrest/http.h>
#include <fbrest/path.h>

namespace owfirebase {
namespace {

constexpr std::string_view kLogDomain = "OWFirebase";

void log(std::string_view line) { brennix::logLine(kLogDomain, line); }

// Every input error found locally uses the database domain and the invalid-path code, so
// translateError reports it as OWFirebaseErrorOther.
Error invalidInput(std::string message) {
  return Error{std::string(fbrest::kDatabaseErrorDomain), fbrest::database_code::kInvalidPath,
               std::move(message)};
}

// Host texts quoted in messages: bytes that are not UTF-8 would make the message
// itself unusable as text.
std::string printable(const std::string& text) {
  return fbrest::isValidUtf8(text) ? text : std::string("(not UTF-8)");
}

// Errors found before any request still reach the callback on the client's thread,
// after the operation has returned.
void reject(const OWFirebaseDatabase::ErrorCallback& completion, Error e) {
  if (!completion) return;
  // The callback and error are copied into the task, so both outlive the caller's frame.
  fbrest::HttpClient::shared().dispatch([completion, e] { completion(e); });
}

}  // namespace

std::int32_t OWFirebaseDatabase::translateError(const Error& error) {
  // Database errors, and any other domain, collapse to OWFirebaseErrorOther. Only the eight listed
  // authentication codes are told apart.
  if (error.domain != fbrest::kAuthErrorDomain) return OWFirebaseErrorOther;
  switch (error.code) {
    case fbrest::auth_code::kInvalidUserToken:
      return OWFirebaseErrorInvalidUserToken;
    case fbrest::auth_code::kUserNotFound:
      return OWFirebaseErrorUserNotFound;
    case fbrest::auth_code::kUserDisabled:
      return OWFirebaseErrorUserDisabled;
    case fbrest::auth_code::kWrongPassword:
      return OWFirebaseErrorWrongPassword;
    case fbrest::auth_code::kInvalidEmail:
      return OWFirebaseErrorInvalidEmail;
    case fbrest::auth_code::kEmailAlreadyInUse:
      return OWFirebaseErrorEmailAlreadyInUse;
    case fbrest::auth_code::kWeakPassword:
      return OWFirebaseErrorWeakPassword;
    case fbrest::auth_code::kOperationNotAllowed:
      return OWFirebaseErrorOperationNotAllowed;
    default:
      return OWFirebaseErrorOther;
  }
}

std::int32_t OWFirebaseDatabase::translateError(const OptionalError& error) {
  // An absent error is no authentication error either.
  return error ? translateError(*error) : OWFirebaseErrorOther;
}

void OWFirebaseDatabase::signinAnonymously(UserIdCallback completion) {
  fbrest::Auth::auth().signInAnonymously(
      [completion = std::move(completion)](std::optional<fbrest::User> user, OptionalError e) {
        // With an empty callback the sign-in still runs; only its report is dropped.
        if (!completion) return;
        if (e) return completion(std::nullopt, e);
        // The user is dereferenced whenever no error came, so this relies on the client delivering
        // a user with every success.
        completion(user->uid, std::nullopt);
      });
}

namespace {
// Shared by sign-in and account creation. Success reports the uid with OWFirebaseErrorNone, and
// failure reports no id with the translated code.
fbrest::Auth::UserCallback withCode(OWFirebaseDatabase::UserIdCodeCallback completion) {
  return [completion = std::move(completion)](std::optional<fbrest::User> user, OptionalError e) {
    if (!completion) return;
    if (e) return completion(std::nullopt, e, OWFirebaseDatabase::translateError(*e));
    completion(user->uid, std::nullopt, OWFirebaseErrorNone);
  };
}

fbrest::Auth::ErrorCallback errorAndCode(OWFirebaseDatabase::ErrorCodeCallback completion,
                                         std::string_view failureLine = {}) {
  // The log line is copied because the string_view may not live until the callback runs. An empty
  // line, the default, means nothing is logged.
  return [completion = std::move(completion), line = std::string(failureLine)](OptionalError e) {
    if (e && !line.empty()) log(line);
    if (!completion) return;
    if (e) return completion(e, OWFirebaseDatabase::translateError(*e));
    completion(std::nullopt, OWFirebaseErrorNone);
  };
}
}  // namespace

void OWFirebaseDatabase::signinUserWithEmail(const std::string& email, const std::string& password,
                                             UserIdCodeCallback completion) {
  fbrest::Auth::auth().signIn(email, password, withCode(std::move(completion)));
}

void OWFirebaseDatabase::createUserWithEmail(const std::string& email, const std::string& password,
                                             UserIdCodeCallback completion) {
  fbrest::Auth::auth().createUser(email, password, withCode(std::move(completion)));
}

bool OWFirebaseDatabase::signOutUser() {
  // signOut reports failure as a returned error, not through a callback.
  if (auto e = fbrest::Auth::auth().signOut()) {
    log("Error signing out: " + e->description());
    return false;
  }
  log("Successfully Signout");
  return true;
}

void OWFirebaseDatabase::updatateDisplayNameOfCurrentUser(const std::string& displayName,
                                                          ErrorCodeCallback completion) {
  // Returns before Auth is reached, so without a user the callback is never called.
  if (!isSignedin()) return;
  fbrest::Auth::auth().updateDisplayName(displayName, errorAndCode(std::move(completion)));
}

std::string detail::currentUserText(const std::string& uid, const std::string& email,
                                    const std::string& name) {
  // Building through the JSON library escapes quotes and control characters in the fields. A dump
  // indent of -1 gives the compact one-line form.
  Value v = Value::object();
  v["uid"] = uid;
  v["email"] = email;
  v["name"] = name;
  // Bytes that are not UTF-8 become U+FFFD rather than making the text invalid JSON.
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string OWFirebaseDatabase::getCurrentUser() {
  auto user = fbrest::Auth::auth().currentUser();
  // Without a user this is the empty string, not "{}".
  if (!user) return {};
  return detail::currentUserText(user->uid, user->email, user->displayName);
}

bool OWFirebaseDatabase::isSignedin() { return fbrest::Auth::auth().currentUser().has_value(); }

std::string OWFirebaseDatabase::getCurrentUserId() {
  auto user = fbrest::Auth::auth().currentUser();
  return user ? user->uid : std::string();
}

fbrest::DatabaseReference OWFirebaseDatabase::getDatabaseRoot() {
  // The root is filled on first use and reused after that. A root the host has set is never
  // replaced.
  if (!ref) ref = fbrest::Database::database().reference();
  return *ref;
}

std::string OWFirebaseDatabase::addUser(const std::string& userId, const std::string& parentPath,
                                        const Value& userFields, ErrorCallback completion) {
  // Only the argument order differs: the user id serves as the item id.
  return addNewItemAtPath(parentPath, userId, userFields, std::move(completion));
}

std::string OWFirebaseDatabase::addNewItemAtPath(const std::string& path, const std::string& itemId,
                                                 const Value& fields, ErrorCallback completion) {
  if (!isSignedin()) return {};
  // child does not fail on a bad path. The reference carries the problem, which is checked next.
  fbrest::DatabaseReference location = getDatabaseRoot().child(path);
  if (!location.isValid()) {
    reject(completion, invalidInput(*location.problem()));
    return {};
  }
  // The record's key text is written before its fields: fields the database would
  // refuse must stop the addition before that first write.
  if (!fields.is_object()) {
    reject(completion, invalidInput("the fields of a record must be a dictionary"));
    return {};
  }
  // Checks every nested field name and text, under valueProblem's default depth limit, before any
  // write.
  if (auto why = fbrest::valueProblem(fields)) {
    reject(completion, invalidInput("invalid fields for " + location.path() + ": " + *why));
    return {};
  }
  std::string key;
  if (!itemId.empty()) {
    // An explicit id must be a single valid key, so "a/b" is refused rather than written two
    // levels down.
    if (auto why = fbrest::keyProblem(itemId)) {
      reject(completion, invalidInput("invalid identifier \"" + printable(itemId) + "\": " + *why));
      return {};
    }
    key = itemId;
    // This write takes no callback, so its result is not reported. The caller hears only about the
    // merge below.
    location.child(key).setValue(Value(key));
  } else {
    // An empty itemId takes its key from childByAutoId.
    key = location.childByAutoId().key();
  }
  if (!key.empty()) {
    // The fields are merged into the record under the key rather than replacing it.
    location.child(key).updateChildValues(fields, [completion](OptionalError e) {
      if (completion) completion(std::move(e));
    });
  }
  return key;
}

namespace {
void deleteItem(const fbrest::DatabaseReference& root, const std::string& path,
                const std::string& name, OWFirebaseDatabase::ErrorCallback completion) {
  fbrest::DatabaseReference location = root.child(path);
  // The name is one key: a "/" in it must not reach a location further down.
  if (auto why = fbrest::keyProblem(name); why && location.isValid()) {
    reject(completion, invalidInput("invalid record name \"" + printable(name) + "\": " + *why));
    return;
  }
  location.child(name).removeValue([completion](OptionalError e) {
    if (completion) completion(std::move(e));
  });
}
}  // namespace

void OWFirebaseDatabase::deleteItemAtPath(const std::string& path, const std::string& name,
                                          ErrorCallback completion) {
  if (!isSignedin()) return;
  deleteItem(getDatabaseRoot(), path, name, std::move(completion));
}

// Each child of the snapshot becomes one record. "id" is set before the fields, so a field that is
// itself named "id" replaces the key.
std::vector<Value> detail::recordsFromSnapshot(const fbrest::DataSnapshot& snapshot) {
  std::vector<Value> records;
  for (const auto& child : snapshot.children()) {
    Value record = Value::object();
    record["id"] = child.key();
    for (const auto& field : child.children()) record[field.key()] = field.value();
    records.push_back(std::move(record));
  }
  return records;
}

void OWFirebaseDatabase::readItemsInRangeWithPath(const std::string& path, const std::string& key,
                                                  const Value& startRange, const Value& endRange,
                                                  RecordsCallback completion) {
  if (!isSignedin()) return;
  // One heap copy of the callback is shared by the success and failure handlers, and each handler
  // checks it before calling.
  auto shared = std::make_shared<RecordsCallback>(std::move(completion));
  getDatabaseRoot()
      .child(path)
      .queryOrderedByChild(key)
      .queryStartingAfterValue(startRange)
      .queryEndingBeforeValue(endRange)
      .observeSingleEvent(
          [shared](fbrest::DataSnapshot snapshot) {
            if (*shared) (*shared)(detail::recordsFromSnapshot(snapshot), std::nullopt);
          },
          [shared](Error e) {
            if (*shared) (*shared)({}, std::move(e));
          });
}

namespace {

// The steps the three re-authenticated changes share: nothing without a user; a
// failed re-authentication logs `reauthLine` and ends with its error.
template <typename Then>
void reauthenticated(const std::string& password, const char* reauthLine,
                     OWFirebaseDatabase::ErrorCodeCallback completion, Then then) {
  // Re-authentication uses the signed-in user's stored email with the given password.
  auto user = fbrest::Auth::auth().currentUser();
  if (!user) return;
  fbrest::Auth::auth().reauthenticate(
      user->email, password,
      [reauthLine, completion = std::move(completion), then = std::move(then)](
          std::optional<fbrest::User> reauthenticatedUser, OptionalError e) mutable {
        if (e) {
          log(reauthLine);
          if (completion) completion(e, OWFirebaseDatabase::translateError(*e));
          return;
        }
        // On success, the step receives the completion and is then the one that calls it.
        then(*reauthenticatedUser, std::move(completion));
      });
}

}  // namespace

void OWFirebaseDatabase::updateEmailAddress(const std::string& email, const std::string& password,
                                            ErrorCodeCallback completion) {
  reauthenticated(password, "updateEmailAddress: Error reauthenticating with credentials",
                  std::move(completion), [email](const fbrest::User&, ErrorCodeCallback done) {
                    fbrest::Auth::auth().updateEmail(
                        email, errorAndCode(std::move(done),
                                            "updateEmailAddress: Error updating with account"));
                  });
}

void OWFirebaseDatabase::updatePassword(const std::string& newPassword,
                                        const std::string& currentPassword,
                                        ErrorCodeCallback completion) {
  reauthenticated(
      currentPassword, "updatePassword: Error reauthenticating with credentials",
      std::move(completion), [newPassword](const fbrest::User&, ErrorCodeCallback done) {
        // Checked again because the user may sign out while re-authentication is in flight. In
        // that case the callback is never called.
        if (!fbrest::Auth::auth().currentUser()) return;
        fbrest::Auth::auth().updatePassword(
            newPassword, errorAndCode(std::move(done), "updatePassword: Error updating password"));
      });
}

void OWFirebaseDatabase::deleteUserWithPassword(const std::string& password,
                                                const std::string& path,
                                                ErrorCodeCallback completion) {
  // Without a user nothing happens, not even taking the root.
  if (!isSignedin()) return;
  // The root is taken now, at call time, and captured for the later step.
  reauthenticated(
      password, "deleteUserWithPassword: Error reauthenticating with credentials",
      std::move(completion),
      [root = getDatabaseRoot(), path](const fbrest::User& user, ErrorCodeCallback done) {
        if (!fbrest::Auth::auth().currentUser()) return;
        // The uid is used as the record name, so it passes through deleteItem's single-key check.
        deleteItem(root, path, user.uid, [done](OptionalError e) {
          if (e) {
            log("deleteUserWithPassword: Error on delete item");
            // A failed removal ends the chain before deleteUser, so the account is kept.
            if (done) done(e, translateError(*e));
            return;
          }
          // Runs only after the record under path has been removed.
          fbrest::Auth::auth().deleteUser(
              errorAndCode(done, "deleteUserWithPassword: Error deleting account"));
        });
      });
}

void OWFirebaseDatabase::sendPasswordResetEmail(const std::string& email,
                                                ErrorCodeCallback completion) {
  // There is no sign-in check, so a reset mail can be requested while signed out.
  fbrest::Auth::auth().sendPasswordReset(email, errorAndCode(std::move(completion)));
}

}  // namespace owfirebase
