/*
 * Test helpers that run external programs and build signed profile files in one scratch folder per
 * test process. The folder is created on first use and removed at exit. runProgram spawns a child
 * with its output sent to scratch files and reads them back. signer and signedProfile use it to
 * drive the openssl command, and plistDocument with profileMembers builds the property-list text
 * that gets signed.
 */
#include "support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace mirtal::testing {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    // mkdtemp rewrites the trailing XXXXXX of this buffer in place, so `pattern` holds the created
    // folder's name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "mirtal-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload is used so that a failed removal during exit does not throw from a
    // destructor.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& scratchDir() {
  // The folder is created on the first call and reused by every later call; its destructor runs at
  // program exit.
  static Scratch scratch;
  return scratch.path;
}

std::string writeFile(std::string_view name, std::string_view bytes) {
  std::string path = scratchDir() + "/" + std::string(name);
  // Truncation lets a test overwrite a file written earlier under the same name.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after the write catches both a failed open and a failed write.
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Each call without `stdoutPath` takes two counter values, so the first call writes out.1 and
// err.2. The next call writes out.3 and err.4.
Result runProgram(const std::vector<std::string>& argv,
                  const std::optional<std::string>& stdoutPath) {
  static int counter = 0;
  std::string outPath = stdoutPath.value_or(scratchDir() + "/out." + std::to_string(++counter));
  std::string errPath = scratchDir() + "/err." + std::to_string(++counter);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads input sees end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up in PATH, which lets callers pass just "openssl".
  int rc = ::posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0));
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  Result result;
  // A child ended by a signal reports -1, not an exit code.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // When output went to the caller's file, `out` is left empty.
  if (!stdoutPath) result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

const Signer& signer() {
  // If key generation throws, the static stays uninitialized and the next call tries again.
  static const Signer made = [] {
    Signer s{scratchDir() + "/signer.key", scratchDir() + "/signer.pem"};
    Result r =
        runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", s.key, "-out", s.cert,
                    "-days", "2", "-subj", "/CN=iPhone Distribution: Mirtal Test (ABCDE12345)"});
    if (r.status != 0) throw std::runtime_error("openssl req failed: " + r.err);
    return s;
  }();
  return made;
}

std::string signedProfile(std::string_view name, std::string_view content,
                          const std::vector<std::string>& extraArgs) {
  const Signer& s = signer();
  // For name "dev", the content goes to dev.content in the scratch folder and the signed result to
  // dev.mobileprovision.
  std::string in = writeFile(std::string(name) + ".content", content);
  std::string out = scratchDir() + "/" + std::string(name) + ".mobileprovision";
  std::vector<std::string> argv = {"openssl",  "cms", "-sign",   "-nodetach", "-binary",
                                   "-outform", "DER", "-signer", s.cert,      "-inkey",
                                   s.key,      "-in", in,        "-out",      out};
  // Extra arguments follow "-out <path>" on the openssl command line.
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  Result r = runProgram(argv);
  if (r.status != 0) throw std::runtime_error("openssl cms -sign failed: " + r.err);
  return out;
}

std::string plistDocument(std::string_view members) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         std::string(members) + "</dict>\n</plist>\n";
}

// `entitlements` lands inside the Entitlements dictionary and `more` after the Version entry. The
// result is meant to be passed to plistDocument.
std::string profileMembers(std::string_view entitlements, std::string_view more) {
  return "\t<key>AppIDName</key>\n\t<string>Mirtal Sample</string>\n"
         "\t<key>CreationDate</key>\n\t<date>2026-12-01T09:30:00Z</date>\n"
         "\t<key>Platform</key>\n\t<array>\n\t\t<string>iOS</string>\n\t</array>\n"
         "\t<key>DeveloperCertificates</key>\n\t<array>\n\t\t<data>MIIBAQID</data>\n\t</array>\n"
         "\t<key>Entitlements</key>\n\t<dict>\n" +
         std::string(entitlements) +
         "\t</dict>\n"
         "\t<key>ExpirationDate</key>\n\t<date>2027-12-01T09:30:00Z</date>\n"
         "\t<key>Name</key>\n\t<string>Mirtal Sample Profile</string>\n"
         "\t<key>TeamIdentifier</key>\n\t<array>\n\t\t<string>ABCDE12345</string>\n\t</array>\n"
         "\t<key>TeamName</key>\n\t<string>Mirtal Test</string>\n"
         "\t<key>TimeToLive</key>\n\t<integer>365</integer>\n"
         "\t<key>UUID</key>\n\t<string>6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b</string>\n"
         "\t<key>Version</key>\n\t<integer>1</integer>\n" +
         std::string(more);
}

}  // namespace mirtal::testing
