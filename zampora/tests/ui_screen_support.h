// The customise screen from the library's own storyboard, in a real window, for the
// screen tests: either with a recording page (answers scripted by the test) or with
// the real WebKit page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <zampora/config.h>

#include "platform/application.h"
#include "platform/layout.h"
#include "platform/view_controller.h"
#include "screen/customize_view_controller.h"
#include "ui_test_support.h"

namespace zmptest {

// A picture file with a known colour per quarter, written into `folder`.
std::filesystem::path writeQuarteredPicture(const std::filesystem::path& folder, int side);

// Where pictures of the composer for the docs go (ZAMPORA_SHOTS), if anywhere. When set,
// the tests that make them show the example composition's picture and watermark.
std::optional<std::filesystem::path> shotsFolder();
void useExamplePicture();

class ComposerWindow {
 public:
  // With `recordingPage`, the page is a RecordingRunner answering through `answer`;
  // the page-loaded sequence runs when the test calls finishLoading().
  explicit ComposerWindow(bool recordingPage, int width = 414, int height = 860);
  ~ComposerWindow();

  zampora::ZMPCustomizeViewController& screen() { return *screen_; }
  zampora::platform::NavigationController& navigation() { return *navigation_; }
  std::shared_ptr<zampora::platform::NavigationController> navigationPointer() {
    return navigation_;
  }
  RecordingRunner* page() { return runner_.get(); }
  // Answers of the recording page: body width and block height.
  double bodyWidth = 320;
  std::function<double()> divHeight = [] { return 100.0; };
  bool pageAnswers = true;

  // Runs the page-loaded sequence (recording page) or waits for the real page to load
  // and for the text fitting to be done.
  bool finishLoading(double seconds = 10);
  // Releases the screen (as the host does when it closes).
  void close();

 private:
  std::shared_ptr<zampora::platform::NavigationController> navigation_;
  zampora::ZMPCustomizeViewController* screen_ = nullptr;
  std::shared_ptr<RecordingRunner> runner_;
  std::function<void()> finish_;
  bool loaded_ = false;
};

}  // namespace zmptest
