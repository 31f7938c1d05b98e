// One object through which an app signs users in and out, manages their accounts and
// adds, deletes and reads records in the Realtime Database.
//
// Callbacks run on the Firebase client's thread and are called at most once. When
// nobody is signed in, the record operations, the re-authenticated changes and the
// display-name change do nothing at all: their callback is never called.
#pragma once

#include <fbrest/database.h>
#include <fbrest/error.h>
#include <fbrest/value.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace owfirebase {

using Value = fbrest::Value;  // fields written and records read
using Error = fbrest::Error;
using OptionalError = std::optional<Error>;

// The codes translateError returns and the callbacks carry.
enum OWFirebaseErrorCode : std::int32_t {
  OWFirebaseErrorNone = 0,
  OWFirebaseErrorInvalidUserToken = 1,     // 17017
  OWFirebaseErrorUserNotFound = 2,         // 17011
  OWFirebaseErrorUserDisabled = 3,         // 17005
  OWFirebaseErrorWrongPassword = 4,        // 17009
  OWFirebaseErrorInvalidEmail = 5,         // 17008
  OWFirebaseErrorEmailAlreadyInUse = 6,    // 17007
  OWFirebaseErrorWeakPassword = 7,         // 17026
  OWFirebaseErrorOperationNotAllowed = 8,  // 17006
  OWFirebaseErrorOther = 255,
};

class OWFirebaseDatabase {
 public:
  using UserIdCallback = std::function<void(std::optional<std::string> userId, OptionalError)>;
  using UserIdCodeCallback =
      std::function<void(std::optional<std::string> userId, OptionalError, long code)>;
  using ErrorCodeCallback = std::function<void(OptionalError, long code)>;
  using ErrorCallback = std::function<void(OptionalError)>;
  using RecordsCallback = std::function<void(std::vector<Value> records, OptionalError)>;

  // The database root, cached by getDatabaseRoot; the host may set it.
  std::optional<fbrest::DatabaseReference> ref;

  void signinAnonymously(UserIdCallback completion);
  void signinUserWithEmail(const std::string& email, const std::string& password,
                           UserIdCodeCallback completion);
  void createUserWithEmail(const std::string& email, const std::string& password,
                           UserIdCodeCallback completion);
  bool signOutUser();
  // (The name's spelling is the published one; callers use it.)
  void updatateDisplayNameOfCurrentUser(const std::string& displayName,
                                        ErrorCodeCallback completion);

  // {"uid":"…","email":"…","name":"…"} without white space, or "" when nobody is
  // signed in.
  std::string getCurrentUser();
  bool isSignedin();
  std::string getCurrentUserId();

  fbrest::DatabaseReference getDatabaseRoot();

  // Both write root/path/key: the key text first, then the fields merged into it.
  // They return the key (the identifier, or a generated one when it is empty) before
  // the writes finish, or "" when nobody is signed in or the path or identifier is
  // not valid (the callback then gets the error).
  std::string addUser(const std::string& userId, const std::string& parentPath,
                      const Value& userFields, ErrorCallback completion);
  std::string addNewItemAtPath(const std::string& path, const std::string& itemId,
                               const Value& fields, ErrorCallback completion);
  void deleteItemAtPath(const std::string& path, const std::string& name, ErrorCallback completion);
  // The records under path whose child `key` lies strictly between start and end,
  // in that child's order: {"id": record key, child: value, ...} each.
  void readItemsInRangeWithPath(const std::string& path, const std::string& key,
                                const Value& startRange, const Value& endRange,
                                RecordsCallback completion);

  void updateEmailAddress(const std::string& email, const std::string& password,
                          ErrorCodeCallback completion);
  // Removes root/path/<user id>, then the account.
  void deleteUserWithPassword(const std::string& password, const std::string& path,
                              ErrorCodeCallback completion);
  void updatePassword(const std::string& newPassword, const std::string& currentPassword,
                      ErrorCodeCallback completion);
  void sendPasswordResetEmail(const std::string& email, ErrorCodeCallback completion);

  static std::int32_t translateError(const Error& error);
  static std::int32_t translateError(const OptionalError& error);
};

}  // namespace owfirebase
