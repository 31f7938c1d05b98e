// On a HiDPI screen (GDK_SCALE=2 for this suite) the composite area's capture has the
// screen's own scale; a host that asks for the screen's resolution saves that, and the
// picture's resolution does not depend on the screen.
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

    config.outputResolution = ZMPOutputResolution::screen;
    screen.save(ZMPShareOutputType::image);
    ASSERT_TRUE(zmptest::spin([&] { return screen.lastSavedPicture.has_value(); }, 5));
    auto saved = Image::load(*screen.lastSavedPicture);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 2 * side);

    // The black 1080 pixel square without pictures: 1080 pixels at any scale.
    config.outputResolution = ZMPOutputResolution::picture;
    screen.lastSavedPicture.reset();
    screen.save(ZMPShareOutputType::image);
    ASSERT_TRUE(zmptest::spin([&] { return screen.lastSavedPicture.has_value(); }, 5));
    saved = Image::load(*screen.lastSavedPicture);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 1080);
  }
  platform::setPicturesFolder(std::nullopt);
}

}  // namespace
