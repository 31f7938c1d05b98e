// The support-data archive: a POSIX tar stream (ustar headers, pax records where a
// field does not fit) compressed as one zstd frame, produced piece by piece.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tallyfer/project_service.h"
#include "tallyfer/upload.h"
#include "walk.h"

namespace tallyfer {
namespace {

// Tar block size: every header is one block, and file data, pax records and the manifest are each
// padded with zeros to a multiple of it.
constexpr std::size_t kBlock = 512;
// Archives end on a whole record of 20 blocks, as tar programs write them.
constexpr std::size_t kRecord = 20 * kBlock;
// Tar bytes gathered before they are handed to the compressor; file data is read
// straight into this buffer.
constexpr std::size_t kInputSize = 4u << 20;
// One listing buffer of this size serves every folder in turn; see `listing_`.
constexpr std::size_t kListingBufferSize = 64 * 1024;
// Every entry in the archive lies below this folder name; `Relative` strips it again for the paths
// the manifest reports.
constexpr std::string_view kRoot = "project/";
constexpr std::string_view kManifestName = "manifest.json";

// Builds the reason recorded for a left-out entry, for example "open: Permission denied".
std::string Reason(std::string_view operation, int error) {
  return std::string(operation) + ": " + std::strerror(error);
}

// Kind names for an entry that the open-time status shows is not a regular file. They match
// `KindOfType`, so the manifest's "kind" reads the same however the type was learnt.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  return "special file";
}

// Kind names from the listing's entry type, for entries skipped without being opened.
const char* KindOfType(unsigned char type) {
  switch (type) {
    case DT_FIFO:
      return "named pipe";
    case DT_SOCK:
      return "socket";
    case DT_CHR:
      return "character device";
    case DT_BLK:
      return "block device";
    default:
      return "special file";
  }
}

// The compressed side: one zstd frame with a content checksum, written on the
// compressor's own worker threads while the caller goes on reading files.
class Compressor {
 public:
  // With `workers` at zero or below, the hardware thread count clamped to 1..4 is used, so 8 cores
  // give 4 workers. A reported count of 0 gives 1.
  Compressor(const PackSettings& settings, const ArchiveSink& sink)
      : context_(ZSTD_createCCtx()), output_(ZSTD_CStreamOutSize() * 8), sink_(sink) {
    // Errors from the parameter calls below, such as an invalid level, throw `UploadError` through
    // `Check`.
    if (context_ == nullptr) throw UploadError("cannot start the compressor: out of memory");
    const int workers =
        settings.workers > 0
            ? settings.workers
            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    Check(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, settings.level));
    Check(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1));
    // Without worker support in the library the frame is simply made on this thread.
    ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, workers);
  }
  ~Compressor() { ZSTD_freeCCtx(context_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Returns only once zstd has consumed all of `data`, so the caller may refill its buffer right
  // after.
  void Write(const char* data, std::size_t size) {
    ZSTD_inBuffer in{data, size, 0};
    Drive(in, ZSTD_e_continue);
  }
  // Must come once, after the last `Write`: it closes the frame and writes its checksum.
  void Finish() {
    ZSTD_inBuffer in{nullptr, 0, 0};
    Drive(in, ZSTD_e_end);
  }
  // Compressed bytes handed to the sink so far.
  std::int64_t produced() const { return produced_; }

 private:
  static std::size_t Check(std::size_t result) {
    if (ZSTD_isError(result)) {
      throw UploadError(std::string("compressing the archive failed: ") +
                        ZSTD_getErrorName(result));
    }
    return result;
  }

  // One call may need several rounds, because the output buffer can fill before the input is
  // consumed. Each round hands whatever was produced to the sink.
  void Drive(ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
    for (;;) {
      ZSTD_outBuffer out{output_.data(), output_.size(), 0};
      const std::size_t left = Check(ZSTD_compressStream2(context_, &out, &in, mode));
      if (out.pos > 0) {
        sink_(output_.data(), out.pos);
        produced_ += static_cast<std::int64_t>(out.pos);
      }
      // Continuing ends once the input is consumed. Ending waits until zstd reports nothing left
      // to flush, that is, until the frame is complete.
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
    }
  }

  ZSTD_CCtx* context_;
  std::vector<char> output_;
  // Held by reference: the sink given to the constructor must outlive the compressor.
  const ArchiveSink& sink_;
  std::int64_t produced_ = 0;
};

// Octal digits filling all but the last byte of a field, then NUL.
void PutOctal(char* field, std::size_t width, std::uint64_t value) {
  // Writes width-1 digits, right to left, then NUL. Width 8 with mode 0644 gives "0000644". Higher
  // digits that do not fit are dropped, which is why size and mtime pass `FitsOctal` first.
  field[width - 1] = '\0';
  for (std::size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
}

// Width 12 allows 11 digits, so values below 8^11 = 8589934592. Files of 8 GiB or more, and times
// before 1970, go to pax records with the ustar field left 0.
bool FitsOctal(std::int64_t value, std::size_t width) {
  return value >= 0 && static_cast<std::uint64_t>(value) < (std::uint64_t{1} << (3 * (width - 1)));
}

// One pax record: "<length> <key>=<value>\n", the length counting itself.
void AppendPaxRecord(std::string& records, std::string_view key, std::string_view value) {
  // `rest` counts the space, key, "=", value and newline. For "path" and a 200-byte value, rest is
  // 207. The first guess of 208 gives 3 + 207 = 210, and 210 then checks out, so the record is 210
  // bytes.
  const std::size_t rest = 1 + key.size() + 1 + value.size() + 1;
  std::size_t length = rest + 1;
  while (std::to_string(length).size() + rest != length)
    length = std::to_string(length).size() + rest;
  records += std::to_string(length);
  records += ' ';
  records.append(key);
  records += '=';
  records.append(value);
  records += '\n';
}

// One entry's header fields. `path` and `link` are views that must stay alive until `PutHeader`
// returns, and `link` is used only for type '2'.
struct Header {
  std::string_view path;
  char type;  // '0' file, '2' link, '5' folder
  mode_t mode;
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  std::string_view link;
};

// Writes the tar stream into `input_`, handing it to the compressor whenever the buffer is full.
// Unreadable entries are recorded for the manifest rather than ending the run, and only trouble at
// the root folder, compressor failure or a stop throw.
class Packer {
 public:
  Packer(const PackSettings& settings, const ArchiveSink& sink, std::stop_token stop,
         std::atomic<std::int64_t>* packed)
      : settings_(settings),
        compressor_(settings, sink),
        input_(kInputSize),
        listing_(std::make_unique<char[]>(kListingBufferSize)),
        stop_(std::move(stop)),
        packed_(packed) {}

  // The order is fixed: root header, the tree, the manifest, the end blocks, then `Flush` before
  // `Finish`. The manifest comes after the tree because its counts are known only then.
  PackSummary Run(const std::string& folder) {
    // The folder the user named is entered even when it is a link to a folder, as
    // when its size is counted; links below it are never followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure at the root fails the whole pack, unlike failures below it.
    if (fd < 0) throw UploadError("open " + folder + ": " + std::strerror(errno));
    walk::Fd root(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) throw UploadError("stat " + folder + ": " + std::strerror(errno));
    std::string names;
    std::vector<walk::Entry> entries;
    try {
      walk::ReadSortedEntries(fd, folder, listing_.get(), kListingBufferSize, stop_, names,
                              entries);
    } catch (const ProjectError& error) {
      throw UploadError(error.what());
    } catch (const walk::Stopped&) {
      throw UploadError(kUploadCancelled);
    }
    // The root entry is "project/", carrying the chosen folder's own mode and modification time.
    PutHeader({kRoot, '5', st.st_mode, 0, st.st_mtim.tv_sec, {}});
    PackEntries(fd, std::string(kRoot), names, entries);
    PutManifest();
    // End of archive: two zero blocks, then up to a whole record.
    const std::size_t written = (tarBytes_ + 2 * kBlock) % kRecord;
    PutZeros(2 * kBlock + (written == 0 ? 0 : kRecord - written));
    Flush();
    compressor_.Finish();
    summary_.archiveBytes = compressor_.produced();
    return std::move(summary_);
  }

 private:
  // Checked before each entry and each read, so a stop is noticed within one entry or one read.
  void CheckStop() const {
    if (stop_.stop_requested()) throw UploadError(kUploadCancelled);
  }

  // `prefix` is the folder's path in the archive, ending in "/".
  void PackEntries(int dirFd, const std::string& prefix, const std::string& names,
                   const std::vector<walk::Entry>& entries) {
    for (const walk::Entry& entry : entries) {
      CheckStop();
      // `names` holds all the listed names. Each entry's offset and length locate its name, which
      // the code uses as a NUL-terminated C string.
      const char* name = names.data() + entry.offset;
      const std::string path = prefix + std::string(name, entry.length);
      unsigned char type = entry.type;
      // Some filesystems report no type in the listing, so lstat, which does not follow links,
      // supplies it.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          LeaveOut(path, Reason("lstat", errno));
          continue;
        }
        type = IFTODT(st.st_mode);
      }
      switch (type) {
        case DT_REG:
          PackFile(dirFd, name, path);
          break;
        case DT_DIR:
          // Folder paths end in "/", as the root's does.
          PackFolder(dirFd, name, path + "/");
          break;
        case DT_LNK:
          PackLink(dirFd, name, path);
          break;
        default:
          // Pipes, sockets and devices get no header; they are only listed as skipped.
          summary_.skipped.push_back({Relative(path), KindOfType(type)});
          break;
      }
    }
  }

  // O_NOFOLLOW refuses a link swapped in after the listing. An open or stat failure leaves the
  // folder out entirely.
  void PackFolder(int parentFd, const char* name, const std::string& path) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      LeaveOut(path, Reason("open", errno));
      return;
    }
    walk::Fd folder(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      LeaveOut(path, Reason("stat", errno));
      return;
    }
    // The header goes first, so a folder whose listing fails still appears, empty.
    PutHeader({path, '5', st.st_mode, 0, st.st_mtim.tv_sec, {}});
    std::string names;
    std::vector<walk::Entry> entries;
    try {
      // Messages from the listing name the folder relative to the project.
      walk::ReadSortedEntries(fd, Relative(path), listing_.get(), kListingBufferSize, stop_, names,
                              entries);
    } catch (const ProjectError& error) {
      // The folder is in the archive without its contents.
      LeaveOut(path, error.what());
      return;
    } catch (const walk::Stopped&) {
      throw UploadError(kUploadCancelled);
    }
    PackEntries(fd, path, names, entries);
  }

  // readlinkat does not NUL-terminate, and it cuts a target silently at the buffer size. A result
  // that fills the buffer may be cut, so the buffer doubles from 256 to 512 and so on until the
  // target fits with room to spare.
  void PackLink(int dirFd, const char* name, const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(dirFd, name, target.data(), target.size());
      if (n < 0) {
        LeaveOut(path, Reason("readlink", errno));
        return;
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      LeaveOut(path, Reason("lstat", errno));
      return;
    }
    // Links are stored with mode 0777, size 0 and the target as read, never followed. A target
    // over 100 bytes goes to a pax record.
    PutHeader({path, '2', 0777, 0, st.st_mtim.tv_sec, target});
    ++summary_.links;
  }

  void PackFile(int dirFd, const char* name, const std::string& path) {
    // Non-blocking, so that a pipe put in the file's place after the listing is
    // never waited on; it is found out by its status below.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      LeaveOut(path, Reason("open", errno));
      return;
    }
    walk::Fd file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      LeaveOut(path, Reason("stat", errno));
      return;
    }
    // Something other than a regular file in the file's place, such as a pipe or device, is
    // skipped with its kind.
    if (!S_ISREG(st.st_mode)) {
      summary_.skipped.push_back({Relative(path), KindOf(st.st_mode)});
      return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The size is taken once and promised in the header before any read, so exactly this many
    // bytes follow. Growth is not read, and shrinking is made up with zeros.
    const std::int64_t size = st.st_size;
    PutHeader({path, '0', st.st_mode, size, st.st_mtim.tv_sec, {}});
    std::int64_t done = 0;
    // At or past `dataEnd`, the next data stretch is looked up.
    std::int64_t dataEnd = 0;  // end of the stretch known to hold data
    std::string failure;
    while (done < size) {
      CheckStop();
      if (done >= dataEnd) {
        // Holes of a sparse file are zeros without being read.
        const off_t data = ::lseek(fd, done, SEEK_DATA);
        // ENXIO means there is no data at or after `done`.
        if (data < 0 && errno == ENXIO) {
          // Nothing but a hole up to the end, unless the file has shrunk.
          struct stat now;
          // ENXIO also comes when `done` is past a truncated end, so the size is checked again.
          if (::fstat(fd, &now) == 0 && now.st_size < size) {
            failure = Shrank(now.st_size, size);
            break;
          }
          dataEnd = size;
          ZeroFill(size - done, done);
          continue;
        }
        // Other errors, such as SEEK_DATA being unsupported, make the rest be read plainly.
        if (data < 0) {
          dataEnd = size;  // no hole support here: everything is read
        } else {
          // A hole from `done` to `data` becomes zeros, capped at `size`. With done 0 and data at
          // 1 MiB, 1 MiB of zeros is written and the next round reads at 1 MiB.
          if (data > done) {
            ZeroFill(std::min<std::int64_t>(data, size) - done, done);
            continue;
          }
          // The stretch runs to the next hole, capped at `size`. Without hole lookup it runs to
          // the end.
          const off_t hole = ::lseek(fd, data, SEEK_HOLE);
          dataEnd = hole < 0 ? size : std::min<std::int64_t>(hole, size);
        }
      }
      if (used_ == input_.size()) Flush();
      // The read is bounded by both the stretch and the free buffer. With 3 MiB of the 4 MiB used
      // and 10 MiB of data left, 1 MiB is read.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(dataEnd - done, static_cast<std::int64_t>(input_.size() - used_)));
      // Reads at an explicit offset, so the descriptor's position left by lseek does not matter.
      const ssize_t n = ::pread(fd, input_.data() + used_, want, done);
      if (n < 0 && errno == EINTR) continue;
      // A zero read before `size` means the file was cut short while being read.
      if (n <= 0) {
        failure = n < 0 ? Reason("read", errno) + " after " + std::to_string(done) + " bytes"
                        : Shrank(done, size);
        break;
      }
      used_ += static_cast<std::size_t>(n);
      // Counted here because this data bypasses `Put`.
      tarBytes_ += static_cast<std::size_t>(n);
      done += n;
      // Relaxed ordering: the counter is only a tally and orders no other memory.
      if (packed_ != nullptr) packed_->fetch_add(n, std::memory_order_relaxed);
    }
    // Only reached after a break, with `failure` set.
    if (done < size) {
      // The header promised `size` bytes: the rest is zeros, and the manifest says so.
      PutZeros(static_cast<std::size_t>(size - done));
      if (packed_ != nullptr) packed_->fetch_add(size - done, std::memory_order_relaxed);
      LeaveOut(path, failure + "; the rest of the file is zeros in the archive");
    }
    // A 1000-byte file ends at 488 bytes into its last block, so 24 zero bytes follow.
    PutZeros(Padding(static_cast<std::size_t>(size % kBlock)));
    ++summary_.files;
    summary_.totalSize += size;
  }

  static std::string Shrank(std::int64_t now, std::int64_t size) {
    return "the file shrank to " + std::to_string(now) + " of " + std::to_string(size) +
           " bytes while it was read";
  }

  // `count` zero bytes of a file at `done`, which moves past them.
  void ZeroFill(std::int64_t count, std::int64_t& done) {
    PutZeros(static_cast<std::size_t>(count));
    done += count;
    if (packed_ != nullptr) packed_->fetch_add(count, std::memory_order_relaxed);
  }

  // A tail of 0 needs no padding; otherwise the rest of the block is filled.
  static std::size_t Padding(std::size_t tail) { return tail == 0 ? 0 : kBlock - tail; }

  // Strips "project/", so "project/src/a.c" becomes "src/a.c".
  std::string Relative(const std::string& path) const { return path.substr(kRoot.size()); }

  void LeaveOut(const std::string& path, std::string reason) {
    summary_.unreadable.push_back({Relative(path), std::move(reason)});
  }

  // An ordered_json keeps the keys in insertion order in the output.
  void PutManifest() {
    nlohmann::ordered_json manifest;
    manifest["project"] = settings_.projectName;
    manifest["files"] = summary_.files;
    manifest["totalSize"] = summary_.totalSize;
    manifest["links"] = summary_.links;
    manifest["program"] = settings_.program;
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(settings_.created.time_since_epoch())
            .count();
    manifest["created"] = IsoTime(millis);
    // Each item becomes {"path": ..., <what>: reason}, with the key "reason" for unreadable items
    // and "kind" for skipped ones.
    auto list = [](const std::vector<LeftOut>& items, const char* what) {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const LeftOut& item : items) out.push_back({{"path", item.path}, {what, item.reason}});
      return out;
    };
    manifest["unreadable"] = list(summary_.unreadable, "reason");
    manifest["skipped"] = list(summary_.skipped, "kind");
    // Indented by two spaces, with invalid UTF-8 in names replaced rather than failing the dump.
    const std::string text =
        manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // Rounds towards earlier times: -1500 ms gives -2 s, and 1500 ms gives 1 s.
    const std::int64_t seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    // Sits at the archive's top level, beside "project/", and after all its entries.
    PutHeader({kManifestName, '0', 0644, static_cast<std::int64_t>(text.size()), seconds, {}});
    Put(text.data(), text.size());
    PutZeros(Padding(text.size() % kBlock));
  }

  // A negative remainder borrows a second: -1 ms becomes 1969-12-31T23:59:59.999Z.
  static std::string IsoTime(std::int64_t millis) {
    std::int64_t seconds = millis / 1000;
    std::int64_t rest = millis % 1000;
    if (rest < 0) {
      rest += 1000;
      seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(rest));
    return out;
  }

  // The path split over the ustar name (100) and prefix (155) fields, or false.
  static bool SplitPath(std::string_view path, char* name, char* prefix) {
    if (path.size() <= 100) {
      std::memcpy(name, path.data(), path.size());
      return true;
    }
    // The name part must not be empty, so a folder's trailing "/" is not a place to cut.
    for (std::size_t cut = std::min<std::size_t>(path.size() - 2, 155); cut > 0; --cut) {
      if (path[cut] != '/') continue;
      if (path.size() - cut - 1 > 100) break;
      std::memcpy(prefix, path.data(), cut);
      std::memcpy(name, path.data() + cut + 1, path.size() - cut - 1);
      return true;
    }
    return false;
  }

  void PutHeader(const Header& header) {
    char block[kBlock] = {};
    std::string pax;
    // The prefix field starts at offset 345. If no split fits, the block is cleared of any partial
    // copy, the full path goes to a pax record, and the name field keeps the first 100 bytes.
    if (!SplitPath(header.path, block, block + 345)) {
      std::memset(block, 0, kBlock);
      AppendPaxRecord(pax, "path", header.path);
      std::memcpy(block, header.path.data(), 100);
    }
    // A long target goes to pax with the linkname field (offset 157) left empty.
    if (header.link.size() > 100) {
      AppendPaxRecord(pax, "linkpath", header.link);
    } else if (!header.link.empty()) {
      std::memcpy(block + 157, header.link.data(), header.link.size());
    }
    if (!FitsOctal(header.size, 12)) AppendPaxRecord(pax, "size", std::to_string(header.size));
    if (!FitsOctal(header.mtime, 12)) AppendPaxRecord(pax, "mtime", std::to_string(header.mtime));
    if (!pax.empty()) {
      // The 'x' entry comes right before the entry it describes and applies to that entry only.
      PutHeaderBlock("PaxHeaders/entry", 'x', 0644, static_cast<std::int64_t>(pax.size()), 0);
      Put(pax.data(), pax.size());
      PutZeros(Padding(pax.size() % kBlock));
    }
    // `& 07777` keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    Finish(block, header.type, header.mode & 07777, FitsOctal(header.size, 12) ? header.size : 0,
           FitsOctal(header.mtime, 12) ? header.mtime : 0);
  }

  void PutHeaderBlock(std::string_view name, char type, mode_t mode, std::int64_t size,
                      std::int64_t mtime) {
    char block[kBlock] = {};
    std::memcpy(block, name.data(), std::min<std::size_t>(name.size(), 100));
    Finish(block, type, mode, size, mtime);
  }

  // Fills the fixed fields and the checksum, then writes the block. Owner ids and
  // names are left out: they mean nothing on the support side.
  void Finish(char* block, char type, mode_t mode, std::int64_t size, std::int64_t mtime) {
    // The uid and gid fields are zero, size is at 124, mtime at 136, the type at 156, and "ustar"
    // with "00" at 257 and 263.
    PutOctal(block + 100, 8, mode);
    PutOctal(block + 108, 8, 0);
    PutOctal(block + 116, 8, 0);
    PutOctal(block + 124, 12, static_cast<std::uint64_t>(size));
    PutOctal(block + 136, 12, static_cast<std::uint64_t>(mtime));
    block[156] = type;
    std::memcpy(block + 257, "ustar", 6);
    std::memcpy(block + 263, "00", 2);
    // The checksum is summed with its own field counted as eight spaces.
    std::memset(block + 148, ' ', 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(block[i]);
    // The sum is at most 512 × 255 = 130560, which is below 8^6. Six digits and a NUL therefore
    // fill 148..154, and a space goes at 155.
    PutOctal(block + 148, 7, sum);
    block[155] = ' ';
    Put(block, kBlock);
  }

  void Put(const char* data, std::size_t size) {
    while (size > 0) {
      if (used_ == input_.size()) Flush();
      const std::size_t n = std::min(size, input_.size() - used_);
      std::memcpy(input_.data() + used_, data, n);
      used_ += n;
      tarBytes_ += n;
      data += n;
      size -= n;
    }
  }

  void PutZeros(std::size_t size) {
    while (size > 0) {
      if (used_ == input_.size()) Flush();
      const std::size_t n = std::min(size, input_.size() - used_);
      std::memset(input_.data() + used_, 0, n);
      used_ += n;
      tarBytes_ += n;
      size -= n;
    }
  }

  // Resetting `used_` is valid because `Write` consumes everything before returning.
  void Flush() {
    if (used_ == 0) return;
    compressor_.Write(input_.data(), used_);
    used_ = 0;
  }

  // Held by reference: the settings must outlive the packer.
  const PackSettings& settings_;
  Compressor compressor_;
  std::vector<char> input_;
  std::size_t used_ = 0;
  // Counts every tar byte, so the end of the archive can be rounded to a record.
  std::uint64_t tarBytes_ = 0;
  // Shared by every folder: each listing is complete in `names` and `entries` before the walk
  // descends, so the recursion can reuse it.
  std::unique_ptr<char[]> listing_;
  std::stop_token stop_;
  std::atomic<std::int64_t>* packed_;
  PackSummary summary_;
};

}  // namespace

// `packed` may be null. When given, it grows by each file's bytes as they are packed, written
// zeros included.
PackSummary PackProject(const std::string& folder, const PackSettings& settings,
                        const ArchiveSink& sink, std::stop_token stop,
                        std::atomic<std::int64_t>* packed) {
  return Packer(settings, sink, std::move(stop), packed).Run(folder);
}

}  // namespace tallyfer
