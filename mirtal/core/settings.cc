#include <string>
#include <string_view>

#include "mirtal.h"

namespace mirtal {

Settings readSettings(int argc, const char* const argv[]) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word == nullptr || word[0] != '-' || word[1] == '\0' || i + 1 >= argc ||
        argv[i + 1] == nullptr) {
      continue;
    }
    std::string_view name(word + 1);
    std::string value(argv[i + 1]);
    ++i;  // the value is taken, even when it starts with a dash itself
    if (name == "f") {
      settings.file = std::move(value);
    } else if (name == "o") {
      settings.option = std::move(value);
    }
  }
  return settings;
}

namespace {

// One format text; every "%1$s" stands for the invocation name.
constexpr std::string_view kUsageFormat =
    "\x1b[1m%1$s\x1b[0m -- mobileprovision files querying tool.\n"
    "\n"
    "\x1b[1mUSAGE\x1b[0m\n"
    "\x1b[1m%1$s\x1b[0m \x1b[1m-f\x1b[0m \x1b[4mfileName\x1b[0m [\x1b[1m-o\x1b[0m "
    "\x1b[4moption\x1b[0m]\n"
    "\n"
    "\x1b[1mOPTIONS\x1b[0m\n"
    "    \x1b[1mtype\x1b[0m \u2013 prints mobileprovision profile type (debug, ad-hoc, "
    "enterprise, appstore)\n"
    "    \x1b[1mappid\x1b[0m \u2013 prints application identifier\n"
    "    \x1b[1mgroup\x1b[0m \u2013 prints the app group\n"
    "Will print raw provision's plist if option is not specified.\n"
    "You can also use \x1b[1mkey path\x1b[0m as an option.\n"
    "\n"
    "\x1b[1mEXAMPLES\x1b[0m\n"
    "%1$s -f test.mobileprovision -o type\n"
    "    Prints profile type\n"
    "\n"
    "%1$s -f test.mobileprovision -o UUID\n"
    "    Prints profile UUID\n"
    "\n"
    "%1$s -f test.mobileprovision -o ProvisionedDevices\n"
    "    Prints provisioned devices UDIDs\n"
    "\n"
    "%1$s -f test.mobileprovision -o Entitlements.get-task-allow\n"
    "    Prints 0 if profile doesn't allow debugging 1 otherwise\n";

}  // namespace

std::string usageText(std::string_view invocation) {
  // Filled in by hand rather than through printf, so a '%' in the program's
  // name is printed as it stands.
  constexpr std::string_view kSlot = "%1$s";
  std::string text;
  std::size_t from = 0;
  for (std::size_t at; (at = kUsageFormat.find(kSlot, from)) != std::string_view::npos;
       from = at + kSlot.size()) {
    text.append(kUsageFormat.substr(from, at - from));
    text.append(invocation);
  }
  text.append(kUsageFormat.substr(from));
  return text;
}

}  // namespace mirtal
