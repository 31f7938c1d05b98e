// TEMPORARY (not to be committed)
// The customise screen's panel host and tool bar: the panels stacked in their
// container, the tool buttons styled and selected, each tool bringing its panel to
// the front, and word-colour mode.
#include <zampora/config.h>

#include "panels/layout_panels.h"
#include "platform/layout.h"
#include "platform/system_log.h"
#include "screen/customize_view_controller.h"
#include "screen/theme_style.h"

namespace zampora {

using platform::Button;

// Only the alignment and shadow panels are built here, with an empty frame; the fill constraint
// gives them their size.
void ZMPCustomizeViewController::setupEditorPanels() {
  auto& config = ZMPConfig::instance();
  if (!panelContainerView) return;
  platform::View& container = *panelContainerView;
  const platform::Rect frame{0, 0, 0, 0};
  alignmentView = ZMPBasePanelView::create<ZMPAlignmentPanelView>(frame);
  shadowView = ZMPBasePanelView::create<ZMPTextShadowPanelView>(frame);
  // With no reference text, the reference tool button is hidden, and no reference panel exists to
  // go with it.
  if (config.reference.empty() && referenceFormatButton) referenceFormatButton->set_visible(false);
  alignmentView->setImageWidth(widthInPixels());
  auto self = std::dynamic_pointer_cast<ZMPCustomizeViewController>(shared_from_this());
  const platform::DelegateRef<ZMPFormatDelegate> me{std::shared_ptr<ZMPFormatDelegate>(self)};
  // The shadow panel is added last, so it starts above the alignment panel.
  ZMPBasePanelView* stack[] = {alignmentView.get(), shadowView.get()};
  for (auto* panel : stack) {
    container.addSubview(*panel);
    panel->set_size_request(-1, -1);
    platform::constrainToFillSuperview(*panel);
    panel->delegate = me;
  }
  // Only the font-format delegate is wired; the other delegate links are left as they were.
  fontFormatDelegate = alignmentView.get();
}

void ZMPCustomizeViewController::setupToolbarButtons() {
  const auto& theme = ZMPConfig::instance().theme;
  std::weak_ptr<ViewController> weak = life();
  for (auto& button : toolbarButtons) {
    if (button.get() == imageSelect.get()) {
      selectedToolbarButton = button.get();
      button->setSelected(true);
    }
    button->setBackgroundColor(rgbaOf(theme.backgroundColor));
    button->setTintColor(rgbaOf(button->isSelected() ? theme.tintColor : theme.accentColor));
    button->setImage(button->image(), true);
    button->signal_clicked().connect([this, weak, b = button.get()] {
      if (!weak.expired()) handleToolbarButtonTap(*b);
    });
  }
  if (rotateButton) rotateButton->setHidden(selectedToolbarButton.get() != imageSelect.get());
}

void ZMPCustomizeViewController::handleToolbarButtonTap(Button& sender) {
  const auto& theme = ZMPConfig::instance().theme;
  if (rotateButton) rotateButton->setHidden(&sender != imageSelect.get());
  if (auto* previous = selectedToolbarButton.get()) {
    previous->setSelected(false);
    previous->setBackgroundColor(rgbaOf(theme.backgroundColor));
    previous->setTintColor(rgbaOf(theme.accentColor));
  }
  if (&sender != wordColorPanelButton.get() && page_) page_->endWordColoring();
  sender.setSelected(true);
  sender.setBackgroundColor(rgbaOf(theme.backgroundColor));
  sender.setTintColor(rgbaOf(theme.tintColor));
  selectedToolbarButton = &sender;
}

void ZMPCustomizeViewController::bringPanelToFront(Gtk::Widget* panel) {
  if (panel && panelContainerView) panelContainerView->addSubview(*panel);
}

// The button's horizontal middle is translated into the content view's coordinates, and half the
// scroll view's width is then subtracted, so that the middle lands in the centre of the view. For
// example, a middle at 500 and a width of 300 give an offset of 350. Without a content view x
// stays 0, and the bar scrolls to its start.
void ZMPCustomizeViewController::centerButton(Button& button) {
  if (!toolbarScrollView) return;
  double x = 0, y = 0;
  if (auto* content = toolbarScrollView->contentView()) {
    gtk_widget_translate_coordinates(GTK_WIDGET(button.gobj()), content->gobj(),
                                     button.get_width() / 2.0, 0, &x, &y);
  }
  x -= toolbarScrollView->get_width() / 2.0;
  // Only the left end is clamped; offsets past the right end go to setContentOffset as computed.
  if (x < 0) x = 0;
  toolbarScrollView->setContentOffset({x, toolbarScrollView->contentOffset().y}, true);
}

// Tapping this tool leaves the panel stack as it is; only the toolbar styling from
// handleToolbarButtonTap changes.
void ZMPCustomizeViewController::handleImageSelectTap() {}

void ZMPCustomizeViewController::handleFontButtonTap() {}

void ZMPCustomizeViewController::handleFontSizeButtonTap(Button& sender) { centerButton(sender); }

void ZMPCustomizeViewController::handleColorButtonTap(Button& sender) { centerButton(sender); }

void ZMPCustomizeViewController::handleAlignmentButtonTap(Button& sender) {
  bringPanelToFront(alignmentView.get());
  centerButton(sender);
}

// No panel is raised here: the bar is scrolled, word colouring begins, and the tap recognizer is
// attached once and reused.
void ZMPCustomizeViewController::handleWordColorButtonTap(Gtk::Widget* sender) {
  auto* button = dynamic_cast<Button*>(sender);
  if (!button) return;

  centerButton(*button);
  if (page_) page_->beginWordColoring();
  if (!wordTapGesture && compositeView) {
    wordTapGesture = std::make_unique<platform::TapGestureRecognizer>(1);
    std::weak_ptr<ViewController> weak = life();
    wordTapGesture->action = [this, weak](platform::TapGestureRecognizer& recognizer) {
      if (!weak.expired()) handleWordTap(recognizer);
    };
    wordTapGesture->addTo(*compositeView);
  }
}

void ZMPCustomizeViewController::handleExtrasButtonTap(Button& sender) { centerButton(sender); }

// The reference and colour-details actions do nothing here.
void ZMPCustomizeViewController::handleReferenceFontButtonTap() {}

void ZMPCustomizeViewController::colorFilterButtonTap(Button& sender) { centerButton(sender); }

void ZMPCustomizeViewController::handleTextShadowTap(Button& sender) {
  bringPanelToFront(shadowView.get());
  centerButton(sender);
}

void ZMPCustomizeViewController::showColorDetails() {}

}  // namespace zampora
