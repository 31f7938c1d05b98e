// Packing a project and sending it: the archive checked with tools of its own
// (zstd, Python's tar reader), the upload against real servers on loopback: a
// HTTPS server of the tests' own and an S3-compatible server with pre-signed links.
#include "tallyfer/upload.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_tree.h"

// Passed to posix_spawn so that each helper inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using tallyfer::UploadError;
using tallyfer::UploadProgress;
using tallyfer::UploadSettings;
using tallyfer::testing::TempTree;

namespace {

// An unset variable and an empty one both give the fallback.
std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

const std::string kPython = Env("TALLYFER_TEST_PYTHON", "/usr/bin/python3");
// Empty when unset, which turns fixture paths into paths from the filesystem root.
const std::string kFixtures = Env("TALLYFER_UPLOAD_FIXTURES");
const std::string kNode = Env("TALLYFER_NODE", "/usr/bin/node");

// A helper process: its standard input stays open until it is stopped (the helpers
// end when it closes), its standard output is read line by line. Stopped by its id.
class Child {
 public:
  // Both pipes are created close-on-exec so that the helper gets only the dup2 copies on
  // descriptors 0 and 1. If it also inherited the write end of its own input, it would never see
  // end of file when the test closes that input. posix_spawn does no PATH search, so args[0] must
  // be a path.
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = ::fdopen(out[0], "r");
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  // Closing the input tells the helpers to end, and SIGTERM follows in case one does not. waitpid
  // then reaps the process so that no zombie is left.
  ~Child() {
    ::close(input_);
    if (output_ != nullptr) std::fclose(output_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads up to a newline or end of file, and the newline is dropped. A helper that exits without
  // printing gives an empty line, which the tests treat as a failed start.
  std::string ReadLine() {
    std::string line;
    for (int c; (c = std::fgetc(output_)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

struct Outcome {
  int status;
  std::string output;
};

// Each argument is wrapped in single quotes. An embedded quote closes the quoting, is escaped and
// reopens it, so it's becomes 'it'\''s'. Standard error is merged into the output. The status is
// -1 when popen fails or the command ends by a signal.
Outcome RunCommand(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& arg : args) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += quoted + "' ";
  }
  command += "2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The archive compared with the folder by check_archive.py; the manifest it read.
json CheckArchive(const fs::path& archive, const fs::path& folder) {
  // On a non-zero exit the expectation fails and an empty object is returned, so later checks fail
  // quietly instead of json::parse throwing on the error text.
  const Outcome outcome =
      RunCommand({kPython, kFixtures + "/check_archive.py", archive.string(), folder.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  if (outcome.status != 0) return json::object();
  return json::parse(outcome.output);
}

// A project with the kinds of entries a project folder holds.
fs::path MakeProject(const TempTree& tree) {
  // The entries cover the awkward cases: a hidden file, an empty file, sizes of 512 and 513 around
  // tar's 512-byte block, an empty folder, a non-ASCII name, long paths, symlinks and a named
  // pipe.
  const fs::path p = tree.Dir("Demo App");
  tree.File("Demo App/Demo.Build.appDef", 100);
  tree.File("Demo App/.hidden", 3);
  tree.File("Demo App/empty", 0);
  tree.File("Demo App/block", 512);
  tree.File("Demo App/block+1", 513);
  tree.Dir("Demo App/empty folder");
  tree.File("Demo App/Assets/Icon ünïcode.png", 4000);
  {
    // Pictures hardly compress: the archive is longer than what the connection's
    // buffers take at once, so the slow server holds the transfer up.
    std::ofstream photo(p / "Assets/photo.jpg", std::ios::binary);
    // A fixed-seed xorshift generator gives the same bytes on every run, so the archives stay
    // comparable. It writes (12 << 20) / 8 = 1,572,864 words of 8 bytes, which is 12 MiB.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < (12 << 20) / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      photo.write(reinterpret_cast<const char*>(&x), sizeof x);
    }
  }
  // Longer than the 100 + 155 bytes a plain tar header holds.
  tree.File("Demo App/" + std::string(120, 'd') + "/" + std::string(140, 'e') + "/" +
                std::string(200, 'f'),
            7);
  tree.File("Demo App/Sources/main.swift", 0);
  {
    std::ofstream big(p / "Sources/big.txt", std::ios::binary);
    // About 200,000 lines of repetitive text, which compress well, to set against the photo.
    for (int i = 0; i < 200000; ++i) big << "line " << i << " of the sources\n";
  }
  // Three links: an absolute one out of the tree, a relative one to a folder, and one whose target
  // is 6 × 41 + 6 = 252 characters, beyond tar's 100-byte link field.
  tree.Link("/etc/passwd", "Demo App/outside link");
  tree.Link("Assets", "Demo App/folder link");
  std::string longTarget;
  for (int i = 0; i < 6; ++i) longTarget += std::string(40, static_cast<char>('a' + i)) + "/";
  tree.Link(longTarget + "target", "Demo App/long link");
  // A named pipe that cannot be packed and is expected in the manifest's skipped list.
  EXPECT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0);
  return p;
}

// The fixed creation time yields the manifest's "created" value that the first test expects, and
// it keeps repeated packs byte-identical.
tallyfer::PackSettings Settings() {
  tallyfer::PackSettings settings;
  settings.projectName = "Demo.Build";
  settings.program = "tallyfer/test";
  settings.created =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1765900000123));
  return settings;
}

// Each chunk from PackProject is written straight to the file. The stream is closed before
// returning so that fs::file_size sees every byte.
tallyfer::PackSummary PackToFile(const fs::path& folder, const fs::path& archive,
                                 std::stop_token stop = {}) {
  std::ofstream out(archive, std::ios::binary);
  auto summary = tallyfer::PackProject(
      folder.string(), Settings(),
      [&out](const char* data, std::size_t size) {
        out.write(data, static_cast<std::streamsize>(size));
      },
      std::move(stop));
  out.close();
  return summary;
}

// Only UploadError is caught, so any other exception escapes and fails the test. "(no error)"
// makes an upload that unexpectedly succeeded visible in the comparison.
std::string ErrorText(const std::function<void()>& work) {
  try {
    work();
  } catch (const UploadError& error) {
    return error.what();
  }
  return "(no error)";
}

// --- the archive ---------------------------------------------------------------

TEST(UploadArchive, UnpacksToTheProjectsFilesWithItsManifest) {
  TempTree tree;
  const fs::path project = MakeProject(tree);
  const fs::path archive = tree.root() / "out.tar.zst";
  const tallyfer::PackSummary summary = PackToFile(project, archive);
  // The summary's length must match what was written, since Upload announces this length ahead of
  // the body.
  EXPECT_EQ(summary.archiveBytes, static_cast<std::int64_t>(fs::file_size(archive)));

  const json manifest = CheckArchive(archive, project);
  std::int64_t files = 0, size = 0;
  // symlink_status keeps links and the named pipe out of the count. The iterator does not follow
  // the folder link, so Assets is counted only once.
  for (const auto& entry : fs::recursive_directory_iterator(project)) {
    if (fs::is_regular_file(entry.symlink_status())) {
      ++files;
      size += static_cast<std::int64_t>(entry.file_size());
    }
  }
  EXPECT_EQ(manifest, json::parse(R"({"project": "Demo.Build", "files": )" + std::to_string(files) +
                                  R"(, "totalSize": )" + std::to_string(size) +
                                  R"(, "links": 3, "program": "tallyfer/test",
                                   "created": "2025-12-16T15:46:40.123Z", "unreadable": [],
                                   "skipped": [{"path": "pipe", "kind": "named pipe"}]})"));
  EXPECT_EQ(summary.files, files);
  EXPECT_EQ(summary.totalSize, size);
}

// The length is measured on a first pass and the bytes are made again while sent.
TEST(UploadArchive, SameFolderGivesTheSameBytes) {
  TempTree tree;
  const fs::path project = MakeProject(tree);
  // Packed twice from the same folder, with the same fixed settings, into separate files.
  PackToFile(project, tree.root() / "one");
  PackToFile(project, tree.root() / "two");
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(tree.root() / "one"), read(tree.root() / "two"));
}

TEST(UploadArchive, WhatCannotBeReadIsListedNotDropped) {
  TempTree tree;
  const fs::path project = tree.Dir("p");
  tree.File("p/P.appDef", 1);
  tree.File("p/a-readable", 10);
  tree.File("p/b-secret", 10);
  tree.File("p/c-locked/inside", 10);
  tree.File("p/d-after", 10);
  // With no permissions the file cannot be opened and the folder cannot be listed. d-after shows
  // that packing goes on past them.
  fs::permissions(project / "b-secret", fs::perms::none);
  fs::permissions(project / "c-locked", fs::perms::none);
  // Run in a child because root could read both anyway. The result must be text because it crosses
  // the pipe, so exceptions are turned into text as well.
  const std::string text = tallyfer::testing::InChildWithoutDacOverride([&] {
    try {
      const auto summary = PackToFile(project, tree.root() / "out.tar.zst");
      json list = json::array();
      for (const auto& item : summary.unreadable) list.push_back({item.path, item.reason});
      return list.dump() + " " + std::to_string(summary.files);
    } catch (const std::exception& error) {
      return std::string("failed: ") + error.what();
    }
  });
  // The count of 3 covers P.appDef, a-readable and d-after, and the locked folder is listed with a
  // trailing slash.
  EXPECT_EQ(text, R"([["b-secret","open: Permission denied"],)"
                  R"(["c-locked/","open: Permission denied"]] 3)");
  // Permissions are restored so that check_archive can compare the archive with the whole folder.
  fs::permissions(project / "b-secret", fs::perms::owner_all);
  fs::permissions(project / "c-locked", fs::perms::owner_all);
  const json manifest = CheckArchive(tree.root() / "out.tar.zst", project);
  EXPECT_EQ(manifest.value("unreadable", json()),
            json::parse(R"([{"path": "b-secret", "reason": "open: Permission denied"},
                            {"path": "c-locked/", "reason": "open: Permission denied"}])"));
}

TEST(UploadArchive, StopEndsPacking) {
  TempTree tree;
  const fs::path project = MakeProject(tree);
  std::stop_source stop;
  // The stop is requested before packing starts, so the first stop check ends it with the cancel
  // text.
  stop.request_stop();
  EXPECT_EQ(ErrorText([&] { PackToFile(project, tree.root() / "out", stop.get_token()); }),
            tallyfer::kUploadCancelled);
}

TEST(UploadLocation, WhichLocationsCanBeUsed) {
  const std::string notWeb =
      "The upload location must be a web address starting with https:// (or http:// to this "
      "computer).";
  const std::string plain =
      "Plain http is only allowed to this computer (localhost, 127.0.0.1 or [::1]): the "
      "support data is private, so use an https:// address.";
  const std::pair<const char*, std::string> cases[] = {
      {"https://support.example/upload", ""},
      {"HTTPS://support.example:8443/u?X-Amz-Signature=abc", ""},
      {"http://127.0.0.1:9000/upload", ""},
      {"http://127.8.9.10/upload", ""},
      {"http://localhost/upload", ""},
      {"http://[::1]:8080/upload", ""},
      {"http://support.example/upload", plain},
      {"http://10.0.0.1/upload", plain},
      {"http://[::2]/upload", plain},
      {"ftp://support.example/upload", notWeb},
      {"file:///etc/passwd", notWeb},
      {"support.example/upload", notWeb},
      {"https://", notWeb},
      {"https://support.example/up load", notWeb},
      {"", notWeb},
      {"x", notWeb},
  };
  for (const auto& [location, expected] : cases) {
    EXPECT_EQ(tallyfer::CheckUploadLocation(location).value_or(""), expected) << location;
  }
}

// --- the upload, against a HTTPS server of the tests' own ---------------------------

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // server.py stores uploads in the store folder. Its first output line gives the HTTPS port,
    // the plain HTTP port and the certificate path, in that order.
    server_ = std::make_unique<Child>(
        std::vector<std::string>{kPython, kFixtures + "/server.py", tree_.Dir("store").string()});
    std::istringstream line(server_->ReadLine());
    line >> httpsPort_ >> httpPort_ >> cert_;
    // If the line could not be read, the ports stay 0 and the test stops here.
    ASSERT_GT(httpsPort_, 0) << "the test server did not start";
    settings_.program = "tallyfer/test";
    // Trusting the server's own certificate lets TLS verification pass for 127.0.0.1.
    settings_.caFile = cert_;
  }

  std::string Https(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
  }
  fs::path Stored(const std::string& name) const { return tree_.root() / "store" / name; }

  // The server's log of requests, one JSON record each.
  std::vector<json> Requests() const {
    std::vector<json> records;
    std::ifstream log(tree_.root() / "store/requests.log");
    for (std::string line; std::getline(log, line);) records.push_back(json::parse(line));
    return records;
  }

  TempTree tree_;
  std::unique_ptr<Child> server_;
  // Filled from the server's first line in SetUp, and 0 until then.
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::string cert_;
  UploadSettings settings_;
};

TEST_F(UploadTest, StoredObjectUnpacksToTheProject) {
  const fs::path project = MakeProject(tree_);
  std::vector<UploadProgress> reports;
  const tallyfer::UploadResult result =
      tallyfer::Upload(project.string(), Https("/store/demo.tar.zst"), settings_, {},
                       [&reports](const UploadProgress& p) { reports.push_back(p); });
  // 201 is the test server's answer for a stored object. The bytes sent must equal the size of
  // what the server stored.
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(result.bytes, static_cast<std::int64_t>(fs::file_size(Stored("demo.tar.zst"))));
  const json manifest = CheckArchive(Stored("demo.tar.zst"), project);
  EXPECT_EQ(manifest["project"], "Demo.Build");
  EXPECT_EQ(manifest["program"], "tallyfer/test");
  EXPECT_EQ(manifest["files"], result.summary.files);

  // One request with the exact length, no content type (a pre-signed link would not
  // match one) and the program's name.
  const std::vector<json> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "PUT");
  EXPECT_EQ(requests[0]["headers"]["content-length"], std::to_string(result.bytes));
  EXPECT_FALSE(requests[0]["headers"].contains("content-type"));
  EXPECT_FALSE(requests[0]["headers"].contains("transfer-encoding"));
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "tallyfer/test");

  // Preparing, then sending with the known total, never going backwards, then waiting.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().phase, UploadProgress::Phase::Preparing);
  EXPECT_EQ(reports.back().phase, UploadProgress::Phase::Waiting);
  EXPECT_EQ(reports.back().sent, result.bytes);
  std::int64_t sent = 0;
  for (const UploadProgress& p : reports) {
    if (p.phase == UploadProgress::Phase::Preparing) continue;
    EXPECT_EQ(p.total, result.bytes);
    EXPECT_GE(p.sent, sent);
    sent = p.sent;
  }
}

TEST_F(UploadTest, PlainHttpGoesOnlyToThisComputer) {
  const fs::path project = MakeProject(tree_);
  // Both the numeric address and the name localhost must be allowed over plain HTTP.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const std::string url = "http://" + host + ":" + std::to_string(httpPort_) + "/store/" + host;
    EXPECT_EQ(tallyfer::Upload(project.string(), url, settings_, {}).status, 201) << url;
    CheckArchive(Stored(host), project);
  }
  // For a remote plain-HTTP address, Upload must fail with exactly the text that
  // CheckUploadLocation gives.
  EXPECT_EQ(ErrorText([&] {
              tallyfer::Upload(project.string(), "http://support.example/upload", settings_, {});
            }),
            *tallyfer::CheckUploadLocation("http://support.example/upload"));
}

TEST_F(UploadTest, FailuresSayWhatHappened) {
  const fs::path project = MakeProject(tree_);
  // A port nobody listens on.
  int closedPort = 0;
  {
    // Binding to port 0 makes the kernel pick a free port. Closing the socket without listening
    // leaves nothing on it, so connecting there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    closedPort = ntohs(address.sin_port);
    ::close(fd);
  }
  const std::string at = "127.0.0.1:" + std::to_string(httpsPort_);
  // Without caFile the server's own certificate is not trusted, so the TLS handshake must fail.
  UploadSettings untrusted = settings_;
  untrusted.caFile.clear();
  struct Case {
    std::string name;
    std::string location;
    const UploadSettings* settings;
    // Only the start is compared, because the rest depends on byte counts or system error text.
    std::string startsWith;
  } cases[] = {
      {"refused with an S3-style error", Https("/status/403"), &settings_,
       "The server answered 403 Forbidden: Request has expired & was refused (AccessDenied)"},
      {"server error with a text", Https("/status/500"), &settings_,
       "The server answered 500 Internal Server Error: The support store is unavailable"},
      {"connection reset part-way", Https("/reset-after/300000"), &settings_,
       "The connection to " + at + " was lost after "},
      {"nobody listening", "https://127.0.0.1:" + std::to_string(closedPort) + "/x", &settings_,
       "Could not connect to 127.0.0.1:" + std::to_string(closedPort) + ": "},
      {"certificate not trusted", Https("/store/never"), &untrusted,
       "The secure connection to " + at + " failed: "},
  };
  for (const Case& c : cases) {
    const std::string text =
        ErrorText([&] { tallyfer::Upload(project.string(), c.location, *c.settings, {}); });
    EXPECT_TRUE(text.starts_with(c.startsWith)) << c.name << ": " << text;
  }
  // None of the failures may leave an object in the store.
  EXPECT_FALSE(fs::exists(Stored("never")));
}

// A project that changes between the measuring pass and the sending one no longer
// matches the announced length: the transfer is broken off before its last byte, so
// the server never takes a body that is not the whole archive.
TEST_F(UploadTest, ProjectChangedBetweenPassesIsNotStored) {
  const fs::path project = MakeProject(tree_);
  // grown appends 9000 bytes to block, and shrunk cuts the photo to 1000 bytes. The change stays
  // on disk, so the second case runs on an already grown folder and is measured again on its own
  // first pass.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"grown", [&] { std::ofstream(project / "block", std::ios::app) << std::string(9000, 'g'); }},
      {"shrunk", [&] { fs::resize_file(project / "Assets/photo.jpg", 1000); }},
  };
  for (const auto& [name, change] : changes) {
    // The hook runs between the measuring pass and the sending pass, so each change lands after
    // the length was announced.
    settings_.betweenPasses = change;
    const std::string text = ErrorText([&] {
      tallyfer::Upload(project.string(), Https(std::string("/store/") + name), settings_, {});
    });
    EXPECT_TRUE(text.starts_with("The project changed while it was being sent"))
        << name << ": " << text;
    EXPECT_FALSE(fs::exists(Stored(name))) << name;
  }
}

TEST_F(UploadTest, StalledTransferFails) {
  const fs::path project = MakeProject(tree_);
  // With a 2-second limit, the /stall endpoint, which never reads the body, fails fast, and the
  // message quotes that limit.
  settings_.stallTimeout = std::chrono::seconds(2);
  const std::string text =
      ErrorText([&] { tallyfer::Upload(project.string(), Https("/stall"), settings_, {}); });
  EXPECT_TRUE(text.starts_with("The transfer to 127.0.0.1:" + std::to_string(httpsPort_) +
                               " stalled: nothing moved for 2 s"))
      << text;
}

TEST_F(UploadTest, CancelStopsTheTransferAtOnce) {
  const fs::path project = MakeProject(tree_);
  std::stop_source stop;
  // Stamped in the progress callback at the moment the stop is requested, to time how long
  // cancelling takes.
  std::chrono::steady_clock::time_point stopped;
  const std::string text = ErrorText([&] {
    tallyfer::Upload(
        project.string(), Https("/slow"), settings_, stop.get_token(),
        [&](const UploadProgress& p) {
          // The first Sending report with bytes sent triggers the stop, and stop_requested keeps
          // it to one request.
          if (p.phase == UploadProgress::Phase::Sending && p.sent > 0 && !stop.stop_requested()) {
            stopped = std::chrono::steady_clock::now();
            stop.request_stop();
          }
        });
  });
  EXPECT_EQ(text, tallyfer::kUploadCancelled);
  // The slow server would take many seconds for the whole archive.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
}

TEST_F(UploadTest, TwoGigabyteSparseFileKeepsMemoryBounded) {
  const fs::path project = tree_.Dir("sparse");
  tree_.File("sparse/S.appDef", 1);
  {
    // ftruncate to 2 GiB makes a sparse file, and 6 bytes are written at the 1 GiB mark, so it
    // holds data in the middle of holes.
    const int fd = ::open((project / "disk.img").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, std::int64_t{2} << 30), 0);
    ASSERT_EQ(::pwrite(fd, "middle", 6, std::int64_t{1} << 30), 6);
    ::close(fd);
  }
  const auto result = tallyfer::Upload(project.string(), Https("/store/sparse"), settings_, {});
  // 2 GiB plus the 1-byte S.appDef.
  EXPECT_EQ(result.summary.totalSize, (std::int64_t{2} << 30) + 1);
  // VmHWM is the process's peak resident memory in KB. A limit of 256 × 1024 KB, which is 256 MiB,
  // is far below 2 GiB, so the file cannot have been held in memory whole.
  std::ifstream status("/proc/self/status");
  std::int64_t peakKb = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) peakKb = std::stoll(line.substr(6));
  }
  EXPECT_LT(peakKb, 256 * 1024) << "peak resident memory in KB";
  CheckArchive(Stored("sparse"), project);
}

TEST_F(UploadTest, ServiceReportsProgressRefusesASecondUploadAndCancels) {
  const fs::path project = MakeProject(tree_);
  tallyfer::UploadService service(settings_);
  EXPECT_EQ(json::parse(service.Progress())["phase"], "idle");
  // The upload runs on another thread, so the test can poll Progress and cancel it meanwhile. Its
  // result is the error text.
  auto running = std::async(std::launch::async, [&] {
    return ErrorText([&] { service.Upload(project.string(), Https("/slow"), {}); });
  });
  json progress;
  // Polls every 50 ms for at most 600 tries, which is 30 seconds, until bytes are moving.
  for (int i = 0; i < 600; ++i) {
    progress = json::parse(service.Progress());
    if (progress["phase"] == "sending" && progress["sent"] > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(progress["phase"], "sending") << progress;
  EXPECT_GT(progress["total"].get<std::int64_t>(), 0);
  // The slow server takes about 256 KB a second: the rate shows it moving all along,
  // not in jumps of a large buffer now and then.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Eight samples 250 ms apart cover 2 seconds, and each must show a positive rate.
  std::vector<std::int64_t> rates;
  for (int i = 0; i < 8; ++i) {
    rates.push_back(json::parse(service.Progress())["rate"].get<std::int64_t>());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(std::all_of(rates.begin(), rates.end(), [](std::int64_t r) { return r > 0; }))
      << ::testing::PrintToString(rates);
  // A second upload while the first is running is refused with this text.
  EXPECT_EQ(ErrorText([&] { service.Upload(project.string(), Https("/store/x"), {}); }),
            "An upload is already running.");
  // After Cancel, the first upload ends with the cancel text and the service goes back to idle. It
  // then accepts a new upload, whose JSON result carries status 201.
  service.Cancel();
  EXPECT_EQ(running.get(), tallyfer::kUploadCancelled);
  EXPECT_EQ(json::parse(service.Progress())["phase"], "idle");
  EXPECT_EQ(json::parse(service.Upload(project.string(), Https("/store/y"), {}))["status"], 201);
}

// --- the upload, against an S3-compatible server with pre-signed links ---------------

TEST(UploadToS3, PresignedLinks) {
  TempTree tree;
  const fs::path project = MakeProject(tree);
  const fs::path cert = tree.root() / "cert.pem";
  const fs::path key = tree.root() / "key.pem";
  const Outcome made = RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                   "/CN=tallyfer test", "-addext", "subjectAltName=IP:127.0.0.1",
                                   "-keyout", key.string(), "-out", cert.string()});
  ASSERT_EQ(made.status, 0) << made.output;
  // The S3 server gets its data folder, the certificate, the key and the object key, which
  // contains a space. Its first line is JSON holding the pre-signed links.
  Child server({kNode, kFixtures + "/s3/s3_server.js", tree.Dir("s3").string(), cert.string(),
                key.string(), "Demo App/support data.tar.zst"});
  const std::string line = server.ReadLine();
  ASSERT_FALSE(line.empty()) << "the S3 server did not start";
  const json links = json::parse(line)["links"];
  UploadSettings settings;
  settings.caFile = cert.string();

  // This server checks signatures of the version-2 form; of the version-4 form it
  // checks the expiry and the form only.
  EXPECT_TRUE(
      ErrorText([&] { tallyfer::Upload(project.string(), links["putV2Tampered"], settings, {}); })
          .starts_with("The server answered 403 Forbidden: The request signature we "
                       "calculated does not match the signature you provided. Check your "
                       "key and signing method. (SignatureDoesNotMatch)"));
  EXPECT_EQ(
      ErrorText([&] { tallyfer::Upload(project.string(), links["putV4Expired"], settings, {}); }),
      "The server answered 403 Forbidden: Request has expired (AccessDenied)");

  // Both forms write the same object, and each is fetched back through the getV2 link right after
  // its own upload.
  for (const char* form : {"putV4", "putV2"}) {
    const auto result = tallyfer::Upload(project.string(), links[form], settings, {});
    // The S3-compatible server answers a stored object with 200, not 201.
    EXPECT_EQ(result.status, 200) << form;
    // Read back through the server.
    const fs::path copy = tree.root() / (std::string(form) + ".tar.zst");
    const Outcome fetched = RunCommand({"curl", "-sS", "--fail", "--cacert", cert.string(), "-o",
                                        copy.string(), links["getV2"].get<std::string>()});
    ASSERT_EQ(fetched.status, 0) << fetched.output;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(copy)), result.bytes);
    CheckArchive(copy, project);
  }
}

}  // namespace
