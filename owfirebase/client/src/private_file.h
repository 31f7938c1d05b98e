// Files that hold secrets (refresh tokens): readable by the user alone and never
// seen half written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fbrest::detail {

// Writes `text` to a fresh 0600 file beside `file`, flushes it and renames it over
// `file`; the folder is created 0700 when missing. False when any step failed (the
// old file is then left as it was).
bool writePrivateFileAtomically(const std::filesystem::path& file, const std::string& text);

// The whole of `file`; none when it cannot be read, with the system's error in `error`
// when given.
std::optional<std::string> readFile(const std::filesystem::path& file, int* error = nullptr);

// Renames `file` (a file or a folder) to "<file>.unusable-<UTC time>" beside it, so
// that a state file that cannot be used stops blocking start-up without being
// lost; a name already taken is never replaced. The new path, or nothing when the
// rename failed.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

}  // namespace fbrest::detail
