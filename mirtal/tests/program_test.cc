// End-to-end: the real program on profiles signed by openssl during the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/mirtal.h"
#include "support.h"

namespace mirtal {
namespace {

using mirtal::testing::plistDocument;
using mirtal::testing::profileMembers;
using mirtal::testing::readFile;
using mirtal::testing::Result;
using mirtal::testing::runProgram;
using mirtal::testing::scratchDir;
using mirtal::testing::signedProfile;
using mirtal::testing::writeFile;

// Every test runs the built program named by MIRTAL_PROGRAM as a separate process.
const std::string kProgram = MIRTAL_PROGRAM;

// Fragments with two tabs are passed as profileMembers' first argument, which the Entitlements
// query output shows lands inside Entitlements. The one-tab fragments go in the second argument,
// at the root.
const std::string kDevices =
    "\t<key>ProvisionedDevices</key>\n\t<array>\n"
    "\t\t<string>00008030-001A2B3C4D5E6F70</string>\n"
    "\t\t<string>f0e1d2c3b4a5968778695a4b3c2d1e0f12345678</string>\n"
    "\t</array>\n";
const std::string kAppId =
    "\t\t<key>application-identifier</key>\n\t\t<string>ABCDE12345.com.example.mirtal</string>\n";
const std::string kPrefix =
    "\t<key>ApplicationIdentifierPrefix</key>\n\t<array>\n\t\t<string>ABCDE12345</string>\n"
    "\t</array>\n";
// Two groups in order: the "group" query prints only the first, while the full key path prints
// both.
const std::string kGroups =
    "\t\t<key>com.apple.security.application-groups</key>\n\t\t<array>\n"
    "\t\t\t<string>group.com.example.shared</string>\n"
    "\t\t\t<string>group.com.example.second</string>\n\t\t</array>\n";

// Named profiles, each signed once per test program.
const std::map<std::string, std::string>& profileContents() {
  static const std::map<std::string, std::string> contents = {
      {"debug",
       plistDocument(profileMembers(
           kAppId + "\t\t<key>get-task-allow</key>\n\t\t<true/>\n" + kGroups, kPrefix + kDevices))},
      {"adhoc-false",
       plistDocument(profileMembers(kAppId + "\t\t<key>get-task-allow</key>\n\t\t<false/>\n",
                                    kPrefix + kDevices))},
      {"adhoc-absent",
       plistDocument(profileMembers(kAppId, kPrefix + "\t<key>ProvisionedDevices</key>\n"
                                                      "\t<array/>\n"))},
      {"enterprise",
       plistDocument(profileMembers(kAppId + "\t\t<key>get-task-allow</key>\n\t\t<false/>\n",
                                    kPrefix + "\t<key>ProvisionsAllDevices</key>\n\t<true/>\n"))},
      {"appstore-false",
       plistDocument(profileMembers(
           kAppId + "\t\t<key>get-task-allow</key>\n\t\t<true/>\n"
                    "\t\t<key>com.apple.security.application-groups</key>\n\t\t<array/>\n",
           kPrefix + "\t<key>ProvisionsAllDevices</key>\n\t<false/>\n"))},
      {"appstore-absent", plistDocument(profileMembers(kAppId, kPrefix))},
      {"prefix-repeated",
       plistDocument(profileMembers("\t\t<key>application-identifier</key>\n\t\t<string>"
                                    "ABCDE12345.com.ABCDE12345.example.ABCDE12345.</string>\n"
                                    "\t\t<key>com.apple.security.application-groups</key>\n"
                                    "\t\t<array><integer>7</integer></array>\n",
                                    kPrefix))},
      {"prefix-missing", plistDocument(profileMembers(kAppId, ""))},
      {"prefix-empty", plistDocument(profileMembers(
                           kAppId, "\t<key>ApplicationIdentifierPrefix</key>\n\t<array/>\n"))},
      {"no-appid", plistDocument(profileMembers("", kPrefix))},
  };
  return contents;
}

// Signs each named profile on its first request and caches the path in a function-local static
// map. A profile used by many queries is therefore signed once per test process. The returned
// reference stays valid because std::map does not move existing elements on insert.
const std::string& profilePath(const std::string& name) {
  static std::map<std::string, std::string> paths;
  auto it = paths.find(name);
  if (it == paths.end()) {
    // at() throws for an unknown name, so a misspelled profile name fails the test instead of
    // signing something else.
    it = paths.emplace(name, signedProfile(name, profileContents().at(name))).first;
  }
  return it->second;
}

// Puts the program path first as argv[0], so callers pass only the arguments.
Result mirtal(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

// One row: the named profile, the value given to -o, and the exact text expected on standard
// output.
struct Query {
  std::string profile;
  std::string option;
  std::string printed;
};

TEST(MirtalProgram, AnswersQueriesOnSignedProfiles) {
  // Data values print as hex inside angle brackets, with a space after every four bytes.
  const std::string certificates = "<30820101 0203>\n";
  // Type, as the rows show: devices with get-task-allow true give debug, and devices with it false
  // or absent give ad-hoc. ProvisionsAllDevices true gives enterprise, and the rest give appstore,
  // even with get-task-allow true. For appid, every "ABCDE12345." is removed, so
  // "ABCDE12345.com.ABCDE12345.example.ABCDE12345." becomes "com.example.". The whole value is
  // kept when the prefix list is missing or empty. An empty answer prints no newline at all.
  const Query queries[] = {
      {"debug", "type", "debug\n"},
      {"adhoc-false", "type", "ad-hoc\n"},
      {"adhoc-absent", "type", "ad-hoc\n"},  // an empty device list still counts
      {"enterprise", "type", "enterprise\n"},
      {"appstore-false", "type", "appstore\n"},
      {"appstore-absent", "type", "appstore\n"},

      {"debug", "appid", "com.example.mirtal\n"},
      {"prefix-repeated", "appid", "com.example.\n"},
      {"prefix-missing", "appid", "ABCDE12345.com.example.mirtal\n"},
      {"prefix-empty", "appid", "ABCDE12345.com.example.mirtal\n"},
      {"no-appid", "appid", ""},

      {"debug", "group", "group.com.example.shared\n"},
      {"appstore-false", "group", ""},   // empty list
      {"appstore-absent", "group", ""},  // no list
      {"prefix-repeated", "group", ""},  // first entry is not a text

      {"debug", "ProvisionedDevices",
       "00008030-001A2B3C4D5E6F70\nf0e1d2c3b4a5968778695a4b3c2d1e0f12345678\n"},
      {"adhoc-absent", "ProvisionedDevices", "(\n)\n"},
      {"appstore-absent", "ProvisionedDevices", ""},
      {"debug", "UUID", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b\n"},
      {"debug", "Entitlements.get-task-allow", "1\n"},
      {"adhoc-false", "Entitlements.get-task-allow", "0\n"},
      {"adhoc-absent", "Entitlements.get-task-allow", ""},
      {"debug", "Entitlements.com.apple.security.application-groups",
       "group.com.example.shared\ngroup.com.example.second\n"},
      {"debug", "TimeToLive", "365\n"},
      {"debug", "ExpirationDate", "2027-12-01 09:30:00 +0000\n"},
      {"debug", "DeveloperCertificates", certificates},
      {"debug", "Entitlements",
       "{\n"
       "    \"application-identifier\" = \"ABCDE12345.com.example.mirtal\";\n"
       "    \"com.apple.security.application-groups\" = (\n"
       "        \"group.com.example.shared\",\n"
       "        \"group.com.example.second\"\n"
       "    );\n"
       "    \"get-task-allow\" = 1;\n"
       "}\n"},
      {"debug", "Entitlements.keychain-access-groups", ""},
      {"debug", "Nothing.here", ""},
      {"debug", "TYPE", ""},  // the three words are exact; anything else is a key path
  };
  // Each query is a fresh process. Status 0 and an empty error stream are expected even when
  // nothing is printed.
  for (const Query& q : queries) {
    Result r = mirtal({"-f", profilePath(q.profile), "-o", q.option});
    EXPECT_EQ(r.status, 0) << q.profile << " -o " << q.option;
    EXPECT_EQ(r.out, q.printed) << q.profile << " -o " << q.option;
    EXPECT_EQ(r.err, "") << q.profile << " -o " << q.option;
  }
}

// Without -o, the output is the signed text byte for byte; no newline is added.
TEST(MirtalProgram, WithoutAnOptionPrintsTheSignedTextUnchanged) {
  for (const std::string name : {"debug", "enterprise"}) {
    Result r = mirtal({"-f", profilePath(name)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, profileContents().at(name));  // ends with the text's own newline only
  }
  // No newline of its own, and odd spacing, comments and entities survive.
  std::string text =
      "<?xml version=\"1.0\"?><!-- kept --><plist><dict><key>a</key>"
      "<string>x &amp; y</string></dict></plist>";
  Result r = mirtal({"-f", signedProfile("verbatim", text)});
  EXPECT_EQ(r.out, text);
  // A byte-order mark stays in the printed text.
  r = mirtal({"-f", signedProfile("bom", "\xef\xbb\xbf" + text)});
  EXPECT_EQ(r.out, "\xef\xbb\xbf" + text);
  // The same text with a byte-order mark still parses for a key query, and the &amp; entity is
  // resolved in the answer.
  r = mirtal({"-f", signedProfile("bom", "\xef\xbb\xbf" + text), "-o", "a"});
  EXPECT_EQ(r.out, "x & y\n");
}

// Any argument list without a -f value prints usage on standard output; a trailing "-f" with
// nothing after it counts as missing.
TEST(MirtalProgram, PrintsUsageAndExits1001WhenTheFileIsMissing) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-o", "type"}, {"-o", "type", "-f"}, {"stray"}}) {
    Result r = mirtal(args);
    // A process exit status keeps only the low 8 bits, and 1001 = 3 × 256 + 233.
    EXPECT_EQ(r.status, kUsageStatus % 256) << ::testing::PrintToString(args);  // 1001 → 233
    // Usage names the program by argv[0], which mirtal() sets to kProgram.
    EXPECT_EQ(r.out, usageText(kProgram)) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

// Every decode failure, from a missing file to over-deep nesting, gives the same line on standard
// output, nothing on the error stream and kDecodeFailureStatus.
TEST(MirtalProgram, PrintsOnlyTheFailureMessageForFilesItCannotDecode) {
  static_assert(kDecodeFailureStatus != 0, "a failure must not look like an answer");
  const auto& s = mirtal::testing::signer();
  std::string good = readFile(profilePath("debug"));
  std::string plain = writeFile("plain.xml", profileContents().at("debug"));
  std::string detached = scratchDir() + "/detached.p7";
  ASSERT_EQ(runProgram({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-signer", s.cert,
                        "-inkey", s.key, "-in", plain, "-out", detached})
                .status,
            0);
  // The file starts with a valid signed profile and is then extended to 100 << 20 bytes, so a
  // reader that looked only at the beginning would find a good profile.
  std::string huge = scratchDir() + "/huge.mobileprovision";
  int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
  ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
  ::close(fd);
  // 100000 opening tags and no closing ones.
  std::string deep = "<plist>";
  for (int i = 0; i < 100000; ++i) deep += "<array>";

  const std::pair<std::string, std::string> files[] = {
      {"missing", scratchDir() + "/no-such.mobileprovision"},
      {"folder", scratchDir()},
      {"empty", writeFile("empty.mobileprovision", "")},
      {"truncated", writeFile("truncated.mobileprovision", good.substr(0, good.size() / 2))},
      {"not CMS", plain},
      {"no content", detached},
      {"huge", huge},
      {"not UTF-8", signedProfile("latin1", plistDocument("<key>A</key><string>\xe9</string>"))},
      {"not a plist", signedProfile("text", "just some text\n")},
      {"deeply nested", signedProfile("deep", deep)},
  };
  // Each bad file is tried without an option and with two different options, so the failure output
  // must not depend on the option.
  for (const auto& [what, path] : files) {
    for (const std::vector<std::string>& more :
         std::vector<std::vector<std::string>>{{}, {"-o", "type"}, {"-o", "UUID"}}) {
      std::vector<std::string> args = {"-f", path};
      args.insert(args.end(), more.begin(), more.end());
      Result r = mirtal(args);
      EXPECT_EQ(r.status, kDecodeFailureStatus) << what;
      EXPECT_EQ(r.out, "Could not decode file.\n") << what;
      EXPECT_EQ(r.err, "") << what;
    }
  }
}

TEST(MirtalProgram, ReportsAnAnswerItCouldNotWrite) {
  // Every write to /dev/full fails with ENOSPC. The expected error line is the one main prints
  // when writeAll fails, with strerror's text for that error and exit status 1.
  Result r = runProgram({kProgram, "-f", profilePath("debug"), "-o", "UUID"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProgram + ": could not write the answer to standard output: " +
                       "No space left on device\n");
}

}  // namespace
}  // namespace mirtal
