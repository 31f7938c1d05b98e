// Database paths and keys. A path is a list of keys separated by "/"; a key may not
// hold ".", "#", "$", "[", "]", "/" or control characters, so that no key can name
// another location, a query parameter or a special REST resource.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fbrest {

// Why `key` is not a valid key, or nothing when it is.
std::optional<std::string> keyProblem(std::string_view key);

// The keys of a "/"-separated path (empty pieces are skipped, so "a//b/" is "a/b").
// Nothing, with the reason in `problem`, when a piece is not a valid key.
std::optional<std::vector<std::string>> splitPath(std::string_view path,
                                                  std::string* problem = nullptr);

// "/k1/k2" with every key percent-encoded (all but unreserved characters), ready to
// be followed by ".json" in a REST address. "/" alone for the root.
std::string encodePathForUrl(const std::vector<std::string>& keys);

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~
std::string percentEncode(std::string_view text);

}  // namespace fbrest
