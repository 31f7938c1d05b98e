/*
 * Finds the folder of bundled resources and resolves names inside it. mainBundlePath uses the
 * environment variable when it is set and non-empty, and otherwise the resources folder beside the
 * running executable. mainBundleResource rejects names that climb out, joins the subdirectory and
 * name.extension onto that folder, and answers only for regular files.
 */
#include "brennix/main_bundle.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace brennix {
namespace fs = std::filesystem;

fs::path mainBundlePath() {
  if (const char* env = std::getenv(kMainBundleEnvironmentVariable); env != nullptr && *env) {
    return fs::path(env);
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the executable's link cannot be read, the current directory takes the place of the
  // executable's folder.
  if (ec) return fs::current_path(ec) / "resources";
  return exe.parent_path() / "resources";
}

namespace {
// A resource name is a relative path inside the bundle; "..", absolute paths
// and empty parts would reach outside it.
bool staysInside(std::string_view relative) {
  // An empty subdirectory means the bundle root; mainBundleResource rejects an empty name itself.
  if (relative.empty()) return true;
  fs::path p{std::string(relative)};
  if (p.is_absolute()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}
}  // namespace

std::optional<fs::path> mainBundleResource(std::string_view name, std::string_view extension,
                                           std::string_view subdirectory) {
  if (name.empty() || !staysInside(name) || !staysInside(subdirectory)) return std::nullopt;
  std::string file(name);
  if (!extension.empty()) {
    file += '.';
    file += extension;
  }
  fs::path path = mainBundlePath();
  if (!subdirectory.empty()) path /= std::string(subdirectory);
  path /= file;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace brennix
