// Saving and sharing from the composer: the two buttons, the picture-or-video list,
// the capture, the photo album and photo library folders, the host's video maker and
// the share sheet, with real clicks where the user clicks.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/photo_album.h"
#include "platform/share_sheet.h"
#include "screen/share_type_table_view_controller.h"
#include "ui_screen_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::ComposerWindow;
namespace fs = std::filesystem;

// A desktop of this test process's own, set up before GLib reads its folders: the
// default application for PNG pictures writes down what it was asked to open, and
// nothing touches the user's own settings.
struct FakeDesktop {
  // The root carries the process id, so runs in parallel get separate folders; marker is the file
  // the viewer script writes to.
  fs::path root, marker;
  // A function-local static, built on the first call.
  static FakeDesktop& instance() {
    static FakeDesktop desktop;
    return desktop;
  }
  // Writes a shell script that echoes its first argument into marker, a desktop entry that runs it
  // with the file (%f) for image/png, and a mimeapps.list that makes it the default for PNG. It
  // then points the XDG data, config and cache variables into root.
  FakeDesktop() {
    root = fs::temp_directory_path() / ("zampora-desktop-" + std::to_string(getpid()));
    marker = root / "opened.txt";
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    const fs::path script = root / "viewer.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" > '" << marker.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(root / "data" / "applications" / "zmp-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" << script.string()
        << " %f\nMimeType=image/png;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nimage/png=zmp-test-viewer.desktop\n";
    // The last argument 1 overwrites any values already set in the environment.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  // Errors are caught in ec, so a failed clean-up at static destruction throws nothing.
  ~FakeDesktop() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
// A namespace-scope reference, so it is set up during static initialisation, before main and
// before any test calls initializeUI.
[[maybe_unused]] const FakeDesktop& fakeDesktop = FakeDesktop::instance();

// Returns the folder's entries sorted by path. A missing folder gives an empty list, because the
// error goes into ec instead of throwing.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A file being written is hidden until it is complete.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    // Skips names that begin with a dot.
    if (entry.path().filename().string().front() != '.') out.push_back(entry.path());
  }
  // Sorting makes front() the same file on every run.
  std::sort(out.begin(), out.end());
  return out;
}

// A host's video maker that answers as the test says, completing on a thread of its own.
class ScriptedVideoMaker : public SharingDelegate {
 public:
  // With false, createVideo refuses at once and never calls the completion.
  bool answer = true;
  std::optional<fs::path> video;  // the location the completion gives
  // An atomic counter, read by the test while completion threads may still be running.
  std::atomic<int> calls{0};
  // Each completion thread is kept so the destructor can join it; no thread outlives the maker.
  std::vector<std::thread> threads;
  ~ScriptedVideoMaker() override {
    for (auto& t : threads) t.join();
  }
  // Counts the call and records the image's size even when it refuses. Otherwise a new thread
  // calls done with success equal to whether a video path is set, and with that path. With video
  // unset, this is done(false, nullopt).
  bool createVideo(ZMPConfig&, const Image& image, CompletionHandler done) override {
    ++calls;
    lastSize = {image.width(), image.height()};
    if (!answer) return false;
    auto location = video ? std::optional<URL>(URL::fileURL(*video)) : std::nullopt;
    // done and location are captured by value, so the thread reads none of the maker's fields.
    threads.emplace_back([done, location] { done(location.has_value(), location); });
    return true;
  }
  std::pair<double, double> lastSize;
};

// One that also says why no video came.
class ReportingVideoMaker : public ScriptedVideoMaker {
 public:
  std::string reason;
  // A refusal writes the reason into whyNot and returns false. An accepted call completes on its
  // own thread with no location and the reason. This override does not update lastSize.
  bool createVideoReporting(ZMPConfig& config, const Image& image, ReportingCompletionHandler done,
                            std::string& whyNot) override {
    ++calls;
    if (!answer) {
      whyNot = reason;
      return false;
    }
    (void)config;
    (void)image;
    // The reason is copied into the thread, so later changes to reason do not reach an earlier
    // completion.
    threads.emplace_back([done, why = reason] { done(std::nullopt, why); });
    return true;
  }
};

// Pictures and Videos point inside the scratch folder but are not created here; a test can put a
// file at either path to make it unwritable.
class UIShare : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    auto& config = ZMPConfig::instance();
    config.resetToDefaults();
    config.text = "Share me";
    config.reference = "Notes 1:1";
    config.fonts = {ZMPFont("DejaVu Sans", "DejaVu Sans")};
    config.images = {ZMPImage(URL::fileURL(zmptest::writeQuarteredPicture(scratch.path(), 500)))};
    if (zmptest::shotsFolder()) zmptest::useExamplePicture();
    pictures = scratch.path() / "Pictures";
    videos = scratch.path() / "Videos";
    platform::setPicturesFolder(pictures);
    platform::setVideosFolder(videos);
  }
  // The folders go back to nullopt, so later suites use the platform's folders again.
  void TearDown() override {
    composer.reset();
    platform::setPicturesFolder(std::nullopt);
    platform::setVideosFolder(std::nullopt);
    ZMPConfig::instance().resetToDefaults();
  }
  ZMPCustomizeViewController& open() {
    composer = std::make_unique<ComposerWindow>(false);
    EXPECT_TRUE(composer->finishLoading());
    return composer->screen();
  }
  void click(Gtk::Widget& widget) {
    zmptest::input::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
  }
  // Null when nothing is presented, or when what is presented is not the picture-or-video list.
  ShareTypeTableViewController* list() {
    return dynamic_cast<ShareTypeTableViewController*>(
        composer->screen().presentedViewController());
  }
  // A popover is placed a moment after it maps; a click before that misses it.
  void waitForSheet(platform::ShareSheet& sheet) {
    // Waits until the copy button exists and is mapped, then lets the popover settle.
    zmptest::spin([&] { return sheet.copyButton() && sheet.copyButton()->get_mapped(); }, 3);
    zmptest::spinFor(0.6);
  }
  // The first visible message dialog among the toplevels, or null; tests wait on this until it
  // turns null again.
  Gtk::MessageDialog* alert() {
    for (auto* w : Gtk::Window::list_toplevels()) {
      if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) return d;
    }
    return nullptr;
  }

  // Declared before composer, so the folders outlive the window.
  zmptest::ScratchDir scratch;
  fs::path pictures, videos;
  std::unique_ptr<ComposerWindow> composer;
};

TEST_F(UIShare, WithoutAVideoMakerSaveWritesThePictureIntoThePicturesFolder) {
  auto& s = open();
  // Cleared first, so the test can see save turn active back on once it finishes.
  ZMPConfig::instance().active = false;
  click(s.saveButton->button());
  EXPECT_EQ(s.presentedViewController(), nullptr);  // no list
  EXPECT_TRUE(filesIn(pictures).empty());           // half a second later
  ASSERT_TRUE(zmptest::spin([&] { return filesIn(pictures).size() == 1; }, 5));
  const fs::path saved = filesIn(pictures).front();
  if (auto shots = zmptest::shotsFolder()) {
    fs::copy_file(saved, *shots / "zampora-saved.png", fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(saved.extension(), ".png");
  // rfind from position 0 equal to 0 is a starts-with check.
  EXPECT_EQ(saved.filename().string().rfind("Zampora ", 0), 0u);
  zmptest::spin([&] { return ZMPConfig::instance().active; }, 2);
  EXPECT_TRUE(ZMPConfig::instance().active);
  // The picture is the composition at the picture's resolution: a 500 pixel picture
  // gives the least output side, 1080.
  auto image = Image::load(saved);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 1080);
  EXPECT_EQ(image->pixelHeight(), 1080);
  ASSERT_TRUE(s.compositeImage);
  // The screen's composite image has the same pixel width as the saved file.
  EXPECT_EQ(s.compositeImage->pixelWidth(), image->pixelWidth());
  // A second save never replaces the first.
  click(s.saveButton->button());
  ASSERT_TRUE(zmptest::spin([&] { return filesIn(pictures).size() == 2; }, 5));
}

TEST_F(UIShare, AFolderThatCannotBeWrittenGivesTheSaveErrorAlertAndKeepsActive) {
  auto& s = open();
  {
    std::ofstream blocker(pictures);  // a file where the folder should be
  }
  ZMPConfig::instance().active = false;
  // Calls save directly, without the list, because no video maker is set.
  s.save(ZMPShareOutputType::image);
  ASSERT_TRUE(zmptest::spin([&] { return alert() != nullptr; }, 5));
  auto* a = alert();
  EXPECT_EQ(std::string(a->property_text().get_value()), "Save error");
  // The secondary text names the folder that could not be written.
  EXPECT_NE(std::string(a->property_secondary_text().get_value()).find(pictures.string()),
            std::string::npos);
  // active stays false after this failure.
  EXPECT_FALSE(ZMPConfig::instance().active);
  // Closes the dialog so it is not found by a later check.
  a->response(0);
}

TEST_F(UIShare, WithoutAVideoMakerShareOpensTheShareSheetWithThePictureAndTheLink) {
  // Set before open(), and expected as the second share item after the picture.
  ZMPConfig::instance().link = "https://example.org/notes/1";
  auto& s = open();
  click(s.shareButton->button());
  ASSERT_TRUE(zmptest::spin([&] { return s.shareSheet != nullptr; }, 5));
  const auto& items = s.shareSheet->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Image>(items[0]));
  EXPECT_EQ(std::get<std::string>(items[1]), "https://example.org/notes/1");
  ASSERT_NE(s.shareSheet->popover(), nullptr);
  EXPECT_EQ(s.shareSheet->popover()->get_parent(), &s.shareButton->button());
}

TEST_F(UIShare, TheListAsksPictureOrVideoWithTheLocalesTextsInASmallPopover) {
  auto maker = std::make_shared<ScriptedVideoMaker>();
  ZMPConfig::instance().sharingDelegate = maker;
  auto& s = open();
  // With a video maker, both buttons open the same list; the loop checks share, then save, and the
  // list's shareOperation flag tells them apart.
  for (bool sharing : {true, false}) {
    SCOPED_TRACE(sharing);
    auto& anchor = sharing ? s.shareButton->button() : s.saveButton->button();
    click(anchor);
    ASSERT_TRUE(zmptest::spin([&] { return list() != nullptr; }, 3));
    auto* l = list();
    EXPECT_EQ(l->shareOperation, sharing);
    ASSERT_NE(l->popover(), nullptr);
    EXPECT_EQ(l->popover()->get_parent(), &anchor);
    int w = 0, h = 0;
    l->view().get_size_request(w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    ASSERT_TRUE(l->tableView);
    zmptest::spin([&] { return l->tableView->numberOfRows() == 2; }, 3);
    ASSERT_EQ(l->tableView->numberOfRows(), 2);
    auto* picture = dynamic_cast<ShareTypeTableViewCell*>(l->tableView->cellForRow({0, 0}));
    auto* video = dynamic_cast<ShareTypeTableViewCell*>(l->tableView->cellForRow({0, 1}));
    ASSERT_TRUE(picture && video && picture->sourceLabel && video->sourceLabel);
    EXPECT_EQ(picture->sourceLabel->get_text(), sharing ? "Share Image" : "Save Image");
    EXPECT_EQ(video->sourceLabel->get_text(), sharing ? "Share Video" : "Save Video");
    ASSERT_TRUE(picture->sourceImage && picture->sourceImage->image());
    // Closed, and the test waits for the screen to drop it, so the next iteration's click opens a
    // fresh list.
    l->popover()->popdown();
    zmptest::spin([&] { return s.presentedViewController() == nullptr; }, 3);
  }
}

TEST_F(UIShare, ChoosingThePictureRowSharesThePictureAndClosesTheList) {
  auto maker = std::make_shared<ScriptedVideoMaker>();
  ZMPConfig::instance().sharingDelegate = maker;
  auto& s = open();
  click(s.shareButton->button());
  ASSERT_TRUE(zmptest::spin([&] { return list() != nullptr; }, 3));
  auto* l = list();
  zmptest::spin([&] { return l->tableView->numberOfRows() == 2; }, 3);
  auto* row = l->tableView->cellForRow({0, 0});
  // The row must be mapped and placed before a real click can reach it.
  zmptest::spin([&] { return row->get_mapped(); }, 3);
  zmptest::spinFor(0.6);
  click(*row);
  ASSERT_TRUE(zmptest::spin([&] { return s.shareSheet != nullptr; }, 5));
  // The picture path never calls the video maker.
  EXPECT_EQ(maker->calls, 0);
  EXPECT_TRUE(std::holds_alternative<Image>(s.shareSheet->items().front()));
}

TEST_F(UIShare, TheVideoRowOfSaveCopiesTheHostsVideoIntoTheVideosFolderAndSaysSo) {
  auto maker = std::make_shared<ScriptedVideoMaker>();
  const fs::path made = scratch.path() / "made.mp4";
  { std::ofstream(made) << "not really a video, but a file"; }
  maker->video = made;
  ZMPConfig::instance().sharingDelegate = maker;
  auto& s = open();
  s.save(ZMPShareOutputType::video);
  ASSERT_TRUE(zmptest::spin([&] { return alert() != nullptr; }, 5));
  EXPECT_EQ(std::string(alert()->property_text().get_value()), "Your video was successfully saved");
  ASSERT_EQ(filesIn(videos).size(), 1u);
  EXPECT_EQ(filesIn(videos).front().extension(), ".mp4");
  EXPECT_EQ(maker->calls, 1);
  // The maker gets the image at the output's size, 1080 for this 500-pixel picture.
  EXPECT_DOUBLE_EQ(maker->lastSize.first, 1080);  // the video is made at the output's size
  alert()->response(0);
}

TEST_F(UIShare, AVideoThatFailsOrIsRefusedSaysWhyAndARefusalStillPrintsItsLine) {
  auto plain = std::make_shared<ScriptedVideoMaker>();
  auto reporting = std::make_shared<ReportingVideoMaker>();
  reporting->reason = "the encoder \"x264enc\" is not installed";
  // Each case pairs a maker and whether it refuses with the secondary text the alert must show;
  // both makers are shared across cases.
  struct Case {
    const char* name;
    std::shared_ptr<ScriptedVideoMaker> maker;
    bool refuse;
    const char* message;  // the alert's text
  };
  const std::vector<Case> cases = {
      {"no location, no reason", plain, false, "The video maker gave no video."},
      {"no location, with reason", reporting, false, "The encoder \"x264enc\" is not installed"},
      {"refused, no reason", plain, true, "The video maker gave no video."},
      {"refused, with reason", reporting, true, "The encoder \"x264enc\" is not installed"},
  };
  auto& s = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every case because the same maker objects are reused.
    c.maker->answer = !c.refuse;
    ZMPConfig::instance().sharingDelegate = c.maker;
    for (bool sharing : {false, true}) {
      // Stdout is captured across the call and the wait for the alert; only refusals print "Error
      // saving video".
      testing::internal::CaptureStdout();
      if (sharing) {
        s.share(ZMPShareOutputType::video);
      } else {
        s.save(ZMPShareOutputType::video);
      }
      const bool alerted = zmptest::spin([&] { return alert() != nullptr; }, 5);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out, c.refuse ? "Error saving video\n" : "");
      ASSERT_TRUE(alerted) << "no alert";
      EXPECT_EQ(std::string(alert()->property_text().get_value()), "Cannot make the video");
      EXPECT_EQ(std::string(alert()->property_secondary_text().get_value()), c.message);
      alert()->response(0);
      // Waits for the dialog to go before the next call looks for a new one.
      zmptest::spin([&] { return alert() == nullptr; }, 2);
    }
  }
  // No case may leave a file in Videos or open a share sheet.
  EXPECT_TRUE(filesIn(videos).empty());
  EXPECT_EQ(s.shareSheet, nullptr);
}

TEST_F(UIShare, AVideoThatCannotGoIntoTheVideosFolderSaysSo) {
  auto maker = std::make_shared<ScriptedVideoMaker>();
  const fs::path made = scratch.path() / "made.mp4";
  { std::ofstream(made) << "video"; }
  maker->video = made;
  ZMPConfig::instance().sharingDelegate = maker;
  { std::ofstream blocker(videos); }  // a file where the folder should be
  auto& s = open();
  s.save(ZMPShareOutputType::video);
  ASSERT_TRUE(zmptest::spin([&] { return alert() != nullptr; }, 5));
  EXPECT_EQ(std::string(alert()->property_text().get_value()), "Cannot save the video");
  EXPECT_NE(std::string(alert()->property_secondary_text().get_value()).find(videos.string()),
            std::string::npos);
  alert()->response(0);
}

TEST_F(UIShare, SeveralVideoFlowsAtOnceEachComplete) {
  auto maker = std::make_shared<ScriptedVideoMaker>();
  const fs::path made = scratch.path() / "made.mp4";
  { std::ofstream(made) << "video"; }
  maker->video = made;
  ZMPConfig::instance().sharingDelegate = maker;
  auto& s = open();
  // All three saves start before any completion thread has finished; each must still copy its own
  // file.
  for (int i = 0; i < 3; ++i) s.save(ZMPShareOutputType::video);
  ASSERT_TRUE(zmptest::spin([&] { return filesIn(videos).size() == 3; }, 8));
  EXPECT_EQ(maker->calls, 3);
  // Lets the three alerts appear, then closes them one by one until none is left.
  zmptest::spinFor(0.8);
  while (auto* a = alert()) {
    a->response(0);
    zmptest::spinFor(0.2);
  }
}

// --- the share sheet's choices ------------------------------------------------------------

class UIShareSheet : public UIShare {};

TEST_F(UIShareSheet, CopyPutsThePictureAndTheLinkOnTheClipboard) {
  auto& s = open();
  // Calls shareResult directly with a 40x30 picture, skipping the composition.
  s.shareResult({platform::ShareItem(zmptest::solidImage(40, 30, 0xFF3366CCu))});
  ASSERT_TRUE(s.shareSheet);
  waitForSheet(*s.shareSheet);
  click(*s.shareSheet->copyButton());
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  EXPECT_TRUE(gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE));
  // Lives on the stack; the callback fills it through the data pointer while spin runs the main
  // loop until done.
  struct Read {
    GdkTexture* texture = nullptr;
    bool done = false;
  } read;
  gdk_clipboard_read_texture_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Read*>(data);
        r->texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
        r->done = true;
      },
      &read);
  zmptest::spin([&] { return read.done; }, 3);
  ASSERT_NE(read.texture, nullptr);
  EXPECT_EQ(gdk_texture_get_width(read.texture), 40);
  EXPECT_EQ(gdk_texture_get_height(read.texture), 30);
  // The texture from read_texture_finish is owned by this test and released here.
  g_object_unref(read.texture);
}

TEST_F(UIShareSheet, SaveACopyWritesWhereTheUserChoseInTheFileChooser) {
  auto& s = open();
  s.shareResult({platform::ShareItem(zmptest::solidImage(40, 30, 0xFF3366CCu))});
  ASSERT_TRUE(s.shareSheet);
  std::string choice;
  bool ok = false;
  // Records which choice the sheet reports and whether it worked.
  s.shareSheet->onChoice = [&](const std::string& c, bool worked, const std::string&) {
    choice = c;
    ok = worked;
  };
  waitForSheet(*s.shareSheet);
  click(*s.shareSheet->saveButton());
  zmptest::spinFor(1.5);  // the chooser opens with the name selected
  const fs::path target = scratch.path() / "copy.png";
  // Select-all replaces the suggested name with the full target path.
  zmptest::input::key("a", "Control_L");
  zmptest::input::type(target.string());
  zmptest::input::key("Return");
  ASSERT_TRUE(zmptest::spin([&] { return !choice.empty(); }, 5));
  EXPECT_EQ(choice, "save");
  EXPECT_TRUE(ok);
  auto copy = Image::load(target);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->pixelWidth(), 40);
}

TEST_F(UIShareSheet, SaveACopyOverAFileReplacesItWholeOrNotAtAll) {
  auto& s = open();
  const Image picture = zmptest::solidImage(300, 200, 0xFF3366CCu);
  s.shareResult({platform::ShareItem(picture)});
  ASSERT_TRUE(s.shareSheet);
  const fs::path target = scratch.path() / "kept.png";
  const std::string old(2000, 'o');
  // 2000 bytes of 'o' with mode 0600, so the test can tell whether the file was cut and whether
  // its permissions were kept.
  auto writeOld = [&] {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old;
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  };
  auto contents = [&] {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The disk fills up midway: files cannot grow past 64 bytes.
  writeOld();
  std::string error;
  {
    // The soft file-size limit drops to 64 bytes. SIGXFSZ is ignored so an oversized write fails
    // instead of killing the process. Both are restored right after the save.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_FALSE(s.shareSheet->saveCopy(target, error));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
  }
  // The error text names the target file.
  EXPECT_NE(error.find(target.string()), std::string::npos) << error;
  EXPECT_EQ(contents(), old) << "the user's old file was cut";
  // No hidden file may be left in the scratch folder after the failure.
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
  }
  // Written whole, it replaces the old file and keeps its permissions.
  error.clear();
  // Without the limit the same call succeeds, and the replaced file keeps mode 0600.
  ASSERT_TRUE(s.shareSheet->saveCopy(target, error)) << error;
  auto copy = Image::load(target);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->pixelWidth(), 300);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UIShareSheet, OpenKeepsTheCacheFolderSmall) {
  const fs::path folder = platform::ShareSheet::sharedPicturesFolder();
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  // One file 48 hours old under the plain name, then numbered files 2 to kSharedKeep+9. File i is
  // 100-i minutes old, so i=2 is 98 minutes old and higher numbers are newer.
  std::ofstream(folder / "Zampora.png") << "old";
  fs::last_write_time(folder / "Zampora.png", now - std::chrono::hours(48));
  for (std::size_t i = 2; i < platform::ShareSheet::kSharedKeep + 10; ++i) {
    const fs::path file = folder / ("Zampora " + std::to_string(i) + ".png");
    std::ofstream(file) << "recent";
    fs::last_write_time(file, now - std::chrono::minutes(100 - static_cast<int>(i)));
  }
  auto& s = open();
  s.shareResult({platform::ShareItem(zmptest::solidImage(40, 30, 0xFF3366CCu))});
  std::string error;
  ASSERT_TRUE(s.shareSheet->openWithDefaultApplication(error)) << error;
  // The kept ones and the new picture, which takes the oldest's freed name.
  EXPECT_EQ(filesIn(folder).size(), platform::ShareSheet::kSharedKeep + 1);
  // The plain name, freed from the oldest file, now holds a loadable picture.
  EXPECT_TRUE(Image::load(folder / "Zampora.png"));
  fs::remove_all(folder);
}

TEST_F(UIShareSheet, OpenHandsTheFileToTheDefaultApplication) {
  const fs::path marker = FakeDesktop::instance().marker;
  // Removed first, so only this open can create it again.
  fs::remove(marker);
  auto& s = open();
  s.shareResult({platform::ShareItem(zmptest::solidImage(40, 30, 0xFF3366CCu))});
  waitForSheet(*s.shareSheet);
  click(*s.shareSheet->openButton());
  ASSERT_TRUE(zmptest::spin([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 5));
  std::string opened;
  // The viewer script writes the path it was given as the first line.
  std::getline(std::ifstream(marker), opened);
  EXPECT_EQ(fs::path(opened).extension(), ".png");
  EXPECT_TRUE(Image::load(opened));
}

}  // namespace
