#include "fbrest/path.h"

namespace fbrest {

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
  return std::nullopt;
}

std::optional<std::vector<std::string>> splitPath(std::string_view path, std::string* problem) {
  std::vector<std::string> keys;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(pos, slash - pos);
    if (!piece.empty()) {
      if (auto why = keyProblem(piece)) {
        if (problem) *problem = "invalid path \"" + std::string(path) + "\": " + *why;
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
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encodePathForUrl(const std::vector<std::string>& keys) {
  if (keys.empty()) return "/";
  std::string out;
  for (const auto& k : keys) out += "/" + percentEncode(k);
  return out;
}

}  // namespace fbrest
