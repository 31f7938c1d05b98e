// Sending a project's support data: the folder is packed into one compressed
// archive (tar in a zstd frame, with a manifest) and sent with an HTTP PUT to the
// upload location, the way pre-signed upload links of cloud storage take files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfer {

// A failure the page shows to the user unchanged.
class UploadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- the archive ---------------------------------------------------------------

// A path below the project folder and why it is not (fully) in the archive.
struct LeftOut {
  std::string path;  // relative to the project folder; folders end in "/"
  std::string reason;
  bool operator==(const LeftOut&) const = default;
};

struct PackSummary {
  std::int64_t files = 0;      // regular files in the archive
  std::int64_t totalSize = 0;  // their sizes added up
  std::int64_t links = 0;      // symbolic links, stored as links
  // Files and folders that could not be read (in full); a file whose reading
  // failed part-way is in the archive with zeros after what could be read.
  std::vector<LeftOut> unreadable;
  // Entries that are not files, folders or links (pipes, sockets, devices).
  std::vector<LeftOut> skipped;
  std::int64_t archiveBytes = 0;  // compressed bytes produced
};

struct PackSettings {
  std::string projectName;
  std::string program;  // "tallyfer 1.0.0"
  std::chrono::system_clock::time_point created;
  int level = 1;    // zstd level
  int workers = 0;  // zstd compression threads; 0: as many as the machine has, at most 4
};

// Receives the compressed archive in pieces, in order.
using ArchiveSink = std::function<void(const char* data, std::size_t size)>;

// Packs `folder` (walked as its size is counted: depth first, byte order of names,
// links never followed) into a tar archive compressed with zstd: the folder's entries
// under "project/", then "manifest.json". Nothing is held beyond a few buffers. The
// same folder and settings give the same bytes. `packed`, when given, grows by each
// file byte as it is read. Throws UploadError when the folder itself cannot be read,
// compression fails or `stop` is requested (the cancelled text of Upload).
PackSummary PackProject(const std::string& folder, const PackSettings& settings,
                        const ArchiveSink& sink, std::stop_token stop = {},
                        std::atomic<std::int64_t>* packed = nullptr);

// --- the location ---------------------------------------------------------------

// Why `location` cannot be used, or nullopt when it can: an http or https address
// with a host; plain http only to this computer (localhost, 127.0.0.0/8, ::1).
std::optional<std::string> CheckUploadLocation(std::string_view location);

// --- the upload ------------------------------------------------------------------

inline constexpr const char* kUploadCancelled = "The upload was cancelled.";

struct UploadProgress {
  enum class Phase { Preparing, Sending, Waiting };
  Phase phase = Phase::Preparing;
  std::int64_t packed = 0;  // project bytes read so far in the current pass
  std::int64_t sent = 0;    // archive bytes handed to the connection
  std::int64_t total = 0;   // archive bytes in all (known from Sending on)
};

struct UploadSettings {
  std::string program = "tallyfer";  // in the manifest and the User-Agent
  // PEM file of the certificates to trust instead of the system's ("" : the system's).
  std::string caFile;
  std::chrono::seconds connectTimeout{30};
  // The transfer counts as stalled once nothing has moved for this long.
  std::chrono::seconds stallTimeout{30};
  int level = 1;
  int workers = 0;
  // Runs between the pass that measures the archive and the one that sends it; a
  // seam for tests (the program leaves it empty).
  std::function<void()> betweenPasses;
};

struct UploadResult {
  long status = 0;  // the server's 2xx
  std::int64_t bytes = 0;
  PackSummary summary;
};

// Packs `folder` once to learn the archive's length, then packs it again while
// sending it with that Content-Length. Returns once the server has answered 2xx.
// Throws UploadError with the text to show: the server's status and message, the
// connection or TLS failure, a stall, "The upload was cancelled." once `stop` is
// requested. `progress` is called often, on the calling thread.
UploadResult Upload(const std::string& folder, const std::string& location,
                    const UploadSettings& settings, std::stop_token stop,
                    const std::function<void(const UploadProgress&)>& progress = {});

// The upload as the page drives it: one at a time, its progress read from other
// threads, cancellable from another call.
class UploadService {
 public:
  explicit UploadService(UploadSettings settings);

  // Runs the whole upload; JSON {"status", "bytes", "files", "unreadable"} on
  // success. `stop` (the program ending) and Cancel both end it at once.
  std::string Upload(const std::string& folder, const std::string& location, std::stop_token stop);
  // JSON {"phase": "idle"|"preparing"|"sending"|"waiting", "packed", "sent", "total",
  // "rate"} with the rate in bytes per second over the last two seconds.
  std::string Progress() const;
  // Stops the running upload, if any; its Upload call fails with the cancelled text.
  void Cancel();

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    std::int64_t sent;
  };

  const UploadSettings settings_;
  mutable std::mutex mutex_;
  bool running_ = false;         // guarded by mutex_
  std::stop_source cancel_;      // guarded by mutex_
  UploadProgress progress_;      // guarded by mutex_
  std::vector<Sample> samples_;  // guarded by mutex_
};

}  // namespace tallyfer
