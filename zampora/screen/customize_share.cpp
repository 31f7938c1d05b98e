// Sharing and saving the composition: the save and share buttons, the list that asks
// for a picture or a video when the host can make videos, the capture of the
// composite area, the photo album and photo library, and the share sheet.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <mutex>

#include <brennix/serial_queue.h>
#include <zampora/config.h>

#include "platform/layout.h"
#include "platform/main_queue.h"
#include "platform/photo_album.h"
#include "platform/share_sheet.h"
#include "platform/system_log.h"
#include "platform/view.h"
#include "screen/customize_view_controller.h"
#include "screen/share_type_table_view_controller.h"

namespace zampora {

namespace {
// Delays handed to MainQueue::after: one before the composite is captured, the other before a
// video result is presented.
constexpr double kCaptureDelay = 0.5;
constexpr double kPresentDelay = 0.5;
}  // namespace

// When a sharing delegate is set, a list first asks whether to save a picture or a video;
// otherwise a picture is saved directly.
void ZMPCustomizeViewController::handleSaveButtonTap() {
  if (ZMPConfig::instance().sharingDelegate) {
    showShareTypeOptions(saveButton.get(), false);
  } else {
    save(ZMPShareOutputType::image);
  }
}

void ZMPCustomizeViewController::handleShareButtonTap() {
  if (ZMPConfig::instance().sharingDelegate) {
    showShareTypeOptions(shareButton.get(), true);
  } else {
    share(ZMPShareOutputType::image);
  }
}

// Returns silently when there is no storyboard, no bar button, no ShareTypeVC scene, or the scene
// is not the expected list type.
void ZMPCustomizeViewController::showShareTypeOptions(platform::BarButtonItem* barButton,
                                                      bool shareOperation) {
  auto board = storyboard();
  if (!board || !barButton || !board->hasScene("ShareTypeVC")) return;
  auto list = std::dynamic_pointer_cast<ShareTypeTableViewController>(
      board->instantiateViewController("ShareTypeVC"));
  if (!list) return;
  list->shareOperation = shareOperation;
  auto self = std::dynamic_pointer_cast<ZMPShareDelegate>(shared_from_this());
  list->shareDelegate = self;
  // A popover on every screen size: it never turns into a sheet.
  presentPopover(list, barButton->button(), {200, 100}, true);
}

// Both capture paths deliver their result through the main queue, never inside this call. The
// result is stored in compositeImage before done runs, and it is dropped if the screen has gone.
void ZMPCustomizeViewController::captureComposite(std::function<void(std::optional<Image>)> done) {
  auto weak = life();
  auto keep = [this, weak, done = std::move(done)](std::optional<Image> picture) {
    if (weak.expired()) return;
    compositeImage = picture;
    done(std::move(picture));
  };
  if (ZMPConfig::instance().outputResolution == ZMPOutputResolution::screen) {
    auto picture = captureAtCompositionSize();
    platform::MainQueue::async([keep, picture] { keep(picture); });
    return;
  }
  captureAtPictureResolution(std::move(keep));
}

std::optional<Image> ZMPCustomizeViewController::captureAtCompositionSize() {
  if (!compositeView) return std::nullopt;
  const double side = compositeView->get_width();
  // A size change of half a unit or more counts as a resize. For example, a composition of 400 now
  // shown at 500 with a device scale of 2 is snapshotted at 2 × 400 / 500 = 1.6, giving 800
  // pixels, which is 400 at scale 2.
  if (compositionSide_ > 0 && side > 0 && std::abs(side - compositionSide_) >= 0.5) {
    // The window was resized: the picture keeps the composition's own size.
    const int deviceScale = std::max(1, compositeView->get_scale_factor());
    auto surface = platform::snapshotView(*compositeView, deviceScale * compositionSide_ / side);
    return surface ? Image::fromSurface(surface.get(), deviceScale) : std::nullopt;
  }
  return platform::captureView(*compositeView);
}

void ZMPCustomizeViewController::captureAtPictureResolution(
    std::function<void(std::optional<Image>)> done) {
  const int side = pipeline_.picture().outputSide();
  std::string why;
  // A null square with a reason means the watermark failed. A null square with no reason falls
  // through to a null layer below and ends silently with no picture.
  auto square = pipeline_.picture().square(side, false, &why);
  if (!square && !why.empty()) {
    platform::systemWarning("The watermark cannot be drawn: " + why);
    presentAlert("The picture cannot be made",
                 "The host's watermark cannot be drawn on it (" + why +
                     "), and a picture without it is not saved or shared. Ask the program's "
                     "maker for a watermark picture that can be read.",
                 {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
    platform::MainQueue::async([done] { done(std::nullopt); });
    return;
  }
  auto layer = square ? pipeline_.picture().filtered(square.get(), pipeline_.filter) : nullptr;
  // The unfiltered square is released as soon as the filtered layer exists.
  square.reset();
  if (!layer) {
    platform::MainQueue::async([done] { done(std::nullopt); });
    return;
  }
  if (!output_) {
    // No page of WebKit's whose text could be drawn again: the picture alone.
    auto picture = Image::fromSurface(layer.get(), 1.0);
    platform::MainQueue::async([done, picture] { done(picture); });
    return;
  }
  // The output page is resized only when the picture's side has changed.
  if (output_->side() != side) output_->setSide(side);
  auto weak = life();
  output_->render(std::move(layer), [this, weak, done](std::optional<Image> picture) {
    if (weak.expired()) return;
    // When there is no composite view either, done receives no picture.
    if (!picture && compositeView) {
      // Better the picture as the screen shows it than none.
      platform::systemWarning("Saving the composition at the screen's resolution instead");
      picture = captureAtCompositionSize();
    }
    done(std::move(picture));
  });
}

void ZMPCustomizeViewController::startVideo(const Image& picture, bool forSharing) {
  auto& config = ZMPConfig::instance();
  auto maker = config.sharingDelegate;
  // Without a sharing delegate no video is made and nothing is reported.
  if (!maker) return;
  auto weak = life();
  // The completion may come on any thread: it only records the location and hands the
  // rest to the main queue.
  std::string whyNot;
  const bool started = maker->createVideoReporting(
      config, picture,
      [this, weak, forSharing](std::optional<URL> location, const std::string& failure) {
        // A location that is not a file URL is treated the same as no location at all.
        if (!location || !location->isFileURL()) {
          platform::MainQueue::async([this, weak, failure] {
            if (!weak.expired()) videoFailed(failure);
          });
          return;
        }
        const std::filesystem::path file = location->path();
        if (forSharing) {
          platform::MainQueue::after(kPresentDelay, [this, weak, file] {
            if (!weak.expired()) shareResult({platform::ShareItem(file)});
          });
          return;
        }
        // The photo library works and reports back on a thread of its own.
        albumQueue()->async([this, weak, file] {
          const auto result = platform::saveVideoToPhotoLibrary(file);
          platform::MainQueue::after(kPresentDelay, [this, weak, result] {
            if (weak.expired()) return;
            if (!result.ok()) {
              presentAlert("Cannot save the video", result.error,
                           {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
              return;
            }
            presentAlert("Your video was successfully saved", std::nullopt,
                         {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
          });
        });
      },
      whyNot);
  // A synchronous refusal returns its reason through whyNot, and the failure is reported right
  // away.
  if (!started) {
    std::cout << "Error saving video" << std::endl;
    videoFailed(whyNot);
  }
}

void ZMPCustomizeViewController::videoFailed(const std::string& reason) {
  // The message is never empty, so capitalising its first character is always in range.
  std::string message = reason.empty() ? std::string("The video maker gave no video.") : reason;
  message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
  presentAlert("Cannot make the video", message,
               {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
}

// Sharing waits kCaptureDelay, then captures the composite; a failed capture ends without a
// message. For a video, the picture is handed to the video maker for sharing.
void ZMPCustomizeViewController::share(ZMPShareOutputType type) {
  auto weak = life();
  platform::MainQueue::after(kCaptureDelay, [this, weak, type] {
    if (weak.expired()) return;
    captureComposite([this, type](std::optional<Image> picture) {
      if (!picture) return;
      if (type == ZMPShareOutputType::image) {
        shareResult({platform::ShareItem(*picture)});
      } else {
        startVideo(*picture, true);
      }
    });
  });
}

void ZMPCustomizeViewController::save(ZMPShareOutputType type) {
  auto weak = life();
  platform::MainQueue::after(kCaptureDelay, [this, weak, type] {
    if (weak.expired()) return;
    captureComposite([this, weak, type](std::optional<Image> picture) {
      if (!picture) return;
      if (type == ZMPShareOutputType::video) {
        startVideo(*picture, false);
        return;
      }
      // The captured picture is copied into the queue's task, and the save result comes back to
      // the main queue.
      albumQueue()->async([this, weak, image = *picture] {
        const auto result = platform::saveImageToPhotosAlbum(image);
        platform::MainQueue::async([this, weak, result] {
          if (!weak.expired()) imageSaved(result);
        });
      });
    });
  });
}

std::shared_ptr<brennix::SerialQueue> ZMPCustomizeViewController::albumQueue() {
  // Shared by every composer: the queue outlives a screen closed while it writes, and
  // its thread is joined when the process ends.
  static auto queue =
      brennix::SerialQueue::create("zampora.photo-album", brennix::QualityOfService::userInitiated);
  return queue;
}

// On failure an alert shows the error. On success the path is kept and the configuration marked
// active, and when the path is known a notice appears by the save button; the notice is created
// once and reused, and it raises an alert if its folder cannot be opened.
void ZMPCustomizeViewController::imageSaved(const platform::SaveResult& result) {
  if (!result.ok()) {
    presentAlert("Save error", result.error,
                 {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
    return;
  }
  lastSavedPicture = result.path;
  ZMPConfig::instance().active = true;
  // A quiet sign of where the picture went; it asks nothing of the user.
  if (result.path && saveButton) {
    if (!saveNotice) {
      saveNotice = std::make_unique<SaveNotice>();
      auto weak = life();
      saveNotice->onOpenFailed = [this, weak](const std::string& error) {
        if (weak.expired()) return;
        presentAlert("The folder cannot be opened", error,
                     {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
      };
    }
    saveNotice->show(saveButton->button(), *result.path);
  }
}

// The configured link, when set, is added to the shared items. With nothing to share or no share
// button, nothing is presented. When the sheet's completion runs on a live screen, the composition
// is saved as a template.
void ZMPCustomizeViewController::shareResult(std::vector<platform::ShareItem> items) {
  const auto& link = ZMPConfig::instance().link;
  if (!link.empty()) items.emplace_back(link);
  if (items.empty() || !shareButton) return;
  auto weak = life();
  shareSheet =
      platform::presentShareSheet(*this, std::move(items), shareButton->button(), [this, weak] {
        if (!weak.expired()) saveAsTemplate();
      });
}

}  // namespace zampora
