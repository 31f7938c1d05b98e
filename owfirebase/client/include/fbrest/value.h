// Values stored in and read from the database: JSON-like (null, yes/no, numbers,
// texts, dictionaries, lists). Dictionaries keep the order in which their entries
// were added, so a snapshot read in query order stays in that order.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fbrest {

using Value = nlohmann::ordered_json;

// The database's ordering of values: null, false, true, numbers (ascending),
// texts (by their UTF-8 bytes), then dictionaries and lists. Returns <0, 0 or >0.
int compareValues(const Value& a, const Value& b);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF). The database and the JSON sent to it take nothing else.
bool isValidUtf8(std::string_view text);

// How deeply a stored value may nest: the database refuses anything deeper than 32
// levels, so an answer nested further is not one of its answers.
inline constexpr std::size_t kMaxValueDepth = 32;

// Parses a service's answer. Its nesting is checked before parsing (a hostile or
// broken peer can otherwise exhaust the stack or memory): nothing is built for an
// answer nested deeper than `maxDepth` arrays and objects. A discarded value, with
// the reason in `problem`, when the text is not JSON or nests too deeply.
Value parseAnswer(std::string_view text, std::size_t maxDepth, std::string* problem = nullptr);

// The database's ordering of child keys: keys that are 32-bit integers come first,
// in numeric order, then every other key by its UTF-8 bytes.
int compareKeys(std::string_view a, std::string_view b);

}  // namespace fbrest
