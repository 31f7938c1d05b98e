/*
 * Builds screens on top of View: a bar button item forwards its Button's press to a replaceable
 * handler, a ViewController creates its view lazily on the first view() call, keeps a tree of
 * child controllers and presents other controllers in popovers or alerts, and a
 * NavigationController owns a window whose header bar and Gtk::Stack show a stack of screens.
 * Pushing, popping, presenting and dismissing send the will/did appear and disappear calls only
 * while the window is presented, always in will, switch, did order. The header bar is rebuilt from
 * the top screen's title and bar items on each change, and a screen's layout hook turns size
 * changes of the top screen into viewWillTransitionToSize calls.
 */
#include "platform/view_controller.h"

#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>

#include "platform/main_queue.h"

namespace zampora::platform {

// --- bar button items ---------------------------------------------------------------

BarButtonItem::BarButtonItem(std::string title, std::function<void()> handler)
    : action(std::move(handler)), button_(Gtk::make_managed<Button>()) {
  // The title is set before the press hook is wired; neither depends on the other.
  button_->setTitle(title);
  connect();
}

// A null button is replaced by a fresh managed one, so button_ is never null.
BarButtonItem::BarButtonItem(Button* button)
    : button_(button ? button : Gtk::make_managed<Button>()) {
  connect();
}

void BarButtonItem::connect() {
  button_->set_has_frame(false);
  // The button reads `action` at press time, so a handler assigned after construction still takes
  // effect, and an empty one makes the press do nothing.
  button_->action = [this](Button&) {
    if (action) action();
  };
}

void BarButtonItem::setTitle(const std::optional<std::string>& title) {
  // No title clears the button's text to an empty string.
  button_->setTitle(title.value_or(""));
}

void BarButtonItem::setSharesBackground(bool shares) {
  // Sharing the background means dropping the "zmp-bar-item-alone" class that marks an item drawn
  // on its own.
  if (shares) {
    button_->remove_css_class("zmp-bar-item-alone");
  } else {
    button_->add_css_class("zmp-bar-item-alone");
  }
}

// --- screens ------------------------------------------------------------------------

ViewController::~ViewController() {
  // Children reach their navigation controller through parent_, so it is cleared before this
  // controller goes away.
  for (auto& child : children_) child->parent_ = nullptr;
  // A popover still showing this screen is closed and detached from its anchor widget.
  if (popover_) {
    popover_->popdown();
    if (popover_->get_parent()) popover_->unparent();
  }
}

View* ViewController::loadView() {
  // A scene-provided view is reused; otherwise an empty managed View is made. NavigationController
  // overrides this.
  if (sceneView_) return sceneView_;
  return Gtk::make_managed<View>();
}

View& ViewController::view() {
  // loaded_ is set before loadView and viewDidLoad run, so a view() call made from viewDidLoad
  // returns view_ instead of loading again.
  if (!loaded_) {
    loaded_ = true;
    view_ = loadView();
    // Pushing onto a navigation stack later replaces this hook with one that also reports size
    // transitions.
    view_->onLayoutSubviews = [this] { viewDidLayoutSubviews(); };
    viewDidLoad();
  }
  return *view_;
}

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  navigationItemChanged();
}

void ViewController::navigationItemChanged() {
  // Without a navigation controller the title is only stored.
  if (auto* nav = navigationController()) nav->refreshNavigationBar();
}

std::shared_ptr<BarButtonItem> ViewController::barButtonItem(const Gtk::Widget* button) const {
  // Left items are searched before right ones; nullptr when the widget belongs to neither list.
  for (const auto* items : {&leftBarButtonItems, &rightBarButtonItems}) {
    for (const auto& item : *items) {
      if (&item->button() == button) return item;
    }
  }
  return nullptr;
}

NavigationController* ViewController::navigationController() const {
  // A child controller has no navigation controller of its own, so it inherits the nearest one up
  // the parent chain.
  if (navigationController_) return navigationController_;
  return parent_ ? parent_->navigationController() : nullptr;
}

// The order: the navigation window, then the window of the screen that presented this one in a
// popover, then whatever window holds the loaded view, else nullptr.
Gtk::Window* ViewController::hostWindow() const {
  if (auto* nav = navigationController()) return &nav->window();
  if (presenting_) return presenting_->hostWindow();
  if (loaded_) return dynamic_cast<Gtk::Window*>(view_->get_root());
  return nullptr;
}

void ViewController::dismiss(bool animated) {
  if (presenting_) {
    // Shown in a popover: close it; the presenting screen lets go of this one once it
    // has closed.
    if (popover_) popover_->popdown();
    // Returns even when the popover is already gone; the closed handler does the cleanup.
    return;
  }
  if (auto* nav = navigationController()) nav->dismiss(animated);
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  // Null or self is ignored; leaving the old parent first keeps a controller in exactly one
  // children_ list, so adding it twice to the same parent does not duplicate it.
  if (!child || child.get() == this) return;
  child->removeFromParentViewController();
  child->parent_ = this;
  children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
  if (!parent_) return;
  // The local shared pointer keeps this controller alive while its entry in the parent's list is
  // erased; shared_from_this needs the controller to be owned by a shared_ptr.
  auto self = shared_from_this();
  auto& siblings = parent_->children_;
  std::erase(siblings, self);
  parent_ = nullptr;
}

void ViewController::presentPopover(const std::shared_ptr<ViewController>& controller,
                                    Gtk::Widget& anchor, Size size, bool animated) {
  if (!controller) return;
  // The previous popover only pops down here; its async cleanup finds presented_ already pointing
  // at the new controller and leaves it alone.
  if (presented_) presented_->dismiss(false);
  auto* popover = Gtk::make_managed<Gtk::Popover>();
  controller->popover_ = popover;
  controller->presenting_ = this;
  presented_ = controller;
  View& content = controller->view();
  // Sizes are truncated to whole points, so 320.7 becomes 320.
  content.set_size_request(static_cast<int>(size.width), static_cast<int>(size.height));
  popover->set_child(content);
  popover->set_parent(anchor);
  popover->set_position(Gtk::PositionType::BOTTOM);
  popover->set_autohide(true);
  // Weak pointers keep the closed handler from holding either controller alive.
  std::weak_ptr<ViewController> weakPresented = controller;
  std::weak_ptr<ViewController> weakSelf = weak_from_this();
  popover->signal_closed().connect([weakPresented, weakSelf] {
    // Let go on the next turn: the popover is still inside its own signal here.
    MainQueue::async([weakPresented, weakSelf] {
      auto presented = weakPresented.lock();
      if (!presented) return;
      if (presented->popover_) {
        // Detaching the content lets the same view be put into a later popover.
        presented->popover_->unset_child();
        if (presented->popover_->get_parent()) presented->popover_->unparent();
        presented->popover_ = nullptr;
      }
      presented->presenting_ = nullptr;
      // Only a matching presented_ is reset, so a newer popover presented meanwhile survives.
      if (auto self = weakSelf.lock(); self && self->presented_ == presented) {
        self->presented_.reset();
      }
    });
  });
  (void)animated;
  popover->popup();
}

Gtk::Window* ViewController::presentAlert(const std::string& title,
                                          const std::optional<std::string>& message,
                                          std::vector<AlertAction> actions) {
  Gtk::Window* parent = hostWindow();
  // The dialog is deleted in its response handler; the returned pointer is only valid until a
  // response arrives.
  auto* dialog =
      new Gtk::MessageDialog(title, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  if (message) dialog->set_secondary_text(*message);
  dialog->set_title(title);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // Each button's response id is its action's index, so a response maps straight back to an
    // action.
    dialog->add_button(actions[i].title, static_cast<int>(i));
  }
  // Return chooses the first action, as on the platform's alerts.
  if (!actions.empty()) dialog->set_default_response(0);
  auto shared = std::make_shared<std::vector<AlertAction>>(std::move(actions));
  dialog->signal_response().connect([dialog, shared](int response) {
    std::function<void()> handler;
    // Responses outside the actions, such as GTK's negative ids when the dialog is closed, run no
    // handler.
    if (response >= 0 && static_cast<std::size_t>(response) < shared->size()) {
      handler = (*shared)[static_cast<std::size_t>(response)].handler;
    }
    dialog->set_visible(false);
    // Destroyed on a later turn, once GTK is done with this signal and the unmapping.
    MainQueue::after(0.05, [dialog] { delete dialog; });
    // The handler runs last, after the dialog is hidden, so it may present another alert.
    if (handler) handler();
  });
  dialog->present();
  return dialog;
}

// --- navigation ---------------------------------------------------------------------

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : backButton_(Gtk::make_managed<Button>()), css_(Gtk::CssProvider::create()) {
  window_.set_titlebar(header_);
  // view() calls the overriding loadView here, since the object's dynamic type is already
  // NavigationController.
  window_.set_child(view());
  header_.set_title_widget(titleLabel_);
  header_.set_show_title_buttons(false);
  header_.pack_start(leftBox_);
  header_.pack_end(rightBox_);
  leftBox_.append(*backButton_);
  backButton_->set_has_frame(false);
  backButton_->action = [this](Button&) { popViewController(true); };
  header_.add_css_class("zmp-navigation-bar");
  // The provider is added to these two widgets only, so setBarColors styles the bar and its title
  // and nothing inside the screens.
  header_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  titleLabel_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  titleLabel_.add_css_class("zmp-navigation-title");
  // Connected before the default handler and returning true: closing only hides the window through
  // dismiss and never destroys it.
  window_.signal_close_request().connect(
      [this] {
        dismiss(false);
        return true;
      },
      false);
  // Not yet presented, so the root gets no appearance calls.
  pushViewController(std::move(root), false);
}

View* NavigationController::loadView() {
  auto* view = Gtk::make_managed<View>();
  view->addSubview(stackWidget_);
  constrainToFillSuperview(stackWidget_);
  view->onLayoutSubviews = nullptr;
  return view;
}

NavigationController::~NavigationController() {
  for (auto& controller : stack_) {
    // Views never loaded are skipped rather than loaded just to be removed.
    if (controller->isViewLoaded() && controller->view().get_parent()) {
      stackWidget_.remove(controller->view());
    }
    controller->navigationController_ = nullptr;
  }
  if (isViewLoaded()) view().removeSubview(stackWidget_);
  window_.unset_child();
}

ViewController* NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back().get();
}

void NavigationController::show(ViewController& controller, bool forward, bool animated) {
  // Pushing slides left, popping slides right; without animation the switch is immediate.
  stackWidget_.set_transition_type(animated ? (forward ? Gtk::StackTransitionType::SLIDE_LEFT
                                                       : Gtk::StackTransitionType::SLIDE_RIGHT)
                                            : Gtk::StackTransitionType::NONE);
  stackWidget_.set_visible_child(controller.view());
  refreshNavigationBar();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
  if (!controller) return;
  ViewController* previous = topViewController();
  controller->navigationController_ = this;
  View& view = controller->view();
  // A screen's own size changes become size transitions once it is on the stack.
  view.onLayoutSubviews = [this, screen = controller.get()] {
    const Size size = screen->view().bounds();
    // Only the top screen reports transitions, and only after a first size was recorded: laid out
    // at 400x600 then 600x400, it gets viewWillTransitionToSize(600x400).
    if (screen == topViewController() && lastSize_.width >= 0 && size != lastSize_) {
      screen->viewWillTransitionToSize(size);
    }
    if (screen == topViewController()) lastSize_ = size;
    screen->viewDidLayoutSubviews();
  };
  stackWidget_.add(view);
  // Hidden windows get no appearance calls; the new screen is put on the stack before show so
  // refreshNavigationBar sees it on top.
  const bool visible = presented_;
  if (visible && previous) previous->viewWillDisappear(animated);
  if (visible) controller->viewWillAppear(animated);
  stack_.push_back(std::move(controller));
  show(*stack_.back(), true, animated && visible);
  if (visible && previous) previous->viewDidDisappear(animated);
  if (visible) stack_.back()->viewDidAppear(animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  // The root screen cannot be popped; nullptr then.
  if (stack_.size() < 2) return nullptr;
  auto top = stack_.back();
  stack_.pop_back();
  ViewController& below = *stack_.back();
  if (presented_) {
    top->viewWillDisappear(animated);
    below.viewWillAppear(animated);
  }
  show(below, false, animated && presented_);
  // The popped view leaves the stack widget only after the screen below is shown; the caller gets
  // the controller to keep or drop.
  stackWidget_.remove(top->view());
  top->navigationController_ = nullptr;
  if (presented_) {
    top->viewDidDisappear(animated);
    below.viewDidAppear(animated);
  }
  return top;
}

void NavigationController::present(int width, int height) {
  // Presenting twice does nothing.
  if (presented_) return;
  window_.set_default_size(width, height);
  if (auto* top = topViewController()) top->viewWillAppear(true);
  presented_ = true;
  window_.present();
  if (auto* top = topViewController()) top->viewDidAppear(true);
}

void NavigationController::dismiss(bool animated) {
  if (!presented_) return;
  if (auto* top = topViewController()) top->viewWillDisappear(animated);
  window_.set_visible(false);
  presented_ = false;
  if (auto* top = topViewController()) top->viewDidDisappear(animated);
  // onDismiss runs after the window is hidden and the top screen told.
  if (onDismiss) onDismiss();
}

void NavigationController::setBarColors(std::optional<RGBA> background, std::optional<RGBA> tint,
                                        std::optional<RGBA> title) {
  std::string css;
  if (background) {
    css += ".zmp-navigation-bar { background: " + cssColor(*background) + "; }\n";
  }
  if (title) css += ".zmp-navigation-title { color: " + cssColor(*title) + "; }\n";
  // The whole sheet is replaced, so a color passed as nothing reverts to the default style.
  css_->load_from_data(css);
  tint_ = tint;
  refreshNavigationBar();
}

void NavigationController::refreshNavigationBar() {
  ViewController* top = topViewController();
  titleLabel_.set_text(top ? top->title() : "");
  // Bar items of the screen on top replace those of the screen below.
  while (auto* child = leftBox_.get_last_child()) {
    if (child == backButton_) break;
    leftBox_.remove(*child);
  }
  while (auto* child = rightBox_.get_first_child()) rightBox_.remove(*child);
  backButton_->set_visible(stack_.size() > 1);
  if (stack_.size() > 1) {
    const std::string& previousTitle = stack_[stack_.size() - 2]->title();
    // An untitled previous screen gives the back button the text "Back".
    backTitle_ = previousTitle.empty() ? "Back" : previousTitle;
    backButton_->setTitle("\u2039 " + backTitle_);
    backButton_->setTintColor(tint_);
  }
  if (!top) return;
  for (auto& item : top->leftBarButtonItems) {
    // The bar tint applies only to items without a tint of their own.
    if (tint_ && !item->button().tintColor()) item->setTintColor(tint_);
    if (auto* parent = item->button().get_parent()) {
      // A widget has one parent, so an item still in a box is taken out before being appended.
      if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(item->button());
    }
    leftBox_.append(item->button());
  }
  // Right items run from the right edge inward, as on the platform.
  for (auto& item : top->rightBarButtonItems) {
    if (tint_ && !item->button().tintColor()) item->setTintColor(tint_);
    if (auto* parent = item->button().get_parent()) {
      if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(item->button());
    }
    // Prepending puts the first item at the right edge: items A then B end up as B, A.
    rightBox_.prepend(item->button());
  }
}

}  // namespace zampora::platform
