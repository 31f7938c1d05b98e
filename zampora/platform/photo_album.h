// The desktop's photo album and photo library: the user's Pictures and Videos folders
// (XDG user folders). Pictures are written as PNG and videos copied in, each under a
// new name that never replaces an existing file, written completely before the name
// appears (temporary file, flushed to disk, then linked under its name).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <zampora/image.h>

namespace zampora::platform {

struct SaveResult {
  std::optional<std::filesystem::path> path;  // where it went; none on failure
  std::string error;                          // what went wrong, for the user
  bool ok() const { return path.has_value(); }
};

// The folders saved into: the XDG Pictures and Videos folders (or ~/Pictures and
// ~/Videos when the desktop names none), unless the program chose others.
std::filesystem::path picturesFolder();
std::filesystem::path videosFolder();
void setPicturesFolder(std::optional<std::filesystem::path> folder);
void setVideosFolder(std::optional<std::filesystem::path> folder);

// Writes `image` as a PNG file into the Pictures folder (made when missing).
SaveResult saveImageToPhotosAlbum(const Image& image);
// Copies the video file at `video` into the Videos folder, keeping its extension.
SaveResult saveVideoToPhotoLibrary(const std::filesystem::path& video);

// The same for any folder and name stem: "<stem>.<extension>", else "<stem> 2.<ext>"...
SaveResult writeNewFile(const std::filesystem::path& folder, const std::string& stem,
                        const std::string& extension,
                        const std::function<bool(int fd, std::string& error)>& write);

// PNG bytes of a picture (its pixels, at its own scale).
bool writePNG(const Image& image, int fd, std::string& error);

}  // namespace zampora::platform
