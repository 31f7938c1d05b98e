/*
 * Finds the Pictures and Videos folders and saves pictures and videos into them under fresh names.
 * The folder getters and setters share two optional overrides behind one mutex; without an
 * override, the XDG folder is used, else a home subfolder. Both save functions build a local-time
 * name stem and pass a writer callback to writeNewFile. writeNewFile makes the folder, supplies
 * the names "<stem>", "<stem> 2" and so on, leaves the creation to the picture layer's
 * writeNewFile, and turns its error code into a message for the user.
 */
#include "platform/photo_album.h"

#include "picture/file_writer.h"

#include <cairo.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zampora::platform {
namespace {

// One lock guards both overrides, so a getter never reads an override that a setter on another
// thread is still assigning.
std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::filesystem::path>& picturesOverride() {
  static std::optional<std::filesystem::path> p;
  return p;
}
std::optional<std::filesystem::path>& videosOverride() {
  static std::optional<std::filesystem::path> p;
  return p;
}

std::filesystem::path userFolder(GUserDirectory which, const char* fallback) {
  // An empty string from GLib counts as no folder, the same as a null one.
  if (const char* dir = g_get_user_special_dir(which); dir && *dir) return dir;
  return std::filesystem::path(g_get_home_dir()) / fallback;
}

// "<stem> 9999.png" is the last name tried.
constexpr int kMaxNumber = 10000;

// Builds text such as "Cannot read the video /tmp/a.mp4: No such file or directory" from an errno
// value.
std::string systemError(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// "Zampora 2026-12-16 at 15.04.05", in local time.
std::string timeStem(const char* prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d at %H.%M.%S", &local);
  return std::string(prefix) + " " + buf;
}

}  // namespace

std::filesystem::path picturesFolder() {
  std::lock_guard lock(folderMutex());
  if (picturesOverride()) return *picturesOverride();
  return userFolder(G_USER_DIRECTORY_PICTURES, "Pictures");
}

std::filesystem::path videosFolder() {
  std::lock_guard lock(folderMutex());
  if (videosOverride()) return *videosOverride();
  return userFolder(G_USER_DIRECTORY_VIDEOS, "Videos");
}

void setPicturesFolder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(folderMutex());
  picturesOverride() = std::move(folder);
}

void setVideosFolder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(folderMutex());
  videosOverride() = std::move(folder);
}

SaveResult writeNewFile(const std::filesystem::path& folder, const std::string& stem,
                        const std::string& extension,
                        const std::function<bool(int fd, std::string& error)>& write) {
  SaveResult result;
  if (const auto ec = makeFolders(folder)) {
    result.error = "Cannot make the folder " + folder.string() + ": " + ec.message();
    return result;
  }
  // n counts from 1: n = 1 gives "stem.png" and n = 2 gives "stem 2.png". From n = 10000 on, an
  // empty name is returned. With an empty extension, no dot is added.
  const auto names = [&](int n) -> std::string {
    if (n >= kMaxNumber) return {};
    return stem + (n == 1 ? "" : " " + std::to_string(n)) +
           (extension.empty() ? "" : "." + extension);
  };
  std::string error;
  // The callback keeps its own message in `error`; io_error only marks the failure for the lower
  // writer.
  const auto contents = [&](int fd) -> std::error_code {
    if (write(fd, error)) return {};
    return std::make_error_code(std::errc::io_error);
  };
  std::filesystem::path written;
  if (const auto ec = ::zampora::writeNewFile(folder, names, contents, written)) {
    // A message from the callback comes first. file_exists is reported as no free name, and any
    // other code as a failure of the folder or disk.
    if (!error.empty()) {
      result.error = error;
    } else if (ec == std::errc::file_exists) {
      result.error = "No free file name in " + folder.string();
    } else {
      result.error = "Cannot save into " + folder.string() + ": " + ec.message();
    }
    return result;
  }
  result.path = written;
  return result;
}

bool writePNG(const Image& image, int fd, std::string& error) {
  struct Sink {
    int fd;
    int error = 0;
  } sink{fd};
  // cairo streams the PNG in chunks through this callback. Short writes are resumed, EINTR is
  // retried, and the errno of a real failure is kept in the sink.
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      image.surface(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* s = static_cast<Sink*>(closure);
        while (length > 0) {
          const ssize_t n = ::write(s->fd, data, length);
          if (n < 0) {
            if (errno == EINTR) continue;
            s->error = errno;
            return CAIRO_STATUS_WRITE_ERROR;
          }
          data += n;
          length -= static_cast<unsigned int>(n);
        }
        return CAIRO_STATUS_SUCCESS;
      },
      &sink);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  // The errno text is used when writing to fd failed, else cairo's own text for its status.
  error = sink.error ? std::strerror(sink.error) : cairo_status_to_string(status);
  return false;
}

SaveResult saveImageToPhotosAlbum(const Image& image) {
  // The stem changes each second, so a second save within the same second becomes "<stem> 2.png".
  return writeNewFile(picturesFolder(), timeStem("Zampora"), "png",
                      [&](int fd, std::string& error) {
                        if (writePNG(image, fd, error)) return true;
                        error = "Cannot write the picture: " + error;
                        return false;
                      });
}

SaveResult saveVideoToPhotoLibrary(const std::filesystem::path& video) {
  std::string extension = video.extension().string();
  // path::extension() keeps the dot (".mov"), so the dot is dropped here; a video with no
  // extension is saved with "mp4".
  if (!extension.empty()) extension.erase(0, 1);
  return writeNewFile(
      videosFolder(), timeStem("Zampora"), extension.empty() ? "mp4" : extension,
      [&](int fd, std::string& error) {
        const int in = open(video.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
          error = systemError("Cannot read the video", video, errno);
          return false;
        }
        // The video is copied in 64 KiB chunks; each chunk read is written out in full, looping
        // over short writes and retrying EINTR.
        char buf[1 << 16];
        for (;;) {
          const ssize_t n = read(in, buf, sizeof buf);
          if (n == 0) break;
          if (n < 0) {
            if (errno == EINTR) continue;
            error = systemError("Cannot read the video", video, errno);
            close(in);
            return false;
          }
          for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
              if (errno == EINTR) continue;
              error = std::string("Cannot write the video: ") + std::strerror(errno);
              close(in);
              return false;
            }
            done += w;
          }
        }
        close(in);
        return true;
      });
}

}  // namespace zampora::platform
