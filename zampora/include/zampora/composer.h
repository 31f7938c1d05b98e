#pragma once

// Presenting the interactive composer from a host program. The host fills
// ZMPConfig::instance(), makes the scene "ZMPNavController" of the library's storyboard
// "ZMP" and presents it:
//
//   auto& config = zampora::ZMPConfig::instance();
//   config.text = "...";
//   zampora::initializeComposerUI();
//   auto scene = zampora::ZMPScene::instantiate(config.bundle(), config.storyboardName(),
//                                               config.viewControllerName());
//   scene->present();
//   scene->runUntilDismissed();  // the user cancels
//
// Everything here runs on the thread that called initializeComposerUI (the main thread).

#include <functional>
#include <memory>
#include <string_view>

#include <zampora/resource_bundle.h>

typedef struct _GtkWindow GtkWindow;

namespace zampora {

namespace platform {
class NavigationController;
}

// Readies the user-interface toolkit on the calling thread. False when no display can
// be opened.
bool initializeComposerUI();

// A navigation scene of one of the library's storyboards, shown in a window of its own.
class ZMPScene {
 public:
  // The scene `identifier` of the storyboard `storyboard` in `bundle`. A storyboard or
  // scene the bundle lacks, or a scene that is no navigation scene, is a packaging
  // error of the library: the process stops with a message naming them.
  static std::shared_ptr<ZMPScene> instantiate(const ResourceBundle& bundle,
                                               std::string_view storyboard,
                                               std::string_view identifier);
  ~ZMPScene();
  ZMPScene(const ZMPScene&) = delete;
  ZMPScene& operator=(const ZMPScene&) = delete;

  // Shows the window at `width` x `height` points.
  void present(int width = 414, int height = 860);
  // Closes it (what the composer's Cancel does).
  void dismiss();
  bool isPresented() const;
  // Called once the scene has been dismissed, by the user or by dismiss().
  void setOnDismiss(std::function<void()> onDismiss);
  // Runs the main loop until the scene is dismissed.
  void runUntilDismissed();
  // The scene's window, for hosts that place it or set its title.
  GtkWindow* window() const;

 private:
  explicit ZMPScene(std::shared_ptr<platform::NavigationController> navigation);
  std::shared_ptr<platform::NavigationController> navigation_;
  std::function<void()> onDismiss_;
};

}  // namespace zampora
