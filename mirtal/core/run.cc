/*
 * Drives one run: no "-f" gives the usage text, an unreadable or undecodable file gives the decode
 * failure, and otherwise the signed text or the answer to "-o" is appended.
 */
#include <string>

#include "mirtal.h"

namespace mirtal {

int run(int argc, const char* const argv[], std::string& out) {
  Settings settings = readSettings(argc, argv);
  if (!settings.file) {
    out += usageText(argc > 0 && argv[0] != nullptr ? argv[0] : "mirtal");
    return kUsageStatus;
  }
  std::optional<std::string> bytes = readFileLimited(*settings.file, kMaxProfileBytes);
  std::optional<Profile> profile;
  // A missing, unreadable or oversized file leaves `bytes` empty and so gets the same failure
  // message and status as a bad profile.
  if (bytes) profile = decodeProfile(*bytes);
  if (!profile) {
    out += kDecodeFailure;
    return kDecodeFailureStatus;
  }
  if (!settings.option) {
    out += profile->text;  // as signed, not re-rendered, no newline added
    return 0;
  }
  out += answer(profile->plist.root(), *settings.option);
  return 0;
}

}  // namespace mirtal
