// Database paths and keys. A path is a list of keys separated by "/"; a key may not
// hold ".", "#", "$", "[", "]", "/" or control characters, so that no key can name
// another location, a query parameter or a special REST resource.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fbrest/value.h"

namespace fbrest {

// Why `key` is not a valid key, or nothing when it is. Keys are UTF-8 text.
std::optional<std::string> keyProblem(std::string_view key);

// Why the database would refuse to store `value` (or our JSON could not carry it), or
// nothing: every dictionary key must be a valid key, every text UTF-8, and the
// value may nest at most `maxDepth` levels. Checked before any request, so that no
// write is left half done by a refusal.
std::optional<std::string> valueProblem(const Value& value, std::size_t maxDepth = kMaxValueDepth);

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
