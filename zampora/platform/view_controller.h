// Screens and the navigation stack: a screen owns a root view and has a title and
// bar items; a navigation controller is a window whose header bar is the navigation
// bar (title, left and right bar items, back button) over a stack of screens.
// Screens may hold child screens, present others in a popover anchored to a control,
// and show alerts.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/button.h"
#include "platform/layout.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora::platform {

class NavigationController;
class Storyboard;

// An item of the navigation bar: a title or picture and an action.
class BarButtonItem {
 public:
  explicit BarButtonItem(std::string title = {}, std::function<void()> action = {});
  // Wraps a button a layout file made.
  explicit BarButtonItem(Button* button);
  Button& button() { return *button_; }
  void setTitle(const std::optional<std::string>& title);
  void setTintColor(std::optional<RGBA> tint) { button_->setTintColor(tint); }
  const std::optional<RGBA>& tintColor() const { return button_->tintColor(); }
  void setImage(std::optional<Image> image) { button_->setImage(std::move(image)); }
  void setHidden(bool hidden) { button_->set_visible(!hidden); }
  bool isHidden() const { return !button_->get_visible(); }
  // Drawn on the bar's own background rather than on a shared one.
  void setSharesBackground(bool shares);
  std::function<void()> action;

 private:
  void connect();
  Strong<Button> button_;
};

enum class AlertActionStyle { defaultStyle, cancel, destructive };

struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::defaultStyle;
  std::function<void()> handler;  // may be empty: the action only closes the alert
};

class ViewController : public std::enable_shared_from_this<ViewController>, public LayoutOwner {
 public:
  ViewController() = default;
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // Expires when this screen goes (screens are held in shared_ptrs): a callback that may
  // run after the screen has closed captures it and checks it first.
  std::weak_ptr<void> life() { return weak_from_this(); }

  // The root view, made (loadView, then viewDidLoad) on first use.
  View& view();
  bool isViewLoaded() const { return loaded_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
  std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;
  // Tells the navigation bar that the items or title changed.
  void navigationItemChanged();
  // The bar item (left or right) whose button is `button`.
  std::shared_ptr<BarButtonItem> barButtonItem(const Gtk::Widget* button) const;

  // The navigation controller showing this screen, or its parent's.
  NavigationController* navigationController() const;
  // The storyboard this screen came from; nothing for screens made in code.
  std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }

  // Closes this screen: a screen presented in a popover closes the popover; otherwise
  // the navigation controller showing it is dismissed.
  virtual void dismiss(bool animated);

  // Child screens: their views are placed by the parent.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  ViewController* parentViewController() const { return parent_; }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
    return children_;
  }
  virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

  // Presents `controller` in a popover pointing at `anchor`, at `size` points.
  void presentPopover(const std::shared_ptr<ViewController>& controller, Gtk::Widget& anchor,
                      Size size, bool animated);
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_; }
  // The popover this screen is shown in, if any.
  Gtk::Popover* popover() const { return popover_.get(); }

  // A modal alert over the screen's window; each action closes it and then runs its
  // handler. Answers the dialog (for tests), or nothing when there is no window.
  Gtk::Window* presentAlert(const std::string& title, const std::optional<std::string>& message,
                            std::vector<AlertAction> actions);

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewDidLayoutSubviews() {}
  // The screen is about to take a new size (the window was resized).
  virtual void viewWillTransitionToSize(Size size) { (void)size; }

  // The window showing this screen, if any.
  Gtk::Window* hostWindow() const;

 protected:
  // Makes the root view; the default is an empty view. Screens from a storyboard get
  // the scene's view instead.
  virtual View* loadView();

 private:
  friend class NavigationController;
  friend class Storyboard;
  void setSceneView(View* view) { sceneView_ = view; }

  Strong<View> view_;
  View* sceneView_ = nullptr;
  bool loaded_ = false;
  std::string title_;
  NavigationController* navigationController_ = nullptr;
  std::shared_ptr<Storyboard> storyboard_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  Strong<Gtk::Popover> popover_;
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> root);
  ~NavigationController() override;

  Gtk::Window& window() { return window_; }
  Gtk::HeaderBar& navigationBar() { return header_; }

  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Pops the top screen (never the root); gives it back, or nothing at the root.
  std::shared_ptr<ViewController> popViewController(bool animated);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const;

  // Shows the window with the root screen; dismiss hides it again.
  void present(int width = 400, int height = 700);
  void dismiss(bool animated) override;
  bool isPresented() const { return presented_; }
  // Called once the window has been dismissed.
  std::function<void()> onDismiss;

  // Navigation bar colours: background, bar items and back button, title.
  void setBarColors(std::optional<RGBA> background, std::optional<RGBA> tint,
                    std::optional<RGBA> title);
  void refreshNavigationBar();
  const std::string& backButtonTitle() const { return backTitle_; }

 protected:
  View* loadView() override;

 private:
  void show(ViewController& controller, bool forward, bool animated);

  Gtk::Window window_;
  Gtk::HeaderBar header_;
  Gtk::Label titleLabel_;
  Gtk::Stack stackWidget_;
  Button* backButton_;
  Gtk::Box leftBox_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box rightBox_{Gtk::Orientation::HORIZONTAL, 4};
  std::vector<std::shared_ptr<ViewController>> stack_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::optional<RGBA> tint_;
  std::string backTitle_;
  bool presented_ = false;
  Size lastSize_{-1, -1};
};

}  // namespace zampora::platform
