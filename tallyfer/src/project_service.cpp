#include "tallyfer/project_service.h"

#include "testing.h"
#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace tallyfer {
namespace {

using walk::Entry;
using walk::Fd;
using walk::FirstDefinitionEntry;
using walk::JoinPath;
using walk::ReadSortedEntries;
using walk::Stopped;
using walk::ThrowOsError;

// Sums the regular files of a tree in one pass: every folder is read once through
// getdents64, relative to its parent's descriptor; the listing's entry type spares a
// status call for everything but regular files (and the rare unknown type).
//
// Folders are shared out among a few threads. Each entry has a position in the
// depth-first, byte-ordered visit (the index path from the root), and when
// something fails the failure at the earliest position is reported, exactly as a
// sequential walk would; work after that position is skipped.
class SizeWalker {
 public:
  SizeWalker(std::stop_token stop, const testing::WalkSeams& seams)
      : stop_(std::move(stop)), seams_(seams) {}

  std::int64_t Walk(const std::string& folder) {
    // The folder the user named is entered even when it is a link to a folder; links
    // met below it are never followed.
    pending_.push_back(Task{nullptr, folder, folder, {}});
    auto buffer = std::make_unique<char[]>(kBufferSize);
    const unsigned threads = seams_.threads != 0
                                 ? seams_.threads
                                 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // A helper that cannot be started (no threads or memory left) only means fewer
    // hands; the walk is the same with any number of them. The list is sized first
    // so that no started thread is ever dropped unjoined.
    std::vector<std::thread> helpers;
    try {
      helpers.reserve(threads - 1);
      for (unsigned i = 1; i < threads; ++i) {
        helpers.push_back(seams_.startThread ? seams_.startThread([this] { Help(); })
                                             : std::thread([this] { Help(); }));
      }
    } catch (...) {
    }
    Work(buffer.get());
    for (std::thread& helper : helpers) helper.join();
    if (stopped_) throw ProjectError("stopped counting the size of " + folder);
    if (failure_) throw ProjectError(failure_->text);
    if (broken_) throw ProjectError("count " + folder + ": out of memory");
    return total_.load();
  }

 private:
  using Position = std::vector<std::uint32_t>;

  struct Task {
    std::shared_ptr<const Fd> parent;  // null for the root
    std::string name;                  // relative to parent, or the root path
    std::string path;                  // for messages
    Position position;
  };

  struct Failure {
    Position position;
    std::string text;
  };

  void Help() {
    std::unique_ptr<char[]> buffer;
    try {
      buffer = std::make_unique<char[]>(kBufferSize);
    } catch (...) {
      return;  // the others do the work
    }
    Work(buffer.get());
  }

  // One thread's share of the walk. Nothing escapes it: whatever a folder's visit
  // throws becomes the failure at that folder's position, so the program never ends
  // because of it and the other threads are never left waiting.
  void Work(char* buffer) {
    std::vector<Task> found;
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !pending_.empty() || active_ == 0; });
        if (!pending_.empty() && stop_.stop_requested()) {
          stopped_ = true;
          pending_.clear();
        }
        if (pending_.empty()) {
          wake_.notify_all();  // the others may be waiting for this very state
          return;
        }
        task = std::move(pending_.back());
        pending_.pop_back();
        if (failure_ && task.position > failure_->position) continue;
        ++active_;
      }
      std::optional<Failure> failure;
      std::int64_t sum = 0;
      bool stopped = false;
      bool broken = false;  // a failure that could not even be described
      try {
        try {
          sum = Visit(task, buffer, found);
        } catch (const Stopped&) {
          stopped = true;
        } catch (const ProjectError& error) {
          failure = Failure{failedAt_, error.what()};
        } catch (const std::exception& error) {
          failure = Failure{failedAt_, "count " + task.path + ": " + error.what()};
        } catch (...) {
          failure = Failure{failedAt_, "count " + task.path + ": unexpected failure"};
        }
      } catch (...) {
        broken = true;
      }
      total_ += sum;
      std::lock_guard lock(mutex_);
      try {
        // Pushed last-first so that the earliest folder is taken next.
        for (auto it = found.rbegin(); it != found.rend(); ++it) pending_.push_back(std::move(*it));
      } catch (...) {
        broken = true;  // subfolders left out: the total would be wrong
      }
      found.clear();
      if (failure && (!failure_ || failure->position < failure_->position)) {
        failure_ = std::move(failure);
      }
      stopped_ = stopped_ || stopped;
      broken_ = broken_ || broken;
      --active_;
      wake_.notify_all();
    }
  }

  // Sums the folder's own regular files and lists its subfolders as new tasks.
  std::int64_t Visit(const Task& task, char* buffer, std::vector<Task>& found) {
    failedAt_ = task.position;
    if (seams_.beforeFolder) seams_.beforeFolder(task.path);
    if (stop_.stop_requested()) throw Stopped{};
    int fd = task.parent ? ::openat(task.parent->get(), task.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                         : ::open(task.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowOsError("open", task.path, errno);
    auto folder = std::make_shared<const Fd>(fd);
    std::string names;
    std::vector<Entry> entries;
    ReadSortedEntries(fd, task.path, buffer, kBufferSize, stop_, names, entries);
    std::int64_t sum = 0;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      if (stop_.stop_requested()) throw Stopped{};
      const Entry& entry = entries[i];
      const char* name = names.data() + entry.offset;
      unsigned char type = entry.type;
      if (type == DT_UNKNOWN || type == DT_REG) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          failedAt_ = task.position;
          failedAt_.push_back(i);
          ThrowOsError("lstat", JoinPath(task.path, name), errno);
        }
        if (S_ISREG(st.st_mode)) {
          sum += st.st_size;
          continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        type = DT_DIR;
      }
      if (type != DT_DIR) continue;
      Position position = task.position;
      position.push_back(i);
      found.push_back(Task{folder, std::string(name, entry.length), JoinPath(task.path, name),
                           std::move(position)});
    }
    return sum;
  }

  static constexpr std::size_t kBufferSize = 64 * 1024;
  static thread_local Position failedAt_;

  const std::stop_token stop_;
  const testing::WalkSeams& seams_;
  bool stopped_ = false;  // guarded by mutex_; read after the threads end
  bool broken_ = false;   // guarded by mutex_; read after the threads end

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> pending_;       // guarded by mutex_
  int active_ = 0;                  // guarded by mutex_
  std::optional<Failure> failure_;  // guarded by mutex_; read after the threads end
  std::atomic<std::int64_t> total_{0};
};

thread_local SizeWalker::Position SizeWalker::failedAt_;

std::int64_t MillisecondsSinceEpoch(const struct timespec& time) {
  // tv_nsec is never negative, so whole milliseconds from it round towards earlier
  // times also before 1970.
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string AbsoluteCleanPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) ThrowOsError("getwd", path, errno);
    buffer.resize(buffer.size() * 2);
  }
  return CleanPath(JoinPath(buffer.data(), path));
}

std::int64_t FolderSize(const std::string& folder, std::stop_token stop,
                        const testing::WalkSeams& seams) {
  return SizeWalker(std::move(stop), seams).Walk(folder);
}

std::string ProjectInfo::ToJson() const {
  nlohmann::ordered_json json;
  json["name"] = name;
  json["folder"] = folder;
  json["lastModified"] = lastModified;
  json["folderSize"] = folderSize;
  // Names that are not valid UTF-8 cannot travel as JSON text; show them with
  // replacement characters rather than failing the whole call.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ProjectService::ProjectService(std::string startupFolder)
    : startupFolder_(std::move(startupFolder)) {}

ProjectInfo ProjectService::GetProjectInfo(const std::string& folder, std::stop_token stop) const {
  const std::string absolute = AbsoluteCleanPath(folder);
  // Only the entry name is a pattern ("*.appDef", where "*" also matches a leading
  // dot); the folder is taken literally, whatever characters its name holds.
  const std::string entry = FirstDefinitionEntry(absolute);
  if (entry.empty()) throw ProjectError("no .appDef file found in " + absolute);

  const std::string entryPath = JoinPath(absolute, entry);
  struct stat st;
  if (::stat(entryPath.c_str(), &st) != 0) ThrowOsError("stat", entryPath, errno);

  ProjectInfo info;
  info.name = entry.substr(0, entry.rfind('.'));
  info.folder = absolute;
  info.lastModified = MillisecondsSinceEpoch(st.st_mtim);
  info.folderSize = FolderSize(absolute, std::move(stop));
  return info;
}

}  // namespace tallyfer
