/*
 * Tests answer() on trees parsed in the same process, without signing. answerFor wraps the given
 * members in a root dictionary via plistDocument, parses the result and asks one option. The cases
 * cover the printed form of each value type, quoting inside collections, key paths with dotted
 * keys, lists and @count, how get-task-allow is read for "type", and roots that are not
 * dictionaries.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/mirtal.h"
#include "support.h"

namespace mirtal {
namespace {

using mirtal::testing::plistDocument;

struct QueryCase {
  std::string members;  // inside the root dictionary
  std::string option;
  std::string printed;
};

// Returns a marker text when parsing fails, so a broken fixture shows up as a mismatched answer
// instead of a query on a missing tree.
std::string answerFor(const std::string& members, const std::string& option) {
  std::optional<PropertyList> plist = PropertyList::parse(plistDocument(members));
  if (!plist) return "<<not parsed>>";
  return answer(plist->root(), option);
}

// Scalars print one per line, each with a newline. Booleans print as 1 and 0, and dates as
// "YYYY-MM-DD HH:MM:SS +0000". Data prints as grouped hex: AQIDBAU= is five bytes, printed
// "<01020304 05>". Integers cover the full unsigned 64-bit maximum and the signed minimum. A
// top-level list prints its entries line by line, or "(\n)" when empty. A dictionary prints in the
// traditional form with four-space indents; in the case here its members come out in sorted key
// order, not document order.
TEST(MirtalQuery, PrintsValuesInTheirTextForms) {
  const QueryCase cases[] = {
      {"<key>UUID</key><string>6f1c2a3b</string>", "UUID", "6f1c2a3b\n"},
      {"<key>S</key><string>two words &amp; \"quotes\"\nand a line</string>", "S",
       "two words & \"quotes\"\nand a line\n"},
      {"<key>S</key><string></string>", "S", "\n"},
      {"<key>N</key><integer>365</integer>", "N", "365\n"},
      {"<key>N</key><integer>-7</integer>", "N", "-7\n"},
      {"<key>N</key><integer>18446744073709551615</integer>", "N", "18446744073709551615\n"},
      {"<key>N</key><integer>-9223372036854775808</integer>", "N", "-9223372036854775808\n"},
      {"<key>R</key><real>3.25</real>", "R", "3.25\n"},
      {"<key>R</key><real>2</real>", "R", "2\n"},
      {"<key>B</key><true/>", "B", "1\n"},
      {"<key>B</key><false/>", "B", "0\n"},
      {"<key>D</key><date>2027-12-01T09:30:00Z</date>", "D", "2027-12-01 09:30:00 +0000\n"},
      {"<key>D</key><date>2100-01-02T03:04:05Z</date>", "D", "2100-01-02 03:04:05 +0000\n"},
      {"<key>D</key><date>1900-06-15T12:00:00Z</date>", "D", "1900-06-15 12:00:00 +0000\n"},
      {"<key>X</key><data>AQIDBAU=</data>", "X", "<01020304 05>\n"},
      {"<key>X</key><data></data>", "X", "<>\n"},
      {"<key>L</key><array><string>a</string><string>b c</string></array>", "L", "a\nb c\n"},
      {"<key>L</key><array><integer>1</integer><true/><data>/w==</data></array>", "L",
       "1\n1\n<ff>\n"},
      {"<key>L</key><array/>", "L", "(\n)\n"},
      {"<key>E</key><dict/>", "E", "{\n}\n"},
      {"<key>E</key><dict><key>get-task-allow</key><true/><key>b</key><array>"
       "<string>x</string><string>y z</string></array><key>a</key><dict><key>n</key>"
       "<integer>2</integer></dict><key>d</key><date>2027-01-02T03:04:05Z</date>"
       "<key>e</key><array/><key>f</key><data>AAECAwQ=</data></dict>",
       "E",
       "{\n"
       "    a = {\n"
       "        n = 2;\n"
       "    };\n"
       "    b = (\n"
       "        x,\n"
       "        \"y z\"\n"
       "    );\n"
       "    d = \"2027-01-02 03:04:05 +0000\";\n"
       "    e = (\n"
       "    );\n"
       "    f = <00010203 04>;\n"
       "    \"get-task-allow\" = 1;\n"
       "}\n"},
      // a list entry that is a collection prints in the traditional form
      {"<key>L</key><array><dict><key>k</key><string>v</string></dict><array/></array>", "L",
       "{\n    k = v;\n}\n(\n)\n"},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(answerFor(c.members, c.option), c.printed) << c.members;
  }
}

// In these cases, texts made of letters, digits, _ and $ print bare, while the empty text and a
// text with dots are quoted. Inside quotes, quote, backslash, tab and newline are escaped.
// Non-ASCII characters become \U escapes of four hex digits, two of them for a character outside
// the basic plane.
TEST(MirtalQuery, QuotesAndEscapesTextsInsideCollections) {
  const QueryCase cases[] = {
      {"<key>E</key><dict><key>plain_Text$1</key><string>OK_2</string></dict>", "E",
       "{\n    plain_Text$1 = OK_2;\n}\n"},
      {"<key>E</key><dict><key></key><string>com.example.app</string></dict>", "E",
       "{\n    \"\" = \"com.example.app\";\n}\n"},
      {"<key>E</key><dict><key>q</key><string>a\"b\\c\td\ne</string></dict>", "E",
       "{\n    q = \"a\\\"b\\\\c\\td\\ne\";\n}\n"},
      {"<key>E</key><dict><key>u</key><string>caf\xc3\xa9 \xf0\x9f\x98\x80</string></dict>", "E",
       "{\n    u = \"caf\\U00e9 \\Ud83d\\Ude00\";\n}\n"},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(answerFor(c.members, c.option), c.printed) << c.members;
  }
}

// The option splits on dots and first tries single keys; when that fails, it tries keys that
// contain dots. "has.dot" is found this way because "has" has no "dot". A list met on the way
// continues into each entry, and entries that lack the key or are not dictionaries are skipped.
// "@count" counts members and must end the path: the root has 8 keys and Certs has 4 entries.
// Other operators give nothing, and the empty option finds the empty key.
TEST(MirtalQuery, FollowsKeyPaths) {
  const std::string tree =
      "<key>Entitlements</key><dict><key>get-task-allow</key><false/>"
      "<key>a</key><dict><key>b</key><dict><key>c</key><string>deep</string></dict></dict>"
      "</dict>"
      "<key>Certs</key><array>"
      "<dict><key>Name</key><string>one</string></dict>"
      "<dict><key>Other</key><string>x</string></dict>"
      "<dict><key>Name</key><string>two</string></dict>"
      "<string>not a dictionary</string>"
      "</array>"
      "<key>Empty</key><array/>"
      "<key>has.dot</key><string>dotted key</string>"
      "<key>has</key><dict><key>other</key><integer>1</integer></dict>"
      "<key>a.b</key><dict><key>c.d</key><dict><key>e</key><string>found</string></dict></dict>"
      "<key></key><string>empty key</string>"
      "<key>UUID</key><string>6f1c</string>";
  const QueryCase cases[] = {
      {tree, "Entitlements.get-task-allow", "0\n"},
      {tree, "Entitlements.a.b.c", "deep\n"},
      {tree, "Entitlements.a.b", "{\n    c = deep;\n}\n"},
      {tree, "Entitlements.missing", ""},
      {tree, "Missing", ""},
      {tree, "Missing.deeper", ""},
      {tree, "entitlements.get-task-allow", ""},  // keys are case-sensitive
      {tree, "UUID.length", ""},                  // a text has no keys
      // keys that contain dots are found too, after the single parts
      {tree, "has.dot", "dotted key\n"},
      {tree, "has.other", "1\n"},
      {tree, "a.b.c.d.e", "found\n"},
      {tree, "a.b.c.d", "{\n    e = found;\n}\n"},
      {tree, "a.b.c", ""},
      {tree, "has.dot.more", ""},
      {tree, "", "empty key\n"},
      {tree, "Entitlements.", ""},
      // a path meeting a list goes on in each entry
      {tree, "Certs.Name", "one\ntwo\n"},
      {tree, "Certs.Nothing", ""},
      {tree, "Empty.Name", ""},
      // collection operators: only @count
      {tree, "Certs.@count", "4\n"},
      {tree, "Entitlements.@count", "2\n"},
      {tree, "Empty.@count", "0\n"},
      {tree, "@count", "8\n"},
      {tree, "Certs.@count.more", ""},
      {tree, "Certs.@avg", ""},
      {tree, "Entitlements.@allKeys", ""},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(answerFor(c.members, c.option), c.printed) << "-o " << c.option;
  }
}

// get-task-allow is read loosely. Nonzero numbers, including 0.5, count as true, and so do strings
// such as YES, true and " +007". "no", "000", an empty string, dates and arrays count as false.
TEST(MirtalQuery, KindReadsBooleanSettingsLeniently) {
  // How get-task-allow is read, shown through "type" on a profile with devices.
  const std::pair<std::string, std::string> cases[] = {
      {"<true/>", "debug\n"},
      {"<false/>", "ad-hoc\n"},
      {"<integer>1</integer>", "debug\n"},
      {"<integer>0</integer>", "ad-hoc\n"},
      {"<real>0.5</real>", "debug\n"},
      {"<string>YES</string>", "debug\n"},
      {"<string>true</string>", "debug\n"},
      {"<string> +007</string>", "debug\n"},
      {"<string>no</string>", "ad-hoc\n"},
      {"<string>000</string>", "ad-hoc\n"},
      {"<string></string>", "ad-hoc\n"},
      {"<date>2027-01-01T00:00:00Z</date>", "ad-hoc\n"},
      {"<array><true/></array>", "ad-hoc\n"},
  };
  for (const auto& [value, printed] : cases) {
    std::string members =
        "<key>ProvisionedDevices</key><array/><key>Entitlements</key><dict>"
        "<key>get-task-allow</key>" +
        value + "</dict>";
    EXPECT_EQ(answerFor(members, "type"), printed) << value;
  }
}

// With a root that is not a dictionary, key lookups, appid and group give nothing, while type
// falls through to appstore.
TEST(MirtalQuery, RootsOtherThanDictionariesAnswerNothingOrTheirDefault) {
  for (const std::string doc : {"<plist><string>just text</string></plist>",
                                "<plist><array><string>a</string></array></plist>"}) {
    std::optional<PropertyList> plist = PropertyList::parse(doc);
    ASSERT_TRUE(plist.has_value()) << doc;
    EXPECT_EQ(answer(plist->root(), "type"), "appstore\n") << doc;
    EXPECT_EQ(answer(plist->root(), "appid"), "") << doc;
    EXPECT_EQ(answer(plist->root(), "group"), "") << doc;
    EXPECT_EQ(answer(plist->root(), "UUID"), "") << doc;
  }
}

}  // namespace
}  // namespace mirtal
