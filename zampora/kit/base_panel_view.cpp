/*
 * Builds a composer tool panel from its layout file and colours it from the theme read at each
 * call. commonInit gives the panel the theme background, fills it with the content from loadNib,
 * colours that content, then styles the action and selectable buttons and the close button. The
 * button lists and the close button are the layout's outlets, bound in connectOutlets, so the
 * styling steps run after loadNib. Taps on selectable buttons pass through
 * handleSelectableButtonTap, which keeps at most one button selected.
 */
#include "kit/base_panel_view.h"

#include <zampora/config.h>

#include "kit/theme_style.h"

namespace zampora {

using platform::Button;

ZMPBasePanelView::ZMPBasePanelView() : Glib::ObjectBase("ZMPView") {}

void ZMPBasePanelView::commonInit() {
  const auto& theme = ZMPConfig::instance().theme;
  setBackgroundColor(rgbaOf(theme.backgroundColor));
  view = loadNib();
  if (auto* content = view.get()) {
    addSubview(*content);
    platform::constrainToFillSuperview(*content);
    // Layout content is either a platform::View, which takes a background colour directly, or a
    // plain toolkit container, which can only be coloured through a CSS provider.
    if (auto* contentView = dynamic_cast<platform::View*>(content)) {
      contentView->setBackgroundColor(rgbaOf(theme.viewBackgroundColor));
    } else {
      // A plain toolkit container from the layout file: its own background.
      auto css = Gtk::CssProvider::create();
      // With no viewBackgroundColor in the theme no provider is added, and the container keeps its
      // toolkit background.
      if (const auto colour = rgbaOf(theme.viewBackgroundColor)) {
        css->load_from_data("* { background-color: " + platform::cssColor(*colour) + "; }");
        content->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      }
    }
  }
  setupActionButtons();
  setupSelectableButtons();
  if (closeButton) {
    closeButton->setImage(closeButton->image(), true);  // drawn in the tint colour
    closeButton->setTintColor(rgbaOf(theme.accentColor));
  }
}

platform::Strong<Gtk::Widget> ZMPBasePanelView::loadNib() {
  if (auto content =
          platform::loadLayout(ZMPConfig::instance().bundle(), className(), *this, *this)) {
    return content;
  }
  return platform::Strong<Gtk::Widget>(Gtk::make_managed<platform::View>());
}

void ZMPBasePanelView::setupActionButtons() {
  const auto& theme = ZMPConfig::instance().theme;
  for (auto& button : actionButtons) {
    button->setImage(button->image(), true);
    button->setTintColor(rgbaOf(theme.accentColor));
    button->setBackgroundColor(rgbaOf(theme.buttonBackgroundColor));
  }
}

void ZMPBasePanelView::setupSelectableButtons() {
  const auto& theme = ZMPConfig::instance().theme;
  for (auto& button : selectableButtons) {
    button->setImage(button->image(), true);
    button->setTintColor(rgbaOf(theme.accentColor));
    button->setBackgroundColor(rgbaOf(theme.buttonBackgroundColor));
    // The life token makes a click that arrives after the panel is gone do nothing; the button is
    // captured as a raw pointer.
    auto life = platform::lifeOf(*this);
    button->signal_clicked().connect([this, life, b = button.get()] {
      if (!life.expired()) handleSelectableButtonTap(*b);
    });
  }
}

void ZMPBasePanelView::handleSelectableButtonTap(Button& sender) {
  const auto& theme = ZMPConfig::instance().theme;
  // The old selection is cleared before the new one is set, so tapping the selected button again
  // leaves it selected and tinted with tintColor.
  if (selectedButton) {
    selectedButton->setSelected(false);
    selectedButton->setTintColor(rgbaOf(theme.accentColor));
  }
  sender.setSelected(true);
  sender.setTintColor(rgbaOf(theme.tintColor));
  selectedButton = &sender;
}

void ZMPBasePanelView::handleCloseButtonTap(Button&) {
  // A panel whose parent is not a platform::View stays where it is.
  if (auto* container = dynamic_cast<platform::View*>(get_parent())) {
    container->sendSubviewToBack(*this);
  }
}

Button* ZMPBasePanelView::viewWithTag(int tag) {
  Button* found = nullptr;
  if (auto* content = view.get()) {
    // The first matching button in traversal order wins; later matches are ignored, and nullptr
    // means no button has the tag.
    platform::forEachWidget(*content, [&](Gtk::Widget& widget) {
      auto* button = dynamic_cast<Button*>(&widget);
      if (!found && button && button->tag() == tag) found = button;
    });
  }
  return found;
}

void ZMPBasePanelView::connectOutlets(platform::Outlets& outlets) {
  outlets.collection("actionButtons", actionButtons);
  outlets.collection("selectableButtons", selectableButtons);
  outlets.outlet("closeButton", closeButton);
  // The sender must be a Button; an action from any other widget does nothing.
  outlets.action("handleCloseButtonTap:", [this](const platform::ActionEvent& e) {
    if (auto* b = dynamic_cast<Button*>(e.senderWidget())) handleCloseButtonTap(*b);
  });
}

}  // namespace zampora
