// The wrapper's and the client's own logic, without any service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brennix/log.h>
#include <brennix/main_bundle.h>
#include <brennix/notification_center.h>
#include <fbrest/analytics.h>
#include <fbrest/app.h>
#include <fbrest/auth.h>
#include <fbrest/database.h>
#include <fbrest/error.h>
#include <fbrest/http.h>
#include <fbrest/installations.h>
#include <fbrest/path.h>
#include <fbrest/push_id.h>
#include <owfirebase/OWFirebase.h>
#include <cstring>
#include <set>

#include "../client/src/private_file.h"
#include "../src/testing.h"
#include "test_support.h"

using owfirebase::OWFirebaseDatabase;
using owfirebase::Value;

namespace {

// Auth-domain codes that have a wrapper counterpart map to it; every other auth code, including 0,
// and any code from another domain, even one whose number matches an auth code, becomes
// OWFirebaseErrorOther.
TEST(TranslateError, MapsTheAuthenticationCodesAndNothingElse) {
  struct Case {
    std::string domain;
    long code;
    int expected;
  };
  const std::string auth(fbrest::kAuthErrorDomain);
  const Case cases[] = {
      {auth, fbrest::auth_code::kInvalidUserToken, owfirebase::OWFirebaseErrorInvalidUserToken},
      {auth, fbrest::auth_code::kUserNotFound, owfirebase::OWFirebaseErrorUserNotFound},
      {auth, fbrest::auth_code::kUserDisabled, owfirebase::OWFirebaseErrorUserDisabled},
      {auth, fbrest::auth_code::kWrongPassword, owfirebase::OWFirebaseErrorWrongPassword},
      {auth, fbrest::auth_code::kInvalidEmail, owfirebase::OWFirebaseErrorInvalidEmail},
      {auth, fbrest::auth_code::kEmailAlreadyInUse, owfirebase::OWFirebaseErrorEmailAlreadyInUse},
      {auth, fbrest::auth_code::kWeakPassword, owfirebase::OWFirebaseErrorWeakPassword},
      {auth, fbrest::auth_code::kOperationNotAllowed,
       owfirebase::OWFirebaseErrorOperationNotAllowed},
      {auth, fbrest::auth_code::kNetworkError, owfirebase::OWFirebaseErrorOther},
      {auth, fbrest::auth_code::kInvalidCredential, owfirebase::OWFirebaseErrorOther},
      {auth, fbrest::auth_code::kInternalError, owfirebase::OWFirebaseErrorOther},
      {auth, 0, owfirebase::OWFirebaseErrorOther},
      {std::string(fbrest::kDatabaseErrorDomain), fbrest::auth_code::kWrongPassword,
       owfirebase::OWFirebaseErrorOther},
      {"NSURLErrorDomain", fbrest::auth_code::kUserNotFound, owfirebase::OWFirebaseErrorOther},
  };
  // The message "x" plays no part in the mapping; the streamed domain and code identify a failing
  // case.
  for (const auto& c : cases) {
    EXPECT_EQ(OWFirebaseDatabase::translateError(fbrest::Error{c.domain, c.code, "x"}), c.expected)
        << c.domain << " " << c.code;
  }
}

// The service may add an explanation after " : "; only the leading token picks the code, an
// unknown token falls back to kInternalError, and the resulting message is never empty.
TEST(ServiceMessages, BecomeThePublishedAuthenticationCodes) {
  const std::pair<const char*, long> cases[] = {
      {"EMAIL_EXISTS", fbrest::auth_code::kEmailAlreadyInUse},
      {"INVALID_EMAIL", fbrest::auth_code::kInvalidEmail},
      {"INVALID_PASSWORD", fbrest::auth_code::kWrongPassword},
      {"EMAIL_NOT_FOUND", fbrest::auth_code::kUserNotFound},
      {"USER_NOT_FOUND", fbrest::auth_code::kUserNotFound},
      {"USER_DISABLED", fbrest::auth_code::kUserDisabled},
      {"OPERATION_NOT_ALLOWED", fbrest::auth_code::kOperationNotAllowed},
      {"WEAK_PASSWORD : Password should be at least 6 characters",
       fbrest::auth_code::kWeakPassword},
      {"INVALID_ID_TOKEN", fbrest::auth_code::kInvalidUserToken},
      {"TOKEN_EXPIRED", fbrest::auth_code::kUserTokenExpired},
      {"INVALID_LOGIN_CREDENTIALS", fbrest::auth_code::kInvalidCredential},
      {"TOO_MANY_ATTEMPTS_TRY_LATER : later", fbrest::auth_code::kTooManyRequests},
      {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", fbrest::auth_code::kRequiresRecentLogin},
      {"API key not valid. Please pass a valid API key.", fbrest::auth_code::kInvalidAPIKey},
      {"SOMETHING_NEW", fbrest::auth_code::kInternalError},
  };
  for (const auto& [message, code] : cases) {
    fbrest::Error e = fbrest::authErrorFromServiceMessage(message);
    EXPECT_EQ(e.domain, fbrest::kAuthErrorDomain);
    EXPECT_EQ(e.code, code) << message;
    EXPECT_FALSE(e.message.empty());
  }
  // The service's own explanation is kept for people to read.
  EXPECT_NE(fbrest::authErrorFromServiceMessage("WEAK_PASSWORD : Password should be at least 6")
                .message.find("Password should be at least 6"),
            std::string::npos);
}

TEST(CurrentUserText, IsCompactJsonWithTheKeysInOrder) {
  // The key order is fixed at uid, email, name, and empty texts stay as "" rather than being
  // dropped.
  EXPECT_EQ(owfirebase::detail::currentUserText("u1", "a@b.c", "Ann"),
            R"({"uid":"u1","email":"a@b.c","name":"Ann"})");
  EXPECT_EQ(owfirebase::detail::currentUserText("anon", "", ""),
            R"({"uid":"anon","email":"","name":""})");
  EXPECT_EQ(owfirebase::detail::currentUserText("u", "e", "Say \"hi\"\\ \n\t\x01 é"),
            R"({"uid":"u","email":"e","name":"Say \"hi\"\\ \n\t\u0001 é"})");
  // Bytes that are not UTF-8 still give valid JSON.
  std::string text = owfirebase::detail::currentUserText("u", "e", std::string("bad \xff"));
  // Passing allow_exceptions=false makes a parse failure come back as a discarded value instead of
  // throwing.
  EXPECT_FALSE(Value::parse(text, nullptr, false).is_discarded()) << text;
}

TEST(CurrentUser, IsEmptyAndNobodyIsSignedInWhenFirebaseIsNotConfigured) {
  // A default-constructed object with no configured Firebase app behind it.
  OWFirebaseDatabase db;
  EXPECT_EQ(db.getCurrentUser(), "");
  EXPECT_EQ(db.getCurrentUserId(), "");
  EXPECT_FALSE(db.isSignedin());
}

TEST(CurrentUser, WithNobodySignedInTheRecordOperationsLeaveTheRootUntaken) {
  // The root is taken once there is a user to act for: one cached before start-up
  // would keep pointing at an unconfigured Firebase for the object's whole life.
  const std::function<void(OWFirebaseDatabase&)> calls[] = {
      [](auto& db) {
        db.addNewItemAtPath("items", "k", Value{{"a", 1}}, nullptr);
      },
      [](auto& db) {
        db.addUser("", "users", Value{{"a", 1}}, nullptr);
      },
      [](auto& db) { db.deleteItemAtPath("items", "k", nullptr); },
      [](auto& db) { db.readItemsInRangeWithPath("items", "a", 0, 10, nullptr); },
      [](auto& db) { db.updateEmailAddress("a@b.c", "pw", nullptr); },
      [](auto& db) { db.updatePassword("new-pw", "pw", nullptr); },
      [](auto& db) { db.deleteUserWithPassword("pw", "users", nullptr); },
  };
  // Each operation gets a fresh object, so a root taken by one call cannot hide another call that
  // also takes it.
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    OWFirebaseDatabase db;
    calls[i](db);
    EXPECT_FALSE(db.ref.has_value()) << "operation " << i;
  }
}

TEST(ValueOrder, FollowsTheDatabaseOrdering) {
  // Sorted ascending; each entry must sort strictly after the one before.
  const Value sorted[] = {nullptr, false, true, -1e300, -5,   0,
                          0.5,     1,     10,   10.5,   20,   18446744073709551615ull,
                          "",      "10",  "A",  "a",    "ab", "é"};
  // Each adjacent pair is checked in both directions, so the comparison must also be
  // antisymmetric.
  for (std::size_t i = 0; i + 1 < std::size(sorted); ++i) {
    EXPECT_LT(fbrest::compareValues(sorted[i], sorted[i + 1]), 0)
        << sorted[i] << " " << sorted[i + 1];
    EXPECT_GT(fbrest::compareValues(sorted[i + 1], sorted[i]), 0);
  }
  // An integer and a double with the same value compare as equal.
  EXPECT_EQ(fbrest::compareValues(Value(10), Value(10.0)), 0);
  // An object sorts after any string.
  EXPECT_GT(fbrest::compareValues(Value::object({{"a", 1}}), Value("zzz")), 0);
}

TEST(KeyOrder, PutsIntegerKeysFirstInNumericOrder) {
  // Keys that read as 32-bit integers come first, in numeric order; "-0", "007", "10a" and
  // "2147483648" do not qualify and sort as text after them, so "-0" comes before "007" because
  // '-' sorts below '0'.
  const char* sorted[] = {"-7",  "0",   "2",          "10", "2147483647", "-0",
                          "007", "10a", "2147483648", "A",  "a"};
  for (std::size_t i = 0; i + 1 < std::size(sorted); ++i) {
    EXPECT_LT(fbrest::compareKeys(sorted[i], sorted[i + 1]), 0)
        << sorted[i] << " " << sorted[i + 1];
  }
}

TEST(Snapshot, OrdersChildrenByTheChildValueThenByKey) {
  // k2 has no s and comes first like null; then true (k5), -1 (k4), two 3s with the tie broken by
  // key (k3 before k9), and the string last (k1).
  Value v = Value::parse(R"({"k9":{"s":3},"k1":{"s":"x"},"k3":{"s":3},"k2":{},"k5":{"s":true},
                              "k4":{"s":-1}})");
  auto children = fbrest::DataSnapshot::orderedChildren(v, "s");
  std::vector<std::string> keys;
  for (const auto& c : children) keys.push_back(c.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"k2", "k5", "k4", "k3", "k9", "k1"}));
  // A list answer stands for the keys 0..n; holes are skipped.
  auto list = fbrest::DataSnapshot::orderedChildren(Value::parse(R"([{"s":2},null,{"s":1}])"), "s");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].key(), "2");
  EXPECT_EQ(list[1].key(), "0");
}

TEST(Records, PutIdFirstLetAChildNamedIdReplaceItAndGivePlainValuesIdAlone) {
  // Children come out in key order; inside each record, id comes first and the remaining fields
  // are alphabetical; b's own "id" child replaces its key; c and d are not objects, so they give
  // only their id.
  Value v = Value::parse(R"({"b":{"z":1,"a":"x","id":"own"},"a":{"n":{"deep":[1,2]},"flag":false},
                             "c":"plain text","d":42})");
  // The empty order key orders the children by key.
  fbrest::DataSnapshot snap("items", v, fbrest::DataSnapshot::orderedChildren(v, ""));
  auto records = owfirebase::detail::recordsFromSnapshot(snap);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].dump(), R"({"id":"a","flag":false,"n":{"deep":[1,2]}})");
  EXPECT_EQ(records[1].dump(), R"({"id":"own","a":"x","z":1})");
  EXPECT_EQ(records[2].dump(), R"({"id":"c"})");
  EXPECT_EQ(records[3].dump(), R"({"id":"d"})");
}

TEST(PushIds, AreTwentyCharactersAndSortInCreationOrder) {
  fbrest::PushIdGenerator gen;
  std::vector<std::string> keys;
  // i / 500 spreads the 2000 keys over four milliseconds, 500 keys in each.
  for (int i = 0; i < 2000; ++i) keys.push_back(gen.next(1700000000000 + i / 500));
  // A time earlier than every previous one must still give a key that sorts after them all.
  keys.push_back(gen.next(1699999999999));  // a clock stepping back
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(keys[i].size(), 20u);
    EXPECT_EQ(fbrest::keyProblem(keys[i]), std::nullopt) << keys[i];
    if (i > 0) {
      EXPECT_LT(keys[i - 1], keys[i]);
    }
  }
  // The first eight characters are the time.
  std::string earlier = gen.next(1700000001000);
  std::string later = gen.next(1800000000000);
  EXPECT_LT(earlier.substr(0, 8), later.substr(0, 8));
  // Time 0 encodes as eight '-' characters.
  EXPECT_EQ(fbrest::PushIdGenerator().next(0).substr(0, 8), "--------");
  std::set<std::string> unique;
  // generate() is static; 1000 calls must give 1000 distinct keys.
  for (int i = 0; i < 1000; ++i) unique.insert(fbrest::PushIdGenerator::generate());
  EXPECT_EQ(unique.size(), 1000u);
}

TEST(PushIds, KeepSortingWithinOneMillisecond) {
  fbrest::PushIdGenerator gen;
  std::string previous = gen.next(5);
  for (int i = 0; i < 200; ++i) {
    // 201 keys with the same timestamp must still increase strictly.
    std::string next = gen.next(5);
    ASSERT_LT(previous, next);
    previous = next;
  }
}

TEST(Paths, AcceptOrdinaryKeysAndRejectThoseThatCouldNameAnotherLocation) {
  // An empty path and "/" name no keys, repeated slashes collapse, and percent sequences and URL
  // punctuation are kept as literal key text.
  const std::pair<const char*, std::vector<std::string>> good[] = {
      {"", {}},
      {"/", {}},
      {"users", {"users"}},
      {"a/b/c", {"a", "b", "c"}},
      {"//a//b/", {"a", "b"}},
      {"with space/ünï/%2e%2e/?&=+", {"with space", "ünï", "%2e%2e", "?&=+"}},
  };
  for (const auto& [path, keys] : good) {
    auto split = fbrest::splitPath(path);
    ASSERT_TRUE(split) << path;
    EXPECT_EQ(*split, keys) << path;
  }
  // Refused: dot segments, dots inside a key, '#', '$', brackets and control characters; the
  // problem text must quote the offending path.
  const char* bad[] = {".",    "..",   "a/../b", "a/./b",     "a.b",   "x#y",
                       "$key", "a[0]", "b]",     "tab\there", "nl\nx", "del\x7f"};
  for (const char* path : bad) {
    std::string problem;
    EXPECT_FALSE(fbrest::splitPath(path, &problem)) << path;
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
  }
  // keyProblem returns a message when a single key is unacceptable, here one holding a slash or
  // one that is empty.
  EXPECT_TRUE(fbrest::keyProblem("a/b"));
  EXPECT_TRUE(fbrest::keyProblem(""));
  // Keys are UTF-8 text: anything else could not be sent as JSON.
  for (const char* key : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_TRUE(fbrest::keyProblem(key)) << key;
    EXPECT_FALSE(fbrest::splitPath(std::string("a/") + key));
  }
  EXPECT_FALSE(fbrest::keyProblem("\xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xa9"));
}

TEST(Values, ThatTheDatabaseWouldRefuseAreFoundBeforeSending) {
  Value deep = 1;
  // deep wraps the number in 33 nested objects and deepest in 32, so 32 levels are accepted and 33
  // are refused.
  for (int i = 0; i < 33; ++i) deep = Value{{"a", deep}};
  Value deepest = 1;
  for (int i = 0; i < 32; ++i) deepest = Value{{"a", deepest}};
  // Also refused: a dotted key even inside an array element, an empty key, a key with a slash, and
  // invalid UTF-8 in a key or a string.
  const std::pair<Value, bool> cases[] = {
      {Value::parse(R"({"name":"Ann","n":[1,{"x":"é"}],"ok":true})"), true},
      {deepest, true},
      {deep, false},
      {Value{{"a.b", 1}}, false},
      {Value{{"list", {{{"in.side", 1}}}}}, false},
      {Value{{"", 1}}, false},
      {Value{{"a/b", 1}}, false},
      {Value{{"x", "\xff"}}, false},
      {Value{{"\xff", 1}}, false},
      {Value("\xe2\x82"), false},
  };
  for (const auto& [value, fine] : cases) {
    auto problem = fbrest::valueProblem(value);
    // The replace error handler lets a value holding invalid UTF-8 be printed in the failure
    // message instead of throwing.
    EXPECT_EQ(!problem, fine) << value.dump(-1, ' ', false,
                                            nlohmann::detail::error_handler_t::replace)
                              << ": " << problem.value_or("");
  }
}

TEST(Answers, NestedTooDeeplyAreRefusedWithoutBeingBuilt) {
  // 200000 nested brackets must be refused by the depth limit, with a message naming the limit,
  // before any tree is built.
  std::string deep(200000, '[');
  std::string why;
  EXPECT_TRUE(fbrest::parseAnswer(deep + std::string(200000, ']'), 32, &why).is_discarded());
  EXPECT_NE(why.find("more than 32 levels"), std::string::npos) << why;
  // Brackets inside a string do not count toward the depth; three levels pass at limit 3 and four
  // are refused.
  EXPECT_EQ(fbrest::parseAnswer(R"({"a":[[1]],"s":"[[[[\"{{"})", 3),
            Value::parse(R"({"a":[[1]],"s":"[[[[\"{{"})"));
  EXPECT_TRUE(fbrest::parseAnswer(R"({"a":[[[1]]]})", 3).is_discarded());
  EXPECT_TRUE(fbrest::parseAnswer("not json", 3, &why).is_discarded());
  EXPECT_EQ(why, "the answer is not JSON");
}

TEST(Paths, AreEncodedSoThatEveryKeyStaysOneRestPathElement) {
  EXPECT_EQ(fbrest::encodePathForUrl({}), "/");
  // Space becomes %20, '%' becomes %25 so "%2e%2e" stays a literal key, reserved characters and
  // UTF-8 bytes are encoded in upper-case hex, and ~ _ - are left as they are.
  EXPECT_EQ(fbrest::encodePathForUrl({"a b", "%2e%2e", "?&=+", "é", "x~_-"}),
            "/a%20b/%252e%252e/%3F%26%3D%2B/%C3%A9/x~_-");
}

TEST(PrivateFiles, AreWrittenWholeAndReadableByTheUserAlone) {
  owtest::TempDir dir;
  auto file = dir.path() / "deep" / "state" / "secret.json";
  // The first write also creates the missing deep/state folders.
  ASSERT_TRUE(fbrest::detail::writePrivateFileAtomically(file, "first"));
  // The second write replaces the first in full.
  ASSERT_TRUE(fbrest::detail::writePrivateFileAtomically(file, "second"));
  EXPECT_EQ(fbrest::detail::readFile(file).value_or(""), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The folder may keep owner bits, but it must give nothing to group or others.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

// A configured app whose state lives in `dir`, without any environment.
std::shared_ptr<fbrest::App> appWithState(const std::filesystem::path& dir,
                                          const std::string& installationsURL = {}) {
  // Only the options these tests need are set; installationsURL is replaced only when one is
  // given.
  fbrest::FirebaseOptions o;
  o.apiKey = "key";
  o.googleAppID = "1:1:ios:1";
  o.projectID = "demo";
  o.stateDirectory = dir;
  if (!installationsURL.empty()) o.installationsURL = installationsURL;
  return std::make_shared<fbrest::App>(o);
}

// The files kept aside by moveAside, with their contents.
std::map<std::string, std::string> keptAside(const std::filesystem::path& dir) {
  // Maps each file's original name (the text before ".unusable-") to its content, or to "(folder)"
  // for a directory.
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.find(".unusable-") == std::string::npos) continue;
    out[name.substr(0, name.find(".unusable-"))] =
        entry.is_directory() ? "(folder)" : owtest::readFile(entry.path());
  }
  return out;
}

TEST(SessionFile, ThatCannotBeUsedIsMovedAsideAndNobodyIsSignedIn) {
  // Wrong field types, a missing refresh token, a non-object, non-JSON text, an empty file, and a
  // folder where the file should be.
  const char* unusable[] = {
      R"({"uid":"u","refreshToken":"r","isAnonymous":"yes"})",
      R"({"uid":"u","refreshToken":"r","isAnonymous":null})",
      R"({"uid":"u","refreshToken":"r","expiresAt":"soon"})",
      R"({"uid":"u","refreshToken":"r","expiresAt":null})",
      R"({"uid":null,"refreshToken":"r"})",
      R"({"uid":"u","refreshToken":"r","email":7})",
      R"({"uid":"u"})",
      R"([1,2])",
      "not json",
      "",
      "(folder)",
  };
  for (const char* content : unusable) {
    SCOPED_TRACE(content);
    owtest::TempDir dir;
    auto app = appWithState(dir.path());
    auto file = dir.path() / "auth-session.json";
    if (std::string(content) == "(folder)") {
      std::filesystem::create_directories(file / "inside");
    } else {
      owtest::writeFile(file, content);
    }
    // The capture starts before Auth is built, so the one line Auth logs while reading the file is
    // caught.
    brennix::LogCapture log;
    std::optional<fbrest::Auth> auth;
    // Auth reads the session file in its constructor and must not throw on any of these contents.
    ASSERT_NO_THROW(auth.emplace(app));
    EXPECT_FALSE(auth->currentUser());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(keptAside(dir.path()),
              (std::map<std::string, std::string>{{"auth-session.json", content}}));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind(prefix, 0) == 0 checks that the line starts with the prefix.
    EXPECT_EQ(
        lines[0].rfind("fbrest: Auth: the session file " + file.string() + " is not usable (", 0),
        0u)
        << lines[0];
    EXPECT_NE(lines[0].find("nobody is signed in; it was moved to " + file.string() + ".unusable-"),
              std::string::npos)
        << lines[0];
  }
  // A whole session is taken as it is.
  owtest::TempDir dir;
  // A complete session with correct field types is taken as it is, and nothing is moved aside.
  owtest::writeFile(dir.path() / "auth-session.json",
                    R"({"uid":"u","refreshToken":"r","isAnonymous":true,"expiresAt":5,)"
                    R"("email":"","displayName":"Ann","idToken":"t"})");
  fbrest::Auth auth(appWithState(dir.path()));
  ASSERT_TRUE(auth.currentUser());
  EXPECT_EQ(auth.currentUser()->uid, "u");
  EXPECT_TRUE(auth.currentUser()->isAnonymous);
  EXPECT_EQ(auth.currentUser()->displayName, "Ann");
  EXPECT_TRUE(keptAside(dir.path()).empty());
}

namespace {

// Marks `path` immutable (nothing in it or of it can be changed, even by root) for the
// object's life; false when the file system or the user cannot.
class Immutable {
 public:
  // ok_ records whether the flag was set, so the destructor clears it only where it was set.
  explicit Immutable(const std::filesystem::path& path) : path_(path) { ok_ = set(true); }
  ~Immutable() {
    if (ok_) set(false);
  }
  bool ok() const { return ok_; }

 private:
  bool set(bool on) {
    // The flag ioctls need a descriptor; opening read-only works for folders as well as files.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first, so only the immutable bit changes and the other flags are written
    // back unchanged.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  std::filesystem::path path_;
  bool ok_ = false;
};

// The refresh token text is searched for after sign-out to prove it is gone.
const char kSession[] =
    R"({"uid":"u","refreshToken":"secret-refresh","expiresAt":5,"idToken":"t"})";

}  // namespace

TEST(SessionFile, SignOutLeavesNoUsableTokenBehindOrSaysItDid) {
  struct Case {
    const char* name;
    bool folderLocked;  // the file cannot be removed
    bool fileLocked;    // nor changed
    bool failed;        // signOut reports it
  };
  // A locked folder stops the file from being removed but still lets it be rewritten; when the
  // file is locked too, signOut must report an error.
  const Case cases[] = {
      {"removed", false, false, false},
      {"cannot be removed: emptied", true, false, false},
      {"can be neither removed nor emptied", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owtest::TempDir dir;
    auto app = appWithState(dir.path());
    auto file = dir.path() / "auth-session.json";
    owtest::writeFile(file, kSession);
    fbrest::Auth auth(app);
    ASSERT_TRUE(auth.currentUser());
    fbrest::OptionalError e;
    {
      // Scoped so both flags are cleared before the assertions and before TempDir removes the
      // folder, which would fail on immutable entries.
      std::optional<Immutable> folder, inside;
      if (c.folderLocked) folder.emplace(dir.path());
      if (c.fileLocked) inside.emplace(file);
      if ((folder && !folder->ok()) || (inside && !inside->ok())) {
        GTEST_SKIP() << "this file system cannot make files immutable here";
      }
      e = auth.signOut();
    }
    // In every case the user is signed out in memory, even when the file could not be cleared.
    EXPECT_FALSE(auth.currentUser());
    if (c.failed) {
      ASSERT_TRUE(e);
      EXPECT_NE(e->message.find("could be neither removed"), std::string::npos) << e->message;
      EXPECT_NE(e->message.find(file.string()), std::string::npos) << e->message;
      continue;
    }
    EXPECT_FALSE(e) << e->message;
    // Whatever is left holds no token, and the next start finds nobody signed in.
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(owtest::readFile(file).find("secret-refresh"), std::string::npos);
    }
    // A new Auth on the same app reads the state folder afresh and must find nobody signed in.
    fbrest::Auth next(app);
    EXPECT_FALSE(next.currentUser());
  }
}

TEST(SessionFile, ThatCannotBeReadNowIsKeptForTheNextStart) {
  owtest::TempDir dir;
  auto app = appWithState(dir.path());
  owtest::writeFile(dir.path() / "auth-session.json", kSession);
  // Every descriptor the process may have is taken.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // The soft limit is lowered to at most 256, so filling the descriptor table with dup stays
  // quick.
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
  // The dup loop ends only when the process is out of descriptors.
  ASSERT_EQ(errno, EMFILE);
  brennix::LogCapture log;
  std::optional<fbrest::Auth> auth;
  // Auth is built while no descriptor is free, so reading fails for now; the file must stay where
  // it is, not be moved aside.
  auth.emplace(app);
  // Descriptors and the limit are restored before any assertion, so later steps, the second Auth
  // among them, can open files again.
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);

  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(keptAside(dir.path()).empty());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot be read now (Too many open files)"), std::string::npos)
      << lines[0];
  // With descriptors free again, the session kept earlier is read normally.
  fbrest::Auth later(app);
  ASSERT_TRUE(later.currentUser());
  EXPECT_EQ(later.currentUser()->uid, "u");
}

TEST(InstallationFile, ThatCannotBeUsedIsMovedAsideAndTheInstallationRegistersAnew) {
  // Every request gets a successful registration carrying the id fresh-id.
  owtest::LocalHttpServer server([](const owtest::HttpExchange&) {
    return std::pair{200, std::string(R"({"fid":"fresh-id","refreshToken":"r"})")};
  });
  const char* unusable[] = {
      R"({"fid":"old-id","registered":"yes"})",
      R"({"fid":7,"registered":true})",
      R"({"fid":null,"registered":null})",
      "[]",
      "(folder)",
  };
  for (const char* content : unusable) {
    SCOPED_TRACE(content);
    owtest::TempDir dir;
    auto file = dir.path() / "installation.json";
    if (std::string(content) == "(folder)") {
      std::filesystem::create_directories(file);
    } else {
      owtest::writeFile(file, content);
    }
    // The installations URL points at the loopback server, with a /v1 path prefix.
    fbrest::Installations installations(appWithState(dir.path(), server.url() + "/v1"));
    brennix::LogCapture log;
    owtest::Inbox<std::optional<std::string>> inbox;
    ASSERT_NO_THROW(installations.installationID(
        [&](std::optional<std::string> id, fbrest::OptionalError) { inbox.put(id); }));
    // take waits up to 15 s for the callback, which may run on another thread.
    EXPECT_EQ(inbox.take().value(), "fresh-id");
    EXPECT_EQ(keptAside(dir.path()),
              (std::map<std::string, std::string>{{"installation.json", content}}));
    // The new registration is written back under the same file name.
    EXPECT_NE(owtest::readFile(file).find("fresh-id"), std::string::npos);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("is not usable"), std::string::npos) << lines[0];
  }
}

TEST(CrashlyticsSetting, OnlyNoSwitchesCollectionOff) {
  // Only the exact text "NO" or the boolean false turns collection off; other case, surrounding
  // spaces, 0 and arrays leave it on.
  const std::pair<Value, bool> cases[] = {
      {Value::parse(R"({"CrashlyticsEnabled":"NO"})"), false},
      {Value::parse(R"({"CrashlyticsEnabled":"no"})"), true},
      {Value::parse(R"({"CrashlyticsEnabled":"false"})"), true},
      {Value::parse(R"({"CrashlyticsEnabled":"YES"})"), true},
      {Value::parse(R"({"CrashlyticsEnabled":""})"), true},
      {Value::parse(R"({"CrashlyticsEnabled":"NO "})"), true},
      {Value::parse(R"({})"), true},
      {Value(), true},
      // Not a text: a yes/no value is taken at its word, anything else leaves it on.
      {Value::parse(R"({"CrashlyticsEnabled":false})"), false},
      {Value::parse(R"({"CrashlyticsEnabled":true})"), true},
      {Value::parse(R"({"CrashlyticsEnabled":0})"), true},
      {Value::parse(R"({"CrashlyticsEnabled":["NO"]})"), true},
  };
  for (const auto& [settings, enabled] : cases) {
    EXPECT_EQ(owfirebase::detail::crashCollectionEnabled(settings), enabled) << settings;
    // setCrashlytics acts on the shared Crashlytics object, which is checked right after.
    owfirebase::OWFirebaseInit().setCrashlytics(settings);
    EXPECT_EQ(fbrest::Crashlytics::crashlytics().isCrashlyticsCollectionEnabled(), enabled);
  }
}

TEST(Version, SymbolsHoldTheirPublishedValues) {
  EXPECT_EQ(OWFirebaseVersionNumber, 1.0);
  // Compared as a C string.
  EXPECT_STREQ(reinterpret_cast<const char*>(OWFirebaseVersionString),
               "@(#)PROGRAM:OWFirebase  PROJECT:OWFirebase-1\n");
}

TEST(StartUp, WithoutTheConfigurationFileNamesWhereItLookedAndConfiguresNothing) {
  owtest::TempDir bundle;
  // The file is placed at the bundle root, not under assets, so the lookup fails and the log must
  // name the assets path it tried.
  owtest::writeFile(bundle.path() / "GoogleService-Info.plist", owtest::googleServicePlist());
  ::setenv(brennix::kMainBundleEnvironmentVariable, bundle.path().c_str(), 1);
  brennix::LogCapture log;
  owfirebase::OWFirebaseInit().initializeLibrary(Value::object(), "/apps/Host.app");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "OWFirebase: [OWFirebaseInit] bundle=/apps/Host.app",
                             "OWFirebase: [OWFirebaseInit] filePath=(null)",
                             "OWFirebase: [OWFirebaseInit] Firebase stays unconfigured: no file " +
                                 (bundle.path() / "assets" / "GoogleService-Info.plist").string() +
                                 "; set BRENNIX_MAIN_BUNDLE to the folder that holds "
                                 "assets/GoogleService-Info.plist",
                         }));
  EXPECT_EQ(fbrest::App::defaultApp(), nullptr);
}

TEST(StartUp, AnUnreadableConfigurationFileLeavesFirebaseUnconfigured) {
  owtest::TempDir bundle;
  owtest::writeFile(bundle.path() / "assets" / "GoogleService-Info.plist", "not a plist");
  ::setenv(brennix::kMainBundleEnvironmentVariable, bundle.path().c_str(), 1);
  brennix::LogCapture log;
  // An empty bundle argument is logged as (null).
  owfirebase::OWFirebaseInit().initializeLibrary(Value::object(), {});
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "OWFirebase: [OWFirebaseInit] bundle=(null)");
  EXPECT_EQ(lines[1].rfind("OWFirebase: [OWFirebaseInit] filePath=file://", 0), 0u);
  EXPECT_EQ(lines[2], "OWFirebase: [OWFirebaseInit] options=(null)");
  EXPECT_NE(lines[3].find("not a property list"), std::string::npos);
  EXPECT_EQ(fbrest::App::defaultApp(), nullptr);
}

TEST(Listener, LogsEachEventAndIgnoresObjectsThatAreNotDictionaries) {
  // Two dictionary events must be logged, the one without EventName showing name=(null); the
  // string and the array are each reported as ignored, and the other notification name logs
  // nothing.
  owfirebase::OWFirebaseListener listener;
  EXPECT_TRUE(listener.initializeAnalytics());
  auto& center = brennix::NotificationCenter::defaultCenter();
  brennix::LogCapture log;
  center.post("OWAnalyticsEvent",
              Value::parse(R"({"EventName":"share","EventProperties":{"kind":"png","n":2}})"));
  center.post("OWAnalyticsEvent", Value::parse(R"({"EventProperties":{"a":1}})"));
  center.post("OWAnalyticsEvent", std::string("not a dictionary"));
  center.post("OWAnalyticsEvent", Value::parse("[1,2]"));
  center.post("SomethingElse", Value::parse(R"({"EventName":"x"})"));
  auto lines = log.lines();
  auto count = [&](const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
  };
  EXPECT_EQ(count("OWFirebase: OWFirebase: onAnalyticsEvent: name=share, "
                  "properties={\"kind\":\"png\",\"n\":2}"),
            1);
  EXPECT_EQ(count("OWFirebase: OWFirebase: onAnalyticsEvent: name=(null), properties={\"a\":1}"),
            1);
  EXPECT_EQ(count("OWFirebase: OWFirebase: onAnalyticsEvent: ignored: the notification's object "
                  "is not a dictionary"),
            2);
}

TEST(Listener, ThatIsGoneIsNoLongerCalled) {
  auto& center = brennix::NotificationCenter::defaultCenter();
  std::size_t before = center.observerCount();
  {
    owfirebase::OWFirebaseListener listener;
    // Each call registers one more observer, and destroying the listener removes both.
    listener.initializeAnalytics();
    listener.initializeAnalytics();
    EXPECT_EQ(center.observerCount(), before + 2);
  }
  EXPECT_EQ(center.observerCount(), before);
  // Posting after the listener is gone must not reach it.
  center.post("OWAnalyticsEvent", Value::parse(R"({"EventName":"late"})"));
}

TEST(Database, OperationsWithoutConfigurationFailWithAClearErrorOnTheClientThread) {
  using Delivery = std::pair<fbrest::OptionalError, bool>;  // error, on the client thread
  owtest::Inbox<Delivery> inbox;
  auto record = [&](fbrest::OptionalError e) {
    inbox.put({e, fbrest::HttpClient::shared().isClientThread()});
  };
  fbrest::Database::database().reference().child("a").setValue(1, record);
  auto d = inbox.take();
  ASSERT_TRUE(d && d->first);
  EXPECT_NE(d->first->message.find("not configured"), std::string::npos);
  EXPECT_TRUE(d->second);
  // The bad path gives kInvalidPath rather than "not configured", so paths are checked first.
  fbrest::Database::database().reference().child("a/../b").removeValue(record);
  d = inbox.take();
  ASSERT_TRUE(d && d->first);
  EXPECT_EQ(d->first->code, fbrest::database_code::kInvalidPath);
  EXPECT_TRUE(d->second);
  // A dotted key inside the update values is reported as an invalid path too.
  fbrest::Database::database().reference().child("a").updateChildValues(Value{{"x.y", 1}}, record);
  d = inbox.take();
  ASSERT_TRUE(d && d->first);
  EXPECT_EQ(d->first->code, fbrest::database_code::kInvalidPath);
  EXPECT_TRUE(d->second);
}

}  // namespace
