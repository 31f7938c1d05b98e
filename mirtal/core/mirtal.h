// Mirtal: answers questions about iOS provisioning profiles.
//
// The program, its tests and its fuzzer share this small library: reading the
// command line, decoding a profile (CMS signed data around an XML property
// list) and turning a query into the exact bytes the program prints.
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirtal {

// Exit status after the usage text. A Unix parent sees it modulo 256 (233).
inline constexpr int kUsageStatus = 1001;
inline constexpr std::string_view kDecodeFailure = "Could not decode file.\n";
// Exit status after kDecodeFailure: a script must be able to tell it from an answer.
inline constexpr int kDecodeFailureStatus = 1;

// Real profiles weigh a few tens of kilobytes; anything past this is refused
// without being read further, so a stray disk image or /dev/zero cannot make
// the program swallow memory.
inline constexpr std::size_t kMaxProfileBytes = 4u << 20;
// Profiles nest a handful of levels deep. The limit keeps the recursive
// property-list parser and our own printer far away from the stack's end.
inline constexpr int kMaxNesting = 256;

// The settings a run reads from its command line.
struct Settings {
  std::optional<std::string> file;    // "-f"
  std::optional<std::string> option;  // "-o"
};

// Reads the command line the way a user-defaults argument domain does: every
// word that starts with a dash names a setting whose value is the next word;
// a later pair for the same name replaces an earlier one; other words are ignored.
Settings readSettings(int argc, const char* const argv[]);

// The usage text with `invocation` (the first command-line word) filled in.
std::string usageText(std::string_view invocation);

// Reads at most `limit` bytes of the file at `path`. Nothing when the file
// cannot be opened or read, or holds more than `limit` bytes.
std::optional<std::string> readFileLimited(const std::string& path, std::size_t limit);

// The encapsulated content of a DER/BER CMS signed-data message. The signature
// and the signer are not checked. Nothing when `der` is not signed data or
// carries no content (detached signature).
std::optional<std::string> cmsContent(std::string_view der);

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view text);

// Owns a parsed property-list tree.
class PropertyList {
 public:
  // Parses an XML property list. Nothing when `text` is not one, nests deeper
  // than kMaxNesting, or holds a NUL character.
  static std::optional<PropertyList> parse(std::string_view text);

  plist_t root() const { return root_.get(); }

 private:
  struct Free {
    void operator()(plist_t p) const { plist_free(p); }
  };
  explicit PropertyList(plist_t root) : root_(root) {}
  std::unique_ptr<void, Free> root_;
};

// A decoded profile: the content text exactly as signed, and its tree.
struct Profile {
  std::string text;
  PropertyList plist;
};

// File bytes to profile: CMS content, UTF-8 check, property-list parse.
std::optional<Profile> decodeProfile(std::string_view fileBytes);

// What a key-path lookup finds: a node of the tree, a count made by "@count",
// or a list collected from the entries of a list the path went through.
struct Value {
  struct List {
    std::vector<Value> items;
  };
  std::variant<plist_t, std::uint64_t, List> v;
};

// Looks `keyPath` up in `root`, one dot-separated part after another.
std::optional<Value> lookup(plist_t root, std::string_view keyPath);

// The members of a dictionary node in libplist's order (nothing for other nodes).
std::vector<std::pair<std::string, plist_t>> dictMembers(plist_t dict);

// The bytes printed for a value found by a key path (step "any other option").
std::string printedValue(const Value& value);

// The traditional text form of a value as it appears inside a dictionary or a
// list (strings quoted where needed, nested collections indented).
std::string describe(const Value& value, int indent = 0);

// The bytes printed for `option` ("type", "appid", "group" or a key path).
std::string answer(plist_t root, std::string_view option);

// A whole run: the exit status, with everything meant for standard output
// appended to `out`.
int run(int argc, const char* const argv[], std::string& out);

}  // namespace mirtal
