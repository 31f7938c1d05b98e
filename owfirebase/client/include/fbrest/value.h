// Values stored in and read from the database: JSON-like (null, yes/no, numbers,
// texts, dictionaries, lists). Dictionaries keep the order in which their entries
// were added, so a snapshot read in query order stays in that order.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace fbrest {

using Value = nlohmann::ordered_json;

// The database's ordering of values: null, false, true, numbers (ascending),
// texts (by their UTF-8 bytes), then dictionaries and lists. Returns <0, 0 or >0.
int compareValues(const Value& a, const Value& b);

// The database's ordering of child keys: keys that are 32-bit integers come first,
// in numeric order, then every other key by its UTF-8 bytes.
int compareKeys(std::string_view a, std::string_view b);

}  // namespace fbrest
