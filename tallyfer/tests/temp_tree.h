// A scratch folder for the tests, removed afterwards.
#pragma once

#include <linux/capability.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tallyfer::testing {

// Removed afterwards, permissions restored first.
class TempTree {
 public:
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so afterwards pattern
  // holds the path of the folder it created. Because the constructor throws when this fails, a
  // TempTree never exists without its folder.
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tallyfer-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  // Tests may leave folders with no permissions, and remove_all cannot list or empty such folders,
  // so owner rwx is added back to each directory first. Symlinks are skipped so that permissions
  // outside the tree are left alone. Every call takes ec so the destructor never throws and
  // ignores failures.
  ~TempTree() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

  // Creates any missing parent folders, then writes size bytes of 'x', truncating an existing
  // file. The default size of 0 gives an empty file. create_directories is called without an error
  // code here, so it throws on failure.
  std::filesystem::path File(const std::string& relative, std::size_t size = 0) const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  std::filesystem::path Dir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return root_ / relative;
  }
  // The target is stored exactly as given. A relative target resolves from the link's own folder,
  // and an absolute one can point outside the tree.
  void Link(const std::string& target, const std::string& relative) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::filesystem::create_symlink(target, root_ / relative);
  }

 private:
  std::filesystem::path root_;
};

// Root bypasses file permissions; this runs `work` in a child process that has given
// up those rights, so that an unreadable file really is unreadable, and returns the
// text `work` returned ("capset failed" when the rights could not be dropped).
inline std::string InChildWithoutDacOverride(const std::function<std::string()>& work) {
  // The child can only hand its text back through this pipe, because its memory is gone once it
  // exits.
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // A version-3 header with pid 0 addresses the calling process, and version 3 uses two data
    // structs, one per 32 capabilities.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    int ok = ::syscall(SYS_capget, &header, data) == 0;
    // Both rights are dropped because DAC_READ_SEARCH alone still lets a process read files and
    // list folders. Dropping them from the permitted set as well keeps the child from raising them
    // again.
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    for (auto& d : data) {
      d.effective &= ~mask;
      d.permitted &= ~mask;
      d.inheritable &= ~mask;
    }
    ok = ok && ::syscall(SYS_capset, &header, data) == 0;
    std::string text = ok ? work() : "capset failed";
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(fds[0]);
  // waitpid reaps the child so it does not linger. Its exit status is not used, because the text
  // is the result.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

}  // namespace tallyfer::testing
