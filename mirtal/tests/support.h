// Helpers for the Mirtal tests: running programs, scratch files, and signing
// property lists into real profiles with the openssl command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirtal::testing {

struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is the path) with standard output going to `stdoutPath`
// when given (then `out` stays empty), otherwise captured.
Result runProgram(const std::vector<std::string>& argv,
                  const std::optional<std::string>& stdoutPath = std::nullopt);

// A scratch folder for the whole test program, removed at exit.
const std::string& scratchDir();
std::string writeFile(std::string_view name, std::string_view bytes);
std::string readFile(const std::string& path);

// A throw-away self-signed signer made once per test program.
struct Signer {
  std::string key;
  std::string cert;
};
const Signer& signer();

// Signs `content` with "openssl cms -sign -nodetach -outform DER" (binary, so
// the content stays byte for byte) and returns the profile's path.
// `extraArgs` go onto the openssl command line (e.g. "-stream").
std::string signedProfile(std::string_view name, std::string_view content,
                          const std::vector<std::string>& extraArgs = {});

// An XML property-list document whose root dictionary holds `members`.
std::string plistDocument(std::string_view members);

// A realistic development profile's members; `overrides` is appended inside
// the root dictionary and the Entitlements dictionary is given separately.
std::string profileMembers(std::string_view entitlements, std::string_view more);

}  // namespace mirtal::testing
