// The native side of the support-data wizard: finds a Brennix project folder
// and measures it for the page.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyfer {

// What the page shows about one project. Serialised with the keys in this order.
struct ProjectInfo {
  std::string name;           // project-definition entry's base name without its extension
  std::string folder;         // absolute, lexically cleaned folder
  std::int64_t lastModified;  // milliseconds since 1970-01-01 UTC, rounded towards earlier times
  std::int64_t folderSize;    // bytes in all regular files below the folder

  std::string ToJson() const;
  bool operator==(const ProjectInfo&) const = default;
};

// A failure the page shows to the user unchanged.
class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Immutable after construction, so calls may run on several threads at once.
class ProjectService {
 public:
  // argc/argv as main() receives them: the first argument after the program path,
  // if any, is the startup folder, kept exactly as given.
  ProjectService(int argc, const char* const* argv);
  explicit ProjectService(std::string startupFolder = {});

  const std::string& GetStartupFolder() const { return startupFolder_; }

  // Throws ProjectError with the text to show ("no .appDef file found in <folder>",
  // or "<operation> <path>: <reason>" for an operating-system failure).
  ProjectInfo GetProjectInfo(const std::string& folder) const;

 private:
  std::string startupFolder_;
};

// Helpers, exposed for tests and the benchmark.

// Joins a relative path to the working directory and resolves ".", ".." and
// repeated separators lexically; no trailing separator except for "/".
std::string AbsoluteCleanPath(const std::string& path);
std::string CleanPath(std::string_view path);

// Total size of the regular files below `folder`, never following links below it.
// Throws ProjectError naming the operation and path on the first failure.
std::int64_t FolderSize(const std::string& folder);

}  // namespace tallyfer
