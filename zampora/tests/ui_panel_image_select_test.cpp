// The picture chooser from its storyboard, in a real window: the grid and its cells,
// choosing a configured picture with a real click, and the photo picker, both through
// a test double and for real (the file chooser driven with real keys, the crop step
// with a real drag and click).
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brennix/log.h>
#include <zampora/config.h>

#include "kit/theme_style.h"
#include "panels/image_select_panel.h"
#include "panels/photo_picker.h"
#include "platform/application.h"
#include "platform/layout.h"
#include "platform/view_controller.h"
#include "ui_test_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;

// Counts the panel's calls so tests can check how often a change was reported and whether an
// anchor was asked for. It always answers with no anchor button.
class RecordingSelectionDelegate : public ZMPImageSelectionDelegate {
 public:
  int changes = 0;
  int anchorQuestions = 0;
  // Tests wait for this count to rise above zero before they check the stored selection.
  void changeSelectedImage() override { ++changes; }
  platform::BarButtonItem* getAnchorButton() override {
    ++anchorQuestions;
    return nullptr;
  }
};

// Stands in for the photo picker: records what it is asked and answers when told.
class PickerDouble : public PhotoPicker {
 public:
  bool available = true;
  int presents = 0;
  Gtk::Window* parent = nullptr;
  // Holds the completion from the latest present until answer() runs it. A non-empty completion is
  // what isPresented() reports.
  Completion pending;
  bool isSourceAvailable() const override { return available; }
  void present(Gtk::Window* window, Completion completion) override {
    ++presents;
    parent = window;
    pending = std::move(completion);
  }
  bool isPresented() const override { return pending != nullptr; }
  // Call only after a present(). The completion is moved out and cleared before it runs, so
  // isPresented() is already false inside it. A present() made from within the completion keeps
  // its new completion.
  void answer(std::optional<Image> edited) {
    auto completion = std::move(pending);
    pending = nullptr;
    completion(std::move(edited));
  }
};

// A picture of vertical stripes, `stripe` pixels wide, in the given colours.
Image stripes(int stripe, int height, const std::vector<std::uint32_t>& colours) {
  // The picture's width is one stripe per colour. For example, stripe 100 with four colours gives
  // 400 pixels, and x = 250 falls in stripe 250 / 100 = 2, the third colour.
  const int width = stripe * static_cast<int>(colours.size());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo requires a flush before its pixel data is written directly, and mark_dirty afterwards,
  // so its own view of the surface stays in step.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride, not by width * 4, because cairo may pad each row. ARGB32 pixels
    // are native 32-bit words, so 0xFFFF0000 is opaque red.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) row[x] = colours[static_cast<std::size_t>(x / stripe)];
  }
  cairo_surface_mark_dirty(s);
  auto image = Image::fromSurface(s, 1.0);
  // Drops this function's own reference to the surface once the Image has been made from it.
  cairo_surface_destroy(s);
  return *image;
}

std::uint32_t rgb(const Image& image, int x, int y) {
  // Masks off the alpha byte so pictures compare by colour alone. For example, kBlue becomes
  // 0x0000FF.
  return zmptest::pixelAt(image.surface(), x, y) & 0xFFFFFFu;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Colours as ARGB32 words with full alpha, the same form stripes() writes and pixelAt returns.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                        kYellow = 0xFFFFFF00;

// Types a file path with real keys (letters, digits, "/", "-", "." and "_").
void typePath(const std::string& path) {
  // Each character is sent as a key name. Capitals are sent as the lower-case key with Shift held,
  // and "_" as underscore with Shift.
  for (char c : path) {
    if (c == '/') {
      zmptest::input::key("slash");
    } else if (c == '-') {
      zmptest::input::key("minus");
    } else if (c == '.') {
      zmptest::input::key("period");
    } else if (c == '_') {
      zmptest::input::key("underscore", "Shift_L");
    } else if (c >= 'A' && c <= 'Z') {
      zmptest::input::key(std::string(1, static_cast<char>(c - 'A' + 'a')), "Shift_L");
    } else {
      // This ASSERT only returns from typePath, so the caller still goes on and presses Return.
      ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << "cannot type " << c;
      zmptest::input::key(std::string(1, c));
    }
  }
}

// The file chooser's dialog while it shows.
Gtk::Window* fileChooserWindow() {
  // Returns the first visible toplevel that implements GtkFileChooser, or nullptr when no chooser
  // is open.
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (window->get_visible() && GTK_IS_FILE_CHOOSER(window->gobj())) return window;
  }
  return nullptr;
}

class UIImageSelectPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file chooser keeps its settings; none of them may reach the user's own.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(platform::initializeUI());
    // The config is a shared instance. Without this reset, the theme, pictures and selection left
    // by one test would carry into the next.
    ZMPConfig::instance().resetToDefaults();
    // Four pictures of one colour each, as file URLs.
    const std::uint32_t colours[] = {kRed, kGreen, kBlue, kYellow};
    // Four 40 x 30 PNGs in the scratch folder. pictures[i] has colours[i], and it shows in grid
    // item i + 1, because item 0 is the photo cell.
    for (std::size_t i = 0; i < 4; ++i) {
      const auto file = scratch.path() / ("picture" + std::to_string(i) + ".png");
      writeFile(file, zmptest::pngBytes(zmptest::solidImage(40, 30, colours[i])));
      pictures.emplace_back(URL::fileURL(file));
    }
    delegate = std::make_shared<RecordingSelectionDelegate>();
  }
  void TearDown() override {
    // The window is dismissed before the panel is released. The short spin lets pending GTK events
    // finish before the next test starts.
    if (navigation) navigation->dismiss(false);
    navigation.reset();
    panel.reset();
    zmptest::spinFor(0.1);
  }

  // The panel from its storyboard, as the composer makes it, shown in a window.
  void show() {
    auto storyboard = platform::Storyboard::load(ZMPConfig::instance().bundle(),
                                                 ZMPImageSelectPanel::kStoryboardName);
    ASSERT_TRUE(storyboard);
    panel = storyboard->instantiate<ZMPImageSelectPanel>(ZMPImageSelectPanel::kSceneIdentifier);
    // The delegate is set before the panel is presented, so every choice made after show() is
    // reported to it.
    panel->selectImageDelegate = delegate;
    navigation = std::make_shared<platform::NavigationController>(panel);
    navigation->present(414, 360);
    ASSERT_TRUE(panel->imageCollection);
    zmptest::spin([&] { return panel->imageCollection->hasLoaded(); }, 5);
    // Item 0, the photo cell, exists even with no pictures configured, so its size is used to tell
    // that the grid has been laid out.
    auto* first = panel->imageCollection->cellForItem({0, 0});
    ASSERT_NE(first, nullptr);
    zmptest::spin([&] { return first->get_width() > 0; }, 5);
    zmptest::spinFor(0.1);
  }

  void clickItem(int item) {
    // Index paths are {section, item}. Everything is in section 0, and item n is pictures[n - 1].
    auto* cell = panel->imageCollection->cellForItem({0, item});
    ASSERT_NE(cell, nullptr);
    zmptest::spin([&] { return cell->get_width() > 0; }, 3);
    zmptest::input::click(*cell, cell->get_width() / 2.0, cell->get_height() / 2.0);
  }

  DesktopPhotoPicker& desktopPicker() {
    // The panel's own picker taken as the desktop one. EXPECT rather than ASSERT is used because
    // this helper returns a reference.
    auto* picker = dynamic_cast<DesktopPhotoPicker*>(panel->picker.get());
    EXPECT_NE(picker, nullptr);
    return *picker;
  }

  // Item 0 for real, then the path typed into the file chooser; false when the
  // chooser never showed.
  bool pickFile(const std::filesystem::path& file) {
    clickItem(0);
    if (!zmptest::spin([] { return fileChooserWindow() != nullptr; }, 5)) return false;
    auto* chooser = fileChooserWindow();
    zmptest::spin([&] { return chooser->get_width() > 0; }, 3);
    // The pause gives the chooser time to take keyboard input before any keys are sent.
    zmptest::spinFor(0.3);
    // The pointer is moved over the chooser so the keys are sent with it under the pointer.
    zmptest::input::moveTo(*chooser, chooser->get_width() / 2.0, chooser->get_height() / 2.0);
    // Ctrl+L opens GTK's file chooser location entry, where a full path can be typed. Return then
    // accepts it.
    zmptest::input::key("l", "Control_L");
    zmptest::input::settle(0.3);
    typePath(file.string());
    zmptest::input::settle(0.3);
    zmptest::input::key("Return");
    return true;
  }

  CropDialog* waitForCropStep() {
    // Waits until the crop dialog is visible and has a size.
    zmptest::spin(
        [&] {
          auto* crop = desktopPicker().cropDialog();
          return crop && crop->get_visible() && crop->get_width() > 0;
        },
        5);
    auto* crop = desktopPicker().cropDialog();
    // A crop area is only awaited when the file gave a picture. An unreadable file leaves no
    // frame, only a message.
    if (crop && crop->frame()) {
      zmptest::spin([&] { return crop->cropArea().get_width() > 0; }, 3);
    }
    zmptest::spinFor(0.2);
    return crop;
  }

  // Holds every file the tests write: the four pictures and any stripes or non-picture file.
  zmptest::ScratchDir scratch;
  std::vector<ZMPImage> pictures;
  std::shared_ptr<RecordingSelectionDelegate> delegate;
  std::shared_ptr<ZMPImageSelectPanel> panel;
  std::shared_ptr<platform::NavigationController> navigation;
};

TEST_F(UIImageSelectPanel, WithoutPicturesTheGridHasOnlyThePhotoLibraryCell) {
  ZMPConfig::instance().theme = ZMPTheme::wackyTheme();
  brennix::LogCapture log;
  show();
  // Exactly one log line is expected while the panel appears.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Zampora: ImageSelectPanel viewWillAppear"});
  auto& grid = *panel->imageCollection;
  // With no configured pictures, only the photo library cell is in the grid.
  EXPECT_EQ(grid.numberOfItems(), 1);
  auto* cell = grid.cellForItem({0, 0});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), "ZMPImagesCell");
  // The photo cell is a plain cell, not a picture cell, and is tinted in the theme's contrast
  // colour.
  EXPECT_EQ(dynamic_cast<ZMPImageCell*>(cell), nullptr);
  EXPECT_EQ(cell->tintColor(), rgbaOf(ZMPConfig::instance().theme.contrastColor));
  // The grid's ground is the theme's background (red in this theme), and so is the
  // panel's below the grid's rows.
  auto shot = platform::snapshotView(grid);
  ASSERT_TRUE(shot);
  // A pixel 5 pixels in from the grid's top-right corner, where no cell is drawn.
  EXPECT_EQ(zmptest::pixelAt(shot.get(), grid.get_width() - 5, 5), kRed);
  auto whole = platform::snapshotView(panel->view());
  ASSERT_TRUE(whole);
  EXPECT_EQ(
      zmptest::pixelAt(whole.get(), panel->view().get_width() - 3, panel->view().get_height() - 3),
      kRed);
  // The picker was made with the panel.
  EXPECT_NE(dynamic_cast<DesktopPhotoPicker*>(panel->picker.get()), nullptr);
}

TEST_F(UIImageSelectPanel, PictureCellsShowTheConfiguredPicturesThroughTheCache) {
  ZMPConfig::instance().images = pictures;
  show();
  auto& grid = *panel->imageCollection;
  // Four configured pictures plus the photo cell make 5 items.
  ASSERT_EQ(grid.numberOfItems(), 5);
  const std::uint32_t colours[] = {kRed, kGreen, kBlue, kYellow};
  for (int item = 1; item <= 4; ++item) {
    SCOPED_TRACE(item);
    auto* cell = dynamic_cast<ZMPImageCell*>(grid.cellForItem({0, item}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "ZMPImageCell2");
    ASSERT_TRUE(cell->imageView);
    // Item n shows pictures[n - 1].
    const auto& url = pictures[static_cast<std::size_t>(item - 1)].imageURL;
    EXPECT_EQ(cell->imageView->imageURL(), url);
    zmptest::spin([&] { return cell->imageView->image().has_value(); }, 5);
    ASSERT_TRUE(cell->imageView->image().has_value());
    EXPECT_EQ(rgb(*cell->imageView->image(), 5, 5), colours[item - 1] & 0xFFFFFFu);
    // The loaded picture is cached under the URL's absolute string.
    EXPECT_TRUE(ZMPConfig::instance().imageCache->object(url.absoluteString()).has_value());
    // And it is drawn in the cell.
    auto shot = platform::snapshotView(*cell);
    ASSERT_TRUE(shot);
    // The drawn pixel is compared with its alpha included, so the picture must be drawn opaque in
    // the cell.
    EXPECT_EQ(zmptest::pixelAt(shot.get(), cell->get_width() / 2, cell->get_height() / 2),
              colours[item - 1]);
  }
}

TEST_F(UIImageSelectPanel, ClickingItemThreeChoosesTheThirdPictureAndDropsAPickedOne) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.images = pictures;
  // A picked photo is stored first, so the test can show that choosing a grid picture clears it.
  config.selectedImage = zmptest::solidImage(10, 10, kRed);
  show();
  // Item 3 is pictures[2], the blue one.
  clickItem(3);
  zmptest::spin([&] { return delegate->changes > 0; }, 3);
  EXPECT_FALSE(config.selectedImage.has_value());
  ASSERT_TRUE(config.selectedZMPImage.has_value());
  EXPECT_EQ(*config.selectedZMPImage, pictures[2]);
  EXPECT_EQ(delegate->changes, 1);
  // Choosing another one replaces it; without a delegate the choice is still stored.
  panel->selectImageDelegate = nullptr;
  clickItem(1);
  EXPECT_EQ(*config.selectedZMPImage, pictures[0]);
  EXPECT_EQ(delegate->changes, 1);
}

TEST_F(UIImageSelectPanel, APickedPhotoReplacesTheChosenPictureAndCancelChangesNothing) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.images = pictures;
  config.selectedZMPImage = pictures[1];
  show();
  auto picker = std::make_shared<PickerDouble>();
  // The double replaces the picker the panel made, so the picker's answers are controlled by the
  // test.
  panel->picker = picker;

  // Cancelled: nothing changes.
  clickItem(0);
  ASSERT_EQ(picker->presents, 1);
  // The picker is given the navigation controller's window as its parent.
  EXPECT_EQ(picker->parent, &navigation->window());
  // An empty answer stands for a cancel.
  picker->answer(std::nullopt);
  EXPECT_EQ(config.selectedZMPImage, pictures[1]);
  EXPECT_FALSE(config.selectedImage.has_value());
  EXPECT_EQ(delegate->changes, 0);

  // Picked: the edited picture replaces the configured one.
  clickItem(0);
  ASSERT_EQ(picker->presents, 2);
  const Image edited = zmptest::solidImage(30, 30, kBlue);
  picker->answer(edited);
  EXPECT_FALSE(config.selectedZMPImage.has_value());
  ASSERT_TRUE(config.selectedImage.has_value());
  EXPECT_EQ(*config.selectedImage, edited);
  EXPECT_EQ(delegate->changes, 1);
  EXPECT_EQ(delegate->anchorQuestions, 0);  // a dialog, not a popover: no anchor

  // Without a photo library the first cell does nothing.
  picker->available = false;
  clickItem(0);
  EXPECT_EQ(picker->presents, 2);
}

TEST_F(UIImageSelectPanel, ARealPhotoIsChosenInTheFileChooserAndCroppedByDragging) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.images = pictures;
  config.selectedZMPImage = pictures[0];
  // 400 x 200: red, green, blue and yellow stripes of 100 pixels. The crop frame
  // starts as the middle square (green and blue).
  const auto file = scratch.path() / "stripes.png";
  writeFile(file, zmptest::pngBytes(stripes(100, 200, {kRed, kGreen, kBlue, kYellow})));
  show();
  ASSERT_TRUE(pickFile(file));
  CropDialog* crop = waitForCropStep();
  ASSERT_NE(crop, nullptr);
  ASSERT_TRUE(crop->frame());
  // A square is {x, y, side}. For a 400 x 200 picture the side is 200, and centring gives x = (400
  // - 200) / 2 = 100, y = 0.
  EXPECT_EQ(crop->frame()->square(), (CropSquare{100, 0, 200}));
  EXPECT_FALSE(fileChooserWindow());

  // Drag the frame to the right as far as it goes: blue and yellow.
  const auto r = crop->frameInArea();
  // The drag starts at the frame's centre and moves right by one whole side. Only 400 - 300 = 100
  // pixels of room are left, so the frame stops at x = 400 - 200 = 200.
  const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  zmptest::input::drag(crop->cropArea(), cx, cy, cx + r.width, cy);
  EXPECT_EQ(crop->frame()->square(), (CropSquare{200, 0, 200}));
  // Moving the frame reports nothing; only Choose does.
  EXPECT_EQ(delegate->changes, 0);
  auto& choose = crop->chooseButton();
  zmptest::input::click(choose, choose.get_width() / 2.0, choose.get_height() / 2.0);
  zmptest::spin([&] { return delegate->changes > 0; }, 3);

  EXPECT_EQ(delegate->changes, 1);
  EXPECT_FALSE(config.selectedZMPImage.has_value());
  ASSERT_TRUE(config.selectedImage.has_value());
  const Image& picked = *config.selectedImage;
  // The crop covers picture columns 200 to 399. In the result, columns 0 to 99 are blue and 100 to
  // 199 are yellow, and the checks sit on either side of x = 99 / 100.
  EXPECT_EQ(picked.pixelWidth(), 200);
  EXPECT_EQ(picked.pixelHeight(), 200);
  EXPECT_EQ(rgb(picked, 10, 100), kBlue & 0xFFFFFFu);
  EXPECT_EQ(rgb(picked, 99, 199), kBlue & 0xFFFFFFu);
  EXPECT_EQ(rgb(picked, 100, 0), kYellow & 0xFFFFFFu);
  EXPECT_EQ(rgb(picked, 199, 150), kYellow & 0xFFFFFFu);
  EXPECT_FALSE(panel->picker->isPresented());
  // After Choose, the picker lets its crop dialog go.
  zmptest::spin([&] { return !crop || !desktopPicker().cropDialog(); }, 1);
  EXPECT_EQ(desktopPicker().cropDialog(), nullptr);
}

TEST_F(UIImageSelectPanel, CancellingEitherStepOfTheRealPickerChangesNothing) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.images = pictures;
  config.selectedZMPImage = pictures[3];
  const auto file = scratch.path() / "stripes.png";
  writeFile(file, zmptest::pngBytes(stripes(50, 100, {kRed, kGreen})));
  show();
  // Kept so the test can show that the picker is not remade after two cancels.
  const PhotoPicker* madeWithThePanel = panel->picker.get();

  // Escape in the file chooser.
  clickItem(0);
  ASSERT_TRUE(zmptest::spin([] { return fileChooserWindow() != nullptr; }, 5));
  zmptest::spinFor(0.3);
  // Escape closes the chooser as a cancel, so the crop step never opens.
  zmptest::input::key("Escape");
  zmptest::spin([&] { return !panel->picker->isPresented(); }, 3);
  EXPECT_FALSE(panel->picker->isPresented());
  EXPECT_FALSE(fileChooserWindow());

  // Cancel in the crop step, after a drag.
  ASSERT_TRUE(pickFile(file));
  CropDialog* crop = waitForCropStep();
  ASSERT_NE(crop, nullptr);
  const auto r = crop->frameInArea();
  // The drag starts 5 pixels inside the frame's top-left corner, away from the resize handle at
  // the bottom-right.
  zmptest::input::drag(crop->cropArea(), r.x + 5, r.y + 5, r.x + 40, r.y + 5);
  auto& cancel = crop->cancelButton();
  zmptest::input::click(cancel, cancel.get_width() / 2.0, cancel.get_height() / 2.0);
  zmptest::spin([&] { return !panel->picker->isPresented(); }, 3);

  EXPECT_EQ(panel->picker.get(), madeWithThePanel);  // one picker, used again
  EXPECT_FALSE(panel->picker->isPresented());
  EXPECT_EQ(config.selectedZMPImage, pictures[3]);
  EXPECT_FALSE(config.selectedImage.has_value());
  EXPECT_EQ(delegate->changes, 0);
}

TEST_F(UIImageSelectPanel, AFileThatIsNoPictureIsExplainedAndChangesNothing) {
  ASSERT_TRUE(zmptest::input::available());
  auto& config = ZMPConfig::instance();
  config.images = pictures;
  config.selectedZMPImage = pictures[0];
  const auto file = scratch.path() / "notes.png";
  // Text bytes under a .png name, so the file cannot be decoded as a picture.
  writeFile(file, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  show();
  ASSERT_TRUE(pickFile(file));
  CropDialog* crop = waitForCropStep();
  ASSERT_NE(crop, nullptr);
  // A file that gives no picture leaves no frame. The dialog shows a message naming the file
  // instead, and Choose is disabled.
  EXPECT_FALSE(crop->frame());
  const std::string message = crop->message();
  EXPECT_NE(message.find("notes.png"), std::string::npos) << message;
  EXPECT_NE(message.find("cannot be used as a picture"), std::string::npos) << message;
  EXPECT_NE(message.find(". Choose another picture."), std::string::npos) << message;
  EXPECT_FALSE(crop->chooseButton().get_sensitive());
  auto& cancel = crop->cancelButton();
  zmptest::input::click(cancel, cancel.get_width() / 2.0, cancel.get_height() / 2.0);
  zmptest::spin([&] { return !panel->picker->isPresented(); }, 3);
  EXPECT_FALSE(panel->picker->isPresented());
  EXPECT_EQ(config.selectedZMPImage, pictures[0]);
  EXPECT_FALSE(config.selectedImage.has_value());
  EXPECT_EQ(delegate->changes, 0);
}

// --- the crop step on its own ----------------------------------------------------------

TEST(UICropFrame, StaysInsideThePictureAndKeepsAMinimumSize) {
  // The frame starts as the middle square: side min(400, 200) = 200 at x = 100.
  CropFrame frame(400, 200);
  EXPECT_EQ(frame.square(), (CropSquare{100, 0, 200}));
  // Sizes below 20 are raised to 20.
  EXPECT_EQ(frame.minimumSide(), 20);
  // Positions are clamped into the picture. x = -50 becomes 0, and y = 30 becomes 200 - 200 = 0.
  frame.moveTo(-50, 30);
  EXPECT_EQ(frame.square(), (CropSquare{0, 0, 200}));
  frame.setSide(100);  // about the centre (100, 100)
  EXPECT_EQ(frame.square(), (CropSquare{50, 50, 100}));
  frame.moveTo(1000, 1000);
  // The frame is clamped to x = 400 - 100 = 300 and y = 200 - 100 = 100.
  EXPECT_EQ(frame.square(), (CropSquare{300, 100, 100}));
  frame.resizeFromCorner(150);  // no room right of or below the frame
  EXPECT_EQ(frame.square(), (CropSquare{300, 100, 100}));
  frame.setSide(180);  // grows about its centre, pushed back inside
  // The centre (350, 150) with side 180 gives (260, 60). The frame's right edge at 440 and bottom
  // edge at 240 push it back to (220, 20).
  EXPECT_EQ(frame.square(), (CropSquare{220, 20, 180}));
  frame.setSide(1);
  EXPECT_EQ(frame.square().side, 20);
  frame.moveTo(0, 0);
  // From (0, 0) the room is min(400, 200) = 200, so the side stops at 200.
  frame.resizeFromCorner(5000);
  EXPECT_EQ(frame.square(), (CropSquare{0, 0, 200}));
}

TEST(UICropDialog, TheCornerHandleAndTheSliderResizeTheFrame) {
  ASSERT_TRUE(platform::initializeUI());
  ASSERT_TRUE(zmptest::input::available());
  std::vector<std::optional<Image>> results;
  CropDialog dialog(nullptr, stripes(100, 200, {kRed, kGreen, kBlue, kYellow}), {},
                    [&](std::optional<Image> cropped) { results.push_back(std::move(cropped)); });
  dialog.present();
  zmptest::spin([&] { return dialog.cropArea().get_width() > 0; }, 5);
  zmptest::spinFor(0.2);
  // Drag the handle up and left by a quarter of the frame: the frame shrinks, keeping
  // its top-left corner, and the slider follows.
  const auto r = dialog.frameInArea();
  // The corner handle is grabbed 2 pixels inside the frame's bottom-right corner.
  const double cornerX = r.x + r.width - 2, cornerY = r.y + r.height - 2;
  // Pulling left by a quarter of the side, 50 of 200 picture pixels, gives a side of about 150.
  // The top-left corner stays at (100, 0), and a few pixels of slack are allowed.
  zmptest::input::drag(dialog.cropArea(), cornerX, cornerY, cornerX - r.width / 4, cornerY - 4);
  const CropSquare shrunk = dialog.frame()->square();
  EXPECT_EQ(shrunk.x, 100);
  EXPECT_EQ(shrunk.y, 0);
  EXPECT_NEAR(shrunk.side, 150, 3);
  EXPECT_DOUBLE_EQ(dialog.sizeSlider().get_value(), shrunk.side);
  // The slider sets the size about the frame's centre.
  dialog.sizeSlider().set_value(100);
  const CropSquare small = dialog.frame()->square();
  EXPECT_EQ(small.side, 100);
  // Resizing about the centre: side 150 at x = 100 has its centre at 175, so side 100 starts at
  // 175 - 50 = 125, which is 100 + (150 - 100) / 2.
  EXPECT_EQ(small.x, shrunk.x + (shrunk.side - 100) / 2);
  auto& choose = dialog.chooseButton();
  zmptest::input::click(choose, choose.get_width() / 2.0, choose.get_height() / 2.0);
  // The result is checked right after the click with no spin, so the click delivers it before
  // returning. The dialog then hides.
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].has_value());
  EXPECT_EQ(results[0]->pixelWidth(), 100);
  EXPECT_EQ(results[0]->pixelHeight(), 100);
  EXPECT_FALSE(dialog.get_visible());
}

}  // namespace
