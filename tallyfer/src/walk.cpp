/*
 * Lists folders for the size walk and for finding a project definition. OS failures become
 * ProjectError text naming the operation and the path. Directory records are read in bulk from a
 * caller-owned descriptor into one NUL-separated name text, with offset/length entries into it.
 * Those entries are then sorted by byte order, so every caller sees the same entries in the same
 * order.
 */
#include "walk.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tallyfer/project_service.h"

namespace tallyfer::walk {

[[noreturn]] void ThrowOsError(std::string_view operation, std::string_view path, int error) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(error);
  throw ProjectError(text);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A separator is added only when missing, so "/" and "x" give "/x", not "//x"; an empty folder
  // gives "/x".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

Fd::~Fd() {
  // A negative value means no descriptor is held, so Fd(-1) closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

std::string FirstDefinitionEntry(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened yields "", the same as a folder with no match.
  if (!dir) return {};
  std::string best;
  bool found = false;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (!name.ends_with(kDefinitionSuffix)) continue;
    // The found flag is needed because a bare ".appDef" is a real match, and best starts empty.
    // Bytes compare unsigned-free as chars, so "Z.appDef" wins over "b.appDef".
    if (!found || name < std::string_view(best)) {
      best.assign(name);
      found = true;
    }
  }
  return found ? best : std::string();
}

namespace {

// Layout of the records getdents64 writes (glibc has no public declaration):
// 8-byte inode, 8-byte offset, 2-byte record length, 1-byte type, then the name.
constexpr std::size_t kRecordLengthAt = 16;
constexpr std::size_t kTypeAt = 18;
constexpr std::size_t kNameAt = 19;

}  // namespace

void ReadSortedEntries(int dirFd, const std::string& path, char* buffer, std::size_t bufferSize,
                       const std::stop_token& stop, std::string& names,
                       std::vector<Entry>& entries) {
  for (;;) {
    // Stop is checked only between bulk reads, not per record.
    if (stop.stop_requested()) throw Stopped{};
    long count = ::syscall(SYS_getdents64, dirFd, buffer, bufferSize);
    if (count < 0) ThrowOsError("readdir", path, errno);
    if (count == 0) break;
    for (long pos = 0; pos < count;) {
      const char* record = buffer + pos;
      unsigned short recordLength;
      // Copied because the 2-byte length field may sit at an unaligned address in the buffer.
      std::memcpy(&recordLength, record + kRecordLengthAt, sizeof recordLength);
      // Advanced before the "." and ".." skip, so continue still moves to the next record.
      pos += recordLength;
      const auto type = static_cast<unsigned char>(record[kTypeAt]);
      std::string_view name(record + kNameAt);
      if (name == "." || name == "..") continue;
      // The offset is taken before appending, so it points at the name's first byte; the length
      // excludes the trailing NUL.
      entries.push_back({static_cast<std::uint32_t>(names.size()),
                         static_cast<std::uint32_t>(name.size()), type});
      names.append(name);
      names.push_back('\0');
    }
  }
  // Sorted after every read, because the kernel returns records in filesystem order, not name
  // order.
  std::sort(entries.begin(), entries.end(), [&names](const Entry& a, const Entry& b) {
    return std::string_view(names).substr(a.offset, a.length) <
           std::string_view(names).substr(b.offset, b.length);
  });
}

}  // namespace tallyfer::walk
