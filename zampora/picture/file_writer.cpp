#include "file_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

namespace zampora {

namespace fs = std::filesystem;

namespace {

std::error_code systemError(int error) { return {error, std::generic_category()}; }
std::error_code lastError() { return systemError(errno); }

fs::path folderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

void syncFolder(const fs::path& folder) {
  // The new name is on disk only once its folder is; file systems that cannot flush a
  // folder say so, which changes nothing for the file itself.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The error of the call that failed, after closing `fd`.
std::error_code closeAfterError(int fd) {
  const std::error_code error = lastError();
  ::close(fd);
  return error;
}

// Runs the contents into `fd` and flushes them to disk.
std::error_code fill(int fd, const FileContents& contents) {
  if (auto error = contents(fd)) return error;
  if (::fsync(fd) != 0) return lastError();
  return {};
}

std::string randomSuffix() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the uniqueness matters, and O_EXCL checks that.
    const auto seed = static_cast<unsigned long>(std::time(nullptr)) ^
                      static_cast<unsigned long>(::getpid()) ^
                      reinterpret_cast<std::uintptr_t>(&bytes);
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string out;
  for (unsigned char b : bytes) out += kLetters[b % (sizeof kLetters - 1)];
  return out;
}

// A new hidden file "<folder>/.<stem>.<random>", open for writing. 0666 lets the umask
// decide the permissions, as for any file a program makes.
int openNamedTemporary(const fs::path& folder, const std::string& stem, fs::path& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = folder / ("." + stem + "." + randomSuffix());
    const int fd =
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      temporary = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// The anonymous file could not be given a name here; the rest of the file systems'
// ways are taken by publishNewFile.
bool noHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
         error == EXDEV || error == EMLINK;
}

std::error_code copyInto(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return lastError();
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      done += w;
    }
  }
}

int realOpenTemporary(const char* folder, int flags, unsigned mode) {
  return ::open(folder, flags, static_cast<mode_t>(mode));
}
int realLinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int realRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Gives the anonymous file `fd` the name `target`. Without privileges the descriptor
// cannot be linked directly, but its /proc entry can.
int linkAnonymous(int fd, const fs::path& target) {
  auto& calls = fileSystemCalls();
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (calls.linkAt(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return -1;
  // No /proc: the call that needs the privilege.
  return calls.linkAt(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
}

}  // namespace

FileSystemCalls realFileSystemCalls() {
  return {realOpenTemporary, realLinkAt, realRenameNoReplace};
}

FileSystemCalls& fileSystemCalls() {
  static FileSystemCalls calls = realFileSystemCalls();
  return calls;
}

std::error_code makeFolders(const fs::path& folder) {
  if (folder.empty()) return {};
  fs::path path;
  for (const fs::path& part : folder) {
    path /= part;
    if (part == "/" || part == "." || part == "..") continue;
    // 0777 lets the umask decide, as for any folder a program makes.
    if (::mkdir(path.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST || error == EACCES || error == EROFS) {
      // An existing folder is fine whatever the reason mkdir gave.
      if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) continue;
        return systemError(ENOTDIR);
      }
    }
    return systemError(error);
  }
  return {};
}

std::error_code replaceFile(const fs::path& path, const FileContents& contents) {
  const fs::path folder = folderOf(path);
  fs::path temporary;
  // A stem of its own, not the target's name: a name as long as the file system allows
  // still leaves room for the temporary one beside it.
  const int fd = openNamedTemporary(folder, "zampora", temporary);
  if (fd < 0) return lastError();
  auto abandon = [&](std::error_code error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  };
  // The user's own permissions on the file they replace stay (a private file stays
  // private).
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777) != 0) {
    return abandon(lastError());
  }
  if (auto error = fill(fd, contents)) return abandon(error);
  if (::close(fd) != 0) {
    const std::error_code error = lastError();
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::error_code error = lastError();
    ::unlink(temporary.c_str());
    return error;
  }
  syncFolder(folder);
  return {};
}

std::error_code writeFileAtomically(const fs::path& path, const std::string& bytes) {
  return replaceFile(path, [&](int fd) -> std::error_code {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  });
}

std::error_code createTemporaryFile(const fs::path& folder, fs::path& temporary) {
  const int fd = openNamedTemporary(folder, "zampora", temporary);
  if (fd < 0) return lastError();
  if (::close(fd) != 0) {
    const std::error_code error = lastError();
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

std::error_code publishNewFile(const fs::path& temporary, const FileNamer& names,
                               fs::path& written) {
  const fs::path folder = folderOf(temporary);
  auto abandon = [&](std::error_code error) {
    ::unlink(temporary.c_str());
    return error;
  };
  {
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return abandon(lastError());
    if (::fsync(fd) != 0) return abandon(closeAfterError(fd));
    ::close(fd);
  }
  auto& calls = fileSystemCalls();
  // The file system's best way that never replaces: a rename that refuses to, else a
  // hard link, else a name taken by an exclusive create and then renamed over (the name
  // shows an empty file for that moment, never someone else's).
  enum class Way { renameNoReplace, link, exclusiveCreate } way = Way::renameNoReplace;
  for (int attempt = 1;; ++attempt) {
    const std::string name = names(attempt);
    if (name.empty()) return abandon(std::make_error_code(std::errc::file_exists));
    const fs::path target = folder / name;
    if (way == Way::renameNoReplace) {
      if (calls.renameNoReplace(temporary.c_str(), target.c_str()) == 0) {
        written = target;
        syncFolder(folder);
        return {};
      }
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) {
        return abandon(lastError());
      }
      way = Way::link;
    }
    if (way == Way::link) {
      if (calls.linkAt(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), 0) == 0) {
        ::unlink(temporary.c_str());
        written = target;
        syncFolder(folder);
        return {};
      }
      if (errno == EEXIST) continue;
      if (!noHardLinks(errno)) return abandon(lastError());
      way = Way::exclusiveCreate;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return abandon(lastError());
    }
    ::close(fd);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      const std::error_code error = lastError();
      ::unlink(target.c_str());
      return abandon(error);
    }
    written = target;
    syncFolder(folder);
    return {};
  }
}

std::error_code writeNewFile(const fs::path& folder, const FileNamer& names,
                             const FileContents& contents, fs::path& written) {
  // An anonymous file first: it needs no clean-up, even when the process dies midway.
  const int anonymous =
      fileSystemCalls().openTemporary(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (anonymous >= 0) {
    if (auto error = fill(anonymous, contents)) {
      ::close(anonymous);
      return error;
    }
    for (int attempt = 1;; ++attempt) {
      const std::string name = names(attempt);
      if (name.empty()) {
        ::close(anonymous);
        return std::make_error_code(std::errc::file_exists);
      }
      const fs::path target = folder / name;
      if (linkAnonymous(anonymous, target) == 0) {
        ::close(anonymous);
        written = target;
        syncFolder(folder);
        return {};
      }
      if (errno == EEXIST) continue;
      if (!noHardLinks(errno)) return closeAfterError(anonymous);
      break;
    }
    // The file system has anonymous files but no links: the bytes go to a named
    // temporary file instead.
    fs::path temporary;
    const int fd = openNamedTemporary(folder, "zampora", temporary);
    if (fd < 0) return closeAfterError(anonymous);
    std::error_code error = copyInto(anonymous, fd);
    ::close(anonymous);
    if (!error && ::fsync(fd) != 0) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    if (error) {
      ::unlink(temporary.c_str());
      return error;
    }
    return publishNewFile(temporary, names, written);
  }
  if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != EISDIR && errno != EINVAL) {
    return lastError();
  }
  fs::path temporary;
  const int fd = openNamedTemporary(folder, "zampora", temporary);
  if (fd < 0) return lastError();
  std::error_code error = fill(fd, contents);
  if (::close(fd) != 0 && !error) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  return publishNewFile(temporary, names, written);
}

void pruneFolder(const fs::path& folder, const std::string& prefix, double maxAgeSeconds,
                 std::size_t keep) {
  struct Entry {
    fs::path path;
    double changed;  // seconds
  };
  std::vector<Entry> entries;
  std::error_code ec;
  const std::time_t now = std::time(nullptr);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (std::difftime(now, st.st_mtime) > maxAgeSeconds) {
      ::unlink(it->path().c_str());
      continue;
    }
    entries.push_back({it->path(), static_cast<double>(st.st_mtim.tv_sec) +
                                       static_cast<double>(st.st_mtim.tv_nsec) * 1e-9});
  }
  if (entries.size() <= keep) return;
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.changed > b.changed; });
  for (std::size_t i = keep; i < entries.size(); ++i) ::unlink(entries[i].path.c_str());
}

}  // namespace zampora
