// Errors reported by the client. Authentication errors carry the numeric codes that
// Firebase's platform SDKs publish, so code written against them reads the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fbrest {

inline constexpr std::string_view kAuthErrorDomain = "FIRAuthErrorDomain";
inline constexpr std::string_view kDatabaseErrorDomain = "com.firebase.database";
inline constexpr std::string_view kInstallationsErrorDomain = "com.firebase.installations";
inline constexpr std::string_view kClientErrorDomain = "com.brennix.fbrest";

namespace auth_code {
inline constexpr long kInvalidCustomToken = 17000;
inline constexpr long kCustomTokenMismatch = 17002;
inline constexpr long kInvalidCredential = 17004;
inline constexpr long kUserDisabled = 17005;
inline constexpr long kOperationNotAllowed = 17006;
inline constexpr long kEmailAlreadyInUse = 17007;
inline constexpr long kInvalidEmail = 17008;
inline constexpr long kWrongPassword = 17009;
inline constexpr long kTooManyRequests = 17010;
inline constexpr long kUserNotFound = 17011;
inline constexpr long kRequiresRecentLogin = 17014;
inline constexpr long kInvalidUserToken = 17017;
inline constexpr long kNetworkError = 17020;
inline constexpr long kUserTokenExpired = 17021;
inline constexpr long kInvalidAPIKey = 17023;
inline constexpr long kUserMismatch = 17024;
inline constexpr long kWeakPassword = 17026;
inline constexpr long kAppNotAuthorized = 17028;
inline constexpr long kMissingEmail = 17034;
inline constexpr long kMissingPassword = 17035;
inline constexpr long kInternalError = 17999;
}  // namespace auth_code

namespace database_code {
inline constexpr long kPermissionDenied = -3;
inline constexpr long kInvalidToken = -7;
inline constexpr long kUnavailable = -10;
inline constexpr long kNetworkError = -24;
inline constexpr long kInvalidPath = -100;
inline constexpr long kNotConfigured = -101;
inline constexpr long kServerError = -102;
}  // namespace database_code

struct Error {
  std::string domain;
  long code = 0;
  std::string message;  // what went wrong, for people; never holds a token or password

  // "<message> (<domain> error <code>)"
  std::string description() const;
  bool operator==(const Error&) const = default;
};

using OptionalError = std::optional<Error>;

// The authentication error for a message of the Identity Toolkit or Secure Token
// service ("EMAIL_EXISTS", "WEAK_PASSWORD : Password should be at least 6
// characters", ...). Unknown messages become the internal error.
Error authErrorFromServiceMessage(std::string_view serviceMessage);

// The authentication network error, for a request that never got an answer.
Error authNetworkError(std::string_view detail);

}  // namespace fbrest
