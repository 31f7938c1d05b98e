/*
 * Checks ProjectService and the folder walk. The tests cover lexical path cleaning, which .appDef
 * entry is chosen and how its name and millisecond time are derived, how the folder size is
 * summed, and how failures and stops surface as ProjectError text. Each test builds its files in a
 * TempTree. Permission tests run through InChildWithoutDacOverride. The WalkSeams fixture drives
 * FolderSize directly with a chosen thread count, thread starter and per-folder hook.
 */
#include "tallyfer/project_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "temp_tree.h"
#include "testing.h"

namespace fs = std::filesystem;
using tallyfer::AbsoluteCleanPath;
using tallyfer::CleanPath;
using tallyfer::ProjectError;
using tallyfer::ProjectInfo;
using tallyfer::ProjectService;
using tallyfer::testing::TempTree;

namespace {

void SetMtime(const fs::path& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // Access and modification times get the same value. An ASSERT failing in this void helper
  // returns only from the helper, not from the calling test.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string ErrorOf(const ProjectService& service, const std::string& folder) {
  try {
    // Turns the outcome into one string: the error text, or "(no error)" on success, so tables can
    // compare a single value.
    service.GetProjectInfo(folder);
  } catch (const ProjectError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(ProjectServicePaths, CleanPathResolvesLexically) {
  // Cleaning is purely lexical: ".." at the root stays at "/", a relative input keeps a leading
  // "..", empty becomes ".", and inner spaces are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"},      {"/a//b/", "/a/b"}, {"/a/./b/.", "/a/b"},  {"/a/b/../c", "/a/c"},
      {"/../..", "/"}, {"/a/../..", "/"},  {"a/../../b", "../b"}, {"", "."},
      {"./", "."},     {"//x", "/x"},      {"/a/b/..", "/a"},     {"/ a /", "/ a "},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(CleanPath(input), expected) << input;
}

TEST(ProjectServicePaths, RelativeFolderJoinsWorkingDirectory) {
  TempTree tree;
  tree.File("proj/App.appDef");
  const fs::path saved = fs::current_path();
  // A relative folder is resolved against the working directory; "../proj/./" cleans to the same
  // absolute folder.
  fs::current_path(tree.root() / "proj");
  ProjectInfo info = ProjectService().GetProjectInfo(".");
  ProjectInfo viaParent = ProjectService().GetProjectInfo("../proj/./");
  // Restored before the expectations, because the working directory is shared by every later test
  // in the process.
  fs::current_path(saved);
  EXPECT_EQ(info.folder, tree.root() / "proj");
  EXPECT_EQ(viaParent.folder, tree.root() / "proj");
  EXPECT_EQ(info.name, "App");
  EXPECT_EQ(AbsoluteCleanPath("/x/../y"), "/y");
}

// Which entry is the project definition, and what its name becomes.
TEST(ProjectServiceMatch, DefinitionEntryTable) {
  struct Case {
    std::string what;
    std::vector<std::string> files;  // relative to the project folder; trailing "/" = folder
    std::string expectedName;        // empty with expectError = definition named ".appDef"
    bool expectError = false;
  };
  // The name is the chosen entry minus the suffix, e.g. "a.b.appDef" gives "a.b". Only direct
  // entries of the folder count, and a subfolder can be the definition.
  const Case cases[] = {
      {"byte order picks the first", {"b.appDef", "a.appDef", "c.appDef"}, "a"},
      {"upper case sorts before lower", {"b.appDef", "Z.appDef"}, "Z"},
      {"dotted name keeps inner dots", {"a.b.appDef"}, "a.b"},
      {"bare .appDef matches, empty name", {".appDef", "readme.txt"}, ""},
      {"leading dot matches", {".hidden.appDef", "x.appDef"}, ".hidden"},
      {"case matters", {"Project.APPDEF", "Project.appdef"}, "", true},
      {"only in a subfolder does not count", {"sub/Deep.appDef"}, "", true},
      {"suffix must end the name", {"Project.appDef.bak"}, "", true},
      {"a folder named like a definition matches", {"Sub.appDef/", "zz.appDef"}, "Sub"},
      {"empty folder", {}, "", true},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.Dir("p");
    for (const std::string& file : c.files) {
      if (file.ends_with('/')) {
        tree.Dir("p/" + file);
      } else {
        tree.File("p/" + file);
      }
    }
    const std::string folder = (tree.root() / "p").string();
    if (c.expectError) {
      // The error names the folder exactly as passed, which here is already absolute.
      EXPECT_EQ(ErrorOf(ProjectService(), folder), "no .appDef file found in " + folder) << c.what;
    } else {
      EXPECT_EQ(ProjectService().GetProjectInfo(folder).name, c.expectedName) << c.what;
    }
  }
}

TEST(ProjectServiceMatch, MissingFolderAndPlainFileReportAbsolutePath) {
  TempTree tree;
  tree.File("plain.appDef");
  const fs::path saved = fs::current_path();
  fs::current_path(tree.root());
  // "missing/../gone" is cleaned lexically to root/gone even though "missing" does not exist. A
  // plain file is reported like a folder with no match.
  EXPECT_EQ(ErrorOf(ProjectService(), "missing/../gone"),
            "no .appDef file found in " + (tree.root() / "gone").string());
  EXPECT_EQ(ErrorOf(ProjectService(), "plain.appDef"),
            "no .appDef file found in " + (tree.root() / "plain.appDef").string());
  fs::current_path(saved);
}

// Pattern characters in the folder's own name are plain characters.
TEST(ProjectServiceMatch, FolderNameIsLiteral) {
  TempTree tree;
  // The decoy folders hold names that "[1]", "*" or "[ab]" would match as a glob, so only a
  // literal lookup finds "Right".
  tree.File("Build [1] *?\\/Right.appDef", 5);
  tree.File("Build 1 x?\\/Wrong.appDef");  // what "[1]" and "*" would match as a pattern
  tree.File("p[ab]/Right.appDef");
  tree.File("pa/Wrong.appDef");
  for (const std::string name : {"Build [1] *?\\", "p[ab]"}) {
    const std::string folder = (tree.root() / name).string();
    ProjectInfo info = ProjectService().GetProjectInfo(folder);
    EXPECT_EQ(info.name, "Right") << name;
    EXPECT_EQ(info.folder, folder);
  }
  tree.Dir("only[x]");
  tree.File("onlyx/Other.appDef");
  const std::string folder = (tree.root() / "only[x]").string();
  // "onlyx" would match "only[x]" as a pattern, but the literal folder is empty, so the call must
  // fail.
  EXPECT_EQ(ErrorOf(ProjectService(), folder), "no .appDef file found in " + folder);
}

TEST(ProjectServiceTime, ModificationTimeOfTheChosenEntry) {
  struct Case {
    time_t seconds;
    long nanoseconds;
    std::int64_t expected;
  };
  // lastModified is whole milliseconds rounded down. For example, 123999999 ns gives 123, and -1 s
  // plus 999.5 ms, which is -0.5 ms, gives -1, not 0.
  const Case cases[] = {
      {1700000000, 123999999, 1700000000123},
      {0, 0, 0},
      {-2, 500000000, -1500},  // 1.5 s before 1970
      {-1, 999500000, -1},     // half a millisecond before 1970 rounds to -1
      {-86400, 0, -86400000},
  };
  for (const Case& c : cases) {
    TempTree tree;
    SetMtime(tree.File("p/a.appDef"), c.seconds, c.nanoseconds);
    // The second definition gets a different time, showing that the time comes from the
    // byte-order-first entry "a.appDef".
    SetMtime(tree.File("p/b.appDef"), 1000, 0);
    EXPECT_EQ(ProjectService().GetProjectInfo((tree.root() / "p").string()).lastModified,
              c.expected)
        << c.seconds << "s " << c.nanoseconds << "ns";
  }
}

TEST(ProjectServiceTime, FolderDefinitionAndLinkUseTheirTargetsTime) {
  TempTree tree;
  // The time comes from a folder definition too: 1234 s plus 5 ms gives 1234005.
  SetMtime(tree.Dir("p/Sub.appDef"), 1234, 5000000);
  EXPECT_EQ(ProjectService().GetProjectInfo((tree.root() / "p").string()).lastModified, 1234005);

  SetMtime(tree.File("target"), 99, 0);
  // The link's target lies outside "q", so the time follows the link (99 s gives 99000) while the
  // size stays 0.
  tree.Link((tree.root() / "target").string(), "q/Linked.appDef");
  ProjectInfo info = ProjectService().GetProjectInfo((tree.root() / "q").string());
  EXPECT_EQ(info.name, "Linked");
  EXPECT_EQ(info.lastModified, 99000);
  EXPECT_EQ(info.folderSize, 0);  // the link itself adds nothing

  // A dangling definition link fails with a stat error that names the entry path.
  tree.Link("nowhere", "r/Dangling.appDef");
  const std::string entry = (tree.root() / "r/Dangling.appDef").string();
  EXPECT_EQ(ErrorOf(ProjectService(), (tree.root() / "r").string()),
            "stat " + entry + ": No such file or directory");
}

TEST(ProjectServiceSize, CountsRegularFilesOnly) {
  TempTree tree;
  tree.File("outside/big", 100000);
  tree.File("p/Project.appDef", 10);
  tree.File("p/.hidden", 20);
  tree.File("p/a/b/c/deep.bin", 300);
  tree.File("p/a/.git/config", 4000);
  tree.Dir("p/empty");
  tree.Link((tree.root() / "outside/big").string(), "p/link-to-file");
  tree.Link((tree.root() / "outside").string(), "p/link-to-folder");
  tree.Link("missing", "p/dangling");
  ASSERT_EQ(::mkfifo((tree.root() / "p/a/pipe").c_str(), 0600), 0);
  // 4330 is 10 + 20 + 300 + 4000. Hidden files and dot folders count, while links, the fifo and
  // the empty folder add nothing, so outside/big is never reached.
  EXPECT_EQ(ProjectService().GetProjectInfo((tree.root() / "p").string()).folderSize, 4330);

  tree.File("zero/.appDef");
  ProjectInfo zero = ProjectService().GetProjectInfo((tree.root() / "zero").string());
  // A zero-byte bare ".appDef" gives both size 0 and an empty name.
  EXPECT_EQ(zero.folderSize, 0);
  EXPECT_EQ(zero.name, "");
}

TEST(ProjectServiceSize, LargeFilesAndManyEntriesSumIn64Bits) {
  TempTree tree;
  tree.File("p/x.appDef");
  // A sparse 5 GiB file: no disk used, but its size does not fit in 32 bits.
  const fs::path sparse = tree.File("p/sparse");
  fs::resize_file(sparse, 5LL << 30);
  // 5 << 30 bytes plus 3000 one-byte files sums beyond 32 bits.
  for (int i = 0; i < 3000; ++i) tree.File("p/many/f" + std::to_string(i), 1);
  EXPECT_EQ(ProjectService().GetProjectInfo((tree.root() / "p").string()).folderSize,
            (5LL << 30) + 3000);
}

// Deeper than the usual limit of open descriptors (1024): the walk must not hold
// one per level.
TEST(ProjectServiceSize, VeryDeepTree) {
  TempTree tree;
  tree.File("p/Deep.appDef", 1);
  int fd = ::open((tree.root() / "p").c_str(), O_RDONLY | O_DIRECTORY);
  // Each level is opened from its parent and the parent closed, so the test itself holds one
  // descriptor. The loop ends early if an open fails, which the following ASSERT_GE reports.
  for (int depth = 0; depth < 1100 && fd >= 0; ++depth) {
    ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
    int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = child;
  }
  ASSERT_GE(fd, 0);
  int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::write(file, "12345", 5), 5);
  ::close(file);
  ::close(fd);
  // 6 is the 1-byte definition plus the 5-byte leaf at depth 1100.
  EXPECT_EQ(ProjectService().GetProjectInfo((tree.root() / "p").string()).folderSize, 6);
}

std::string ErrorWithoutDacOverride(const std::string& folder) {
  return tallyfer::testing::InChildWithoutDacOverride(
      [&folder] { return ErrorOf(ProjectService(), folder); });
}

TEST(ProjectServiceSize, UnreadableSubfolderFailsTheWholeCall) {
  TempTree tree;
  tree.File("p/Project.appDef", 5);
  tree.File("p/a-first/file", 5);
  tree.File("p/b-locked/secret", 5);
  tree.File("p/c-after/file", 5);
  const fs::path locked = tree.root() / "p/b-locked";
  // "b-locked" sorts between the readable folders. Restoring owner_all afterwards shows that the
  // failure came only from its permissions.
  fs::permissions(locked, fs::perms::none);
  EXPECT_EQ(ErrorWithoutDacOverride((tree.root() / "p").string()),
            "open " + locked.string() + ": Permission denied");
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(ErrorWithoutDacOverride((tree.root() / "p").string()), "(no error)");
}

// With several failures, the one met first in a depth-first, byte-ordered visit
// is reported, however the work is shared out.
TEST(ProjectServiceSize, FirstFailureInVisitOrderIsReported) {
  TempTree tree;
  tree.File("p/Project.appDef");
  // In byte order, "m3" comes before "m30" and "z-locked" comes last. Inside m3/x, "locked"
  // precedes "y", so m3/x/locked is met before m3/x/y/locked. The check runs five rounds because
  // thread scheduling differs between runs.
  for (int i = 0; i < 40; ++i) tree.File("p/m" + std::to_string(i) + "/x/y/file", 1);
  const std::string lockedNames[] = {"p/m3/x/locked", "p/z-locked", "p/m30/locked",
                                     "p/m3/x/y/locked"};
  for (const std::string& name : lockedNames) {
    fs::permissions(tree.Dir(name), fs::perms::none);
  }
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(ErrorWithoutDacOverride((tree.root() / "p").string()),
              "open " + (tree.root() / "p/m3/x/locked").string() + ": Permission denied");
  }
}

TEST(ProjectServiceJson, KeysInOrder) {
  // Keys come out in declaration order, quotes in text are escaped, and 5 << 40 is printed as the
  // integer 5497558138880.
  ProjectInfo info{"My \"App\"", "/home/u/My App", -1500, 5LL << 40};
  EXPECT_EQ(info.ToJson(), R"({"name":"My \"App\"","folder":"/home/u/My App","lastModified":-1500,)"
                           R"("folderSize":5497558138880})");
}

TEST(ProjectServiceConcurrency, IndependentCallsOnSeveralThreads) {
  TempTree tree;
  for (int p = 0; p < 4; ++p) {
    // Project pN holds an N-byte definition plus 50 two-byte files, so its size is N + 100.
    tree.File("p" + std::to_string(p) + "/Proj" + std::to_string(p) + ".appDef", p);
    for (int i = 0; i < 50; ++i) tree.File("p" + std::to_string(p) + "/d/" + std::to_string(i), 2);
  }
  const ProjectService service("start");
  std::vector<std::future<ProjectInfo>> calls;
  for (int round = 0; round < 3; ++round) {
    for (int p = 0; p < 4; ++p) {
      calls.push_back(std::async(std::launch::async, [&service, &tree, p] {
        return service.GetProjectInfo((tree.root() / ("p" + std::to_string(p))).string());
      }));
    }
  }
  // Futures were pushed round by round, four per round, so index i % 4 is the project number.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ProjectInfo info = calls[i].get();
    const int p = static_cast<int>(i % 4);
    EXPECT_EQ(info.name, "Proj" + std::to_string(p));
    EXPECT_EQ(info.folderSize, p + 100);
  }
}

// The walk must never end the program: a helper thread that cannot be started
// leaves the work to fewer threads, and anything a walking thread throws becomes
// the call's error text.
class ProjectServiceWalkFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.File("p/Project.appDef", 7);
    for (int i = 0; i < 12; ++i) {
      tree_.File("p/d" + std::to_string(i) + "/sub/file", 10);
      tree_.File("p/d" + std::to_string(i) + "/top", 1);
    }
    folder_ = (tree_.root() / "p").string();
  }
  // Total is the 7-byte definition plus 12 folders of 10 + 1 bytes, which is 139.
  static constexpr std::int64_t kTotal = 7 + 12 * 11;

  std::string FolderSizeError(const tallyfer::testing::WalkSeams& seams,
                              std::stop_token stop = {}) {
    try {
      return "(no error, " + std::to_string(tallyfer::FolderSize(folder_, stop, seams)) + ")";
    } catch (const ProjectError& error) {
      return error.what();
    }
  }

  TempTree tree_;
  std::string folder_;
};

TEST_F(ProjectServiceWalkFaults, HelperThreadsThatCannotStartLeaveFewerThreads) {
  struct Case {
    std::string what;
    std::set<int> failingStarts;  // 1-based attempts that fail
    std::function<void()> failure;
    // With threads = 4, the "none fails" case expects 3 starts, so three helpers are started
    // beside the calling thread. In "last helper", attempts 1 and 2 succeed and 3 fails, giving 2.
    int started;  // no further attempt after the first failure: the next would fail too
  };
  const auto noThreads = [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); };
  const auto noMemory = [] { throw std::bad_alloc(); };
  const Case cases[] = {
      {"first helper", {1}, noThreads, 0},       {"last helper", {3}, noThreads, 2},
      {"every helper", {1, 2, 3}, noThreads, 0}, {"out of memory", {2}, noMemory, 1},
      {"none fails", {}, noThreads, 3},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    std::atomic<int> started{0};
    tallyfer::testing::WalkSeams seams;
    seams.threads = 4;
    seams.startThread = [&](std::function<void()> work) {
      if (c.failingStarts.contains(++attempts)) c.failure();
      ++started;
      return std::thread(std::move(work));
    };
    // The total is the same in every case, so work a missing helper would have done is still
    // counted.
    EXPECT_EQ(tallyfer::FolderSize(folder_, {}, seams), kTotal) << c.what;
    EXPECT_EQ(started.load(), c.started) << c.what;
  }
}

TEST_F(ProjectServiceWalkFaults, AnythingThrownWhileWalkingBecomesTheErrorText) {
  struct Case {
    std::string what;
    std::function<void()> raise;
    std::string reason;
  };
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"not an exception", [] { throw 7; }, "unexpected failure"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      // Two folders fail; the earlier one in visit order is reported, on whichever
      // thread it was met.
      tallyfer::testing::WalkSeams seams;
      seams.threads = threads;
      seams.beforeFolder = [&](const std::string& path) {
        // In depth-first byte order, d3/sub is visited before d7. The reported text is "count
        // <path>: <reason>", and a thrown non-exception becomes "unexpected failure".
        if (path.ends_with("/d3/sub") || path.ends_with("/d7")) c.raise();
      };
      EXPECT_EQ(FolderSizeError(seams), "count " + folder_ + "/d3/sub: " + c.reason)
          << c.what << ", " << threads << " threads";
    }
  }
}

TEST_F(ProjectServiceWalkFaults, StopEndsTheWalkEarly) {
  const std::string stopped = "stopped counting the size of " + folder_;
  std::stop_source before;
  // A stop requested before the call visits no folder and still names the whole folder in the
  // error.
  before.request_stop();
  int visited = 0;
  tallyfer::testing::WalkSeams seams;
  seams.beforeFolder = [&](const std::string&) { ++visited; };
  EXPECT_EQ(FolderSizeError(seams, before.get_token()), stopped);
  EXPECT_EQ(visited, 0);

  for (unsigned threads : {1u, 4u}) {
    std::stop_source during;
    std::atomic<int> folders{0};
    seams.threads = threads;
    seams.beforeFolder = [&](const std::string&) {
      // Stop is requested on the third folder. The bound of 2 + threads allows for folders already
      // in progress on each thread.
      if (++folders == 3) during.request_stop();
    };
    EXPECT_EQ(FolderSizeError(seams, during.get_token()), stopped) << threads << " threads";
    // The 25 folders are not all visited: only those already being read go on.
    EXPECT_LE(folders.load(), 2 + static_cast<int>(threads)) << threads << " threads";
  }

  // Through the service: the same stop, and without one the call completes.
  EXPECT_EQ(ErrorOf(ProjectService(), folder_), "(no error)");
  try {
    // The same pre-stopped token given to the service yields the same text; ADD_FAILURE records a
    // result that should not have come back.
    ProjectService().GetProjectInfo(folder_, before.get_token());
    ADD_FAILURE() << "a stopped call gave a result";
  } catch (const ProjectError& error) {
    EXPECT_EQ(error.what(), stopped);
  }
}

}  // namespace
