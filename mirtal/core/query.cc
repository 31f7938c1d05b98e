#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirtal.h"

namespace mirtal {

namespace {

constexpr std::string_view kCountOperator = "@count";

bool isNode(const Value& v, plist_type type) {
  const plist_t* node = std::get_if<plist_t>(&v.v);
  return node != nullptr && plist_get_node_type(*node) == type;
}

std::string_view stringOf(plist_t node) {
  std::uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return s ? std::string_view(s, static_cast<std::size_t>(length)) : std::string_view();
}

// The entries of a list-like value (a list in the tree or one made by a
// lookup); nothing for anything else.
std::optional<std::vector<Value>> entriesOf(const Value& v) {
  if (const auto* list = std::get_if<Value::List>(&v.v)) return list->items;
  if (isNode(v, PLIST_ARRAY)) {
    plist_t node = std::get<plist_t>(v.v);
    std::vector<Value> items;
    std::uint32_t n = plist_array_get_size(node);
    items.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) items.push_back(Value{plist_array_get_item(node, k)});
    return items;
  }
  return std::nullopt;
}

std::size_t longestKey(plist_t dict) {
  std::size_t longest = 0;
  for (const auto& member : dictMembers(dict)) longest = std::max(longest, member.first.size());
  return longest;
}

// Walks a key path. Every dictionary member reached sits at one place in the
// tree and one place in the path, so each is visited at most once and the walk
// stays linear in the size of the tree.
class Walk {
 public:
  explicit Walk(const std::vector<std::string>& parts) : parts_(parts) {}

  std::optional<Value> from(const Value& current, std::size_t i) const {
    if (i == parts_.size()) return current;
    const std::string& part = parts_[i];
    if (isNode(current, PLIST_DICT)) return inDictionary(std::get<plist_t>(current.v), i);
    std::optional<std::vector<Value>> entries = entriesOf(current);
    if (!entries) return std::nullopt;  // a text, number, date... has no keys
    if (part == kCountOperator) return from(Value{std::uint64_t{entries->size()}}, i + 1);
    if (isOperator(part)) return std::nullopt;
    // A path that meets a list goes on in every entry; the entries where it
    // leads somewhere make up the result.
    Value::List found;
    for (const Value& entry : *entries) {
      if (std::optional<Value> r = from(entry, i)) found.items.push_back(std::move(*r));
    }
    if (found.items.empty()) return std::nullopt;
    return Value{std::move(found)};
  }

 private:
  static bool isOperator(const std::string& part) { return !part.empty() && part[0] == '@'; }

  // The member named by parts[i]; when that leads nowhere, the member named by
  // parts[i] joined with as many following parts as it takes, since profile
  // keys such as "com.apple.security.application-groups" contain dots. Keys
  // longer than the dictionary's longest are not tried.
  std::optional<Value> inDictionary(plist_t dict, std::size_t i) const {
    const std::string& part = parts_[i];
    if (part == kCountOperator) return from(Value{std::uint64_t{plist_dict_get_size(dict)}}, i + 1);
    if (isOperator(part)) return std::nullopt;
    std::string key = part;
    std::optional<std::size_t> longest;
    for (std::size_t j = i;;) {
      if (plist_t child = plist_dict_get_item(dict, key.c_str())) {
        if (std::optional<Value> r = from(Value{child}, j + 1)) return r;
      }
      if (++j >= parts_.size()) break;
      if (!longest) longest = longestKey(dict);
      if (key.size() + 1 + parts_[j].size() > *longest) break;
      key += '.';
      key += parts_[j];
    }
    return std::nullopt;
  }

  const std::vector<std::string>& parts_;
};

// libplist hands out integers as unsigned 64-bit values and dates as 32-bit
// seconds; its XML writer keeps the sign and the full date range, so values
// outside those ranges are read back from a one-node document.
std::string xmlElementText(plist_t node, std::string_view tag) {
  plist_t copy = plist_copy(node);
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(copy, &xml, &length);
  plist_free(copy);
  std::string result;
  if (xml != nullptr) {
    std::string_view doc(xml, length);
    std::string open = "<" + std::string(tag) + ">";
    std::string close = "</" + std::string(tag) + ">";
    std::size_t a = doc.find(open);
    std::size_t b = a == std::string_view::npos ? a : doc.find(close, a);
    if (b != std::string_view::npos) result = doc.substr(a + open.size(), b - a - open.size());
    plist_to_xml_free(xml);
  }
  return result;
}

std::string integerText(plist_t node) {
  std::uint64_t u = 0;
  plist_get_uint_val(node, &u);
  if (u <= static_cast<std::uint64_t>(INT64_MAX)) return std::to_string(u);
  std::string text = xmlElementText(node, "integer");
  return text.empty() ? std::to_string(u) : text;
}

std::string realText(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// "2026-12-16 08:54:12 +0000"
std::string dateText(plist_t node) {
  std::string iso = xmlElementText(node, "date");  // 2026-12-16T08:54:12Z
  if (std::size_t t = iso.find('T'); t != std::string::npos) iso[t] = ' ';
  if (!iso.empty() && iso.back() == 'Z') {
    iso.pop_back();
    iso += " +0000";
  }
  return iso;
}

// "<01020304 0506>"
std::string dataText(plist_t node) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t length = 0;
  const char* p = plist_get_data_ptr(node, &length);
  std::string text = "<";
  text.reserve(static_cast<std::size_t>(length) * 9 / 4 + 2);
  for (std::uint64_t k = 0; p != nullptr && k < length; ++k) {
    if (k > 0 && k % 4 == 0) text += ' ';
    auto b = static_cast<unsigned char>(p[k]);
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  text += '>';
  return text;
}

void appendHex4(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\U";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

// A text as the traditional form writes it inside a collection: bare when it
// is made of letters, digits, '_' and '$' only, otherwise quoted, with
// everything outside printable ASCII written as \U and four hex digits.
std::string quoted(std::string_view s) {
  bool bare = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  });
  if (bare) return std::string(s);
  std::string out = "\"";
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = b[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            appendHex4(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; the text was checked when it was read, but
    // stay safe on a short tail.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > s.size()) len = 1;
    unsigned cp = len == 1 ? c : (c & (0x7F >> len));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendHex4(out, 0xD800 + (cp >> 10));
      appendHex4(out, 0xDC00 + (cp & 0x3FF));
    } else {
      appendHex4(out, cp);
    }
    i += len;
  }
  out += '"';
  return out;
}

void pad(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent) * 4, ' '); }

void describeInto(std::string& out, const Value& value, int indent);

void describeList(std::string& out, const std::vector<Value>& items, int indent) {
  out += "(\n";
  for (std::size_t k = 0; k < items.size(); ++k) {
    pad(out, indent + 1);
    describeInto(out, items[k], indent + 1);
    out += k + 1 < items.size() ? ",\n" : "\n";
  }
  pad(out, indent);
  out += ')';
}

void describeNode(std::string& out, plist_t node, int indent) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out += b ? '1' : '0';
      break;
    }
    case PLIST_UINT:
      out += integerText(node);
      break;
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out += realText(d);
      break;
    }
    case PLIST_STRING:
    case PLIST_KEY:
      out += quoted(stringOf(node));
      break;
    case PLIST_DATE:
      out += quoted(dateText(node));
      break;
    case PLIST_DATA:
      out += dataText(node);
      break;
    case PLIST_ARRAY:
      describeList(out, *entriesOf(Value{node}), indent);
      break;
    case PLIST_DICT: {
      std::vector<std::pair<std::string, plist_t>> members = dictMembers(node);
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "{\n";
      for (const auto& [key, item] : members) {
        pad(out, indent + 1);
        out += quoted(key);
        out += " = ";
        describeNode(out, item, indent + 1);
        out += ";\n";
      }
      pad(out, indent);
      out += '}';
      break;
    }
    case PLIST_UID: {
      // A keyed-archiver reference, written as the dictionary it came from.
      std::uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      out += "{\n";
      pad(out, indent + 1);
      out += "CF$UID = " + std::to_string(uid) + ";\n";
      pad(out, indent);
      out += '}';
      break;
    }
    default:
      out += "\"\"";
      break;
  }
}

void describeInto(std::string& out, const Value& value, int indent) {
  if (const auto* node = std::get_if<plist_t>(&value.v)) {
    describeNode(out, *node, indent);
  } else if (const auto* count = std::get_if<std::uint64_t>(&value.v)) {
    out += std::to_string(*count);
  } else {
    describeList(out, std::get<Value::List>(value.v).items, indent);
  }
}

// A text stands for itself outside a collection; everything else uses its
// traditional form.
std::string plainText(const Value& value) {
  if (isNode(value, PLIST_STRING)) return std::string(stringOf(std::get<plist_t>(value.v)));
  if (isNode(value, PLIST_DATE)) return dateText(std::get<plist_t>(value.v));
  return describe(value);
}

// How a profile's boolean settings are read: a true boolean, a non-zero
// number, or a text starting (after blanks, a sign and zeros) with Y, y, T, t
// or a digit 1 to 9.
bool truthy(const std::optional<Value>& value) {
  if (!value) return false;
  if (const auto* count = std::get_if<std::uint64_t>(&value->v)) return *count != 0;
  const auto* nodePtr = std::get_if<plist_t>(&value->v);
  if (nodePtr == nullptr) return false;
  plist_t node = *nodePtr;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return u != 0;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return d != 0;
    }
    case PLIST_STRING: {
      std::string_view s = stringOf(node);
      std::size_t i = 0;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      while (i < s.size() && s[i] == '0') ++i;
      if (i >= s.size()) return false;
      char c = s[i];
      return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
      return false;
  }
}

std::optional<Value> firstEntry(const std::optional<Value>& value) {
  if (!value) return std::nullopt;
  std::optional<std::vector<Value>> entries = entriesOf(*value);
  if (!entries || entries->empty()) return std::nullopt;
  return entries->front();
}

std::optional<std::string_view> textOf(const std::optional<Value>& value) {
  if (!value || !isNode(*value, PLIST_STRING)) return std::nullopt;
  return stringOf(std::get<plist_t>(value->v));
}

std::string profileType(plist_t root) {
  if (lookup(root, "ProvisionedDevices")) {
    return truthy(lookup(root, "Entitlements.get-task-allow")) ? "debug\n" : "ad-hoc\n";
  }
  return truthy(lookup(root, "ProvisionsAllDevices")) ? "enterprise\n" : "appstore\n";
}

std::string applicationIdentifier(plist_t root) {
  std::optional<std::string_view> identifier =
      textOf(lookup(root, "Entitlements.application-identifier"));
  if (!identifier) return "";
  std::string result(*identifier);
  std::optional<std::string_view> prefix =
      textOf(firstEntry(lookup(root, "ApplicationIdentifierPrefix")));
  // Without a usable prefix the identifier is printed as it stands; an empty
  // prefix would otherwise strip every dot.
  if (prefix && !prefix->empty()) {
    std::string needle = std::string(*prefix) + ".";
    std::string stripped;
    std::size_t from = 0;
    for (std::size_t at; (at = result.find(needle, from)) != std::string::npos;
         from = at + needle.size()) {
      stripped.append(result, from, at - from);
    }
    stripped.append(result, from);
    result = std::move(stripped);
  }
  return result + "\n";
}

std::string applicationGroup(plist_t root) {
  std::optional<std::string_view> group =
      textOf(firstEntry(lookup(root, "Entitlements.com.apple.security.application-groups")));
  return group ? std::string(*group) + "\n" : "";
}

}  // namespace

std::vector<std::pair<std::string, plist_t>> dictMembers(plist_t dict) {
  std::vector<std::pair<std::string, plist_t>> members;
  if (plist_get_node_type(dict) != PLIST_DICT) return members;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(dict, it, &key, &item);
    if (item == nullptr) {
      std::free(key);
      break;
    }
    members.emplace_back(key != nullptr ? key : "", item);
    std::free(key);
  }
  std::free(it);
  return members;
}

std::optional<Value> lookup(plist_t root, std::string_view keyPath) {
  if (root == nullptr) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t dot = keyPath.find('.', from);
    parts.emplace_back(keyPath.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return Walk(parts).from(Value{root}, 0);
}

std::string describe(const Value& value, int indent) {
  std::string out;
  describeInto(out, value, indent);
  return out;
}

std::string printedValue(const Value& value) {
  std::optional<std::vector<Value>> entries = entriesOf(value);
  if (entries && !entries->empty()) {
    std::string out;
    for (const Value& entry : *entries) {
      out += plainText(entry);
      out += '\n';
    }
    return out;
  }
  return plainText(value) + "\n";
}

std::string answer(plist_t root, std::string_view option) {
  if (option == "type") return profileType(root);
  if (option == "appid") return applicationIdentifier(root);
  if (option == "group") return applicationGroup(root);
  std::optional<Value> value = lookup(root, option);
  return value ? printedValue(*value) : "";
}

}  // namespace mirtal
