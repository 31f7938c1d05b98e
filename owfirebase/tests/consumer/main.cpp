// Links the installed library and uses its public interface without any service.
#include <owfirebase/OWFirebase.h>

#include <cstdio>
#include <cstring>

int main() {
  owfirebase::OWFirebaseDatabase db;
  // Passes only if the exported version values match, a new database reports nobody signed in with
  // an empty user text, and the wrong-password auth code translates to
  // OWFirebaseErrorWrongPassword; none of these checks needs a running service.
  bool ok = OWFirebaseVersionNumber == 1.0 &&
            std::strcmp(reinterpret_cast<const char*>(OWFirebaseVersionString),
                        "@(#)PROGRAM:OWFirebase  PROJECT:OWFirebase-1\n") == 0 &&
            !db.isSignedin() && db.getCurrentUser().empty() &&
            owfirebase::OWFirebaseDatabase::translateError(owfirebase::Error{
                "FIRAuthErrorDomain", fbrest::auth_code::kWrongPassword, "wrong password"}) ==
                owfirebase::OWFirebaseErrorWrongPassword;
  std::printf("OWFirebase consumer: %s\n", ok ? "ok" : "FAILED");
  // Exit status 0 on success and 1 on any failed check lets the test runner read the result.
  return ok ? 0 : 1;
}
