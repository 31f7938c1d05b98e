#include "video_maker.h"

#include <cairo.h>
#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

#include <brennix/log.h>
#include <zampora/url.h>
#include "file_writer.h"

namespace zampora::composer {

namespace {

constexpr std::string_view kLogDomain = "Zampora";

void logFailure(const std::string& message) { brennix::logLine(kLogDomain, "video: " + message); }

// --- GStreamer set-up --------------------------------------------------------------

bool gstreamerReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ready = gst_init_check(nullptr, nullptr, &error);
    if (!ready) {
      logFailure(std::string("GStreamer could not be set up: ") +
                 (error ? error->message : "unknown error"));
      g_clear_error(&error);
    }
  });
  return ready;
}

struct GstObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using FactoryPtr = std::unique_ptr<GstElementFactory, GstObjectUnref>;
using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, GstObjectUnref>;

struct BufferUnref {
  void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};
using BufferPtr = std::unique_ptr<GstBuffer, BufferUnref>;

struct CapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

// The elements every video needs besides the encoder.
constexpr const char* kPipelineElements[] = {"appsrc", "videoconvert", "mp4mux", "filesink"};

// Pad templates that take anything (identity, queue) would pass a plain caps test, so
// the element must call itself an encoder and name the formats on both sides.
bool encodesRawVideoAsH264(GstElementFactory* factory) {
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  if (!klass || !std::strstr(klass, "Encoder")) return false;
  CapsPtr h264(gst_caps_from_string("video/x-h264"));
  CapsPtr raw(gst_caps_from_string("video/x-raw"));
  bool takesRaw = false, givesH264 = false;
  for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next) {
    auto* tmpl = static_cast<GstStaticPadTemplate*>(t->data);
    CapsPtr caps(gst_static_pad_template_get_caps(tmpl));
    if (gst_caps_is_any(caps.get())) continue;
    if (tmpl->direction == GST_PAD_SRC && gst_caps_can_intersect(caps.get(), h264.get())) {
      givesH264 = true;
    }
    if (tmpl->direction == GST_PAD_SINK && gst_caps_can_intersect(caps.get(), raw.get())) {
      takesRaw = true;
    }
  }
  return takesRaw && givesH264;
}

// Why the pipeline cannot be built with `encoder`, or nothing when it can.
std::optional<std::string> missingElement(const std::string& encoder) {
  for (const char* name : kPipelineElements) {
    if (!FactoryPtr(gst_element_factory_find(name))) {
      return std::string("the GStreamer element \"") + name + "\" is not installed";
    }
  }
  FactoryPtr factory(gst_element_factory_find(encoder.c_str()));
  if (!factory) {
    return "the encoder \"" + encoder + "\" is not installed (no GStreamer element of that name)";
  }
  if (!encodesRawVideoAsH264(factory.get())) {
    return "the element \"" + encoder + "\" does not encode raw video as H.264";
  }
  return std::nullopt;
}

// --- the frame ---------------------------------------------------------------------

// A buffer of `size` bytes, or none when the memory cannot be had. GStreamer's own
// allocator ends the process instead, and a picture's frames are large.
BufferPtr tryAllocate(gsize size) {
  void* data = g_try_malloc(size);
  if (!data) return nullptr;
  return BufferPtr(gst_buffer_new_wrapped(data, size));
}

// Cairo's 32-bit formats in memory order: B G R A on a little-endian machine.
constexpr GstVideoFormat kCairoVideoFormat =
    G_BYTE_ORDER == G_LITTLE_ENDIAN ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB;

// A copy of `surface` (ARGB32 or RGB24) in 32-bit pixels, the size rounded up to even by
// repeating the last column and row: a repeated edge stays invisible where a black one
// would show as a line.
BufferPtr paddedPixels(cairo_surface_t* surface, int evenWidth, int evenHeight) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const gsize rowBytes = static_cast<gsize>(evenWidth) * 4;
  BufferPtr buffer = tryAllocate(rowBytes * evenHeight);
  GstMapInfo map;
  if (!buffer || !gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE)) return nullptr;
  for (int y = 0; y < evenHeight; ++y) {
    const unsigned char* from =
        data + static_cast<std::ptrdiff_t>(std::min(y, height - 1)) * stride;
    unsigned char* to = map.data + y * rowBytes;
    std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
    if (evenWidth > width) std::memcpy(to + width * 4, from + (width - 1) * 4, 4);
  }
  gst_buffer_unmap(buffer.get(), &map);
  return buffer;
}

// The picture as one I420 frame of even size, converted once for all the frames of the
// video. Fills `info` with the frame's format.
BufferPtr i420Frame(cairo_surface_t* surface, GstVideoInfo* info) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int evenWidth = width + width % 2;
  const int evenHeight = height + height % 2;

  GstVideoInfo in;
  gst_video_info_set_format(&in, kCairoVideoFormat, evenWidth, evenHeight);
  BufferPtr source;
  if (evenWidth == width && evenHeight == height) {
    // The pixels as they are; the Image keeps them alive and unchanged meanwhile.
    const int stride = cairo_image_surface_get_stride(surface);
    const gsize size = static_cast<gsize>(stride) * height;
    source.reset(gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
                                             cairo_image_surface_get_data(surface), size, 0, size,
                                             nullptr, nullptr));
    GST_VIDEO_INFO_PLANE_STRIDE(&in, 0) = stride;
    GST_VIDEO_INFO_SIZE(&in) = size;
  } else {
    source = paddedPixels(surface, evenWidth, evenHeight);
    if (!source) return nullptr;
  }

  gst_video_info_set_format(info, GST_VIDEO_FORMAT_I420, evenWidth, evenHeight);
  BufferPtr frame = tryAllocate(GST_VIDEO_INFO_SIZE(info));
  if (!frame) return nullptr;
  GstVideoFrame inFrame;
  GstVideoFrame outFrame;
  if (!gst_video_frame_map(&inFrame, &in, source.get(), GST_MAP_READ)) return nullptr;
  if (!gst_video_frame_map(&outFrame, info, frame.get(), GST_MAP_WRITE)) {
    gst_video_frame_unmap(&inFrame);
    return nullptr;
  }
  GstVideoConverter* converter = gst_video_converter_new(&in, info, nullptr);
  if (converter) {
    gst_video_converter_frame(converter, &inFrame, &outFrame);
    gst_video_converter_free(converter);
  }
  gst_video_frame_unmap(&outFrame);
  gst_video_frame_unmap(&inFrame);
  return converter ? std::move(frame) : nullptr;
}

// --- files -------------------------------------------------------------------------

// The names the finished video may take, "zampora-<date>-<time>-<id>.mp4", then with
// "-2" ... "-100" added.
FileNamer videoNames(const std::string& id) {
  // localtime_r rather than GLib's local time zone, which is not safe to read from
  // several threads at once.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = std::string("zampora-") + stamp + "-" + id;
  return [base](int attempt) -> std::string {
    if (attempt > 100) return {};
    return base + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".mp4";
  };
}

// --- the pipeline ------------------------------------------------------------------

struct Job {
  Image image;
  VideoMaker::Settings settings;
  SharingDelegate::ReportingCompletionHandler completion;
};

ElementPtr makeElement(const char* factory, const std::string& file) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element)
    logFailure(std::string("cannot make the GStreamer element \"") + factory + "\" for " + file);
  return ElementPtr(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

// Settings for x264enc that suit one still picture: constant quality rather than the
// default constant bit rate, which would spend bits re-sending a picture that does not
// change. Nearly all the encoder's time goes into looking at the copies after the first
// frame; the "veryfast" preset takes half the time of "medium" for them, and its first
// frame comes out as well (about 55 dB PSNR on the example background at this quality).
void tuneEncoder(GstElement* encoder, const std::string& factoryName) {
  if (factoryName != "x264enc") return;
  gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
  gst_util_set_object_arg(G_OBJECT(encoder), "quantizer", "20");
  gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
}

// Encodes `frame` (I420 as described by `info`) into `file`. True when the muxer wrote
// the whole file; otherwise `failure` says why.
bool encode(const Job& job, GstBuffer* frame, const GstVideoInfo& frameInfo,
            const std::filesystem::path& file, std::string& failure) {
  const std::string fileName = file.string();
  const int fps = job.settings.framesPerSecond;
  const auto frames =
      static_cast<guint64>(std::max(1.0, std::round(job.settings.durationSeconds * fps)));

  ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("zampora-video"))));
  ElementPtr source = makeElement("appsrc", fileName);
  ElementPtr convert = makeElement("videoconvert", fileName);
  ElementPtr encoder = makeElement(job.settings.encoder.c_str(), fileName);
  ElementPtr h264 = makeElement("capsfilter", fileName);
  ElementPtr mux = makeElement("mp4mux", fileName);
  ElementPtr sink = makeElement("filesink", fileName);
  if (!source || !convert || !encoder || !h264 || !mux || !sink) {
    failure = "a GStreamer element of the video could not be made";
    return false;
  }

  GstVideoInfo info = frameInfo;
  GST_VIDEO_INFO_FPS_N(&info) = fps;
  GST_VIDEO_INFO_FPS_D(&info) = 1;
  CapsPtr caps(gst_video_info_to_caps(&info));
  // Everything is queued at once: the frames share one picture's memory, so the queue
  // costs next to nothing and no push can block on a pipeline that has failed.
  g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "max-bytes", guint64{0},
               "block", FALSE, nullptr);
  tuneEncoder(encoder.get(), job.settings.encoder);
  CapsPtr h264Caps(gst_caps_from_string("video/x-h264"));
  g_object_set(h264.get(), "caps", h264Caps.get(), nullptr);
  // Index first, so that a shared video starts playing before it has fully arrived. The
  // muxer's scratch file goes beside ours, not into a /tmp that may be small.
  std::string scratch = fileName + ".mdat";
  g_object_set(mux.get(), "faststart", TRUE, "faststart-file", scratch.c_str(), nullptr);
  g_object_set(sink.get(), "location", fileName.c_str(), nullptr);

  GstBin* bin = GST_BIN(pipeline.get());
  for (GstElement* e :
       {source.get(), convert.get(), encoder.get(), h264.get(), mux.get(), sink.get()}) {
    gst_bin_add(bin, GST_ELEMENT(gst_object_ref(e)));
  }
  if (!gst_element_link_many(source.get(), convert.get(), encoder.get(), h264.get(), mux.get(),
                             sink.get(), nullptr)) {
    failure = "cannot link the pipeline (" + job.settings.encoder + ") for " + fileName;
    logFailure(failure);
    return false;
  }

  BusPtr bus(gst_element_get_bus(pipeline.get()));
  bool pushing =
      gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  for (guint64 i = 0; pushing && i < frames; ++i) {
    GstBuffer* copy = gst_buffer_copy(frame);  // shares the pixels
    const GstClockTime start = gst_util_uint64_scale(i, GST_SECOND, fps);
    GST_BUFFER_PTS(copy) = start;
    GST_BUFFER_DURATION(copy) = gst_util_uint64_scale(i + 1, GST_SECOND, fps) - start;
    pushing = gst_app_src_push_buffer(GST_APP_SRC(source.get()), copy) == GST_FLOW_OK;
  }
  if (pushing) gst_app_src_end_of_stream(GST_APP_SRC(source.get()));

  // Generous: only a stuck element takes this long. A pipeline that refused the frames
  // has posted its error, or is about to.
  const GstClockTime timeout =
      pushing ? static_cast<GstClockTime>((60.0 + 2.0 * job.settings.durationSeconds) * GST_SECOND)
              : 5 * GST_SECOND;
  MessagePtr message(gst_bus_timed_pop_filtered(
      bus.get(), timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  bool finished = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
  if (!finished) {
    if (!message) {
      message.reset(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    }
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message.get(), &error, &debug);
      failure = "writing " + fileName + " failed in " + GST_MESSAGE_SRC_NAME(message.get()) + ": " +
                (error ? error->message : "unknown error");
      logFailure(failure + (debug ? std::string(" (") + debug + ")" : ""));
      g_clear_error(&error);
      g_free(debug);
    } else {
      failure = "writing " + fileName + (pushing ? " did not finish in time" : " did not start");
      logFailure(failure);
    }
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  ::unlink(scratch.c_str());  // normally gone already
  return finished;
}

std::optional<URL> makeVideo(const Job& job, std::string& failure) {
  std::filesystem::path folder = job.settings.outputFolder.empty()
                                     ? VideoMaker::defaultOutputFolder()
                                     : job.settings.outputFolder;
  auto fail = [&](std::string why) -> std::optional<URL> {
    failure = std::move(why);
    logFailure(failure);
    return std::nullopt;
  };
  if (auto error = makeFolders(folder)) {
    return fail("cannot make the output folder " + folder.string() + ": " + error.message());
  }
  if (job.settings.outputFolder.empty()) {
    // The default folder only passes videos on to the share sheet or the Videos folder:
    // what is a day old is done with, and a few dozen recent ones are plenty.
    pruneFolder(folder, "zampora-", VideoMaker::kCacheMaxAgeSeconds, VideoMaker::kCacheKeep);
    pruneFolder(folder, ".zampora.", VideoMaker::kCacheMaxAgeSeconds, VideoMaker::kCacheKeep);
  }
  std::filesystem::path temporary;
  if (auto error = createTemporaryFile(folder, temporary)) {
    return fail("cannot make a file in the output folder " + folder.string() + ": " +
                error.message());
  }
  // ".zampora.<id>": what this video's name has that others have not.
  const std::string id = temporary.extension().string().substr(1);

  GstVideoInfo info;
  BufferPtr frame = i420Frame(job.image.surface(), &info);
  std::string why;
  if (!frame) {
    why = "there is not enough memory to turn the picture into video frames";
  } else if (encode(job, frame.get(), info, temporary, why)) {
    std::filesystem::path final;
    if (auto error = publishNewFile(temporary, videoNames(id), final)) {
      return fail("cannot give the video " + temporary.string() + " its name in " +
                  folder.string() + ": " + error.message());
    }
    return URL::fileURL(final);
  }
  ::unlink(temporary.c_str());
  return fail(why.empty() ? "the video could not be written to " + temporary.string() : why);
}

void runJob(const Job& job) {
  std::optional<URL> url;
  std::string failure;
  try {
    url = makeVideo(job, failure);
  } catch (const std::exception& e) {
    failure = std::string("making a video failed: ") + e.what();
    logFailure(failure);
  }
  try {
    job.completion(url, url ? std::string() : failure);
  } catch (const std::exception& e) {
    logFailure(std::string("the video's completion handler threw: ") + e.what());
  } catch (...) {
    logFailure("the video's completion handler threw");
  }
}

std::optional<std::string> settingsProblem(const VideoMaker::Settings& s) {
  if (!(s.durationSeconds > 0 && s.durationSeconds <= VideoMaker::maxDurationSeconds)) {
    return "the duration " + std::to_string(s.durationSeconds) + " s is not between 0 and " +
           std::to_string(VideoMaker::maxDurationSeconds) + " s";
  }
  if (s.framesPerSecond < 1 || s.framesPerSecond > 60) {
    return "the frame rate " + std::to_string(s.framesPerSecond) + " is not between 1 and 60";
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path VideoMaker::defaultOutputFolder() {
  return std::filesystem::path(g_get_user_cache_dir()) / "zampora" / "videos";
}

VideoMaker::VideoMaker() : VideoMaker(Settings{}) {}

VideoMaker::VideoMaker(Settings settings) : settings_(std::move(settings)) { gstreamerReady(); }

VideoMaker::~VideoMaker() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) {
    // A completion that dropped the last reference to the maker destroys it on that
    // video's thread, which cannot wait for itself; it touches nothing of the maker's.
    if (w.thread.get_id() == std::this_thread::get_id()) {
      w.thread.detach();
    } else {
      w.thread.join();
    }
  }
}

VideoMaker::Settings VideoMaker::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void VideoMaker::setSettings(Settings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void VideoMaker::joinFinishedWorkers() {
  // Called with mutex_ held. A finished worker has returned from its completion or is
  // about to, so joining it is immediate.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.finished->load()) return false;
    w.thread.join();
    return true;
  });
}

bool VideoMaker::createVideo(ZMPConfig& config, const Image& image,
                             CompletionHandler completionHandler) {
  std::string whyNot;
  return createVideoReporting(
      config, image,
      [handler = std::move(completionHandler)](std::optional<URL> url, const std::string&) {
        const bool made = url.has_value();
        handler(made, std::move(url));
      },
      whyNot);
}

bool VideoMaker::createVideoReporting(ZMPConfig& /*config*/, const Image& image,
                                      ReportingCompletionHandler completionHandler,
                                      std::string& whyNot) {
  whyNot.clear();
  auto refuse = [&](std::string why) {
    logFailure("no video made: " + why);
    whyNot = std::move(why);
    return false;
  };
  Settings settings = this->settings();
  if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return refuse("the picture is empty");
  if (auto problem = settingsProblem(settings)) return refuse(*problem);
  if (!gstreamerReady()) return refuse("GStreamer could not be set up");
  if (auto missing = missingElement(settings.encoder)) return refuse(*missing);
  // Later reads of the pixels happen on the video's thread.
  cairo_surface_flush(image.surface());

  auto finished = std::make_shared<std::atomic<bool>>(false);
  Job job{image, std::move(settings), std::move(completionHandler)};
  std::lock_guard lock(mutex_);
  joinFinishedWorkers();
  workers_.reserve(workers_.size() + 1);  // no throwing once the thread runs
  // The thread owns its job and the flag; it never touches the maker, which may be gone by
  // the time the completion returns.
  try {
    std::thread thread([job = std::move(job), finished]() mutable {
      runJob(job);
      job.completion = nullptr;  // its captures go before the flag is set
      finished->store(true);
    });
    workers_.push_back(Worker{std::move(thread), std::move(finished)});
  } catch (const std::system_error& e) {
    return refuse(std::string("cannot start a thread: ") + e.what());
  }
  return true;
}

}  // namespace zampora::composer
