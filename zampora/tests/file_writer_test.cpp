// The one writer of files and folders: complete files or none, permissions from the
// umask without touching it, no replacing where a new name is asked for, no temporary
// files left behind, also on file systems that lack anonymous files, hard links or a
// rename that refuses to replace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_writer.h"
#include "test_pictures.h"

// Every umask call of the process comes here (the library's included): a writer that
// reads the mask by setting it is seen doing so.
namespace {
std::atomic<int> umaskCalls{0};
}
extern "C" mode_t umask(mode_t mask) {
  ++umaskCalls;
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

using namespace zampora;
using zampora::test::TempDir;
namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

FileContents bytes(const std::string& text) {
  return [text](int fd) -> std::error_code {
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return {errno, std::generic_category()};
    }
    return {};
  };
}

FileNamer numbered(const std::string& stem, int last = 50) {
  return [stem, last](int n) -> std::string {
    if (n > last) return {};
    return stem + (n == 1 ? "" : " " + std::to_string(n)) + ".png";
  };
}

// Sets the process umask for the test's length.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::syscall(SYS_umask, mask)) {}
  ~Umask() { ::syscall(SYS_umask, old_); }

 private:
  long old_;
};

// Files may grow to `limit` bytes for the test's length; a longer write fails with
// EFBIG, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit old_{};
};

TEST(FileWriter, FilesAndFoldersTakeTheirPermissionsFromTheUmaskWithoutChangingIt) {
  TempDir dir;
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    Umask scoped(mask);
    const fs::path root = dir / ("m" + std::to_string(mask));
    umaskCalls = 0;
    ASSERT_FALSE(makeFolders(root / "a" / "b"));
    ASSERT_FALSE(writeFileAtomically(root / "a" / "b" / "replaced.png", "x"));
    fs::path fresh;
    ASSERT_FALSE(writeNewFile(root, numbered("new"), bytes("y"), fresh));
    fs::path temporary, published;
    ASSERT_FALSE(createTemporaryFile(root, temporary));
    ASSERT_FALSE(publishNewFile(temporary, numbered("video"), published));
    EXPECT_EQ(umaskCalls.load(), 0) << "a writer changed the process umask to read it";
    EXPECT_EQ(modeOf(root / "a"), 0777 & ~mask);
    EXPECT_EQ(modeOf(root / "a" / "b"), 0777 & ~mask);
    EXPECT_EQ(modeOf(root / "a" / "b" / "replaced.png"), 0666 & ~mask);
    EXPECT_EQ(modeOf(fresh), 0666 & ~mask);
    EXPECT_EQ(modeOf(published), 0666 & ~mask);
  }
}

TEST(FileWriter, MakeFoldersAcceptsExistingFoldersAndRefusesFilesInTheWay) {
  TempDir dir;
  EXPECT_FALSE(makeFolders(dir.path()));
  EXPECT_FALSE(makeFolders(dir / "x/y/"));
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
  write(dir / "file", "f");
  EXPECT_EQ(makeFolders(dir / "file"), std::errc::not_a_directory);
  EXPECT_EQ(makeFolders(dir / "file" / "below"), std::errc::not_a_directory);
}

TEST(FileWriter, AReplacementThatFailsLeavesTheOldFileAsItWas) {
  TempDir dir;
  const fs::path target = dir / "picture.png";
  const std::string old(4000, 'o');
  const std::string longer(20000, 'n');
  struct Case {
    const char* name;
    std::function<std::error_code()> write;
  };
  const std::vector<Case> cases = {
      {"the disk fills up midway",
       [&] {
         FileSizeLimit limit(8192);
         return writeFileAtomically(target, longer);
       }},
      {"the contents give up after some bytes",
       [&] {
         return replaceFile(target, [](int fd) -> std::error_code {
           if (::write(fd, "half", 4) != 4) return {errno, std::generic_category()};
           return std::make_error_code(std::errc::io_error);
         });
       }},
      {"the target is a folder", [&] { return writeFileAtomically(dir.path(), longer); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(target, old);
    ::chmod(target.c_str(), 0640);
    EXPECT_TRUE(c.write());
    EXPECT_EQ(read(target), old);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"picture.png"})
        << "a temporary file was left behind";
  }
  // And one that works replaces it whole, keeping the user's permissions.
  ASSERT_FALSE(writeFileAtomically(target, longer));
  EXPECT_EQ(read(target), longer);
  EXPECT_EQ(modeOf(target), 0640);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"picture.png"});
}

// File systems that lack one way or another of giving a file its name without
// replacing one: the calls fail as those file systems make them fail.
struct FileSystemCase {
  const char* name;
  int noAnonymousFiles;   // errno of an O_TMPFILE open, 0: supported
  int noHardLinks;        // errno of link/linkat, 0: supported
  int noRenameNoReplace;  // errno of renameat2(RENAME_NOREPLACE), 0: supported
};

void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.name; }

class FileWriterOnFileSystem : public testing::TestWithParam<FileSystemCase> {
 protected:
  void SetUp() override {
    saved_ = fileSystemCalls();
    static thread_local FileSystemCase current;
    current = GetParam();
    auto& calls = fileSystemCalls();
    if (current.noAnonymousFiles) {
      calls.openTemporary = [](const char*, int, unsigned) {
        errno = current.noAnonymousFiles;
        return -1;
      };
    }
    if (current.noHardLinks) {
      calls.linkAt = [](int, const char*, int, const char*, int) {
        errno = current.noHardLinks;
        return -1;
      };
    }
    if (current.noRenameNoReplace) {
      calls.renameNoReplace = [](const char*, const char*) {
        errno = current.noRenameNoReplace;
        return -1;
      };
    }
  }
  void TearDown() override { fileSystemCalls() = saved_; }

  FileSystemCalls saved_{};
  TempDir dir;
};

TEST_P(FileWriterOnFileSystem, ANewFileTakesTheNextFreeNameAndReplacesNothing) {
  write(dir / "Zampora.png", "first");
  write(dir / "Zampora 2.png", "second");
  fs::path written;
  ASSERT_FALSE(writeNewFile(dir.path(), numbered("Zampora"), bytes("third"), written));
  EXPECT_EQ(written, dir / "Zampora 3.png");
  EXPECT_EQ(read(written), "third");
  EXPECT_EQ(read(dir / "Zampora.png"), "first");
  EXPECT_EQ(read(dir / "Zampora 2.png"), "second");
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"Zampora.png", "Zampora 2.png", "Zampora 3.png"}));

  // A file filled by name elsewhere, then published.
  fs::path temporary, published;
  ASSERT_FALSE(createTemporaryFile(dir.path(), temporary));
  write(temporary, "video");
  ASSERT_FALSE(publishNewFile(temporary, numbered("Zampora"), published));
  EXPECT_EQ(published, dir / "Zampora 4.png");
  EXPECT_EQ(read(published), "video");
  EXPECT_EQ(namesIn(dir.path()).size(), 4u) << "a temporary file was left behind";
}

TEST_P(FileWriterOnFileSystem, EveryNameTakenOrAFailedWriteLeavesNothingBehind) {
  write(dir / "Zampora.png", "first");
  write(dir / "Zampora 2.png", "second");
  fs::path written;
  EXPECT_EQ(writeNewFile(dir.path(), numbered("Zampora", 2), bytes("x"), written),
            std::errc::file_exists);
  EXPECT_EQ(writeNewFile(
                dir.path(), numbered("Zampora"),
                [](int) { return std::make_error_code(std::errc::io_error); }, written),
            std::errc::io_error);
  fs::path temporary;
  ASSERT_FALSE(createTemporaryFile(dir.path(), temporary));
  EXPECT_EQ(publishNewFile(temporary, numbered("Zampora", 2), written), std::errc::file_exists);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"Zampora.png", "Zampora 2.png"}));
  EXPECT_EQ(read(dir / "Zampora.png"), "first");
  EXPECT_EQ(read(dir / "Zampora 2.png"), "second");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileWriterOnFileSystem,
    testing::Values(FileSystemCase{"Local", 0, 0, 0},
                    // FAT and exFAT: no anonymous files, no hard links.
                    FileSystemCase{"Fat", EOPNOTSUPP, EPERM, 0},
                    // A network share that has none of the three.
                    FileSystemCase{"BareShare", EOPNOTSUPP, EOPNOTSUPP, EINVAL},
                    FileSystemCase{"AnonymousFilesButNoLinks", 0, EPERM, 0},
                    FileSystemCase{"AnonymousFilesOnly", 0, EMLINK, ENOSYS}),
    [](const testing::TestParamInfo<FileSystemCase>& p) { return p.param.name; });

TEST(FileWriter, PruningRemovesOldAndSurplusFilesOfThePrefixOnly) {
  TempDir dir;
  const std::time_t now = std::time(nullptr);
  auto make = [&](const std::string& name, double ageSeconds) {
    write(dir / name, name);
    const timeval times[2] = {{now - static_cast<time_t>(ageSeconds), 0},
                              {now - static_cast<time_t>(ageSeconds), 0}};
    ::utimes((dir / name).c_str(), times);
  };
  make("Zampora.png", 3 * 86400);  // too old
  for (int i = 2; i <= 6; ++i) make("Zampora " + std::to_string(i) + ".png", 100.0 * i);
  make("mine.png", 5 * 86400);  // not ours
  fs::create_directory(dir / "Zampora folder");
  fs::create_symlink(dir / "mine.png", dir / "Zampora link.png");

  pruneFolder(dir.path(), "Zampora", 86400, 3);
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"Zampora 2.png", "Zampora 3.png", "Zampora 4.png", "mine.png",
                                   "Zampora folder", "Zampora link.png"}));
  pruneFolder(dir / "missing", "Zampora", 86400, 3);  // nothing to do, no fault
}

}  // namespace
