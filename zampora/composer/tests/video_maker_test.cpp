// The video maker, checked on what it writes: each video is read back with GStreamer's
// discoverer (container, codec, size, duration) and decoded frame by frame (count,
// pixel format, colours).
#include "video_maker.h"

#include <cairo.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <brennix/log.h>
#include <zampora/config.h>
#include <zampora/url.h>

namespace {

namespace fs = std::filesystem;
using zampora::Image;
using zampora::URL;
using zampora::ZMPConfig;
using zampora::composer::VideoMaker;
using namespace std::chrono_literals;

// --- pictures ----------------------------------------------------------------------

struct Rgb {
  // Channels are 0 to 255 in plain ints, so near() can subtract them without unsigned wrapping,
  // and Frame::at can widen decoded bytes into them.
  int r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// Red, green / blue, white quarters: a swapped channel, a flip or a lost quarter shows.
Image quarteredPicture(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32) {
  // The format comes from the caller: the RGB24 case shows that an opaque surface without alpha
  // gives the same video as ARGB32.
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  cairo_t* cr = cairo_create(surface);
  // Integer halves: on an odd side the right or lower quarters take the extra column or row. For a
  // width of 333, w is 166, and the right quarters are 167 columns wide.
  const int w = width / 2, h = height / 2;
  const struct {
    int x, y, w, h;
    Rgb c;
  } quarters[] = {{0, 0, w, h, kRed},
                  {w, 0, width - w, h, kGreen},
                  {0, h, w, height - h, kBlue},
                  {w, h, width - w, height - h, kWhite}};
  for (const auto& q : quarters) {
    cairo_set_source_rgb(cr, q.c.r / 255.0, q.c.g / 255.0, q.c.b / 255.0);
    cairo_rectangle(cr, q.x, q.y, q.w, q.h);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  auto image = Image::fromSurface(surface);
  cairo_surface_destroy(surface);
  return image.value();
}

// --- reading videos back -----------------------------------------------------------

struct VideoFacts {
  // Compared by prefix with "video/quicktime" and searched for "variant=(string)iso" to tell an
  // MP4 from other QuickTime-family files.
  std::string container;  // caps of the top stream
  std::string video;      // caps of the video stream
  int width = 0, height = 0;
  int fpsNum = 0, fpsDen = 0;
  double seconds = 0;
};

// Runs a synchronous discovery with a 30 second timeout. Facts come back only when the result is
// GST_DISCOVERER_OK. Any other outcome records a gtest failure and returns nothing, so the
// callers' ASSERT_TRUE stops the test.
std::optional<VideoFacts> discover(const URL& url) {
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
  if (!discoverer) {
    ADD_FAILURE() << "no discoverer: " << (error ? error->message : "?");
    g_clear_error(&error);
    return std::nullopt;
  }
  GstDiscovererInfo* info =
      gst_discoverer_discover_uri(discoverer, url.absoluteString().c_str(), &error);
  std::optional<VideoFacts> facts;
  if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
    facts.emplace();
    // The duration is in nanoseconds: 3000000000 divided by GST_SECOND gives 3.0 seconds.
    facts->seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
    GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
    // Caps and stream info come back as references of our own, and each is released right after
    // its string is copied.
    GstCaps* caps = gst_discoverer_stream_info_get_caps(top);
    gchar* text = gst_caps_to_string(caps);
    facts->container = text;
    g_free(text);
    gst_caps_unref(caps);
    gst_discoverer_stream_info_unref(top);
    GList* videos = gst_discoverer_info_get_video_streams(info);
    // Exactly one video stream is expected. With none or several, a failure is added, but the
    // container and duration are still returned and width and height stay 0.
    if (g_list_length(videos) == 1) {
      auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
      facts->width = static_cast<int>(gst_discoverer_video_info_get_width(video));
      facts->height = static_cast<int>(gst_discoverer_video_info_get_height(video));
      facts->fpsNum = static_cast<int>(gst_discoverer_video_info_get_framerate_num(video));
      facts->fpsDen = static_cast<int>(gst_discoverer_video_info_get_framerate_denom(video));
      GstCaps* vcaps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(video));
      gchar* vtext = gst_caps_to_string(vcaps);
      facts->video = vtext;
      g_free(vtext);
      gst_caps_unref(vcaps);
    } else {
      ADD_FAILURE() << "video streams: " << g_list_length(videos);
    }
    gst_discoverer_stream_info_list_free(videos);
  } else {
    ADD_FAILURE() << "cannot discover " << url.absoluteString() << ": "
                  << (error ? error->message : "no result");
  }
  g_clear_error(&error);
  if (info) gst_discoverer_info_unref(info);
  g_object_unref(discoverer);
  return facts;
}

struct Frame {
  int width = 0, height = 0;
  std::vector<guint8> rgbx;
  Rgb at(int x, int y) const {
    // Row-major, 4 bytes a pixel, with the stride already removed by frameOf. For width 320, pixel
    // (2, 1) starts at byte (1 * 320 + 2) * 4 = 1288. The size_t cast keeps the product from
    // overflowing int on large frames.
    const guint8* p = &rgbx[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

struct Decoded {
  int frames = 0;
  std::string decodedFormat;  // the decoder's own output, before conversion to RGB
  Frame first, last;
};

// The appsink's caps force RGBx, which is one plane at 4 bytes a pixel. Each row is copied without
// the stride's padding, so Frame holds exactly width * height * 4 bytes.
Frame frameOf(GstSample* sample) {
  GstVideoInfo info;
  gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
  Frame frame{GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), {}};
  GstVideoFrame mapped;
  gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
  for (int y = 0; y < frame.height; ++y) {
    const guint8* row = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)) +
                        y * GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
    frame.rgbx.insert(frame.rgbx.end(), row, row + frame.width * 4);
  }
  gst_video_frame_unmap(&mapped);
  return frame;
}

std::optional<Decoded> decode(const fs::path& file) {
  GError* error = nullptr;
  // The identity element between decodebin and videoconvert exposes the decoder's own output caps
  // on its src pad, before conversion to RGBx. With sync=false, frames are pulled as fast as they
  // decode instead of at playback speed.
  GstElement* pipeline = gst_parse_launch(
      "filesrc name=file ! decodebin ! identity name=decoded ! videoconvert ! "
      "video/x-raw,format=RGBx ! appsink name=sink sync=false",
      &error);
  if (!pipeline) {
    ADD_FAILURE() << "decode pipeline: " << (error ? error->message : "?");
    g_clear_error(&error);
    return std::nullopt;
  }
  // gst_bin_get_by_name hands out a reference. The file source is released at once, while sink and
  // decoded are kept until teardown.
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "file");
  g_object_set(source, "location", file.c_str(), nullptr);
  gst_object_unref(source);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstElement* decoded = gst_bin_get_by_name(GST_BIN(pipeline), "decoded");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  Decoded result;
  bool ok = true;
  // Returns null at end of stream or after 30 seconds without a sample, and the loop ends either
  // way. gst_app_sink_is_eos below tells the two apart.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND)) {
    // The decoder's format is read once, at the first sample, from the identity's current caps.
    if (result.frames == 0) {
      result.first = frameOf(sample);
      GstPad* pad = gst_element_get_static_pad(decoded, "src");
      GstCaps* caps = gst_pad_get_current_caps(pad);
      const gchar* format = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format");
      result.decodedFormat = format ? format : "";
      gst_caps_unref(caps);
      gst_object_unref(pad);
    }
    ++result.frames;
    // Overwritten on every sample, so after the loop it is the final frame. Keeping both ends
    // catches a picture that is lost or altered at either end.
    result.last = frameOf(sample);
    gst_sample_unref(sample);
  }
  // Without end of stream the decode stopped early. The bus's first error message, if one is
  // queued, names the reason. gst_bus_pop_filtered does not wait for one.
  if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    GError* e = nullptr;
    if (message) gst_message_parse_error(message, &e, nullptr);
    ADD_FAILURE() << "decoding " << file << " stopped after " << result.frames
                  << " frames: " << (e ? e->message : "no end of stream");
    g_clear_error(&e);
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    ok = false;
  }
  // The pipeline goes to NULL before the references are dropped, which stops its streaming
  // threads.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(decoded);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  if (!ok) return std::nullopt;
  return result;
}

// Colours survive YUV 4:2:0 and the encoder within this much per channel; a wrong colour
// matrix or range is further off than that.
constexpr int kTolerance = 12;

// An AssertionResult lets EXPECT_TRUE print both colours on failure. Every channel must be within
// kTolerance: (250, 10, 3) passes as red, (230, 0, 0) does not.
testing::AssertionResult near(Rgb actual, Rgb expected) {
  if (std::abs(actual.r - expected.r) <= kTolerance &&
      std::abs(actual.g - expected.g) <= kTolerance &&
      std::abs(actual.b - expected.b) <= kTolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "got (" << actual.r << ", " << actual.g << ", " << actual.b << "), want (" << expected.r
         << ", " << expected.g << ", " << expected.b << ")";
}

// --- the completions ---------------------------------------------------------------

struct Call {
  // For the reporting handler, success means a URL came, since that form has no flag of its own.
  bool success;
  std::optional<URL> url;
  // The calling thread, which the picture test requires to differ from the test's own.
  std::thread::id thread;
  std::string failure;  // from the reporting completion
};

// Must outlive the makers whose completions it hands out.
class Completions {
 public:
  // Each call is recorded under the mutex and wakes waitFor. Completions may arrive on the maker's
  // threads while the test thread waits.
  zampora::SharingDelegate::CompletionHandler handler() {
    return [this](bool success, std::optional<URL> url) {
      std::lock_guard lock(mutex_);
      calls_.push_back({success, std::move(url), std::this_thread::get_id(), {}});
      changed_.notify_all();
    };
  }
  zampora::SharingDelegate::ReportingCompletionHandler reportingHandler() {
    return [this](std::optional<URL> url, const std::string& failure) {
      std::lock_guard lock(mutex_);
      const bool made = url.has_value();
      calls_.push_back({made, std::move(url), std::this_thread::get_id(), failure});
      changed_.notify_all();
    };
  }
  // Waits until at least `n` calls came, or a minute passed.
  std::vector<Call> waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate form returns once n calls are in, or after 60 seconds. Either way it returns a
    // copy, so callers check the size themselves.
    changed_.wait_for(lock, 60s, [&] { return calls_.size() >= n; });
    return calls_;
  }
  // A snapshot taken without waiting, used where the maker's destructor has already waited for its
  // work.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

class TemporaryFolder {
 public:
  // mkdtemp fills in the XXXXXX inside the string's own buffer, which is why pattern.data() is
  // passed rather than a copy.
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "zampora-video-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // Removes every video a test made, together with the folder.
  ~TemporaryFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Names only, in directory order, which is unspecified. Callers compare with one-element vectors,
// counts or sets.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A substring match on any captured log line.
bool logMentions(const brennix::LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class VideoMakerTest : public testing::Test {
 protected:
  // GStreamer is initialised once, before any discoverer or parsed pipeline is made.
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  // The output folder is named here but not created. The refusal tests check that it still does
  // not exist afterwards.
  VideoMaker::Settings settingsFor(double seconds = 0.4, int fps = 25) {
    VideoMaker::Settings s;
    s.outputFolder = folder_.path() / "videos";
    s.durationSeconds = seconds;
    s.framesPerSecond = fps;
    return s;
  }

  // The shared configuration singleton, handed to every createVideo call.
  ZMPConfig& config_ = ZMPConfig::instance();
  TemporaryFolder folder_;
  // Declared after folder_ and destroyed before it. Makers are locals in the tests and are gone
  // before either member, as Completions requires.
  Completions completions_;
};

// --- a video of a picture ----------------------------------------------------------

struct PictureCase {
  const char* name;
  int width, height;
  cairo_format_t format;
  double seconds;
  int fps;
};

// gtest prints the case's name instead of a byte dump of the struct.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class VideoMakerPictureTest : public VideoMakerTest,
                              public testing::WithParamInterface<PictureCase> {};

TEST_P(VideoMakerPictureTest, IsAnH264Mp4ShowingThePictureForTheDuration) {
  const PictureCase& c = GetParam();
  // Odd sides round up to even, since 4:2:0 chroma halves each side: 333x201 gives 334x202.
  const int evenWidth = c.width + c.width % 2, evenHeight = c.height + c.height % 2;
  VideoMaker::Settings settings = settingsFor(c.seconds, c.fps);
  VideoMaker maker(settings);

  ASSERT_TRUE(maker.createVideo(config_, quarteredPicture(c.width, c.height, c.format),
                                completions_.handler()));
  std::vector<Call> calls = completions_.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].success);
  ASSERT_TRUE(calls[0].url);
  // The completion is expected on another thread, so createVideo does not encode on the caller's
  // thread.
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  const URL& url = *calls[0].url;
  ASSERT_TRUE(url.isFileURL()) << url.absoluteString();
  const fs::path file = url.path();
  EXPECT_EQ(file.parent_path(), settings.outputFolder);
  EXPECT_EQ(file.extension(), ".mp4");
  // The finished file alone: no scratch or half-written files left beside it.
  EXPECT_EQ(filesIn(settings.outputFolder), std::vector<std::string>{file.filename().string()});
  // Readable as any file the user makes, though written through a private temporary file.
  mode_t mask = umask(0);
  umask(mask);
  // With umask 022 this expects 0666 & ~022 = 0644.
  EXPECT_EQ(static_cast<mode_t>(fs::status(file).permissions()), 0666 & ~mask);

  auto facts = discover(url);
  ASSERT_TRUE(facts);
  // rfind(..., 0) == 0 tests for a prefix.
  EXPECT_EQ(facts->container.rfind("video/quicktime", 0), 0u) << facts->container;
  EXPECT_NE(facts->container.find("variant=(string)iso"), std::string::npos) << facts->container;
  EXPECT_EQ(facts->video.rfind("video/x-h264", 0), 0u) << facts->video;
  EXPECT_EQ(facts->width, evenWidth);
  EXPECT_EQ(facts->height, evenHeight);
  EXPECT_EQ(facts->fpsNum, c.fps);
  EXPECT_EQ(facts->fpsDen, 1);
  // Allowed one frame interval of error: at 10 fps, 2.25 seconds may come out between 2.15 and
  // 2.35.
  EXPECT_NEAR(facts->seconds, c.seconds, 1.0 / c.fps);

  auto decoded = decode(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->decodedFormat, "I420");  // 4:2:0, what every player takes
  // 2.25 * 10 = 22.5, and lround rounds halves away from zero, so 23 frames are expected.
  EXPECT_EQ(decoded->frames, static_cast<int>(std::lround(c.seconds * c.fps)));
  for (const Frame* frame : {&decoded->first, &decoded->last}) {
    SCOPED_TRACE(frame == &decoded->first ? "first frame" : "last frame");
    ASSERT_EQ(frame->width, evenWidth);
    ASSERT_EQ(frame->height, evenHeight);
    // Quarter centres of the original size. For width 333: left 83, right 249, both well inside
    // their halves.
    const int left = c.width / 4, right = c.width * 3 / 4;
    const int top = c.height / 4, bottom = c.height * 3 / 4;
    EXPECT_TRUE(near(frame->at(left, top), kRed));
    EXPECT_TRUE(near(frame->at(right, top), kGreen));
    EXPECT_TRUE(near(frame->at(left, bottom), kBlue));
    EXPECT_TRUE(near(frame->at(right, bottom), kWhite));
    // The added column and row continue the picture's edge.
    if (evenWidth > c.width) {
      EXPECT_TRUE(near(frame->at(c.width, top), kGreen)) << "added column";
      EXPECT_TRUE(near(frame->at(c.width, bottom), kWhite)) << "added column";
    }
    if (evenHeight > c.height) {
      EXPECT_TRUE(near(frame->at(left, c.height), kBlue)) << "added row";
      EXPECT_TRUE(near(frame->at(right, c.height), kWhite)) << "added row";
    }
  }
}

// 320x240 for 3 seconds, an odd size, a duration that is no whole number of frames at 10 fps, and
// an opaque RGB24 surface.
INSTANTIATE_TEST_SUITE_P(
    Pictures, VideoMakerPictureTest,
    testing::Values(PictureCase{"DefaultDurationAndRate", 320, 240, CAIRO_FORMAT_ARGB32, 3.0, 25},
                    PictureCase{"OddSize", 333, 201, CAIRO_FORMAT_ARGB32, 1.0, 25},
                    PictureCase{"DurationBetweenFrames", 200, 120, CAIRO_FORMAT_ARGB32, 2.25, 10},
                    PictureCase{"OpaqueRgb24", 96, 64, CAIRO_FORMAT_RGB24, 0.5, 30}),
    [](const testing::TestParamInfo<PictureCase>& p) { return p.param.name; });

// --- refusals: nothing starts, nothing is called -----------------------------------

struct RefusalCase {
  const char* name;
  const char* encoder;
  double seconds;
  int fps;
  bool emptyPicture;
  const char* logged;  // what the log line names
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class VideoMakerRefusalTest : public VideoMakerTest,
                              public testing::WithParamInterface<RefusalCase> {};

// A refused request must return false, call no completion, create no output folder and log a line
// naming its reason.
TEST_P(VideoMakerRefusalTest, AnswersFalseAndNeverCallsTheCompletion) {
  const RefusalCase& c = GetParam();
  VideoMaker::Settings settings = settingsFor(c.seconds, c.fps);
  settings.encoder = c.encoder;
  brennix::LogCapture log;
  {
    VideoMaker maker(settings);
    Image picture = c.emptyPicture ? quarteredPicture(0, 0) : quarteredPicture(64, 64);
    EXPECT_FALSE(maker.createVideo(config_, picture, completions_.handler()));
  }  // the destructor waits for anything started, so a late call would have come by now
  EXPECT_TRUE(completions_.calls().empty());
  EXPECT_FALSE(fs::exists(settings.outputFolder));
  EXPECT_TRUE(logMentions(log, c.logged)) << "no log line naming " << c.logged;
  // The reporting form gives the same reason, for the user.
  VideoMaker maker(settings);
  std::string whyNot;
  Image picture = c.emptyPicture ? quarteredPicture(0, 0) : quarteredPicture(64, 64);
  EXPECT_FALSE(
      maker.createVideoReporting(config_, picture, completions_.reportingHandler(), whyNot));
  EXPECT_NE(whyNot.find(c.logged), std::string::npos) << whyNot;
}

// Each case pairs its bad setting with the word the log and whyNot must contain: the encoder's
// name, "empty", "duration" or "frame rate".
INSTANTIATE_TEST_SUITE_P(
    Refusals, VideoMakerRefusalTest,
    testing::Values(RefusalCase{"UnknownEncoder", "no-such-encoder", 1, 25, false,
                                "no-such-encoder"},
                    RefusalCase{"ElementThatIsNoEncoder", "identity", 1, 25, false, "identity"},
                    RefusalCase{"EncoderOfAnotherFormat", "jpegenc", 1, 25, false, "jpegenc"},
                    RefusalCase{"EmptyPicture", "x264enc", 1, 25, true, "empty"},
                    RefusalCase{"ZeroDuration", "x264enc", 0, 25, false, "duration"},
                    RefusalCase{"NotANumberDuration", "x264enc",
                                std::numeric_limits<double>::quiet_NaN(), 25, false, "duration"},
                    RefusalCase{"OverlongDuration", "x264enc", VideoMaker::maxDurationSeconds + 1,
                                25, false, "duration"},
                    RefusalCase{"ZeroFrameRate", "x264enc", 1, 0, false, "frame rate"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return p.param.name; });

// --- failures after the start: one call, (false, nothing) ---------------------------

TEST_F(VideoMakerTest, TheReportingCompletionSaysWhyNoVideoCame) {
  // A regular file stands where the output folder's parent must be, so making the folder fails
  // only after the start.
  const fs::path file = folder_.path() / "a-file";
  { std::ofstream(file) << "not a folder"; }
  VideoMaker::Settings settings = settingsFor();
  settings.outputFolder = file / "videos";
  {
    VideoMaker maker(settings);
    std::string whyNot;
    // The start itself succeeds, and whyNot stays empty. The reason arrives through the
    // completion, naming the folder.
    ASSERT_TRUE(maker.createVideoReporting(config_, quarteredPicture(64, 64),
                                           completions_.reportingHandler(), whyNot));
    EXPECT_EQ(whyNot, "");
  }
  // No waitFor is needed here: the maker's destructor at the end of the scope above waits for the
  // started video.
  std::vector<Call> calls = completions_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].url);
  EXPECT_NE(calls[0].failure.find(settings.outputFolder.string()), std::string::npos)
      << calls[0].failure;
}

// The process's address space in bytes, as the kernel counts it against RLIMIT_AS.
std::optional<rlim_t> addressSpace() {
  // The VmSize line reads in kB, such as "VmSize:   123456 kB". stoull skips the leading blanks
  // and stops at the space, and << 10 turns 123456 kB into 126418944 bytes.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0)
      return static_cast<rlim_t>(std::stoull(line.substr(7))) << 10;
  }
  return std::nullopt;
}

TEST_F(VideoMakerTest, APictureWhoseFramesCannotHaveMemoryGivesNoVideoAndNoCrash) {
  // An odd size takes a padded copy of the picture (about 140 MB here) before any frame;
  // with less room than that it cannot be had.
  const Image picture = quarteredPicture(6001, 6001, CAIRO_FORMAT_RGB24);
  VideoMaker maker(settingsFor());
  ASSERT_TRUE(addressSpace());
  rlimit old{};
  ::getrlimit(RLIMIT_AS, &old);
  rlimit limited = old;
  // The limit leaves 64 MiB above the current size, less than the padded 6002x6002 copy needs.
  limited.rlim_cur = *addressSpace() + (rlim_t{64} << 20);
  ::setrlimit(RLIMIT_AS, &limited);
  std::string whyNot;
  const bool started =
      maker.createVideoReporting(config_, picture, completions_.reportingHandler(), whyNot);
  // The wait happens while the limit holds. The limit is restored before any ASSERT, because an
  // ASSERT would return from the test and leave it in force.
  std::vector<Call> calls = started ? completions_.waitFor(1) : std::vector<Call>{};
  ::setrlimit(RLIMIT_AS, &old);
  ASSERT_TRUE(started) << whyNot;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].url);
  EXPECT_NE(calls[0].failure.find("memory"), std::string::npos) << calls[0].failure;
  // A failed video leaves no partial file behind in the output folder.
  EXPECT_TRUE(filesIn(maker.settings().outputFolder).empty());
}

TEST_F(VideoMakerTest, UnwritableOutputFolderCompletesOnceWithoutAVideo) {
  const fs::path file = folder_.path() / "a-file";
  { std::ofstream(file) << "not a folder"; }
  // Both the file itself and a path beneath it are used as the output folder, and each must fail.
  for (const fs::path& output : {file, file / "videos"}) {
    SCOPED_TRACE(output.string());
    Completions completions;
    brennix::LogCapture log;
    {
      VideoMaker::Settings settings = settingsFor();
      settings.outputFolder = output;
      VideoMaker maker(settings);
      ASSERT_TRUE(maker.createVideo(config_, quarteredPicture(64, 64), completions.handler()));
      // Waited for inside the scope, so the destruction that follows does not race with the
      // completion.
      completions.waitFor(1);
    }
    std::vector<Call> calls = completions.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].success);
    EXPECT_FALSE(calls[0].url);
    EXPECT_TRUE(logMentions(log, output.string())) << "the log names the folder";
  }
  // Nothing besides the blocking file was created, not even the fixture's default videos folder.
  EXPECT_EQ(filesIn(folder_.path()), std::vector<std::string>{"a-file"});
}

// --- several videos, and the maker's end -------------------------------------------

TEST_F(VideoMakerTest, VideosMadeAtOnceAllCompleteWithTheirOwnFiles) {
  VideoMaker maker(settingsFor(1.0));
  const Image picture = quarteredPicture(160, 120);
  // All three are started before any is awaited, so they run at the same time.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(maker.createVideo(config_, picture, completions_.handler()));
  }
  std::vector<Call> calls = completions_.waitFor(3);
  ASSERT_EQ(calls.size(), 3u);
  // A set of paths, so three distinct names show the videos did not overwrite each other.
  std::set<std::string> files;
  for (const Call& call : calls) {
    ASSERT_TRUE(call.success);
    ASSERT_TRUE(call.url);
    files.insert(call.url->path());
    auto facts = discover(*call.url);
    ASSERT_TRUE(facts);
    EXPECT_NEAR(facts->seconds, 1.0, 1.0 / 25);
  }
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(filesIn(maker.settings().outputFolder).size(), 3u);
}

TEST_F(VideoMakerTest, DestroyingTheMakerFinishesTheVideosUnderWay) {
  fs::path output;
  {
    VideoMaker maker(settingsFor(1.0));
    output = maker.settings().outputFolder;
    ASSERT_TRUE(maker.createVideo(config_, quarteredPicture(320, 240), completions_.handler()));
    ASSERT_TRUE(maker.createVideo(config_, quarteredPicture(320, 240), completions_.handler()));
    // Fewer than two calls while both are still running shows that createVideo returns before
    // encoding ends.
    EXPECT_LT(completions_.calls().size(), 2u) << "createVideo should not wait for the video";
  }
  std::vector<Call> calls = completions_.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const Call& call : calls) {
    ASSERT_TRUE(call.success);
    EXPECT_TRUE(fs::exists(call.url->path()));
  }
  EXPECT_EQ(filesIn(output).size(), 2u);
}

// The host's completion may hold the maker (as the config's sharingDelegate does) and be
// the last to let go of it: the maker then ends on a video's own thread.
TEST_F(VideoMakerTest, CompletionMayReleaseTheLastReferenceToTheMaker) {
  // Each completion below captures the shared maker, so pending videos keep it alive after
  // maker.reset().
  auto maker = std::make_shared<VideoMaker>(settingsFor(0.4));
  std::weak_ptr<VideoMaker> watch = maker;
  for (double seconds : {0.4, 1.2}) {
    // The second video runs longer, so the last reference is dropped by a completion on a video's
    // thread.
    maker->setSettings(settingsFor(seconds));
    auto handler = completions_.handler();
    ASSERT_TRUE(maker->createVideo(
        config_, quarteredPicture(64, 64),
        [maker, handler](bool ok, std::optional<URL> url) { handler(ok, std::move(url)); }));
  }
  maker.reset();
  ASSERT_EQ(completions_.waitFor(2).size(), 2u);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The lambda holding the maker may be destroyed just after it calls handler, so expiry is polled
  // for up to 30 seconds.
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(watch.expired());
  for (const Call& call : completions_.calls()) EXPECT_TRUE(call.success);
}

// --- the default folder ------------------------------------------------------------

TEST_F(VideoMakerTest, TheDefaultFolderKeepsOnlyRecentVideos) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // The test deletes files under the cache folder, so it runs only in ctest's own test-cache.
  if (!cache || fs::path(cache).filename() != "test-cache") {
    GTEST_SKIP() << "needs XDG_CACHE_HOME set to a test-cache folder (ctest sets it)";
  }
  const fs::path folder = fs::path(cache) / "zampora" / "videos";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::time_t now = std::time(nullptr);
  auto make = [&](const std::string& name, long ageSeconds) {
    std::ofstream(folder / name) << name;
    // Sets access and modification times to now minus the age, so the maker sees each file's age.
    const timeval times[2] = {{now - ageSeconds, 0}, {now - ageSeconds, 0}};
    ::utimes((folder / name).c_str(), times);
  };
  make("zampora-old.mp4", 2 * 86400);
  make(".zampora.left-by-a-crash", 2 * 86400);
  // kCacheKeep + 5 recent videos, aged 60 seconds and up: a higher number means an older file.
  for (std::size_t i = 0; i < VideoMaker::kCacheKeep + 5; ++i) {
    make("zampora-recent-" + std::to_string(i) + ".mp4", 60 + static_cast<long>(i));
  }
  // Older than zampora-old.mp4, yet it must survive: its name does not match the maker's.
  make("the-users-own.mp4", 5 * 86400);
  VideoMaker::Settings settings = settingsFor();
  // An empty output folder selects the default one under XDG_CACHE_HOME.
  settings.outputFolder.clear();
  VideoMaker maker(settings);
  ASSERT_TRUE(maker.createVideo(config_, quarteredPicture(64, 64), completions_.handler()));
  std::vector<Call> calls = completions_.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].url);
  std::set<std::string> names;
  for (const auto& name : filesIn(folder)) names.insert(name);
  EXPECT_TRUE(names.count(fs::path(calls[0].url->path()).filename().string()));
  EXPECT_TRUE(names.count("the-users-own.mp4"));
  EXPECT_FALSE(names.count("zampora-old.mp4"));
  EXPECT_FALSE(names.count(".zampora.left-by-a-crash"));
  // The newest recent ones stay (the youngest have the lowest numbers), then the new video.
  EXPECT_TRUE(names.count("zampora-recent-0.mp4"));
  EXPECT_FALSE(
      names.count("zampora-recent-" + std::to_string(VideoMaker::kCacheKeep + 4) + ".mp4"));
  // The total also counts the new video and the user's own file.
  EXPECT_EQ(names.size(), VideoMaker::kCacheKeep + 2);
  fs::remove_all(folder);
}

TEST_F(VideoMakerTest, DefaultFolderIsMadeInTheUsersCacheFolder) {
  // ctest gives the tests a cache folder of their own; never clear a real user's.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (!cache || fs::path(cache).filename() != "test-cache") {
    GTEST_SKIP() << "needs XDG_CACHE_HOME set to a test-cache folder (ctest sets it)";
  }
  const fs::path expected = fs::path(cache) / "zampora" / "videos";
  fs::remove_all(expected);
  VideoMaker::Settings settings = settingsFor();
  settings.outputFolder.clear();
  VideoMaker maker(settings);
  ASSERT_TRUE(maker.createVideo(config_, quarteredPicture(64, 64), completions_.handler()));
  std::vector<Call> calls = completions_.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].success);
  EXPECT_EQ(fs::path(calls[0].url->path()).parent_path(), expected);
  // The video is removed so the shared test-cache folder holds no leftovers.
  fs::remove(calls[0].url->path());
}

}  // namespace
