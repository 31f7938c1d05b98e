#pragma once

// Every file and folder Zampora writes goes through here, so that they all keep the same
// promises:
// - a file appears under its name only once it is complete and flushed to disk; a write
//   that fails leaves the name as it was (the old file untouched, or no file) and removes
//   its temporary file;
// - files are made with permissions 0666 and folders 0777, which the kernel narrows by
//   the process's umask; the umask is never read or changed (that would take setting it,
//   which races with every other thread that makes a file meanwhile);
// - a "new" file never replaces an existing one, also on file systems without hard links
//   (FAT, exFAT, many network shares).

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace zampora {

// Writes a file's bytes into the open descriptor `fd`; returns the error of a write that
// failed (the write is then abandoned).
using FileContents = std::function<std::error_code(int fd)>;

// The name to try on attempt 1, 2, ... of a new file; an empty name ends the search.
using FileNamer = std::function<std::string(int attempt)>;

// Makes `folder` and the folders missing above it. An existing folder is no error.
std::error_code makeFolders(const std::filesystem::path& folder);

// Writes `path` through a hidden temporary file beside it, renamed over the old file
// once complete. An existing file keeps its permission bits.
std::error_code replaceFile(const std::filesystem::path& path, const FileContents& contents);
std::error_code writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// Writes a new file into `folder` (which must exist) under the first name from `names`
// that no file has, and sets `written` to it. std::errc::file_exists when every name
// was taken.
std::error_code writeNewFile(const std::filesystem::path& folder, const FileNamer& names,
                             const FileContents& contents, std::filesystem::path& written);

// For files that another writer fills by name (an encoder given a location): an empty
// hidden file in `folder`, which publishNewFile later flushes to disk and moves to the
// first free name from `names` (in the same folder), never replacing a file. On any
// failure of publishNewFile the temporary file is removed.
std::error_code createTemporaryFile(const std::filesystem::path& folder,
                                    std::filesystem::path& temporary);
std::error_code publishNewFile(const std::filesystem::path& temporary, const FileNamer& names,
                               std::filesystem::path& written);

// Removes, from `folder`, files whose names start with `prefix` that were last changed
// more than `maxAgeSeconds` ago, then the oldest of the rest until at most `keep` are
// left. Folders, links and other names are left alone; errors are ignored (a file still
// in use elsewhere stays readable until closed).
void pruneFolder(const std::filesystem::path& folder, const std::string& prefix,
                 double maxAgeSeconds, std::size_t keep);

// For tests: the calls through which the writer reaches the file system, so that a test
// can act out one that lacks a feature (no anonymous files, no hard links, no rename
// that refuses to replace).
struct FileSystemCalls {
  int (*openTemporary)(const char* folder, int flags, unsigned mode);  // O_TMPFILE open
  int (*linkAt)(int fromDir, const char* from, int toDir, const char* to, int flags);
  int (*renameNoReplace)(const char* from, const char* to);
};
FileSystemCalls& fileSystemCalls();
FileSystemCalls realFileSystemCalls();

}  // namespace zampora
