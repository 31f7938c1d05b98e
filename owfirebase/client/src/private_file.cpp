/*
 * Provides POSIX file helpers for secret state files. A write goes to a uniquely named sibling
 * temporary file, which is flushed and then renamed over the target. A read loops until end of
 * file. An unusable file can be renamed out of the way under a time-stamped name. The only state
 * shared between calls is the process-wide counter that keeps temporary names apart.
 */
#include "private_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace fbrest::detail {

bool writePrivateFileAtomically(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::path dir = file.parent_path();
  // Only a folder that this call creates is narrowed to 0700. An existing folder keeps its mode,
  // and parents made by create_directories keep the default mode.
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    ::chmod(dir.c_str(), 0700);
  }
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = file;
  // The pid plus a counter keeps names distinct between processes and between calls in this
  // process, e.g. "state.tmp-4242-0" then "state.tmp-4242-1". O_EXCL still refuses any name that
  // already exists.
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t written = 0;
  while (ok && written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried. A zero or failed write stops the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      written += static_cast<std::size_t>(n);
    }
  }
  // The data is flushed before the rename, and close runs even after an earlier failure, so the
  // descriptor is always released.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // On any failure, including a failed rename, the temporary file is removed and the target is
  // left as it was.
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> readFile(const std::filesystem::path& file, int* error) {
  auto fail = [&](int e) -> std::optional<std::string> {
    if (error) *error = e;
    return std::nullopt;
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, because close may overwrite it.
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace fbrest::detail

namespace fbrest::detail {

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  // The stamp has one-second resolution. Names clashing within that second are told apart by the
  // suffixes -1 to -99, after which the function gives up.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path aside = file;
    aside += std::string(".unusable-") + stamp + (attempt ? "-" + std::to_string(attempt) : "");
    // Never over a name that is taken, not even one taken after a look.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno == EEXIST) continue;
    // Any other error, such as a missing source file, ends the attempt at once.
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without the no-replace rename: look first.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
    if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace fbrest::detail
