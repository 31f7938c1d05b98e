// How the service lists a project folder; shared by the size count and the
// archive, so that both see the same entries in the same order. Not public.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfer::walk {

inline constexpr std::string_view kDefinitionSuffix = ".appDef";

// Throws ProjectError "<operation> <path>: <reason>".
[[noreturn]] void ThrowOsError(std::string_view operation, std::string_view path, int error);

std::string JoinPath(std::string_view folder, std::string_view name);

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }

 private:
  int fd_;
};

// The earliest name (in byte order) among the folder's entries that end in ".appDef",
// or "" when there is none. A folder that cannot be listed simply holds no match.
std::string FirstDefinitionEntry(const std::string& folder);

// Thrown inside a walk when its caller asked it to stop.
struct Stopped {};

struct Entry {
  std::uint32_t offset;  // into the names text
  std::uint32_t length;
  unsigned char type;  // DT_* from the listing; DT_UNKNOWN needs a status call
};

// Reads one folder's entries (without "." and "..") into `names` (NUL-separated)
// and `entries`, sorted in byte order of their names. Throws ProjectError when the
// folder cannot be read, Stopped once `stop` is requested.
void ReadSortedEntries(int dirFd, const std::string& path, char* buffer, std::size_t bufferSize,
                       const std::stop_token& stop, std::string& names,
                       std::vector<Entry>& entries);

}  // namespace tallyfer::walk
