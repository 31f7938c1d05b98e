// Accounts and records against the Firebase Authentication emulator and the tests'
// Realtime Database stand-in (both started by the CTest fixture).
#include <sys/stat.h>

#include <brennix/log.h>
#include <fbrest/auth.h>
#include <fbrest/database.h>
#include <owfirebase/OWFirebase.h>
#include <tuple>

#include "../src/testing.h"
#include "emulator_environment.h"

using owfirebase::OptionalError;
using owfirebase::OWFirebaseDatabase;
using owfirebase::Value;
using namespace owtest;

namespace {

// Registering at namespace scope makes gtest run EmulatorEnvironment::SetUp once, before any test
// in this program.
const auto gEnvironment = ::testing::AddGlobalTestEnvironment(new EmulatorEnvironment);

using UidCode = std::tuple<std::optional<std::string>, OptionalError, long>;
using ErrCode = std::pair<OptionalError, long>;

// Runs the wrapper's calls and waits for their callbacks.
struct Client {
  // The wrapper under test; each test builds its own Client.
  OWFirebaseDatabase db;

  // Blocks in inbox.take() until the wrapper calls back, then returns uid, error and wrapper code
  // as one tuple; the lambda holds inbox by reference, so waiting here keeps it alive for the
  // callback.
  UidCode create(const std::string& email, const std::string& password) {
    Inbox<UidCode> inbox;
    db.createUserWithEmail(email, password, [&](auto uid, auto e, long c) {
      inbox.put({uid, e, c});
    });
    return inbox.take().value();
  }
  UidCode signIn(const std::string& email, const std::string& password) {
    Inbox<UidCode> inbox;
    db.signinUserWithEmail(email, password, [&](auto uid, auto e, long c) {
      inbox.put({uid, e, c});
    });
    return inbox.take().value();
  }
  // Checks for no error with a non-fatal expectation and gives an empty string when no uid comes
  // back.
  std::string anonymous() {
    Inbox<std::pair<std::optional<std::string>, OptionalError>> inbox;
    db.signinAnonymously([&](auto uid, auto e) { inbox.put({uid, e}); });
    auto [uid, e] = inbox.take().value();
    EXPECT_FALSE(e) << e->description();
    return uid.value_or("");
  }
  // call receives a callback taking an error and a wrapper code, so this one helper serves every
  // account method with that shape; each test's lambda passes it into the method it tests.
  template <typename Call>
  ErrCode errCode(Call call) {
    Inbox<ErrCode> inbox;
    call([&](OptionalError e, long c) { inbox.put({e, c}); });
    return inbox.take().value();
  }
  // The key comes back straight from addNewItemAtPath, while the write's outcome arrives later
  // through the inbox callback.
  std::pair<std::string, OptionalError> add(const std::string& path, const std::string& id,
                                            const Value& fields) {
    Inbox<OptionalError> inbox;
    std::string key = db.addNewItemAtPath(path, id, fields, inbox.callback());
    return {key, inbox.take().value()};
  }
  // Waits for the range read and returns its records and error together.
  std::pair<std::vector<Value>, OptionalError> range(const std::string& path,
                                                     const std::string& key, const Value& start,
                                                     const Value& end) {
    Inbox<std::pair<std::vector<Value>, OptionalError>> inbox;
    db.readItemsInRangeWithPath(path, key, start, end, [&](std::vector<Value> r, OptionalError e) {
      inbox.put({r, e});
    });
    return inbox.take().value();
  }
};

// A fresh random address on each call, so a test does not run into accounts left by other tests or
// earlier runs.
std::string newEmail() { return "user-" + randomTag() + "@example.com"; }

// The value stored at `path`, read straight through the client.
Value stored(const std::string& path) {
  // Reads through fbrest directly, not through the wrapper, so tests check what the database
  // holds; a read error gives null and a non-fatal failure.
  Inbox<std::pair<Value, OptionalError>> inbox;
  fbrest::Database::database().reference().child(path).observeSingleEvent(
      [&](fbrest::DataSnapshot s) {
        inbox.put({s.value(), std::nullopt});
      },
      [&](fbrest::Error e) {
        inbox.put({nullptr, e});
      });
  auto [value, e] = inbox.take().value();
  EXPECT_FALSE(e) << e->description();
  return value;
}

// Captured lines carry the "OWFirebase: " prefix, and the expected text must match a whole line
// after it.
bool hasLine(const brennix::LogCapture& log, const std::string& line) {
  auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), "OWFirebase: " + line) != lines.end();
}

// ---------------------------------------------------------------- accounts

TEST(Accounts, AnonymousSignInGivesAUserWithoutEmailOrName) {
  // Covers the anonymous account, which has no email or name.
  Client c;
  std::string uid = c.anonymous();
  ASSERT_FALSE(uid.empty());
  EXPECT_TRUE(c.db.isSignedin());
  EXPECT_EQ(c.db.getCurrentUserId(), uid);
  // The missing email and name are written as empty strings, not as nulls.
  EXPECT_EQ(c.db.getCurrentUser(), R"({"uid":")" + uid + R"(","email":"","name":""})");
}

// Covers one account through sign-out, sign-in again, a wrong password and an unknown address.
TEST(Accounts, CreateSignOutAndSignInWithGoodAndWrongPasswords) {
  Client c;
  std::string email = newEmail();
  auto [uid, e, code] = c.create(email, "secret-1");
  // The second create with the same email runs only when the first failed, to put an error
  // description into the failure message.
  ASSERT_TRUE(uid) << std::get<1>(c.create(email, "x")).value_or(fbrest::Error{}).description();
  EXPECT_FALSE(e);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorNone);
  EXPECT_EQ(c.db.getCurrentUserId(), *uid);

  // The capture starts before sign-out so that the success line is recorded.
  brennix::LogCapture log;
  EXPECT_TRUE(c.db.signOutUser());
  EXPECT_TRUE(hasLine(log, "Successfully Signout"));
  EXPECT_FALSE(c.db.isSignedin());
  EXPECT_EQ(c.db.getCurrentUser(), "");
  EXPECT_EQ(c.db.getCurrentUserId(), "");

  auto [again, e2, code2] = c.signIn(email, "secret-1");
  EXPECT_EQ(again, uid);
  EXPECT_FALSE(e2);
  EXPECT_EQ(code2, owfirebase::OWFirebaseErrorNone);

  auto [none, wrong, wrongCode] = c.signIn(email, "not-the-password");
  EXPECT_FALSE(none);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->code, fbrest::auth_code::kWrongPassword);
  EXPECT_EQ(wrongCode, owfirebase::OWFirebaseErrorWrongPassword);
  // A wrong password neither signs the current user out nor replaces it.
  EXPECT_EQ(c.db.getCurrentUserId(), *uid) << "a failed sign-in keeps the signed-in user";

  // A random address has no account, which translates to UserNotFound rather than WrongPassword.
  auto [nobody, unknown, unknownCode] = c.signIn(newEmail(), "secret-1");
  EXPECT_FALSE(nobody);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknownCode, owfirebase::OWFirebaseErrorUserNotFound);
}

TEST(Accounts, CreationErrorsCarryTheirCodes) {
  Client c;
  std::string taken = newEmail();
  ASSERT_EQ(std::get<2>(c.create(taken, "secret-1")), owfirebase::OWFirebaseErrorNone);
  // Each case gives email, password, the client's service code and the wrapper code it must
  // translate to; the taken address reuses the account created just above.
  const std::tuple<std::string, std::string, long, long> cases[] = {
      {taken, "secret-2", fbrest::auth_code::kEmailAlreadyInUse,
       owfirebase::OWFirebaseErrorEmailAlreadyInUse},
      {"not-an-email", "secret-1", fbrest::auth_code::kInvalidEmail,
       owfirebase::OWFirebaseErrorInvalidEmail},
      {newEmail(), "12345", fbrest::auth_code::kWeakPassword,
       owfirebase::OWFirebaseErrorWeakPassword},
  };
  for (const auto& [email, password, serviceCode, code] : cases) {
    auto [uid, e, got] = c.create(email, password);
    EXPECT_FALSE(uid) << email;
    ASSERT_TRUE(e) << email;
    EXPECT_EQ(e->code, serviceCode) << email << ": " << e->description();
    EXPECT_EQ(got, code) << email;
  }
}

TEST(Accounts, DisplayNameWithAQuoteIsStoredAndWrittenEscaped) {
  Client c;
  std::string email = newEmail();
  ASSERT_EQ(std::get<2>(c.create(email, "secret-1")), owfirebase::OWFirebaseErrorNone);
  // A quote, a backslash, an apostrophe and a non-ASCII letter test the escaping in
  // getCurrentUser: quote and backslash are escaped, while the apostrophe and é are written as
  // they are.
  std::string name = "Ann \"the\" O'Neil \\ é";
  auto [e, code] = c.errCode([&](auto cb) { c.db.updatateDisplayNameOfCurrentUser(name, cb); });
  EXPECT_FALSE(e);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorNone);
  std::string expected = R"({"uid":")" + c.db.getCurrentUserId() + R"(","email":")" + email +
                         R"(","name":"Ann \"the\" O'Neil \\ é"})";
  EXPECT_EQ(c.db.getCurrentUser(), expected);
  // The name lives in the account, not only here.
  c.db.signOutUser();
  // Signing in again loads the user from the service, so the same text shows the name was stored
  // there.
  ASSERT_EQ(std::get<2>(c.signIn(email, "secret-1")), owfirebase::OWFirebaseErrorNone);
  EXPECT_EQ(c.db.getCurrentUser(), expected);
}

TEST(Accounts, UpdateEmailNeedsTheCurrentPassword) {
  Client c;
  std::string email = newEmail(), newer = newEmail();
  ASSERT_EQ(std::get<2>(c.create(email, "secret-1")), owfirebase::OWFirebaseErrorNone);
  {
    brennix::LogCapture log;
    // With a wrong password the call stops at reauthentication, and that line is the only one
    // logged.
    auto [e, code] = c.errCode([&](auto cb) { c.db.updateEmailAddress(newer, "wrong-pass", cb); });
    ASSERT_TRUE(e);
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorWrongPassword);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"OWFirebase: updateEmailAddress: Error "
                                                     "reauthenticating with credentials"}));
  }
  {
    brennix::LogCapture log;
    // The password is right this time, so reauthentication passes and the bad address is refused
    // by the update step.
    auto [e, code] =
        c.errCode([&](auto cb) { c.db.updateEmailAddress("bad address", "secret-1", cb); });
    ASSERT_TRUE(e);
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorInvalidEmail);
    EXPECT_TRUE(hasLine(log, "updateEmailAddress: Error updating with account"));
  }
  auto [e, code] = c.errCode([&](auto cb) { c.db.updateEmailAddress(newer, "secret-1", cb); });
  EXPECT_FALSE(e);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorNone);
  EXPECT_NE(c.db.getCurrentUser().find(newer), std::string::npos);
  c.db.signOutUser();
  // After the change the new address signs in and the old one no longer has an account.
  EXPECT_EQ(std::get<2>(c.signIn(newer, "secret-1")), owfirebase::OWFirebaseErrorNone);
  EXPECT_EQ(std::get<2>(c.signIn(email, "secret-1")), owfirebase::OWFirebaseErrorUserNotFound);
}

TEST(Accounts, UpdatePasswordNeedsTheCurrentPassword) {
  Client c;
  std::string email = newEmail();
  ASSERT_EQ(std::get<2>(c.create(email, "secret-1")), owfirebase::OWFirebaseErrorNone);
  {
    brennix::LogCapture log;
    // A wrong current password fails at reauthentication and logs only that line.
    auto [e, code] = c.errCode([&](auto cb) { c.db.updatePassword("secret-2", "wrong-pass", cb); });
    ASSERT_TRUE(e);
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorWrongPassword);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"OWFirebase: updatePassword: Error "
                                                     "reauthenticating with credentials"}));
  }
  {
    brennix::LogCapture log;
    // "123" passes reauthentication and is then refused by the service as a weak password.
    auto [e, code] = c.errCode([&](auto cb) { c.db.updatePassword("123", "secret-1", cb); });
    ASSERT_TRUE(e);
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorWeakPassword);
    EXPECT_TRUE(hasLine(log, "updatePassword: Error updating password"));
  }
  auto [e, code] = c.errCode([&](auto cb) { c.db.updatePassword("secret-2", "secret-1", cb); });
  EXPECT_FALSE(e);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorNone);
  c.db.signOutUser();
  // After the change only the new password signs in.
  EXPECT_EQ(std::get<2>(c.signIn(email, "secret-1")), owfirebase::OWFirebaseErrorWrongPassword);
  EXPECT_EQ(std::get<2>(c.signIn(email, "secret-2")), owfirebase::OWFirebaseErrorNone);
}

// Covers deleting an account together with the record stored under its uid.
TEST(Accounts, DeleteRemovesTheUserRecordThenTheAccount) {
  Client c;
  std::string email = newEmail();
  // The record sits at parent/uid; deleteUserWithPassword is given the parent path and removes
  // that record before the account.
  auto uid = std::get<0>(c.create(email, "secret-1")).value();
  std::string parent = "members-" + randomTag();
  auto [key, addError] = c.add(parent, uid, Value{{"name", "Ann"}});
  ASSERT_FALSE(addError);
  ASSERT_EQ(stored(parent + "/" + uid), (Value{{"name", "Ann"}}));

  {
    brennix::LogCapture log;
    // The wrong password gives WrongPassword and the reauthentication log line.
    auto [e, code] =
        c.errCode([&](auto cb) { c.db.deleteUserWithPassword("wrong-pass", parent, cb); });
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorWrongPassword);
    EXPECT_TRUE(hasLine(log, "deleteUserWithPassword: Error reauthenticating with credentials"));
  }
  {
    // The record cannot be removed: the account stays.
    brennix::LogCapture log;
    // "denied" is a location the database refuses, so the record delete fails with
    // OWFirebaseErrorOther and the user stays signed in.
    auto [e, code] =
        c.errCode([&](auto cb) { c.db.deleteUserWithPassword("secret-1", "denied", cb); });
    ASSERT_TRUE(e);
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorOther);
    EXPECT_TRUE(hasLine(log, "deleteUserWithPassword: Error on delete item"));
    EXPECT_TRUE(c.db.isSignedin());
  }
  // Once both steps succeed, the wrapper leaves nobody signed in.
  auto [e, code] = c.errCode([&](auto cb) { c.db.deleteUserWithPassword("secret-1", parent, cb); });
  EXPECT_FALSE(e);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorNone);
  EXPECT_FALSE(c.db.isSignedin());
  c.anonymous();  // reading needs a signed-in user
  EXPECT_TRUE(stored(parent + "/" + uid).is_null());
  // The account itself is gone, not only its record.
  EXPECT_EQ(std::get<2>(c.signIn(email, "secret-1")), owfirebase::OWFirebaseErrorUserNotFound);
}

TEST(Accounts, PasswordResetMailIsRequested) {
  Client c;
  std::string email = newEmail();
  ASSERT_EQ(std::get<2>(c.create(email, "secret-1")), owfirebase::OWFirebaseErrorNone);
  auto [e, code] = c.errCode([&](auto cb) { c.db.sendPasswordResetEmail(email, cb); });
  EXPECT_FALSE(e);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorNone);
  // The auth emulator's admin interface lists the out-of-band codes it has issued; exactly one
  // PASSWORD_RESET entry must exist for this address.
  Value codes = Value::parse(
      emulatorAdmin("GET", "/emulator/v1/projects/" + std::string(kProject) + "/oobCodes"));
  int resets = 0;
  for (const auto& entry : codes["oobCodes"]) {
    if (entry["email"] == email && entry["requestType"] == "PASSWORD_RESET") ++resets;
  }
  EXPECT_EQ(resets, 1);
  // A reset for an address with no account fails with UserNotFound.
  auto [unknown, unknownCode] =
      c.errCode([&](auto cb) { c.db.sendPasswordResetEmail(newEmail(), cb); });
  EXPECT_TRUE(unknown);
  EXPECT_EQ(unknownCode, owfirebase::OWFirebaseErrorUserNotFound);
}

TEST(Accounts, DisabledAccountCannotSignIn) {
  Client c;
  std::string email = newEmail();
  auto uid = std::get<0>(c.create(email, "secret-1")).value();
  c.db.signOutUser();
  // The account is disabled through the emulator's admin accounts:update call, bypassing the
  // wrapper.
  emulatorAdmin(
      "POST",
      "/identitytoolkit.googleapis.com/v1/projects/" + std::string(kProject) + "/accounts:update",
      Value{{"localId", uid}, {"disableUser", true}}.dump());
  auto [none, e, code] = c.signIn(email, "secret-1");
  EXPECT_FALSE(none);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, fbrest::auth_code::kUserDisabled);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorUserDisabled);
}

TEST(Accounts, ExpiredIdTokenIsRefreshedSilently) {
  Client c;
  c.anonymous();
  std::string path = "refresh-" + randomTag();
  auto& auth = fbrest::Auth::auth();
  // After this the stored ID token is no longer valid, so the next write must refresh it first.
  fbrest::detail::AuthTesting::expireIdToken(auth);
  // The stand-in checks every token with the emulator: an unrefreshed one is refused.
  auto [key, e] = c.add(path, "r", Value{{"n", 1}});
  // The write succeeds only if the token was refreshed without any error reaching the caller.
  EXPECT_FALSE(e) << e->description();
  Value session = Value::parse(readFile(auth.sessionFile()));
  EXPECT_NE(session["idToken"], "expired");
  // The new expiry lies more than 600 seconds ahead of now, so the session holds a fresh token.
  EXPECT_GT(session["expiresAt"].get<long long>(),
            std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                    .count() +
                600);
  EXPECT_EQ(stored(path), (Value{{"r", {{"n", 1}}}}));
}

TEST(Accounts, SessionIsKeptInAFileOnlyTheUserCanRead) {
  Client c;
  brennix::LogCapture log;
  std::string email = newEmail();
  auto uid = std::get<0>(c.create(email, "very-secret-password")).value();
  auto file = fbrest::Auth::auth().sessionFile();
  // st_mode & 0777 keeps only the permission bits; 0600 is read and write for the owner and
  // nothing for group or others.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = readFile(file);
  EXPECT_EQ(text.find("very-secret-password"), std::string::npos);
  // The file keeps the uid but never the password.
  EXPECT_NE(text.find(uid), std::string::npos);

  // The next run of the program finds the user signed in.
  fbrest::Auth nextRun(fbrest::App::defaultApp());
  // The second Auth on the same App reads the session file, as a new start of the program would.
  ASSERT_TRUE(nextRun.currentUser());
  EXPECT_EQ(nextRun.currentUser()->uid, uid);
  EXPECT_EQ(nextRun.currentUser()->email, email);

  // Neither the password nor a token reaches the log.
  auto wrongPassword = c.errCode([&](auto cb) { c.db.updatePassword("new-pass", "bad-pass", cb); });
  // The call only has to run a wrong password through the logging path that the loop below scans.
  EXPECT_EQ(wrongPassword.second, 4);
  // The tokens come from the session text read earlier, and every captured line is checked for
  // both passwords and both tokens.
  Value session = Value::parse(text);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("very-secret-password"), std::string::npos) << line;
    EXPECT_EQ(line.find("bad-pass"), std::string::npos) << line;
    EXPECT_EQ(line.find(session["idToken"].get<std::string>()), std::string::npos) << line;
    EXPECT_EQ(line.find(session["refreshToken"].get<std::string>()), std::string::npos) << line;
  }

  c.db.signOutUser();
  // Sign-out deletes the session file, so a newly built Auth finds no user.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(fbrest::Auth(fbrest::App::defaultApp()).currentUser());
}

TEST(Accounts, NothingIsCalledBackWhenNobodyIsSignedIn) {
  Client c;
  c.db.signOutUser();
  // Counts every callback; it is atomic because callbacks may come from other threads while it is
  // read here.
  std::atomic<int> calls{0};
  auto errCode = [&](OptionalError, long) { ++calls; };
  auto err = [&](OptionalError) { ++calls; };
  c.db.updatateDisplayNameOfCurrentUser("x", errCode);
  c.db.updateEmailAddress(newEmail(), "secret-1", errCode);
  c.db.updatePassword("secret-2", "secret-1", errCode);
  c.db.deleteUserWithPassword("secret-1", "users", errCode);
  // With nobody signed in, adds return an empty key at once, whether or not an id is given.
  EXPECT_EQ(c.db.addNewItemAtPath("items", "id1", Value{{"a", 1}}, err), "");
  EXPECT_EQ(c.db.addNewItemAtPath("items", "", Value{{"a", 1}}, err), "");
  EXPECT_EQ(c.db.addUser("", "users", Value{{"a", 1}}, err), "");
  c.db.deleteItemAtPath("items", "id1", err);
  c.db.readItemsInRangeWithPath("items", "a", 0, 10,
                                [&](std::vector<Value>, OptionalError) { ++calls; });
  // Long enough for any of these to have reached the services and come back.
  std::this_thread::sleep_for(1500ms);
  // Zero means none of the calls above ever called back.
  EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------- records

TEST(Records, AddWithAndWithoutIdentifier) {
  Client c;
  c.anonymous();
  std::string path = "items-" + randomTag();
  // Strings, integers, a fraction, a boolean, an array and nested objects must all come back
  // unchanged.
  Value fields = Value::parse(
      R"({"name":"Ann","count":3,"ratio":0.5,"ok":true,"tags":["a","b"],"nested":{"x":{"y":"z"}}})");
  auto [key, e] = c.add(path, "rec-1", fields);
  EXPECT_EQ(key, "rec-1");
  EXPECT_FALSE(e);
  Value back = stored(path + "/rec-1");
  ASSERT_TRUE(back.is_object()) << back;
  // Compared key by key and then by size, so no child went missing and none was added.
  for (auto it = fields.begin(); it != fields.end(); ++it) EXPECT_EQ(back[it.key()], it.value());
  EXPECT_EQ(back.size(), fields.size());

  Inbox<OptionalError> inbox;
  // An empty id makes addUser generate a 20-character key; the next generated key must sort after
  // it.
  std::string generated = c.db.addUser("", path, Value{{"name", "Bob"}}, inbox.callback());
  EXPECT_FALSE(inbox.take().value());
  ASSERT_EQ(generated.size(), 20u);
  EXPECT_EQ(stored(path + "/" + generated), (Value{{"name", "Bob"}}));
  std::string second = c.db.addUser("", path, Value{{"name", "Cy"}}, inbox.callback());
  EXPECT_FALSE(inbox.take().value());
  EXPECT_LT(generated, second);
}

TEST(Records, WithEmptyFieldsTheRecordHoldsItsKeyText) {
  Client c;
  c.anonymous();
  std::string path = "items-" + randomTag();
  auto [key, e] = c.add(path, "lonely", Value::object());
  EXPECT_EQ(key, "lonely");
  EXPECT_FALSE(e);
  // With empty fields the record's value is its own key text, not an object.
  EXPECT_EQ(stored(path + "/lonely"), Value("lonely"));
}

TEST(Records, DeleteRemovesOneRecord) {
  Client c;
  c.anonymous();
  std::string path = "items-" + randomTag();
  c.add(path, "a", Value{{"n", 1}});
  c.add(path, "b", Value{{"n", 2}});
  Inbox<OptionalError> inbox;
  c.db.deleteItemAtPath(path, "a", inbox.callback());
  EXPECT_FALSE(inbox.take().value());
  // Only record b is left at the path.
  EXPECT_EQ(stored(path), (Value{{"b", {{"n", 2}}}}));
}

// A raw REST read through the database stand-in, as a host without our client
// would make it: the HTTP status.
long rawStatus(const std::string& pathAndQuery) {
  // Takes the current ID token without forcing a refresh and sends it as the auth parameter;
  // pathAndQuery must already hold '?', because the namespace is joined with '&'.
  Inbox<std::pair<std::optional<std::string>, OptionalError>> token;
  fbrest::Auth::auth().getIdToken(false, [&](auto t, auto e) { token.put({t, e}); });
  std::string auth = token.take().value().first.value_or("");
  CURL* curl = curl_easy_init();
  std::string url =
      "http://" + gDatabaseHost + pathAndQuery + "&ns=" + kProject + "-default-rtdb&auth=" + auth;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The body is thrown away; only the HTTP status is returned.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t s, size_t n, void*) -> size_t { return s * n; });
  curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// The service runs ordered queries only on children with an index rule; without
// one the client reads the location and orders and bounds it itself, with one line
// that suggests the rule.
TEST(Records, RangeLeavesBothBoundsOutAndKeepsTheChildOrderWithAndWithoutAnIndex) {
  Client c;
  c.anonymous();
  // Runs the same data once under a path with an index rule and once without.
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "no index");
    std::string path = (indexed ? "indexed/scores-" : "scores-") + randomTag();
    // The mix of numbers, the string "15", a boolean and a missing score means range 10..20 must
    // give only e (11), a (15) and d (19.5) in ascending score, dropping the bounds b (10) and c
    // (20) and everything that is not a number.
    const std::pair<const char*, Value> seed[] = {
        {"a", 15}, {"b", 10}, {"c", 20},   {"d", 19.5}, {"e", 11},
        {"f", 25}, {"g", 5},  {"h", "15"}, {"i", true}, {"j", nullptr},
    };
    for (const auto& [k, score] : seed) {
      Value fields{{"label", k}};
      if (!score.is_null()) fields["score"] = score;
      ASSERT_FALSE(c.add(path, k, fields).second);
    }
    // The stand-in enforces index rules as the service does.
    EXPECT_EQ(rawStatus("/" + path + ".json?orderBy=%22score%22"), indexed ? 200 : 400);

    // The capture starts after the raw request, so only the client's range read can write the
    // index hint.
    brennix::LogCapture log;
    auto [records, e] = c.range(path, "score", 10, 20);
    ASSERT_FALSE(e) << e->description();
    std::vector<std::string> ids;
    // Each record carries its key under "id", and the ids are gathered in returned order.
    for (const auto& r : records) ids.push_back(r["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"e", "a", "d"}));
    ASSERT_EQ(records.size(), 3u);
    // dump writes the object's keys in sorted order, so id, label and score come out in that
    // order.
    EXPECT_EQ(records[0].dump(), R"({"id":"e","label":"e","score":11})");
    std::vector<std::string> hints;
    for (const auto& line : log.lines()) {
      if (line.find(".indexOn") != std::string::npos) hints.push_back(line);
    }
    // Only the read without an index writes the hint, as exactly one line naming the key and the
    // path.
    if (indexed) {
      EXPECT_TRUE(hints.empty());
    } else {
      ASSERT_EQ(hints.size(), 1u);
      EXPECT_EQ(hints[0], "fbrest: Database: no index on \"score\" at /" + path +
                              ": reading the whole location; add \".indexOn\": \"score\" "
                              "there in the database rules");
    }
  }
}

TEST(Records, AChildNamedIdReplacesTheKey) {
  Client c;
  c.anonymous();
  std::string path = "ids-" + randomTag();
  // A stored child named id replaces the key in the result, so k1 comes back as custom, and
  // records stay ordered by v (12 before 15).
  ASSERT_FALSE(c.add(path, "k1", Value{{"id", "custom"}, {"v", 15}}).second);
  ASSERT_FALSE(c.add(path, "k2", Value{{"v", 12}}).second);
  auto [records, e] = c.range(path, "v", 10, 20);
  ASSERT_FALSE(e);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].dump(), R"({"id":"k2","v":12})");
  EXPECT_EQ(records[1].dump(), R"({"id":"custom","v":15})");
}

TEST(Records, DeniedReadGivesAnEmptyListAndTheError) {
  Client c;
  c.anonymous();
  // The rules refuse reads at denied/things, so the callback gets an empty list together with a
  // PermissionDenied error.
  auto [records, e] = c.range("denied/things", "v", 0, 100);
  EXPECT_TRUE(records.empty());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, fbrest::database_code::kPermissionDenied);
  // This permission error translates to the literal 255.
  EXPECT_EQ(OWFirebaseDatabase::translateError(*e), 255);
}

TEST(Records, KeysCannotReachAnotherLocation) {
  Client c;
  c.anonymous();
  std::string base = "safe-" + randomTag();
  // Each key holds a slash, dots, a character with meaning in a database path, or a newline; every
  // add must fail with InvalidPath and an empty key.
  const char* refused[] = {"../evil", "a/b", "..", "x.y", "#frag", "q[0]", "$priority", "nl\n"};
  for (const char* id : refused) {
    auto [key, e] = c.add(base + "/inner", id, Value{{"n", 1}});
    EXPECT_EQ(key, "") << id;
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->code, fbrest::database_code::kInvalidPath);
  }
  // A ".." segment in the path is refused as well, not only in keys.
  auto [badPathKey, badPath] = c.add(base + "/../" + base + "-other", "k", Value{{"n", 1}});
  EXPECT_EQ(badPathKey, "");
  EXPECT_TRUE(badPath);

  // Characters that mean something in an address stay inside the one key.
  std::string odd = "we ird?&auth=x%2F%2e%2e é+";
  // Space, '?', '&', '=' and percent escapes would change a raw request address; here they are
  // kept as one literal key under inner.
  auto [key, e] = c.add(base + "/inner", odd, Value{{"n", 1}});
  EXPECT_EQ(key, odd);
  EXPECT_FALSE(e);
  EXPECT_EQ(stored(base), (Value{{"inner", {{odd, {{"n", 1}}}}}}));

  Inbox<OptionalError> inbox;
  // A key holding a slash is refused, and base keeps its data.
  c.db.deleteItemAtPath(base, "inner/" + odd, inbox.callback());
  EXPECT_TRUE(inbox.take().value());
  EXPECT_FALSE(stored(base).is_null());
}

}  // namespace
