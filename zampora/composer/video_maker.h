// The composer's video maker: turns the composed picture into a short H.264 MP4 on
// GStreamer, so that the page's "save video" and "share video" buttons have a file to
// hand on.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zampora/image.h>
#include <zampora/sharing_delegate.h>

namespace zampora::composer {

// Each video is made on a thread of its own: the picture, at its size in pixels, is
// turned into one YUV 4:2:0 frame, which is shown for the whole duration at a constant
// frame rate, encoded as H.264 and written as MP4 to a hidden file in the output folder
// that is flushed to disk and then renamed to "zampora-<date>-<time>-<id>.mp4". Under
// the final name there is only ever a complete video, and no earlier video is replaced,
// also on file systems without hard links. The default output folder (the user's cache)
// is kept small: before each video, videos there older than a day go, and the oldest
// beyond the newest kCacheKeep. A folder the host chose is never pruned.
//
// A picture with an odd width or height gets one more column or row, a copy of its
// last one (4:2:0 needs even sizes). Transparent parts come out as over black.
//
// Several videos may be under way at once; each completes on its own. What fails once
// a video has been started (the output folder cannot be made or written, the pipeline
// reports an error) is written to the log ("Zampora" domain) with the file or folder
// concerned, and the completion gets (false, nothing); createVideoReporting's completion
// gets the same text as its failure.
//
// Destroying the maker waits for the videos under way: their completions have run
// when the destructor returns. A completion may itself drop the last reference to the
// maker; the destructor, then running on that video's thread, waits for the others.
// Completions must not wait for the thread that destroys the maker.
class VideoMaker : public SharingDelegate {
 public:
  struct Settings {
    // Where videos are written; made when needed. Empty: defaultOutputFolder().
    std::filesystem::path outputFolder;
    // How long the picture is shown, in seconds (more than 0, at most maxDurationSeconds).
    double durationSeconds = 3.0;
    // Frames per second (1 to 60).
    int framesPerSecond = 25;
    // The GStreamer element that encodes H.264 ("x264enc", "openh264enc", ...). It must
    // take raw video and give video/x-h264.
    std::string encoder = "x264enc";
  };
  static constexpr double maxDurationSeconds = 600.0;
  // How the default output folder is kept small.
  static constexpr double kCacheMaxAgeSeconds = 24 * 3600;
  static constexpr std::size_t kCacheKeep = 20;

  // <user cache folder>/zampora/videos (g_get_user_cache_dir()).
  static std::filesystem::path defaultOutputFolder();

  // Sets GStreamer up on first use (once per process; loading its plugin registry may
  // take a moment the first time).
  VideoMaker();
  explicit VideoMaker(Settings settings);
  ~VideoMaker() override;
  VideoMaker(const VideoMaker&) = delete;
  VideoMaker& operator=(const VideoMaker&) = delete;

  // Thread-safe. New settings apply to videos started afterwards.
  Settings settings() const;
  void setSettings(Settings settings);

  // Answers at once. False, without calling `completionHandler`, when the picture is
  // empty, the settings are out of range, GStreamer cannot be set up, or the encoder,
  // muxer or another element of the pipeline is not installed (the reason goes to the
  // log). Otherwise true, and `completionHandler` runs exactly once on the video's own
  // thread: (true, file URL of the MP4) or (false, nothing).
  bool createVideo(ZMPConfig& config, const Image& image,
                   CompletionHandler completionHandler) override;
  // The same, with the reason for a refusal in `whyNot` and for a failure after the
  // start in the completion's `failure`.
  bool createVideoReporting(ZMPConfig& config, const Image& image,
                            ReportingCompletionHandler completionHandler,
                            std::string& whyNot) override;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void joinFinishedWorkers();

  mutable std::mutex mutex_;
  Settings settings_;
  std::vector<Worker> workers_;
};

}  // namespace zampora::composer
