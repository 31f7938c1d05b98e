// The wrapper against a scripted loopback peer standing in for the authentication
// service and the database: answers that are incomplete, too deep or too large, and
// host input the services would refuse or JSON cannot carry. Each case runs in a
// process of its own (start-up configures Firebase once per process).
#include <gtest/gtest.h>

#include <brennix/log.h>
#include <brennix/main_bundle.h>
#include <fbrest/error.h>
#include <fbrest/http.h>
#include <fbrest/value.h>
#include <owfirebase/OWFirebase.h>
#include <tuple>

#include "test_support.h"

using owfirebase::OptionalError;
using owfirebase::OWFirebaseDatabase;
using owfirebase::Value;
using namespace owtest;

namespace {

using Answer = std::pair<int, std::string>;

// A complete sign-in answer with the user id, both tokens and a lifetime of 3600 seconds given as
// a string; signIn() and the e-mail update check both answer with it.
const std::string kGoodSignIn =
    R"({"localId":"u1","idToken":"id-1","refreshToken":"refresh-1","expiresIn":"3600"})";

// One loopback server for both services; each kind of request gets the answer the
// test set for it, and every request is kept.
class Peer : public ::testing::Test {
 protected:
  // Every variable is set before initializeLibrary, which reads them. The installations address
  // points at a closed port, so that request fails and reaches no real service. Both emulator
  // variables name the same loopback server.
  void SetUp() override {
    writeFile(bundle_.path() / "assets" / "GoogleService-Info.plist", googleServicePlist());
    ::setenv(brennix::kMainBundleEnvironmentVariable, bundle_.path().c_str(), 1);
    ::setenv("BRENNIX_FIREBASE_STATE_DIR", (bundle_.path() / "state").c_str(), 1);
    // Nothing listens on closedPort(), so the installation request made at start-up fails at once.
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
    ::setenv("BRENNIX_FIREBASE_INSTALLATIONS_URL", nowhere.c_str(), 1);
    // The emulator variables take a bare "host:port", with no scheme.
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    ::setenv("FIREBASE_AUTH_EMULATOR_HOST", host.c_str(), 1);
    ::setenv("FIREBASE_DATABASE_EMULATOR_HOST", host.c_str(), 1);
    // This must stay last in SetUp, after the variables and the configuration file are in place.
    owfirebase::OWFirebaseInit().initializeLibrary(Value::object(), "peer");
  }

  // The server thread reads answers_ while the test writes it, hence the lock. A new answer for a
  // kind replaces the earlier one.
  void answer(const std::string& kind, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[kind] = std::move(a);
  }
  // "signUp", "signInWithPassword", "lookup", "update", "token", or "database".
  static std::string kindOf(const HttpExchange& x) {
    // Requests whose target begins with the token service's host name count as refreshes; the
    // emulator receives them with that host as a path prefix.
    if (x.target.find("/securetoken.googleapis.com/") == 0) return "token";
    auto colon = x.target.find("accounts:");
    if (colon != std::string::npos) {
      // This takes the text after "accounts:" (9 characters) up to '?'. For example,
      // "/v1/accounts:signUp?key=K" gives "signUp". With no '?', find gives npos, the length comes
      // out huge, and substr takes the rest of the target.
      return x.target.substr(colon + 9, x.target.find('?') - colon - 9);
    }
    return "database";
  }
  // Filters every request the server recorded down to one kind, in arrival order.
  std::vector<HttpExchange> requestsOf(const std::string& kind) const {
    std::vector<HttpExchange> out;
    for (const auto& x : server_.requests())
      if (kindOf(x) == kind) out.push_back(x);
    return out;
  }

  // Puts the fixture into a signed-in state as "u1". The ASSERTs here end only this helper, not
  // the calling test.
  void signIn() {
    answer("signUp", {200, kGoodSignIn});
    Inbox<std::pair<std::optional<std::string>, OptionalError>> inbox;
    db_.signinAnonymously([&](auto uid, auto e) { inbox.put({uid, e}); });
    auto [uid, e] = inbox.take().value();
    ASSERT_EQ(uid, "u1");
    ASSERT_TRUE(db_.isSignedin());
  }
  // The key comes back from addNewItemAtPath at once; the error arrives later through the
  // callback.
  std::pair<std::string, OptionalError> add(const std::string& path, const std::string& id,
                                            const Value& fields) {
    Inbox<OptionalError> inbox;
    std::string key = db_.addNewItemAtPath(path, id, fields, inbox.callback());
    return {key, inbox.take().value()};
  }
  // Reads the records at path whose field key lies between start and end, waiting for the
  // callback.
  std::pair<std::vector<Value>, OptionalError> range(const std::string& path,
                                                     const std::string& key, const Value& start,
                                                     const Value& end) {
    Inbox<std::pair<std::vector<Value>, OptionalError>> inbox;
    db_.readItemsInRangeWithPath(path, key, start, end, [&](std::vector<Value> r, OptionalError e) {
      inbox.put({r, e});
    });
    return inbox.take().value();
  }

  // server_ is declared last, so it is destroyed first, before the mutex and map its handler uses.
  TempDir bundle_;
  OWFirebaseDatabase db_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  LocalHttpServer server_{[this](const HttpExchange& x) -> Answer {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(kindOf(x));
    // With no answer set for a kind, the peer sends a user list holding "u1".
    return it != answers_.end() ? it->second : Answer{200, R"({"users":[{"localId":"u1"}]})"};
  }};
};

// Each of the three sign-in calls gets each bad answer: fields missing, or lifetimes that are too
// large for the clock, negative or not a number. Each must end with an auth-domain error, no user
// id and nobody signed in.
TEST_F(Peer, SignInAnsweredWithoutTheUserOrTokensOrALifetimeTheClockCanHoldIsAnError) {
  const std::string tokens = R"("localId":"u1","idToken":"id-1","refreshToken":"refresh-1")";
  const std::string incomplete[] = {
      "{}",
      R"({"localId":"u1"})",
      R"({"localId":"u1","idToken":"id-1"})",
      R"({"idToken":"id-1","refreshToken":"refresh-1"})",
      "{" + tokens + R"(,"expiresIn":"9223372036854775807"})",
      "{" + tokens + R"(,"expiresIn":"99999999999999999999999"})",
      "{" + tokens + R"(,"expiresIn":9223372036854775807})",
      "{" + tokens + R"(,"expiresIn":18446744073709551615})",
      "{" + tokens + R"(,"expiresIn":"-5"})",
      "{" + tokens + R"(,"expiresIn":"soon"})",
  };
  // Each entry names the request kind to answer and adapts one sign-in method to the same callback
  // shape, dropping the numeric code.
  const std::pair<const char*, std::function<void(
                                   std::function<void(std::optional<std::string>, OptionalError)>)>>
      calls[] = {
          {"signUp", [&](auto cb) { db_.signinAnonymously(cb); }},
          {"signUp",
           [&](auto cb) {
             db_.createUserWithEmail("a@example.com", "secret-1",
                                     [cb](auto uid, auto e, long) { cb(uid, e); });
           }},
          {"signInWithPassword",
           [&](auto cb) {
             db_.signinUserWithEmail("a@example.com", "secret-1",
                                     [cb](auto uid, auto e, long) { cb(uid, e); });
           }},
      };
  for (const auto& [endpoint, call] : calls) {
    for (const auto& body : incomplete) {
      SCOPED_TRACE(std::string(endpoint) + " answered " + body);
      // The answer for the endpoint is replaced on each pass, so every call sees only the current
      // bad body.
      answer(endpoint, {200, body});
      Inbox<std::pair<std::optional<std::string>, OptionalError>> inbox;
      call([&](auto uid, auto e) { inbox.put({uid, e}); });
      auto [uid, e] = inbox.take().value();
      EXPECT_FALSE(uid);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->domain, fbrest::kAuthErrorDomain);
      EXPECT_FALSE(db_.isSignedin());
      EXPECT_EQ(db_.getCurrentUser(), "");
    }
  }
}

// A lifetime of one second makes the client refresh before its first database request. Each token
// answer then lacks a usable id token: nothing, an empty one, or only a new refresh token.
TEST_F(Peer, RefreshAnsweredWithoutATokenSendsNoDatabaseRequest) {
  // A token that expires at once must be refreshed before the first request.
  answer("signUp", {200, R"({"localId":"u1","idToken":"id-1","refreshToken":"refresh-1",
                             "expiresIn":"1"})"});
  Inbox<std::pair<std::optional<std::string>, OptionalError>> signedIn;
  db_.signinAnonymously([&](auto uid, auto e) { signedIn.put({uid, e}); });
  ASSERT_EQ(signedIn.take().value().first, "u1");
  for (const char* body : {"{}", R"({"id_token":""})", R"({"refresh_token":"r2"})"}) {
    SCOPED_TRACE(body);
    answer("token", {200, body});
    // The read and the write both have to fail with kInvalidToken instead of going out with no
    // token.
    auto [records, readError] = range("items", "n", 0, 10);
    ASSERT_TRUE(readError);
    EXPECT_EQ(readError->code, fbrest::database_code::kInvalidToken);
    auto [key, addError] = add("items", "k", Value{{"n", 1}});
    ASSERT_TRUE(addError);
    EXPECT_EQ(addError->code, fbrest::database_code::kInvalidToken);
  }
  // gtest evaluates the streamed message only when the check fails, so [0] is read only when the
  // list has entries.
  EXPECT_TRUE(requestsOf("database").empty()) << requestsOf("database")[0].target;
}

// depth 33 gives 33 openings of {"a":, then 1, then 33 closing braces. That is one level past the
// limit of 32 named in the error. 3000 and 100000 check that very deep answers also fail with this
// error.
TEST_F(Peer, AnswersNestedDeeperThanTheDatabaseAllowsGiveAnError) {
  signIn();
  for (int depth : {33, 3000, 100000}) {
    SCOPED_TRACE(depth);
    std::string body;
    for (int i = 0; i < depth; ++i) body += R"({"a":)";
    body += "1" + std::string(static_cast<std::size_t>(depth), '}');
    answer("database", {200, body});
    auto [records, e] = range("items", "n", 0, 10);
    EXPECT_TRUE(records.empty());
    ASSERT_TRUE(e);
    EXPECT_NE(e->message.find("nests more than 32 levels"), std::string::npos) << e->message;
  }
  // Texts holding brackets do not count as nesting.
  answer("database", {200, R"({"r1":{"n":5,"t":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{"}})"});
  auto [records, e] = range("items", "n", 0, 10);
  // description() is evaluated only on failure, that is, only when e is set.
  ASSERT_FALSE(e) << e->description();
  ASSERT_EQ(records.size(), 1u);
}

// A body of over 2000 bytes against a 1000-byte limit must fail with kServerError. The message
// names the limit and the variable that raises it.
TEST_F(Peer, AnswersLargerThanTheLimitGiveAClearError) {
  signIn();
  // The shared client keeps this limit for later requests in this process.
  fbrest::HttpClient::shared().setMaxResponseBytes(1000);
  std::string big = R"({"r1":{"n":5,"t":")" + std::string(2000, 'x') + R"("}})";
  answer("database", {200, big});
  auto [records, e] = range("items", "n", 0, 10);
  EXPECT_TRUE(records.empty());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, fbrest::database_code::kServerError);
  EXPECT_NE(e->message.find("larger than 1000 bytes"), std::string::npos) << e->message;
  EXPECT_NE(e->message.find("BRENNIX_FIREBASE_MAX_RESPONSE_BYTES"), std::string::npos);

  // A small answer afterwards succeeds, so one oversized answer does not block later reads.
  answer("database", {200, R"({"r1":{"n":5}})"});
  auto [small, noError] = range("items", "n", 0, 10);
  EXPECT_FALSE(noError);
  EXPECT_EQ(small.size(), 1u);
}

// The fixture-free server's second argument is false, so the answer comes with no announced
// length.
TEST(PeerWithoutLength, AnswersLargerThanTheLimitGiveAClearError) {
  // A peer that announces no length is stopped while the answer arrives.
  LocalHttpServer server(
      [](const HttpExchange&) {
        return Answer{200, std::string(5000, ' ')};
      },
      false);
  fbrest::HttpClient::shared().setMaxResponseBytes(1000);
  Inbox<fbrest::HttpResponse> inbox;
  fbrest::HttpRequest request;
  request.url = server.url() + "/x.json";
  fbrest::HttpClient::shared().send(request, inbox.callback());
  auto r = inbox.take().value();
  // Over the limit, the response is flagged, its body is dropped and the reason goes into
  // transportError.
  EXPECT_TRUE(r.tooLarge);
  EXPECT_TRUE(r.body.empty());
  EXPECT_NE(r.transportError.find("larger than 1000 bytes"), std::string::npos) << r.transportError;
  // Raising the limit to exactly 5000 lets the 5000-byte body through, so a body equal to the
  // limit is accepted.
  fbrest::HttpClient::shared().setMaxResponseBytes(5000);
  fbrest::HttpClient::shared().send(request, inbox.callback());
  r = inbox.take().value();
  EXPECT_FALSE(r.tooLarge);
  EXPECT_EQ(r.body.size(), 5000u);
}

// Host input the database would refuse, and texts that are not UTF-8 (which JSON
// cannot carry), end with the error callback and no database request: nothing is
// left half written.
TEST_F(Peer, InputTheDatabaseWouldRefuseIsRefusedBeforeAnyRequest) {
  signIn();
  // Bytes 0xFF and 0xFE never occur in UTF-8.
  const std::string bad = "bad \xff\xfe text";
  // Field names with characters the database rejects, an empty name, a bad name one level down,
  // non-UTF-8 names and values (also inside a list), and a top-level array.
  const std::pair<std::string, Value> fieldCases[] = {
      {"dot", Value{{"a.b", 1}}},
      {"hash", Value{{"a#b", 1}}},
      {"dollar", Value{{"$a", 1}}},
      {"brackets", Value{{"a[0]", 1}}},
      {"slash", Value{{"a/b", 1}}},
      {"control", Value{{"tab\there", 1}}},
      {"empty", Value{{"", 1}}},
      {"nested", Value{{"ok", {{"x.y", 1}}}}},
      {"name not UTF-8", Value{{bad, 1}}},
      {"value not UTF-8", Value{{"name", bad}}},
      {"nested value not UTF-8", Value{{"list", {"fine", bad}}}},
      {"not a dictionary", Value::array({1, 2})},
  };
  for (const auto& [label, fields] : fieldCases) {
    SCOPED_TRACE(label);
    // Each case is tried both with an id and with an empty one.
    for (const char* id : {"rec", ""}) {
      auto [key, e] = add("items", id, fields);
      EXPECT_EQ(key, "");
      ASSERT_TRUE(e);
      EXPECT_EQ(e->code, fbrest::database_code::kInvalidPath);
      // The error text must itself be valid UTF-8, so it cannot repeat the bad bytes as they are.
      EXPECT_TRUE(fbrest::isValidUtf8(e->message)) << e->message;
    }
  }
  // Bad bytes in the path or in the id; deleting at the same place must be refused too.
  const std::pair<std::string, std::string> keyCases[] = {
      {"items/" + bad, "rec"},
      {"items", bad},
  };
  for (const auto& [path, id] : keyCases) {
    auto [key, e] = add(path, id, Value{{"n", 1}});
    EXPECT_EQ(key, "");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, fbrest::database_code::kInvalidPath);
    EXPECT_TRUE(fbrest::isValidUtf8(e->message)) << e->message;
    Inbox<OptionalError> deleted;
    db_.deleteItemAtPath(path, id, deleted.callback());
    auto d = deleted.take().value();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->code, fbrest::database_code::kInvalidPath);
  }
  // An empty or "/" order key, and bad bytes in the key, the path, or either end of the range.
  const std::tuple<std::string, std::string, Value, Value> rangeCases[] = {
      {"items", "", 0, 10},  // no order key: it would read every record
      {"items", "/", 0, 10},    {"items", bad, 0, 10},    {"items/" + bad, "n", 0, 10},
      {"items", "n", bad, "z"}, {"items", "n", "a", bad},
  };
  for (const auto& [path, key, start, end] : rangeCases) {
    auto [records, e] = range(path, key, start, end);
    EXPECT_TRUE(records.empty());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, fbrest::database_code::kInvalidPath);
    EXPECT_TRUE(fbrest::isValidUtf8(e->message)) << e->message;
  }
  EXPECT_TRUE(requestsOf("database").empty()) << requestsOf("database")[0].target;
}

TEST_F(Peer, AccountTextsThatAreNotUtf8GiveAnErrorCallback) {
  signIn();
  // The lead byte 0xC3 is not followed by a continuation byte, so the text is not valid UTF-8.
  const std::string bad = "x\xc3\x28";
  using ErrCode = std::pair<OptionalError, long>;
  // Each entry adapts one account operation to ErrorCodeCallback, which takes an error and a
  // numeric code.
  const std::pair<const char*, std::function<void(OWFirebaseDatabase::ErrorCodeCallback)>> calls[] =
      {
          {"display name", [&](auto cb) { db_.updatateDisplayNameOfCurrentUser(bad, cb); }},
          {"reset e-mail", [&](auto cb) { db_.sendPasswordResetEmail(bad, cb); }},
          {"current password", [&](auto cb) { db_.updatePassword("new-pass", bad, cb); }},
          {"sign-in e-mail",
           [&](auto cb) {
             db_.signinUserWithEmail(bad, "secret-1", [cb](auto, auto e, long c) { cb(e, c); });
           }},
          {"new account password",
           [&](auto cb) {
             db_.createUserWithEmail("a@example.com", bad,
                                     [cb](auto, auto e, long c) { cb(e, c); });
           }},
      };
  for (const auto& [label, call] : calls) {
    SCOPED_TRACE(label);
    Inbox<ErrCode> inbox;
    call([&](OptionalError e, long c) { inbox.put({e, c}); });
    auto [e, code] = inbox.take().value();
    ASSERT_TRUE(e);
    EXPECT_NE(e->message.find("UTF-8"), std::string::npos) << e->message;
    // Each refusal comes with the numeric code OWFirebaseErrorOther.
    EXPECT_EQ(code, owfirebase::OWFirebaseErrorOther);
  }
  // None of the refused calls signs the user out.
  EXPECT_EQ(db_.getCurrentUserId(), "u1");
  // updateEmailAddress proves the password first; a bad new address stops at the update.
  answer("signInWithPassword", {200, kGoodSignIn});
  Inbox<ErrCode> inbox;
  db_.updateEmailAddress(bad, "secret-1", [&](OptionalError e, long c) { inbox.put({e, c}); });
  auto [e, code] = inbox.take().value();
  ASSERT_TRUE(e);
  // The bad new address is refused before any update request is sent.
  EXPECT_TRUE(requestsOf("update").empty());
}

}  // namespace
