// Screens and the navigation stack: a screen owns a root view and has a title and
// bar items; a navigation controller is a window whose header bar is the navigation
// bar (title, left and right bar items, back button) over a stack of screens.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/button.h"
#include "platform/view.h"

namespace zampora::platform {

class NavigationController;

// An item of the navigation bar: a title or picture and an action.
class BarButtonItem {
 public:
  explicit BarButtonItem(std::string title = {}, std::function<void()> action = {});
  Button& button() { return button_; }
  void setTitle(const std::optional<std::string>& title);
  void setTintColor(std::optional<RGBA> tint) { button_.setTintColor(tint); }
  void setImage(std::optional<Image> image) { button_.setImage(std::move(image)); }
  void setHidden(bool hidden) { button_.set_visible(!hidden); }
  std::function<void()> action;

 private:
  Button button_;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The root view, made (loadView, then viewDidLoad) on first use.
  View& view();
  bool isViewLoaded() const { return loaded_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
  std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;
  // Tells the navigation bar that the items or title changed.
  void navigationItemChanged();

  NavigationController* navigationController() const { return navigationController_; }
  // Closes the navigation controller that shows this screen.
  void dismiss(bool animated);

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewDidLayoutSubviews() {}

 private:
  friend class NavigationController;
  View view_;
  bool loaded_ = false;
  std::string title_;
  NavigationController* navigationController_ = nullptr;
};

class NavigationController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> root);
  ~NavigationController();
  NavigationController(const NavigationController&) = delete;
  NavigationController& operator=(const NavigationController&) = delete;

  Gtk::Window& window() { return window_; }
  Gtk::HeaderBar& navigationBar() { return header_; }

  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Pops the top screen (never the root); gives it back, or nothing at the root.
  std::shared_ptr<ViewController> popViewController(bool animated);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const;

  // Shows the window with the root screen; dismiss hides it again.
  void present(int width = 400, int height = 700);
  void dismiss(bool animated);
  bool isPresented() const { return presented_; }
  // Called once the window has been dismissed.
  std::function<void()> onDismiss;

  // Navigation bar colours: background, bar items and back button, title.
  void setBarColors(std::optional<RGBA> background, std::optional<RGBA> tint,
                    std::optional<RGBA> title);
  void refreshNavigationBar();
  const std::string& backButtonTitle() const { return backTitle_; }

 private:
  void show(ViewController& controller, bool forward, bool animated);

  Gtk::Window window_;
  Gtk::HeaderBar header_;
  Gtk::Label titleLabel_;
  Gtk::Stack stackWidget_;
  Button backButton_;
  Gtk::Box leftBox_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box rightBox_{Gtk::Orientation::HORIZONTAL, 4};
  std::vector<std::shared_ptr<ViewController>> stack_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::optional<RGBA> tint_;
  std::string backTitle_;
  bool presented_ = false;
};

}  // namespace zampora::platform
