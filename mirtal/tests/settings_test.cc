/*
 * Tests readSettings, usageText and run's missing-file path in the same process. readSettings
 * pairs a dash word with the word after it and keeps only -f and -o, with a later pair overriding
 * an earlier one. usageText must equal a copy written out separately, for several invocation
 * names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/mirtal.h"

namespace mirtal {
namespace {

struct ArgsCase {
  std::vector<const char*> argv;
  std::optional<std::string> file;
  std::optional<std::string> option;
};

// A dash word always takes the next word as its value, whatever that word looks like. So in "-x -f
// a", -x swallows "-f" and "a" is left as a stray word. Words that are not part of a pair are
// skipped. A value with no word after it sets nothing.
TEST(MirtalSettings, ReadsDashNameValuePairs) {
  const ArgsCase cases[] = {
      {{"mirtal"}, std::nullopt, std::nullopt},
      {{"mirtal", "-f", "a.mobileprovision"}, "a.mobileprovision", std::nullopt},
      {{"mirtal", "-f", "a", "-o", "type"}, "a", "type"},
      {{"mirtal", "-o", "type", "-f", "a"}, "a", "type"},
      {{"mirtal", "-o", "type"}, std::nullopt, "type"},
      // a name without a value sets nothing
      {{"mirtal", "-o", "type", "-f"}, std::nullopt, "type"},
      // other names are read and ignored, and their values are not mistaken for names
      {{"mirtal", "-x", "-f", "a"}, std::nullopt, std::nullopt},
      {{"mirtal", "-NSDebug", "YES", "-f", "a"}, "a", std::nullopt},
      // a value may start with a dash
      {{"mirtal", "-f", "-o", "type"}, "-o", std::nullopt},
      // the later pair wins
      {{"mirtal", "-f", "a", "-f", "b"}, "b", std::nullopt},
      // words outside pairs are ignored
      {{"mirtal", "stray", "-f", "a", "more"}, "a", std::nullopt},
      {{"mirtal", "-", "x", "-f", "a"}, "a", std::nullopt},
      // only the exact names count
      {{"mirtal", "--f", "a", "-F", "b", "-file", "c"}, std::nullopt, std::nullopt},
      // empty values are values
      {{"mirtal", "-f", "", "-o", ""}, "", ""},
  };
  for (const ArgsCase& c : cases) {
    Settings s = readSettings(static_cast<int>(c.argv.size()), c.argv.data());
    std::string where = ::testing::PrintToString(c.argv);
    EXPECT_EQ(s.file, c.file) << where;
    EXPECT_EQ(s.option, c.option) << where;
  }
}

TEST(MirtalSettings, UsageTextIsExactWithTheInvocationName) {
  // Written out independently of the program's own format text.
  auto usage = [](const std::string& n) {
    // The text is built by concatenation, not from a format string, so it cannot share a
    // formatting error with usageText. The terminal escape sequences wrap the bold and underlined
    // parts.
    const std::string b = "\x1b[1m", u = "\x1b[4m", e = "\x1b[0m", dash = "\xe2\x80\x93";
    return b + n + e + " -- mobileprovision files querying tool.\n" + "\n" + b + "USAGE" + e +
           "\n" + b + n + e + " " + b + "-f" + e + " " + u + "fileName" + e + " [" + b + "-o" + e +
           " " + u + "option" + e + "]\n" + "\n" + b + "OPTIONS" + e + "\n" + "    " + b + "type" +
           e + " " + dash +
           " prints mobileprovision profile type (debug, ad-hoc, enterprise, appstore)\n" + "    " +
           b + "appid" + e + " " + dash + " prints application identifier\n" + "    " + b +
           "group" + e + " " + dash + " prints the app group\n" +
           "Will print raw provision's plist if option is not specified.\n" + "You can also use " +
           b + "key path" + e + " as an option.\n" + "\n" + b + "EXAMPLES" + e + "\n" + n +
           " -f test.mobileprovision -o type\n" + "    Prints profile type\n" + "\n" + n +
           " -f test.mobileprovision -o UUID\n" + "    Prints profile UUID\n" + "\n" + n +
           " -f test.mobileprovision -o ProvisionedDevices\n" +
           "    Prints provisioned devices UDIDs\n" + "\n" + n +
           " -f test.mobileprovision -o Entitlements.get-task-allow\n" +
           "    Prints 0 if profile doesn't allow debugging 1 otherwise\n";
  };
  // The third name holds printf conversion specifiers, which must appear literally. The empty name
  // must still give the full text.
  for (const std::string name : {"mirtal", "./build/bin/mirtal", "/usr/bin/x%1$s%s%n", ""}) {
    EXPECT_EQ(usageText(name), usage(name)) << name;
  }
}

// Calling run directly returns kUsageStatus whole, with no 8-bit exit truncation. The usage text
// takes the name from argv[0], even though an option was given.
TEST(MirtalSettings, MissingFileGivesUsageAndStatus1001WithoutLookingAtTheOption) {
  const char* argv[] = {"prog", "-o", "type"};
  std::string out;
  EXPECT_EQ(run(3, argv, out), kUsageStatus);
  EXPECT_EQ(out, usageText("prog"));
}

}  // namespace
}  // namespace mirtal
