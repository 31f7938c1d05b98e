#include "batch.h"

#include <zampora/config.h>
#include <zampora/config_json.h>

#include <cairo.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/table_rows.h"
#include "file_writer.h"
#include "picture_cache.h"
#include "render_file.h"

namespace zampora::cli {

namespace fs = std::filesystem;
using json = nlohmann::json;

// --- the run ----------------------------------------------------------------------------

namespace {

// Decoded background pictures kept for the lines that share them (about 50 pictures of
// 1080 x 1080 pixels).
constexpr std::size_t kPictureBudget = 256u << 20;

unsigned coreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

bool blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Messages and the progress bar share standard error; one writer at a time. The list is
// read once, as the pictures are drawn, so how many lines it holds is known only at its
// end: until then the bar shows the share of the list's bytes done (when the list is a
// file of known size) and the count alone.
class Reporter {
 public:
  Reporter(std::size_t totalBytes, bool terminal) : totalBytes_(totalBytes), terminal_(terminal) {}

  void failed(std::size_t line, const std::string& message, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    ++done_;
    doneBytes_ += bytes;
    failedLines_.push_back(line);
    say(message);
  }

  void rendered(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    ++done_;
    doneBytes_ += bytes;
    draw(total_ && done_ == *total_);
  }

  // A line without a picture (blank).
  void passed(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    doneBytes_ += bytes;
  }

  // A fault of the run rather than of a line; the run fails.
  void fault(const std::string& message) {
    std::lock_guard lock(mutex_);
    faulted_ = true;
    say(message);
  }

  // The list has ended after `total` pictures.
  void listEnded(std::size_t total) {
    std::lock_guard lock(mutex_);
    total_ = total;
  }

  // The closing line; the exit status.
  int finish() {
    std::lock_guard lock(mutex_);
    draw(true);
    if (terminal_ && done_ > 0) std::fputs("\n", stderr);
    if (failedLines_.empty()) return faulted_ ? 1 : 0;
    std::sort(failedLines_.begin(), failedLines_.end());
    std::string lines;
    constexpr std::size_t kListed = 20;
    for (std::size_t i = 0; i < failedLines_.size() && i < kListed; ++i) {
      lines += (i ? ", " : "") + std::to_string(failedLines_[i]);
    }
    if (failedLines_.size() > kListed) lines += ", ...";
    std::fprintf(stderr, "zampora-render: %zu of %zu pictures failed (line%s %s)\n",
                 failedLines_.size(), done_, failedLines_.size() == 1 ? "" : "s", lines.c_str());
    return 1;
  }

 private:
  void say(const std::string& message) {
    if (terminal_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "zampora-render: %s\n", message.c_str());
    draw(true);
  }

  void draw(bool now) {
    if (!terminal_ || done_ == 0) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = time;
    constexpr std::size_t kWidth = 30;
    std::string line = "\r\033[K";
    std::optional<double> share;
    if (total_) {
      share = *total_ ? static_cast<double>(done_) / static_cast<double>(*total_) : 1.0;
    } else if (totalBytes_ > 0) {
      share = std::min(1.0, static_cast<double>(doneBytes_) / static_cast<double>(totalBytes_));
    }
    if (share) {
      const auto filled = std::min(kWidth, static_cast<std::size_t>(*share * kWidth));
      line += "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
    }
    line += total_ ? std::to_string(done_) + "/" + std::to_string(*total_)
                   : std::to_string(done_) + " done";
    if (!failedLines_.empty()) line += ", " + std::to_string(failedLines_.size()) + " failed";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  std::mutex mutex_;
  std::size_t totalBytes_;
  bool terminal_;
  std::optional<std::size_t> total_;
  std::size_t done_ = 0;
  std::size_t doneBytes_ = 0;
  bool faulted_ = false;
  std::vector<std::size_t> failedLines_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

struct Job {
  std::size_t line;
  std::size_t bytes;  // of the line in the list
  std::string name;   // "LIST:LINE", the configuration's name in messages
  CompositionInputs inputs;
  fs::path output;  // relative to OUTDIR
  fs::path shown;   // OUTDIR/output, as messages name it
  std::optional<OutputFormat> format;
};

// Lines waiting for a thread; the reader waits while it is full, so a long list is never
// held in memory.
class JobQueue {
 public:
  explicit JobQueue(std::size_t capacity) : capacity_(capacity) {}

  void push(Job job) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return jobs_.size() < capacity_; });
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }

  std::optional<Job> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    space_.notify_one();
    return job;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
};

// A line's fault: its key and what is wrong, as the configuration reader words them.
struct LineFault {
  std::string key;
  std::string message;
};

// The "output" of a line: a path relative to OUTDIR that stays inside it.
fs::path outputOf(const json& line) {
  if (!line.contains("output")) {
    throw LineFault{"output", "missing (the picture's file name inside OUTDIR)"};
  }
  const json& v = line["output"];
  if (!v.is_string())
    throw LineFault{"output", std::string("expected a string, found ") + v.type_name()};
  const std::string text = v.get<std::string>();
  // Quoted as JSON text, so that whatever the name holds the message stays one line.
  const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  // A line break or other control character in a file name breaks every listing and
  // message line that shows it.
  if (std::any_of(text.begin(), text.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
    throw LineFault{"output",
                    "must not hold control characters such as a line break or tab: " + quoted};
  }
  const fs::path path(text);
  bool inside = !text.empty() && path.is_relative() && !path.has_root_name() && text.back() != '/';
  for (const auto& part : path) inside = inside && part != "..";
  if (!inside || path.filename() == "." || path.filename().empty()) {
    throw LineFault{
        "output", "must be a file name inside OUTDIR (a relative path without \"..\"): " + quoted};
  }
  return path.lexically_normal();
}

// OUTDIR, opened once. An output's folders are made and opened one at a time, each
// relative to the one before and never through a symbolic link, and the picture is written
// into the innermost one through this process's descriptor of it: a link inside OUTDIR,
// planted there or left by an earlier job, cannot send a picture elsewhere. (The last
// name is replaced, never followed: a link there is replaced by the picture.)
class OutputFolder {
 public:
  // None, with the reason in `why`, when `folder` cannot be opened.
  static std::optional<OutputFolder> open(const fs::path& folder, std::string& why) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    if (::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
      ::close(fd);
      why = "/proc is not mounted (needed to write beneath the folder safely)";
      return std::nullopt;
    }
    return OutputFolder(fd);
  }

  OutputFolder(OutputFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OutputFolder& operator=(OutputFolder&&) = delete;
  ~OutputFolder() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Where the picture `name` (relative, normalised, without "..") is written.
  std::optional<WriteTarget> target(const fs::path& name, std::string& fault) const {
    int dir = fd_;
    auto keep = std::make_shared<int>(-1);  // the innermost folder's descriptor
    auto own = [&](int fd) {
      if (*keep >= 0) ::close(*keep);
      *keep = fd;
      dir = fd;
    };
    std::shared_ptr<void> closer(nullptr, [keep](void*) {
      if (*keep >= 0) ::close(*keep);
    });
    fs::path sofar;
    for (const fs::path& part : name.parent_path()) {
      sofar /= part;
      if (::mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
        fault = "cannot make the folder: " + std::string(std::strerror(errno));
        return std::nullopt;
      }
      const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        const int e = errno;
        struct stat st {};
        if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
          fault = "\"" + sofar.string() +
                  "\" is a symbolic link inside OUTDIR; pictures are written only inside OUTDIR "
                  "and links are not followed";
        } else {
          fault = "cannot make the folder: " + std::string(std::strerror(e));
        }
        return std::nullopt;
      }
      own(next);
    }
    WriteTarget target;
    target.path = fs::path("/proc/self/fd/" + std::to_string(dir)) / name.filename();
    target.keep = std::move(closer);
    return target;
  }

 private:
  explicit OutputFolder(int fd) : fd_(fd) {}
  int fd_;
};

std::optional<bool> fitOf(const json& line) {
  if (!line.contains("fit")) return std::nullopt;
  const json& v = line["fit"];
  if (!v.is_boolean())
    throw LineFault{"fit", std::string("expected true or false, found ") + v.type_name()};
  return v.get<bool>();
}

std::string describe(const std::string& name, const std::string& key, const std::string& message) {
  return name + ": " + (key.empty() ? std::string() : key + ": ") + message;
}

}  // namespace

int runBatch(const BatchOptions& options) {
  const bool standardInput = options.list == "-";
  // Standard input has no folder of its own: relative paths in its lines are taken from
  // the current folder.
  // A design filled from a table takes its relative paths from the design's folder.
  const fs::path origin = options.design  ? *options.design
                          : standardInput ? fs::path("standard input")
                                          : options.list;
  const std::string listName = standardInput ? "standard input" : options.list.string();
  auto unreadable = [&](const std::string& why) {
    std::fprintf(stderr, "zampora-render: %s: cannot read the list: %s\n", listName.c_str(),
                 why.c_str());
    return 1;
  };
  std::error_code ec;
  if (!standardInput && fs::is_directory(options.list, ec)) return unreadable("is a folder");
  json designJSON;
  if (options.design) {
    if (standardInput) return unreadable("--data needs a file");
    std::ifstream file(*options.design, std::ios::binary);
    try {
      if (!file || fs::is_directory(*options.design, ec))
        throw std::runtime_error("cannot read it");
      designJSON = json::parse(file);
      if (!designJSON.is_object()) throw std::runtime_error("expected a JSON object");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zampora-render: %s: cannot use the design: %s\n",
                   options.design->string().c_str(), e.what());
      return 1;
    }
  }
  // Read once, line by line: a list from a pipe cannot be read again.
  std::unique_ptr<FILE, int (*)(FILE*)> opened(nullptr, std::fclose);
  if (!standardInput) {
    opened.reset(std::fopen(options.list.c_str(), "rb"));
    if (!opened) return unreadable(std::strerror(errno));
  }
  FILE* in = standardInput ? stdin : opened.get();
  struct stat listStat {};
  const std::size_t listBytes = ::fstat(::fileno(in), &listStat) == 0 && S_ISREG(listStat.st_mode)
                                    ? static_cast<std::size_t>(listStat.st_size)
                                    : 0;

  ec = makeFolders(options.outDir);
  if (ec || !fs::is_directory(options.outDir)) {
    std::fprintf(stderr, "zampora-render: %s: cannot make the output folder: %s\n",
                 options.outDir.string().c_str(),
                 (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
    return 1;
  }
  std::string why;
  std::optional<OutputFolder> outFolder = OutputFolder::open(options.outDir, why);
  if (!outFolder) {
    std::fprintf(stderr, "zampora-render: %s: cannot open the output folder: %s\n",
                 options.outDir.string().c_str(), why.c_str());
    return 1;
  }

  // Every picture takes a few megabytes of pixels for a moment. Freed memory is kept for
  // the next picture rather than handed back to the system and faulted in again page by
  // page, which costs more than drawing the text.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);

  const unsigned jobs = options.jobs ? options.jobs : coreCount();
  Reporter reporter(listBytes, ::isatty(STDERR_FILENO) == 1);
  PictureCache pictures(kPictureBudget);
  const PictureLoader load = [&](const fs::path& file, std::error_code& fault) {
    return pictures.load(file, fault);
  };
  JobQueue queue(2 * static_cast<std::size_t>(jobs));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i) {
    threads.emplace_back([&] {
      while (std::optional<Job> job = queue.pop()) {
        const OutputResolver resolve = [&](std::string& fault) {
          return outFolder->target(job->output, fault);
        };
        std::optional<std::string> failure;
        try {
          failure = renderToFile(job->inputs, job->shown, job->format, job->name, load, resolve);
        } catch (const std::exception& e) {
          failure = job->shown.string() + ": could not render: " + e.what();
        }
        if (!failure) {
          reporter.rendered(job->bytes);
          continue;
        }
        // Faults of the output file name the file; the line number goes first anyway.
        if (failure->rfind(job->name + ": ", 0) != 0) failure = job->name + ": " + *failure;
        reporter.failed(job->line, *failure, job->bytes);
      }
    });
  }

  std::unordered_map<std::string, std::size_t> outputs;  // output -> the line writing it
  MissingGlyphs missing;
  std::size_t number = 0;
  std::size_t pictureLines = 0;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  int readError = 0;
  // One configuration of the list or the table: checked, read from the defaults and handed
  // to the threads; a fault is reported under the line's number and the rest go on.
  auto submit = [&](std::size_t lineNumber, std::size_t bytes, const std::string& name,
                    const std::function<json()>& make) {
    try {
      json line = make();
      const fs::path output = outputOf(line);
      const std::optional<bool> fit = fitOf(line);
      line.erase("output");
      line.erase("fit");
      if (auto earlier = outputs.find(output.string()); earlier != outputs.end()) {
        throw LineFault{"output", "\"" + output.string() + "\" is already written by line " +
                                      std::to_string(earlier->second)};
      }
      // Each line starts from the defaults, as a configuration file read by a fresh
      // zampora-render does; the host's shared configuration is not touched.
      ZMPConfigData config;
      loadConfigJSONText(config, line.dump(), origin);
      outputs.emplace(output.string(), lineNumber);
      Job job{lineNumber,  bytes,
              name,        CompositionInputs::from(config),
              output,      options.outDir / output,
              std::nullopt};
      job.inputs.fit = fit.value_or(options.fit);
      missing.check(job.inputs.text + "\n" + job.inputs.reference, job.inputs.fontFamily);
      job.format = chooseFormat(job.shown, std::nullopt, options.quality);
      queue.push(std::move(job));
    } catch (const LineFault& fault) {
      reporter.failed(lineNumber, describe(name, fault.key, fault.message), bytes);
    } catch (const ConfigJSONError& e) {
      reporter.failed(lineNumber, describe(name, e.key(), e.message()), bytes);
    } catch (const std::exception& e) {
      reporter.failed(lineNumber, describe(name, "", std::string("cannot be used: ") + e.what()),
                      bytes);
    }
  };

  if (options.design) {
    // Each row of the table fills the design; rows are numbered by the line they start on.
    std::ifstream data(options.list, std::ios::binary);
    const fs::path dataFolder = fs::absolute(options.list, ec).parent_path();
    std::unique_ptr<TableReader> table;
    bool stop = false;  // a fault of the design or the table as a whole
    try {
      table = tableRows(options.list, data);
      // A CSV table's columns are known before any row: a placeholder none of them has is
      // a fault of the design. (JSON Lines rows each name their own; checked per row.)
      const std::vector<std::string> none;
      for (const std::string& unknown :
           table->columns().empty() ? none : unknownPlaceholders(designJSON, table->columns())) {
        stop = true;
        reporter.fault(options.design->string() + ": " + unknown + " names no column of " +
                       listName + " (write {{ and }} for braces)");
      }
    } catch (const TableError& e) {
      stop = true;
      reporter.fault(listName + ": " + e.what());
    }
    std::streamoff last = 0;
    while (table && !stop) {
      std::optional<TableRow> row;
      try {
        row = table->next();
      } catch (const TableError& e) {
        reporter.fault(listName + ": " + e.what());
        break;
      }
      if (!row) break;
      const std::streamoff at = data.tellg() < 0 ? last : static_cast<std::streamoff>(data.tellg());
      const auto bytes = static_cast<std::size_t>(at - last);
      last = at;
      ++pictureLines;
      number = row->number;
      const std::string name = listName + ":" + std::to_string(row->number);
      if (row->fault) {
        reporter.failed(row->number, describe(name, row->column.value_or(""), *row->fault), bytes);
        continue;
      }
      submit(row->number, bytes, name, [&] {
        try {
          return fillTemplate(designJSON, *row, dataFolder, isConfigJSONKey);
        } catch (const FillFault& fault) {
          throw LineFault{fault.key, fault.message};
        }
      });
    }
  }
  for (;;) {
    if (options.design) break;
    errno = 0;
    const ssize_t got = ::getline(&buffer, &capacity, in);
    if (got < 0) {
      if (std::ferror(in)) readError = errno ? errno : EIO;
      break;
    }
    ++number;
    const auto bytes = static_cast<std::size_t>(got);
    std::string text(buffer, bytes);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (blank(text)) {
      reporter.passed(bytes);
      continue;
    }
    ++pictureLines;
    const std::string name = listName + ":" + std::to_string(number);
    submit(number, bytes, name, [&] {
      json line;
      try {
        line = json::parse(text);
      } catch (const json::exception& e) {
        throw LineFault{"", std::string("invalid JSON: ") + e.what()};
      }
      if (!line.is_object()) throw LineFault{"(top level)", "expected a JSON object"};
      return line;
    });
  }
  std::free(buffer);
  if (readError) {
    // The lines read so far are still drawn; the run fails, as the rest of the list is lost.
    reporter.fault(listName + ": cannot read the list" +
                   (number ? " after line " + std::to_string(number) : std::string()) + ": " +
                   std::strerror(readError));
  }
  reporter.listEnded(pictureLines);
  queue.close();
  for (auto& thread : threads) thread.join();
  const int status = reporter.finish();
  // Text no installed font covers comes out as boxes; the pictures are still written.
  if (auto warning = missing.warning()) {
    std::fprintf(stderr, "zampora-render: %s\n", warning->c_str());
  }
  return status;
}

}  // namespace zampora::cli
