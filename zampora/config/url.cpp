/*
 * Parses and builds URLs kept as their text. fromString accepts any text with a valid scheme
 * before its first colon; fileURL turns a path into a percent-encoded file URL; path and
 * pathExtension read the decoded path back out, without authority, query or fragment.
 */
#include <zampora/url.h>

#include <cctype>

namespace zampora {

namespace {

// A scheme starts with a letter, then letters, digits, '+', '-' or '.'.
bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Characters kept as they are in a file URL's path.
bool keepInPath(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '!' ||
         c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
         c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
  }
  return URL(std::string(text));
}

// The path is made absolute and normalized, a folder gets a trailing slash, and every byte outside
// keepInPath becomes %XX in upper case, so a space becomes "%20".
URL URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
  std::string p = std::filesystem::absolute(path).lexically_normal().string();
  if (isDirectory && (p.empty() || p.back() != '/')) p.push_back('/');
  std::string out = "file://";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : p) {
    if (keepInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return URL(out);
}

std::string URL::scheme() const {
  std::string s = text_.substr(0, text_.find(':'));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string URL::path() const {
  std::string_view rest(text_);
  rest.remove_prefix(rest.find(':') + 1);
  auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return percentDecode(rest);
}

// Trailing slashes are dropped first; ".hidden" has no extension and "a.tar.gz" gives "gz".
std::string URL::pathExtension() const {
  std::string p = path();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto name = p.substr(p.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace zampora
