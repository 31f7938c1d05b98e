/*
 * Checks database keys, field names and slash-separated paths against the database's rules, and
 * turns a list of keys into the path part of a request URL. keyProblem holds the rule for one key.
 * valueProblem applies it to every field name of a nested value, and splitPath applies it to every
 * segment of a path. Each returns a readable reason instead of throwing. percentEncode and
 * encodePathForUrl escape each key's bytes for use in a URL.
 */
#include "fbrest/path.h"

namespace fbrest {

// The checks run in a fixed order: length, then each byte for control characters and the six
// reserved characters, and only then UTF-8. So "a.b" is reported for its "." although it is valid
// text. The 768 limit counts bytes, not characters.
std::optional<std::string> keyProblem(std::string_view key) {
  if (key.empty()) return "a key may not be empty";
  if (key.size() > 768) return "a key may not be longer than 768 bytes";
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f) return "a key may not hold control characters";
    switch (c) {
      case '.':
      case '#':
      case '$':
      case '[':
      case ']':
      case '/':
        return std::string("a key may not hold \"") + static_cast<char>(c) + "\"";
      default:
        break;
    }
  }
  if (!isValidUtf8(key)) return "a key must be UTF-8 text";
  return std::nullopt;
}

namespace {
// Walks the value depth-first and stops at the first problem. depthLeft drops by one for each
// dictionary or list entered. With a limit of 1, a flat dictionary of scalars passes, but one
// holding a list fails on that list.
std::optional<std::string> valueProblemAt(const Value& value, std::size_t depthLeft) {
  if (value.is_string()) {
    if (!isValidUtf8(value.get_ref<const std::string&>())) return "a text is not UTF-8";
    return std::nullopt;
  }
  // Numbers, booleans and null have nothing to check.
  if (!value.is_structured()) return std::nullopt;
  if (depthLeft == 0) return "the value nests too deeply";
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (auto why = keyProblem(it.key())) {
        // Quoting the raw name would make the message itself invalid text.
        std::string shown = isValidUtf8(it.key()) ? it.key() : std::string("(not UTF-8)");
        return "invalid field name \"" + shown + "\": " + *why;
      }
      if (auto why = valueProblemAt(it.value(), depthLeft - 1)) return why;
    }
  } else {
    for (const auto& item : value) {
      if (auto why = valueProblemAt(item, depthLeft - 1)) return why;
    }
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> valueProblem(const Value& value, std::size_t maxDepth) {
  if (auto why = valueProblemAt(value, maxDepth)) {
    // The recursion does not know the caller's limit, so its depth message is recognised by its
    // wording and rewritten with maxDepth.
    if (why->find("nests") != std::string::npos) {
      return "the value nests more than " + std::to_string(maxDepth) + " levels deep";
    }
    return why;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> splitPath(std::string_view path, std::string* problem) {
  std::vector<std::string> keys;
  std::size_t pos = 0;
  // Using <= lets the text after the last slash be read as a piece. Empty pieces from leading,
  // trailing or doubled slashes are skipped, so "/a//b/" yields {"a", "b"}, and "" or "/" yields
  // an empty list.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(pos, slash - pos);
    if (!piece.empty()) {
      if (auto why = keyProblem(piece)) {
        // The message must stay text even when the path is not.
        if (problem) {
          *problem = "invalid path \"" +
                     (isValidUtf8(path) ? std::string(path) : std::string("(not UTF-8)")) +
                     "\": " + *why;
        }
        return std::nullopt;
      }
      keys.emplace_back(piece);
    }
    pos = slash + 1;
  }
  return keys;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low nibble: a space (0x20) becomes "%20". Multi-byte UTF-8 is escaped
      // byte by byte, so 0xC3 0xA9 becomes "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encodePathForUrl(const std::vector<std::string>& keys) {
  // No keys means the root, written as a single slash.
  if (keys.empty()) return "/";
  std::string out;
  for (const auto& k : keys) out += "/" + percentEncode(k);
  return out;
}

}  // namespace fbrest
