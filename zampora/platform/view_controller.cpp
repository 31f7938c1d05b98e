#include "platform/view_controller.h"

#include <gtk/gtk.h>

namespace zampora::platform {

BarButtonItem::BarButtonItem(std::string title, std::function<void()> handler)
    : action(std::move(handler)) {
  button_.setTitle(title);
  button_.set_has_frame(false);
  button_.action = [this](Button&) {
    if (action) action();
  };
}

void BarButtonItem::setTitle(const std::optional<std::string>& title) {
  button_.setTitle(title.value_or(""));
}

View& ViewController::view() {
  if (!loaded_) {
    loaded_ = true;
    view_.onLayoutSubviews = [this] { viewDidLayoutSubviews(); };
    viewDidLoad();
  }
  return view_;
}

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  navigationItemChanged();
}

void ViewController::navigationItemChanged() {
  if (navigationController_) navigationController_->refreshNavigationBar();
}

void ViewController::dismiss(bool animated) {
  if (navigationController_) navigationController_->dismiss(animated);
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : css_(Gtk::CssProvider::create()) {
  window_.set_titlebar(header_);
  window_.set_child(stackWidget_);
  header_.set_title_widget(titleLabel_);
  header_.set_show_title_buttons(false);
  header_.pack_start(leftBox_);
  header_.pack_end(rightBox_);
  leftBox_.append(backButton_);
  backButton_.set_has_frame(false);
  backButton_.action = [this](Button&) { popViewController(true); };
  header_.add_css_class("zmp-navigation-bar");
  header_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  titleLabel_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  titleLabel_.add_css_class("zmp-navigation-title");
  window_.signal_close_request().connect(
      [this] {
        dismiss(false);
        return true;
      },
      false);
  pushViewController(std::move(root), false);
}

NavigationController::~NavigationController() {
  for (auto& controller : stack_) {
    if (controller->view_.get_parent()) stackWidget_.remove(controller->view_);
    controller->navigationController_ = nullptr;
  }
}

ViewController* NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back().get();
}

void NavigationController::show(ViewController& controller, bool forward, bool animated) {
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
  stackWidget_.add(view);
  const bool visible = presented_;
  if (visible && previous) previous->viewWillDisappear(animated);
  if (visible) controller->viewWillAppear(animated);
  stack_.push_back(std::move(controller));
  show(*stack_.back(), true, animated && visible);
  if (visible && previous) previous->viewDidDisappear(animated);
  if (visible) stack_.back()->viewDidAppear(animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  if (stack_.size() < 2) return nullptr;
  auto top = stack_.back();
  stack_.pop_back();
  ViewController& below = *stack_.back();
  if (presented_) {
    top->viewWillDisappear(animated);
    below.viewWillAppear(animated);
  }
  show(below, false, animated && presented_);
  stackWidget_.remove(top->view_);
  top->navigationController_ = nullptr;
  if (presented_) {
    top->viewDidDisappear(animated);
    below.viewDidAppear(animated);
  }
  return top;
}

void NavigationController::present(int width, int height) {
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
  if (onDismiss) onDismiss();
}

void NavigationController::setBarColors(std::optional<RGBA> background, std::optional<RGBA> tint,
                                        std::optional<RGBA> title) {
  std::string css;
  if (background) {
    css += ".zmp-navigation-bar { background: " + cssColor(*background) + "; }\n";
  }
  if (title) css += ".zmp-navigation-title { color: " + cssColor(*title) + "; }\n";
  css_->load_from_data(css);
  tint_ = tint;
  refreshNavigationBar();
}

void NavigationController::refreshNavigationBar() {
  ViewController* top = topViewController();
  titleLabel_.set_text(top ? top->title() : "");
  // Bar items of the screen on top replace those of the screen below.
  while (auto* child = leftBox_.get_last_child()) {
    if (child == &backButton_) break;
    leftBox_.remove(*child);
  }
  while (auto* child = rightBox_.get_first_child()) rightBox_.remove(*child);
  backButton_.set_visible(stack_.size() > 1);
  if (stack_.size() > 1) {
    const std::string& previousTitle = stack_[stack_.size() - 2]->title();
    backTitle_ = previousTitle.empty() ? "Back" : previousTitle;
    backButton_.setTitle("\u2039 " + backTitle_);
    backButton_.setTintColor(tint_);
  }
  if (!top) return;
  for (auto& item : top->leftBarButtonItems) {
    if (tint_ && !item->button().tintColor()) item->setTintColor(tint_);
    leftBox_.append(item->button());
  }
  for (auto& item : top->rightBarButtonItems) {
    if (tint_ && !item->button().tintColor()) item->setTintColor(tint_);
    rightBox_.append(item->button());
  }
}

}  // namespace zampora::platform
