// On a HiDPI screen (GDK_SCALE=2 for this suite) the composition is captured at the
// screen's own scale: the saved picture is as sharp as what the user sees.
#include <gtest/gtest.h>

#include "platform/photo_album.h"
#include "platform/view.h"
#include "ui_screen_support.h"

namespace {

using namespace zampora;

TEST(UIHiDPI, TheCaptureAndTheSavedPictureHaveTwicePixelsPerPoint) {
  ASSERT_TRUE(platform::initializeUI());
  auto& config = ZMPConfig::instance();
  config.resetToDefaults();
  config.text = "Sharp";
  zmptest::ScratchDir scratch;
  platform::setPicturesFolder(scratch.path());
  {
    zmptest::ComposerWindow composer(true);
    auto& screen = composer.screen();
    ASSERT_EQ(screen.compositeView->get_scale_factor(), 2);
    const int side = screen.compositeView->get_width();
    ASSERT_GT(side, 0);
    auto picture = platform::captureView(*screen.compositeView);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 2 * side);
    EXPECT_EQ(picture->pixelHeight(), 2 * side);
    EXPECT_EQ(picture->scale(), 2);
    EXPECT_DOUBLE_EQ(picture->width(), side);

    screen.save(ZMPShareOutputType::image);
    ASSERT_TRUE(zmptest::spin([&] { return screen.lastSavedPicture.has_value(); }, 5));
    auto saved = Image::load(*screen.lastSavedPicture);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 2 * side);
  }
  platform::setPicturesFolder(std::nullopt);
}

}  // namespace
