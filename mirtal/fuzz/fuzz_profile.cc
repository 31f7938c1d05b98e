// Fuzz target for the decode-and-query path.
//
// The first byte picks what the rest is: odd, a whole profile file (CMS signed
// data); even, the signed content itself, so the property-list side gets
// mutated directly instead of through a signature wrapper the mutator rarely
// keeps intact. Every decoded tree is then asked the program's questions,
// every key of its top two levels, and printed whole.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mirtal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return 0;
}

namespace {

std::vector<std::string> keysOf(plist_t dict) {
  std::vector<std::string> keys;
  for (auto& member : mirtal::dictMembers(dict)) keys.push_back(std::move(member.first));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<mirtal::Profile> profile;
  if (data[0] & 1) {
    profile = mirtal::decodeProfile(rest);
  } else if (mirtal::isUtf8(rest)) {
    if (std::optional<mirtal::PropertyList> plist = mirtal::PropertyList::parse(rest)) {
      profile = mirtal::Profile{std::string(rest), std::move(*plist)};
    }
  }
  if (!profile) return 0;

  plist_t root = profile->plist.root();
  std::size_t total = 0;
  for (const char* option :
       {"type", "appid", "group", "ProvisionedDevices", "UUID", "Entitlements",
        "Entitlements.get-task-allow", "Entitlements.com.apple.security.application-groups",
        "@count", "DeveloperCertificates.@count", "", ".", "a..b", "@avg"}) {
    total += mirtal::answer(root, option).size();
  }
  for (const std::string& key : keysOf(root)) {
    total += mirtal::answer(root, key).size();
    total += mirtal::answer(root, key + ".@count").size();
    plist_t child = plist_dict_get_item(root, key.c_str());
    for (const std::string& inner : keysOf(child)) {
      total += mirtal::answer(root, key + "." + inner).size();
    }
  }
  total += mirtal::printedValue(mirtal::Value{root}).size();
  return total == 0 ? 0 : 0;
}
