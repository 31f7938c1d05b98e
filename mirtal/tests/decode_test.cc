/*
 * Tests the decoding layer directly: bounded file reading, extraction of the signed content from
 * CMS messages, the UTF-8 check and the property-list parser. Signed inputs are made at test time
 * by the support helpers, which run openssl and write into a scratch directory. Each check
 * therefore runs against real DER and BER encodings. The tests share nothing but kSmallPlist, a
 * minimal document used as signed content.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/mirtal.h"
#include "support.h"

namespace mirtal {
namespace {

using mirtal::testing::plistDocument;
using mirtal::testing::readFile;
using mirtal::testing::runProgram;
using mirtal::testing::scratchDir;
using mirtal::testing::signedProfile;
using mirtal::testing::signer;
using mirtal::testing::writeFile;

// A root dictionary with one member. Several tests compare extracted content against it byte for
// byte, so it must stay the exact text that gets signed.
const std::string kSmallPlist = plistDocument("\t<key>UUID</key>\n\t<string>1234</string>\n");

TEST(MirtalDecode, ReadsWholeFilesUpToTheLimit) {
  std::string path = writeFile("limit.bin", std::string(1000, 'x'));
  EXPECT_EQ(readFileLimited(path, 1000), std::string(1000, 'x'));
  // The limit is inclusive: the same 1000-byte file passes with 1000 and gives nullopt with 999,
  // not a truncated prefix.
  EXPECT_EQ(readFileLimited(path, 999), std::nullopt);
  // An empty file is a successful read of zero bytes; refusing empty input is left to the CMS
  // stage.
  EXPECT_EQ(readFileLimited(writeFile("empty.bin", ""), 10), std::string());
  EXPECT_EQ(readFileLimited(scratchDir() + "/missing", 10), std::nullopt);
  EXPECT_EQ(readFileLimited(scratchDir(), 10), std::nullopt);  // a folder
  // A device without a size: reading stops once the limit is passed.
  EXPECT_EQ(readFileLimited("/dev/zero", 1 << 20), std::nullopt);
}

TEST(MirtalDecode, RefusesA100MegabyteFileWithoutReadingIt) {
  std::string path = scratchDir() + "/huge.mobileprovision";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets a length of 100 << 20 = 104,857,600 bytes of zeros.
  ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);  // sparse: costs no disk space
  ::close(fd);
  // This holds only while kMaxProfileBytes stays below 104,857,600.
  EXPECT_EQ(readFileLimited(path, kMaxProfileBytes), std::nullopt);
}

TEST(MirtalDecode, ExtractsTheSignedContentByteForByte) {
  // DER as Apple writes it, and BER with indefinite lengths and a chunked
  // content string as streaming signers write it.
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{}, {"-stream"}}) {
    std::string profile = signedProfile(extra.empty() ? "der" : "ber", kSmallPlist, extra);
    // Both calls are checked: cmsContent must return the embedded bytes exactly, and decodeProfile
    // must keep them as its text. Chunked BER content must therefore come back joined, with
    // nothing added between chunks.
    std::optional<std::string> content = cmsContent(readFile(profile));
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, kSmallPlist);
    std::optional<Profile> decoded = decodeProfile(readFile(profile));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->text, kSmallPlist);
  }
}

TEST(MirtalDecode, ReadsProfilesSignedWithRsaKeysAndCertificateChains) {
  // Apple signs with RSA and ships the intermediate certificates along.
  std::string key = scratchDir() + "/rsa.key", cert = scratchDir() + "/rsa.pem";
  // -nodes leaves the private key unencrypted, so the later cms step can sign with it without a
  // passphrase.
  ASSERT_EQ(runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Mirtal RSA"})
                .status,
            0);
  std::string in = writeFile("rsa.plist", kSmallPlist);
  std::string out = scratchDir() + "/rsa.mobileprovision";
  // -nodetach embeds the content, which decoding needs. -certfile adds the shared test signer's
  // certificate, so the message carries a second certificate.
  ASSERT_EQ(runProgram({"openssl", "cms", "-sign", "-nodetach", "-binary", "-outform", "DER", "-md",
                        "sha256", "-signer", cert, "-inkey", key, "-certfile", signer().cert, "-in",
                        in, "-out", out})
                .status,
            0);
  std::optional<Profile> decoded = decodeProfile(readFile(out));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->text, kSmallPlist);
}

// Each case is a valid CMS message that lacks attached signed content: a detached signature (no
// -nodetach), enveloped data, and a plain data message.
TEST(MirtalDecode, RejectsMessagesThatAreNotSignedDataWithContent) {
  const auto& s = signer();
  std::string in = writeFile("plain.plist", kSmallPlist);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> trailing;  // openssl reads positional arguments last
  };
  const Case cases[] = {
      {"detached", {"-sign", "-binary", "-signer", s.cert, "-inkey", s.key}, {}},
      {"enveloped", {"-encrypt", "-aes256"}, {s.cert}},
      {"data", {"-data_create"}, {}},
  };
  for (const Case& c : cases) {
    std::string out = scratchDir() + "/" + c.name + ".p7";
    std::vector<std::string> argv = {"openssl", "cms", "-outform", "DER", "-in", in, "-out", out};
    // Inserting at begin() + 2 puts the case's flags right after "cms" and before the shared
    // output and input flags; recipient certificates go at the end.
    argv.insert(argv.begin() + 2, c.args.begin(), c.args.end());
    argv.insert(argv.end(), c.trailing.begin(), c.trailing.end());
    ASSERT_EQ(runProgram(argv).status, 0) << c.name;
    EXPECT_EQ(cmsContent(readFile(out)), std::nullopt) << c.name;
  }
}

TEST(MirtalDecode, RejectsTruncatedAndDamagedMessages) {
  std::string der = readFile(signedProfile("whole", kSmallPlist));
  ASSERT_TRUE(cmsContent(der).has_value());
  EXPECT_EQ(cmsContent(""), std::nullopt);
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{10}, der.size() / 3,
                          der.size() / 2, der.size() - 1}) {
    // Every cut leaves a prefix of a valid message, from one byte up to one short of the whole,
    // and each prefix must be refused.
    EXPECT_EQ(decodeProfile(der.substr(0, cut)), std::nullopt) << "cut at " << cut;
  }
  // Valid property-list text is still refused here because decodeProfile expects a CMS message
  // around it.
  EXPECT_EQ(decodeProfile(kSmallPlist), std::nullopt);  // the bare property list
  EXPECT_EQ(decodeProfile(std::string(5000, '\x30')), std::nullopt);
  EXPECT_EQ(decodeProfile(std::string("\x30\x84\xff\xff\xff\xff", 6)), std::nullopt);
}

// The cases show that the empty string and a leading byte-order mark are accepted, and that each
// malformed sequence named in the comments is refused.
TEST(MirtalDecode, AcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80", true},
      {"\xef\xbb\xbf<plist/>", true},  // byte-order mark
      {"\xc3", false},                 // cut short
      {"\xc0\xaf", false},             // overlong
      {"\xe0\x80\xaf", false},         // overlong
      {"\xed\xa0\x80", false},         // surrogate
      {"\xf4\x90\x80\x80", false},     // above U+10FFFF
      {"\xff", false},
      {"ab\x80", false},  // lone continuation byte
      {"\xe2\x28\xa1", false},
  };
  // PrintToString shows the raw bytes of a failing case readably in the failure message.
  for (const Case& c : cases) EXPECT_EQ(isUtf8(c.text), c.ok) << ::testing::PrintToString(c.text);
}

// Builds depth opening tags, then depth closing tags, inside a plist element; nested(2) gives
// <plist><array><array></array></array></plist>. Passing a key with each dictionary opening tag
// makes every level a valid member.
std::string nested(int depth, std::string_view open = "<array>",
                   std::string_view close = "</array>") {
  std::string s = "<plist>";
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s + "</plist>";
}

// The accepted inputs are XML property lists, with or without a prolog or byte-order mark. Text
// inside comments and CDATA is not read as markup, so the closing tag in CDATA does not end the
// array. Nesting is accepted at kMaxNesting - 2 array levels and refused at kMaxNesting, with the
// plist element one level above each.
TEST(MirtalDecode, ParsesPropertyListsAndRefusesEverythingElse) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"profile", kSmallPlist, true},
      {"without prolog", "<plist><dict><key>a</key><true/></dict></plist>", true},
      {"byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\"?><plist><true/></plist>", true},
      {"old-style text", "{ a = b; }", false},
      {"comments and CDATA",
       "<plist><!-- <dict> --><array><string><![CDATA[</array>]]></string></array></plist>", true},
      {"empty", "", false},
      {"plain text", "hello, world", false},
      {"json", "{\"a\": 1}", false},
      {"broken tag", "<plist><dict><key>a</key><strin>x</strin></dict></plist>", false},
      {"unclosed comment", "<plist><!-- <dict></plist>", false},
      {"stray less-than", "<plist><string>a < b</string></plist>", false},
      {"extra close", "<plist></dict></plist>", false},
      {"NUL inside", std::string("<plist><string>a") + '\0' + "b</string></plist>", false},
      {"nested within the limit", nested(kMaxNesting - 2), true},
      {"nested too deep", nested(kMaxNesting), false},
      {"nested dictionaries", nested(100000, "<dict><key>k</key>", "</dict>"), false},
      {"nesting hidden in comments", "<plist><!--" + nested(kMaxNesting) + "--><array/></plist>",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PropertyList::parse(c.text).has_value(), c.ok) << c.name;
  }
}

// Each content is signed correctly, so the refusal must come from the checks made after
// extraction. The lone 0xe9 byte in the first case is not valid UTF-8 by itself.
TEST(MirtalDecode, RefusesContentThatIsNotUtf8OrNotAPropertyList) {
  const std::pair<std::string, std::string> cases[] = {
      {"latin1", plistDocument("<key>Name</key><string>caf\xe9</string>")},
      {"text", "This is not a property list.\n"},
      {"deep", nested(5000)},
  };
  for (const auto& [name, content] : cases) {
    EXPECT_EQ(decodeProfile(readFile(signedProfile(name, content))), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace mirtal
