/*
 * Implements the database's ordering of keys and values, a UTF-8 validator used by the path and
 * value checks, and a guarded JSON parse for server answers. compareValues ranks by type first
 * (null, false, true, numbers, text, then dictionaries) and compares within a type only after
 * that. compareKeys puts 32-bit integer keys before all other keys. parseAnswer scans the raw text
 * for nesting depth before handing it to the JSON parser.
 */
#include "fbrest/value.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace fbrest {
namespace {

int rank(const Value& v) {
  if (v.is_null()) return 0;
  if (v.is_boolean()) return v.get<bool>() ? 2 : 1;
  if (v.is_number()) return 3;
  if (v.is_string()) return 4;
  return 5;  // dictionaries and lists (a list is stored as a dictionary of indexes)
}

template <typename T>
int sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Two integers are compared as integers, not through double, so 2^53 and 2^53+1 stay distinct. A
// negative signed value is below every unsigned one, so -1 against unsigned 5 gives -1. If either
// side is a floating-point number, both are compared as doubles.
int compareNumbers(const Value& a, const Value& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // Both fit a 64-bit integer unless one is an unsigned value above its range.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      bool aNeg = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
      bool bNeg = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
      if (aNeg != bNeg) return aNeg ? -1 : 1;
      if (aNeg) return sign(a.get<std::int64_t>(), b.get<std::int64_t>());
      return sign(a.get<std::uint64_t>(), b.get<std::uint64_t>());
    }
    return sign(a.get<std::int64_t>(), b.get<std::int64_t>());
  }
  return sign(a.get<double>(), b.get<double>());
}

// Eleven characters is the longest a 32-bit integer can take, as in "-2147483648". "2147483648"
// parses but is out of range, so it stays a text key.
std::optional<std::int64_t> asInt32Key(std::string_view key) {
  // The database treats "0", "-5", "42" as numbers, but not "007", "-0" or "+1".
  if (key.empty() || key.size() > 11) return std::nullopt;
  if (key == "0") return 0;
  std::size_t start = key[0] == '-' ? 1 : 0;
  // Rejects a bare "-" and any leading zero, so "-0" and "007" stay text keys.
  if (start == key.size() || key[start] == '0') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return n;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    // ASCII bytes stand alone.
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t cp;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above are never valid. A continuation byte found where a
    // lead byte is expected also falls into the else branch.
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF. C3 A9 decodes to 0xE9 and
    // passes, while E0 80 80 decodes to 0 in three bytes and fails.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

Value parseAnswer(std::string_view text, std::size_t maxDepth, std::string* problem) {
  std::size_t depth = 0;
  bool inString = false;
  // Counts brackets outside strings only. A backslash skips the next character, so an escaped
  // quote does not end a string. Only the deepest open level matters: "[[1],[2]]" reaches 2, not
  // 3. Malformed text is left for the parser to refuse.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        if (problem) {
          *problem = "the answer nests more than " + std::to_string(maxDepth) + " levels deep";
        }
        // A discarded value is also what the parser returns for bad input, so callers test
        // is_discarded for both failures.
        return Value(Value::value_t::discarded);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  // allow_exceptions is false, so invalid JSON yields a discarded value instead of throwing.
  Value v = Value::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded() && problem) *problem = "the answer is not JSON";
  return v;
}

// Integer keys sort numerically and before all text, so "2" comes before "10", and "10" comes
// before "a".
int compareKeys(std::string_view a, std::string_view b) {
  auto ia = asInt32Key(a);
  auto ib = asInt32Key(b);
  if (ia && ib) {
    int s = sign(*ia, *ib);
    // Leading zeros and "-0" are excluded, so equal numbers come only from identical text, and the
    // length tie-break then yields 0.
    return s != 0 ? s : sign(a.size(), b.size());
  }
  if (ia) return -1;
  if (ib) return 1;
  // Other keys compare bytewise, so "B" sorts before "a".
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareValues(const Value& a, const Value& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return sign(ra, rb);
  switch (ra) {
    case 3:
      return compareNumbers(a, b);
    case 4: {
      int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
      return 0;  // null, false, true, and objects among themselves tie (then by key)
  }
}

}  // namespace fbrest
