/*
 * Builds the library's Error values. It formats an error for display, maps the authentication
 * services' error names to auth codes with readable messages, and wraps network failures.
 */
#include "fbrest/error.h"

#include <array>
#include <utility>

namespace fbrest {

// For example, message "x", domain D and code 7 give "x (D error 7)".
std::string Error::description() const {
  return message + " (" + domain + " error " + std::to_string(code) + ")";
}

// Splits the service message at the first " : ". It looks up the part before it in the table, then
// joins the table text and the explanation with a space. For example, "WEAK_PASSWORD : too short"
// gives kWeakPassword with "The password must be 6 characters long or more. too short".
Error authErrorFromServiceMessage(std::string_view serviceMessage) {
  // The services answer "CODE" or "CODE : explanation".
  std::string_view name = serviceMessage;
  std::string_view detail;
  if (auto colon = serviceMessage.find(" : "); colon != std::string_view::npos) {
    name = serviceMessage.substr(0, colon);
    detail = serviceMessage.substr(colon + 3);
  }
  struct Entry {
    std::string_view name;
    long code;
    std::string_view text;
  };
  using namespace auth_code;
  // Several service names share one code and text, such as EMAIL_NOT_FOUND and USER_NOT_FOUND.
  static constexpr std::array table{
      Entry{"INVALID_CUSTOM_TOKEN", kInvalidCustomToken, "The custom token format is incorrect."},
      Entry{"CREDENTIAL_MISMATCH", kCustomTokenMismatch,
            "The custom token belongs to a different project."},
      Entry{"INVALID_IDP_RESPONSE", kInvalidCredential,
            "The credential is malformed or has expired."},
      Entry{"INVALID_LOGIN_CREDENTIALS", kInvalidCredential,
            "The e-mail address or password is not correct."},
      Entry{"USER_DISABLED", kUserDisabled,
            "The user account has been disabled by an administrator."},
      Entry{"OPERATION_NOT_ALLOWED", kOperationNotAllowed,
            "This sign-in method is not enabled for the project."},
      Entry{"PASSWORD_LOGIN_DISABLED", kOperationNotAllowed,
            "Password sign-in is not enabled for the project."},
      Entry{"ADMIN_ONLY_OPERATION", kOperationNotAllowed,
            "This operation is restricted to administrators."},
      Entry{"EMAIL_EXISTS", kEmailAlreadyInUse,
            "The e-mail address is already in use by another account."},
      Entry{"INVALID_EMAIL", kInvalidEmail, "The e-mail address is badly formatted."},
      Entry{"INVALID_PASSWORD", kWrongPassword,
            "The password is invalid or the user does not have a password."},
      Entry{"TOO_MANY_ATTEMPTS_TRY_LATER", kTooManyRequests,
            "Too many requests from this device; try again later."},
      Entry{"EMAIL_NOT_FOUND", kUserNotFound,
            "There is no user record corresponding to this identifier."},
      Entry{"USER_NOT_FOUND", kUserNotFound,
            "There is no user record corresponding to this identifier."},
      Entry{"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", kRequiresRecentLogin,
            "This operation requires a recent sign-in; sign in again."},
      Entry{"INVALID_ID_TOKEN", kInvalidUserToken,
            "The user's credential is no longer valid; sign in again."},
      Entry{"INVALID_REFRESH_TOKEN", kInvalidUserToken,
            "The user's credential is no longer valid; sign in again."},
      Entry{"TOKEN_EXPIRED", kUserTokenExpired,
            "The user's credential has expired; sign in again."},
      Entry{"USER_MISMATCH", kUserMismatch,
            "The credential does not belong to the signed-in user."},
      Entry{"INVALID_API_KEY", kInvalidAPIKey, "The API key is not valid."},
      Entry{"API_KEY_INVALID", kInvalidAPIKey, "The API key is not valid."},
      Entry{"WEAK_PASSWORD", kWeakPassword, "The password must be 6 characters long or more."},
      Entry{"MISSING_EMAIL", kMissingEmail, "An e-mail address must be given."},
      Entry{"MISSING_PASSWORD", kMissingPassword, "A password must be given."},
      Entry{"UNAUTHORIZED_DOMAIN", kAppNotAuthorized,
            "This app is not authorized for the project."},
  };
  // Exact, case-sensitive match on the name part, taking the first table entry that matches.
  for (const auto& e : table) {
    if (name == e.name) {
      std::string text(e.text);
      if (!detail.empty()) text += " " + std::string(detail);
      return Error{std::string(kAuthErrorDomain), e.code, text};
    }
  }
  // This answer is recognised by its beginning only, because its wording goes on after it.
  if (name.starts_with("API key not valid")) {
    return Error{std::string(kAuthErrorDomain), kInvalidAPIKey, "The API key is not valid."};
  }
  // An unknown name keeps the whole service message, explanation included.
  return Error{std::string(kAuthErrorDomain), kInternalError,
               "The authentication service failed: " + std::string(serviceMessage)};
}

Error authNetworkError(std::string_view detail) {
  return Error{std::string(kAuthErrorDomain), auth_code::kNetworkError,
               "A network error occurred (" + std::string(detail) + ")."};
}

}  // namespace fbrest
