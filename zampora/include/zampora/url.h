#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zampora {

// A URL kept as its absolute string. File URLs are what the library reads and writes;
// other schemes are carried for the host (picture downloads in the composer).
class URL {
 public:
  // Parses an absolute URL ("scheme:..."); gives nothing for text without a scheme.
  static std::optional<URL> fromString(std::string_view text);
  // A file URL for `path` (made absolute against the working directory). With
  // `isDirectory` the string ends with "/". Bytes outside the unreserved set are
  // percent-encoded.
  static URL fileURL(const std::filesystem::path& path, bool isDirectory = false);

  const std::string& absoluteString() const { return text_; }
  std::string scheme() const;
  bool isFileURL() const { return scheme() == "file"; }
  // The percent-decoded path component (no query or fragment). For a file URL, the file
  // system path.
  std::string path() const;
  // Extension of the last path component without the dot, as written; empty when none.
  std::string pathExtension() const;

  bool operator==(const URL& other) const = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace zampora

template <>
struct std::hash<zampora::URL> {
  std::size_t operator()(const zampora::URL& u) const noexcept {
    return std::hash<std::string>{}(u.absoluteString());
  }
};
