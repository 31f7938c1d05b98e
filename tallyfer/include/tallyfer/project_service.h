// The native side of the support-data wizard: finds a Brennix project folder
// and measures it for the page.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>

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
  // The folder named on the command line, kept exactly as given ("" when none was).
  explicit ProjectService(std::string startupFolder = {});

  const std::string& GetStartupFolder() const { return startupFolder_; }

  // Throws ProjectError with the text to show ("no .appDef file found in <folder>",
  // or "<operation> <path>: <reason>" for an operating-system failure). Counting a
  // large tree takes a while; once `stop` is requested the count ends within one
  // file-system call and the call throws ProjectError.
  ProjectInfo GetProjectInfo(const std::string& folder, std::stop_token stop = {}) const;

 private:
  std::string startupFolder_;
};

}  // namespace tallyfer
