// The host's way in: the public ZMPScene over the storyboard and navigation stand-ins.
#include <glib.h>

#include <zampora/composer.h>

#include "platform/application.h"
#include "platform/layout.h"
#include "platform/view_controller.h"

namespace zampora {

bool initializeComposerUI() { return platform::initializeUI(); }

// The navigation's dismissal calls whatever onDismiss_ holds at that moment, so a handler set
// later with setOnDismiss still runs.
ZMPScene::ZMPScene(std::shared_ptr<platform::NavigationController> navigation)
    : navigation_(std::move(navigation)) {
  navigation_->onDismiss = [this] {
    if (onDismiss_) onDismiss_();
  };
}

// The navigation may outlive the scene; clearing its callback keeps it from calling through a
// dangling `this`.
ZMPScene::~ZMPScene() {
  if (navigation_) navigation_->onDismiss = nullptr;
}

std::shared_ptr<ZMPScene> ZMPScene::instantiate(const ResourceBundle& bundle,
                                                std::string_view storyboard,
                                                std::string_view identifier) {
  auto board = platform::Storyboard::load(bundle, std::string(storyboard));
  if (!board) {
    platform::packagingError("the bundle " + bundle.identifier + " has no storyboard \"" +
                             std::string(storyboard) + ".ui\"");
  }
  auto navigation = board->instantiate<platform::NavigationController>(std::string(identifier));
  return std::shared_ptr<ZMPScene>(new ZMPScene(std::move(navigation)));
}

void ZMPScene::present(int width, int height) { navigation_->present(width, height); }

void ZMPScene::dismiss() { navigation_->dismiss(true); }

bool ZMPScene::isPresented() const { return navigation_->isPresented(); }

void ZMPScene::setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }

// Blocks in a nested GLib main loop until the navigation is dismissed, or returns at once if it is
// not presented.
void ZMPScene::runUntilDismissed() {
  if (!navigation_->isPresented()) return;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto previous = onDismiss_;
  // Captures `loop` and `previous` by reference, which stay valid only while the loop below runs.
  onDismiss_ = [&] {
    if (previous) previous();
    g_main_loop_quit(loop);
  };
  g_main_loop_run(loop);
  // The handler from before the run comes back, so one set with setOnDismiss during the run is
  // dropped.
  onDismiss_ = previous;
  g_main_loop_unref(loop);
}

GtkWindow* ZMPScene::window() const { return navigation_->window().gobj(); }

}  // namespace zampora
