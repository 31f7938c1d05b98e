// zampora-composer: the interactive composer on the desktop. Reads a composition from
// a JSON file (the keys zampora-render reads), opens the composer on it, and ends when
// the user cancels or closes the window.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/frameclock.h>
#include <glib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <zampora/config.h>
#include <zampora/config_json.h>
#include <zampora/url.h>

#include "composer_host.h"
#include "config/table_rows.h"
#include "platform/application.h"
#include "platform/layout.h"
#include "platform/main_queue.h"
#include "platform/photo_album.h"
#include "platform/start_trace.h"
#include "platform/view_controller.h"
#include "platform/web_view.h"
#include "video_maker.h"

namespace fs = std::filesystem;
using namespace zampora;

namespace {

constexpr const char* kUsage =
    "Usage: zampora-composer [CONFIG.json | PICTURE] [options]\n"
    "       zampora-composer TEMPLATE.json --row ROWS.csv:LINE [options]\n"
    "\n"
    "Opens the composer with the composition in CONFIG.json: the passage and its\n"
    "reference over the first picture, with every tool panel to restyle them, move\n"
    "them, colour single words, filter, rotate or change the picture, and edit the text\n"
    "(double-click). Save writes the composition into your Pictures folder as a PNG\n"
    "(or, after choosing Video, an MP4 into your Videos folder); Share offers to save a\n"
    "copy, copy it to the clipboard or open it with your default application. Cancel\n"
    "closes the composer. Without CONFIG.json the example composition opens; a\n"
    "PICTURE (JPEG, PNG or another picture file) opens with the example's text over it.\n"
    "\n"
    "Saved and shared pictures and videos are square, at the background picture's own\n"
    "resolution: its shorter side, at least 1080 and at most 4096 pixels.\n"
    "\n"
    "CONFIG.json has the keys zampora-render reads (see 'zampora-render --help'): text,\n"
    "reference, images [{imageURL, textArea}], fonts [{title, fontFamily, fileName}],\n"
    "defaultFont, fontBaseURL, watermarkImage, link, rtl, containerApp. Relative paths\n"
    "are taken from CONFIG.json's folder.\n"
    "\n"
    "With --row, the composer opens TEMPLATE.json filled with one row of a table, as\n"
    "'zampora-render --template TEMPLATE.json --data ROWS OUTDIR' fills it: the row\n"
    "that starts on line LINE of ROWS (a CSV file with a header row, or JSON Lines as\n"
    ".jsonl), the number zampora-render reports a row under. Fix that one picture by\n"
    "hand and save it.\n"
    "\n"
    "Options:\n"
    "  --row ROWS:LINE        fill the template with the row on line LINE of ROWS\n"
    "  --pictures-folder DIR  where Save puts pictures (default: the XDG Pictures folder)\n"
    "  --videos-folder DIR    where saved videos go (default: the XDG Videos folder)\n"
    "  --no-video             offer pictures only, without the video maker\n"
    "  --window WxH           the composer window's size in points (default 414x860)\n"
    "  --output-resolution picture|screen\n"
    "                         'screen' saves and shares the composition as the monitor\n"
    "                         shows it instead (its size on the screen times the\n"
    "                         monitor's scale)\n"
    "  --help                 this text\n"
    "  --version              the program's version\n"
    "\n"
    "Keys: Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y redo, Ctrl+S save, Ctrl+Shift+S share,\n"
    "Ctrl+C copy the composition, Ctrl+V paste a picture as the background, Ctrl+O\n"
    "choose a picture, Escape close a panel or the text editor, Ctrl+W close, Ctrl+?\n"
    "the list of shortcuts. A picture file dropped on the window becomes the background.\n"
    "\n"
    "Exit status: 0 when the composer was closed, 1 when CONFIG.json cannot be used,\n"
    "2 for a bad command line or a row that cannot be used, 3 when no display can be\n"
    "opened.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "zampora-composer: %s\nTry 'zampora-composer --help'.\n", message.c_str());
  return 2;
}

bool parseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  char* end = nullptr;
  const long w = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  const long h = std::strtol(text.c_str() + x + 1, &end, 10);
  if (*end != '\0' || w < 200 || h < 300 || w > 10000 || h > 10000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

fs::path exampleComposition() {
  if (const char* env = std::getenv("ZAMPORA_EXAMPLE")) return env;
  return ZAMPORA_EXAMPLE_JSON;
}

// Whether `file` is a picture the composer can show (its header is enough to tell).
bool isPicture(const fs::path& file) {
  return gdk_pixbuf_get_file_info(file.c_str(), nullptr, nullptr) != nullptr;
}

// "ROWS.csv:7": the table and the line its row starts on (the last colon splits them, so
// the file's name may hold colons).
bool parseRow(const std::string& text, fs::path& table, std::size_t& line) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  line = std::stoul(digits);
  table = text.substr(0, colon);
  return line > 0;
}

// The template filled with the row, as zampora-render fills it, or the message saying why
// it cannot be.
struct FilledRow {
  std::optional<std::string> json;
  std::string error;
  int status = 0;
};
FilledRow fillRow(const fs::path& templateFile, const fs::path& table, std::size_t line,
                  const std::string& rowText) {
  nlohmann::json design;
  try {
    std::error_code ec;
    std::ifstream in(templateFile, std::ios::binary);
    if (!in || fs::is_directory(templateFile, ec)) throw std::runtime_error("cannot read it");
    design = nlohmann::json::parse(in);
    if (!design.is_object()) throw std::runtime_error("expected a JSON object");
  } catch (const std::exception& e) {
    return {std::nullopt, templateFile.string() + ": cannot use the template: " + e.what(), 1};
  }
  try {
    nlohmann::json filled = designFilledWithRow(design, table, line, isConfigJSONKey);
    // Where a batch run would write the picture; the composer saves where its user says.
    filled.erase("output");
    filled.erase("fit");
    return {filled.dump(), {}, 0};
  } catch (const TableError& e) {
    return {std::nullopt, rowText + ": " + e.what(), 2};
  }
}

// A composition file, or a picture with the example's text (and its text area) over it.
void loadComposition(ZMPConfig& config, const fs::path& file) {
  std::string extension = file.extension().string();
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".json" || !isPicture(file)) {
    loadConfigJSON(config, file);
    return;
  }
  loadConfigJSON(config, exampleComposition());
  std::optional<ZMPTextArea> area;
  if (!config.images.empty()) area = config.images.front().textArea;
  config.images = {ZMPImage(URL::fileURL(fs::absolute(file)), area)};
}

// Its address marks the handler that waits for the first frame.
int firstFrameTag = 0;

void releaseWebKit() {
  static bool released = false;
  if (released) return;
  released = true;
  platform::traceStart("WebKit starting");
  platform::WebView::releaseHeldStarts();
  platform::traceStart("WebKit started");
}

// Once the window's first frame has been painted (and so sent to the display), on the
// main loop: the frame clock's later phases would otherwise wait for WebKit's start. A
// window that is not painted in a second (a desktop that keeps it hidden) does not keep
// the page from starting.
void releaseWebKitAfterFirstFrame(Gtk::Window& window) {
  platform::MainQueue::after(1.0, releaseWebKit);
  auto clock = window.get_frame_clock();
  if (!clock) return releaseWebKit();
  g_signal_connect(clock->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock* self, gpointer) {
                     g_signal_handlers_disconnect_matched(self, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                          nullptr, &firstFrameTag);
                     platform::MainQueue::async(releaseWebKit);
                   }),
                   &firstFrameTag);
}

}  // namespace

int main(int argc, char** argv) {
  platform::traceStart("main");
  std::optional<fs::path> file;
  std::optional<fs::path> picturesFolder, videosFolder;
  bool video = true;
  int width = 414, height = 860;
  auto resolution = ZMPOutputResolution::picture;
  std::optional<std::string> row;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("zampora-composer " BRENNIX_VERSION);
      return 0;
    } else if (arg == "--pictures-folder" || arg == "--videos-folder") {
      auto folder = value();
      if (!folder || folder->empty()) return usageError(arg + " needs a folder");
      (arg == "--pictures-folder" ? picturesFolder : videosFolder) = fs::absolute(*folder);
    } else if (arg == "--row") {
      row = value();
      if (!row) return usageError("--row needs a table and a line, such as ROWS.csv:7");
    } else if (arg == "--no-video") {
      video = false;
    } else if (arg == "--window") {
      auto size = value();
      if (!size || !parseSize(*size, width, height)) {
        return usageError("--window needs a size such as 414x860 (at least 200x300)");
      }
    } else if (arg == "--output-resolution") {
      auto which = value();
      if (which == "picture") {
        resolution = ZMPOutputResolution::picture;
      } else if (which == "screen") {
        resolution = ZMPOutputResolution::screen;
      } else {
        return usageError("--output-resolution needs 'picture' or 'screen'");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (file) {
      return usageError("only one CONFIG.json may be given");
    } else {
      file = arg;
    }
  }
  // The row is read before anything shows, so a wrong one ends the run with its reason.
  std::optional<std::string> filled;
  if (row) {
    fs::path table;
    std::size_t line = 0;
    if (!parseRow(*row, table, line)) {
      return usageError(
          "--row needs a table and the line its row starts on, such as "
          "ROWS.csv:7 (found \"" +
          *row + "\")");
    }
    if (!file) return usageError("--row needs a template: zampora-composer T.json --row " + *row);
    FilledRow result = fillRow(*file, table, line, *row);
    if (!result.json) {
      std::fprintf(stderr, "zampora-composer: %s\n", result.error.c_str());
      return result.status;
    }
    filled = std::move(result.json);
  }
  if (!file) file = exampleComposition();

  // The name the desktop shows for the program: in its accessibility tree, for one.
  g_set_application_name("Zampora Composer");
  platform::preferCairoWithoutGPU();
  if (!platform::initializeUI()) {
    std::fprintf(stderr,
                 "zampora-composer: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
    return 3;
  }
  platform::traceStart("display open");
  // The first frame needs nothing of WebKit (the screen draws the text itself until its
  // page is up), and WebKit's start blocks this thread longer than everything else
  // before that frame: it starts once the frame is on the screen.
  platform::WebView::holdStarts();
  auto& config = ZMPConfig::instance();
  try {
    // Relative paths of the template are taken from its folder, as zampora-render takes them.
    if (filled) {
      loadConfigJSONText(config, *filled, *file);
    } else {
      loadComposition(config, *file);
    }
  } catch (const ConfigJSONError& error) {
    std::string extension = file->extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool mayBePicture =
        extension != ".json" && error.errorCase() == ConfigJSONError::Case::invalidJSON;
    std::fprintf(stderr, "zampora-composer: %s%s\n", error.what(),
                 mayBePicture ? " (nor is it a picture this program reads; give a composition "
                                "(.json) or a JPEG, PNG or other picture file)"
                              : "");
    return 1;
  }
  config.outputResolution = resolution;
  if (picturesFolder) platform::setPicturesFolder(*picturesFolder);
  if (videosFolder) platform::setVideosFolder(*videosFolder);

  std::shared_ptr<composer::VideoMaker> maker;
  if (video) {
    maker = std::make_shared<composer::VideoMaker>();
    config.sharingDelegate = maker;
  }
  platform::traceStart("composition read");
  auto host = std::make_shared<composer::ComposerHost>(width, height);
  config.textViewDelegate = host;

  auto storyboard =
      platform::Storyboard::load(config.bundle(), std::string(config.storyboardName()));
  if (!storyboard) platform::packagingError("the bundle has no storyboard \"ZMP.ui\"");
  auto navigation = storyboard->instantiate<platform::NavigationController>(
      std::string(config.viewControllerName()));
  platform::traceStart("storyboard and screen built");
  host->setNavigation(navigation);
  navigation->window().set_title("Zampora");

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  navigation->onDismiss = [loop] { g_main_loop_quit(loop); };
  navigation->present(width, height);
  platform::traceStart("presented");
  releaseWebKitAfterFirstFrame(navigation->window());
  if (platform::startTraceOn()) {
    navigation->window().add_tick_callback([](const Glib::RefPtr<Gdk::FrameClock>&) {
      platform::traceStart("first frame");
      return false;
    });
  }
  g_main_loop_run(loop);
  g_main_loop_unref(loop);

  navigation->onDismiss = nullptr;
  navigation.reset();
  config.sharingDelegate.reset();
  config.textViewDelegate.reset();
  return 0;
}
