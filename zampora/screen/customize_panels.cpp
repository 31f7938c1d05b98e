// The customise screen's panel host and tool bar: the panels stacked in their
// container, the tool buttons styled and selected, each tool bringing its panel to
// the front, and word-colour mode.
#include <gtkmm/adjustment.h>

#include <algorithm>

#include <zampora/config.h>

#include "kit/theme_style.h"
#include "panels/color_panels.h"
#include "panels/filter_panels.h"
#include "panels/font_panels.h"
#include "panels/image_select_panel.h"
#include "panels/layout_panels.h"
#include "platform/layout.h"
#include "platform/system_log.h"
#include "screen/customize_view_controller.h"

namespace zampora {

using platform::Button;

void ZMPCustomizeViewController::setupEditorPanels() {
  auto& config = ZMPConfig::instance();
  if (!panelContainerView) return;
  platform::View& container = *panelContainerView;
  const platform::Size bounds = container.bounds();
  // Negative bounds are clamped to zero, so a container not yet laid out (for example bounds of -3
  // by 120) gives a frame of 0 by 120 rather than a negative size.
  const platform::Rect frame{0, 0, std::max(0.0, bounds.width), std::max(0.0, bounds.height)};

  alignmentView = ZMPBasePanelView::create<ZMPAlignmentPanelView>(frame);
  extrasView = ZMPBasePanelView::create<ZMPExtrasPanelView>(frame);
  colorView = ZMPBasePanelView::create<ZMPColorPanelView>(frame);
  wordColorView = ZMPBasePanelView::create<ZMPWordColorPanelView>(frame);
  colorDetailsView = ZMPBasePanelView::create<ZMPColorPickerPanelView>(frame);
  fontSizeView = ZMPBasePanelView::create<ZMPFontAttributesPanelView>(frame);
  // The reference panel is built only when there is reference text; otherwise its tool button is
  // hidden, and the null entry this leaves in the stack below is skipped.
  if (!config.reference.empty()) {
    referenceSizeView = ZMPBasePanelView::create<ZMPReferenceFontPanelView>(frame);
  } else if (referenceFormatButton) {
    referenceFormatButton->set_visible(false);
  }
  shadowView = ZMPBasePanelView::create<ZMPTextShadowPanelView>(frame);
  colorFilterView = ZMPBasePanelView::create<ZMPColorFilterPanelView>(frame);

  // Each storyboard is looked up in the configured bundle by name; when one is missing, the
  // failure branch only reports a packaging error and assigns no controller.
  if (auto fonts = platform::Storyboard::load(config.bundle(), "ZMPFontPanel")) {
    fontViewController = fonts->instantiate<ZMPFontPanelViewController>("FontPanelViewController");
  } else {
    platform::packagingError("the bundle has no storyboard \"ZMPFontPanel.ui\"");
  }
  if (auto pictures = platform::Storyboard::load(config.bundle(), "ZMPImageSelectPanel")) {
    imageSelectController = pictures->instantiate<ZMPImageSelectPanel>("ZMPImageSelectPanel");
  } else {
    platform::packagingError("the bundle has no storyboard \"ZMPImageSelectPanel.ui\"");
  }
  // The cast needs this screen to be owned by a shared pointer already; the delegate pointers made
  // from it share that ownership.
  auto self = std::dynamic_pointer_cast<ZMPCustomizeViewController>(shared_from_this());
  imageSelectController->selectImageDelegate = std::shared_ptr<ZMPImageSelectionDelegate>(self);

  alignmentView->setImageWidth(widthInPixels());

  // Back to front; each fills the container and talks to this screen.
  ZMPBasePanelView* stack[] = {alignmentView.get(),     extrasView.get(),    colorView.get(),
                               colorDetailsView.get(),  wordColorView.get(), fontSizeView.get(),
                               referenceSizeView.get(), shadowView.get(),    colorFilterView.get()};
  const platform::DelegateRef<ZMPFormatDelegate> me{std::shared_ptr<ZMPFormatDelegate>(self)};
  // Each panel is added to the container, loses any fixed size request so that the fill constraint
  // alone sizes it, and reports its format changes to this screen.
  for (auto* panel : stack) {
    if (!panel) continue;
    container.addSubview(*panel);
    panel->set_size_request(-1, -1);
    platform::constrainToFillSuperview(*panel);
    panel->delegate = me;
  }
  // The font and picture controllers are added after the panels, so they sit above them until a
  // tool brings a panel forward; each goes through the parent-child steps in order: adopt, add
  // view, constrain, then announce the move.
  for (const std::shared_ptr<ViewController>& child :
       {std::static_pointer_cast<ViewController>(fontViewController),
        std::static_pointer_cast<ViewController>(imageSelectController)}) {
    addChildViewController(child);
    container.addSubview(child->view());
    platform::constrainToFillSuperview(child->view());
    child->didMoveToParentViewController(this);
  }
  fontViewController->delegate = me;
  fontViewController->setAvailableFonts(config.fonts);
  // Font-size changes go to the alignment panel; the colour picker starts out feeding the
  // whole-text colour panel, and the word-colour tool later points it at the word panel.
  fontSizeView->fontDelegate = alignmentView.get();
  colorDetailsView->colorDelegate = colorView.get();

  fontFormatDelegate = alignmentView.get();
  fontSizeDelegate = fontSizeView.get();
  if (referenceSizeView) referenceFontSizeDelegate = referenceSizeView.get();

  // The container comes in front of the screen's other views.
  if (auto* parent = dynamic_cast<platform::View*>(container.get_parent())) {
    parent->addSubview(container);
  }
}

// The picture tool starts as the selected button, so it alone gets the tint colour and every other
// button gets the accent colour. The rotate button shows only while the picture tool is selected.
// Click handlers hold a weak reference, so a click after the screen has gone does nothing.
void ZMPCustomizeViewController::setupToolbarButtons() {
  const auto& theme = ZMPConfig::instance().theme;
  auto weak = life();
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

// Tapping the selected button again deselects it and then selects it, so it ends up selected.
// Leaving for any tool other than word colour ends word colouring on the page.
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

// Adding a panel that is already in the container moves it above its siblings, which is how a tool
// shows its panel.
void ZMPCustomizeViewController::bringPanelToFront(Gtk::Widget* panel) {
  if (panel && panelContainerView) panelContainerView->addSubview(*panel);
}

void ZMPCustomizeViewController::centerButton(Button& button) {
  if (!toolbarScrollView) return;
  // The bar moves only as far as needed to show the whole button (with the bar's own
  // margin beside it): a button already in view leaves the bar where the user put it.
  constexpr double kMargin = 6;
  auto adjustment = toolbarScrollView->get_hadjustment();
  // The button's whole box, its frame included, in the scrolled content's coordinates
  // (those of the offset).
  graphene_rect_t box;
  if (!gtk_widget_compute_bounds(GTK_WIDGET(button.gobj()), GTK_WIDGET(toolbarScrollView->gobj()),
                                 &box)) {
    return;
  }
  // The computed bounds are relative to the scrolled window's visible area; adding the
  // adjustment's value turns them into content coordinates.
  const double left = box.origin.x + adjustment->get_value();
  const double right = left + box.size.width;
  // Before the first layout the page size can be zero, so the widget's own width is used instead.
  const double width = adjustment->get_page_size() > 0 ? adjustment->get_page_size()
                                                       : toolbarScrollView->get_width();
  const double shown = toolbarScrollView->contentOffset().x;
  double offset = shown;
  // For example, with 100 shown, a width of 300 and a button spanning 50 to 90, the offset becomes
  // 44; a button spanning 380 to 420 gives 426 minus 300, which is 126.
  if (left - kMargin < shown) {
    offset = left - kMargin;
  } else if (right + kMargin > shown + width) {
    offset = right + kMargin - width;
  }
  // The offset is kept between 0 and upper minus width, and the clamp stays valid when the content
  // is narrower than the view.
  offset = std::clamp(offset, 0.0, std::max(0.0, adjustment->get_upper() - width));
  // No animated scroll is started when the bar would stay where it is.
  if (offset == shown) return;
  toolbarScrollView->setContentOffset({offset, toolbarScrollView->contentOffset().y}, true);
}

void ZMPCustomizeViewController::handleImageSelectTap() {
  if (imageSelectController) bringPanelToFront(&imageSelectController->view());
}

void ZMPCustomizeViewController::handleFontButtonTap() {
  if (fontViewController) bringPanelToFront(&fontViewController->view());
}

void ZMPCustomizeViewController::handleFontSizeButtonTap(Button& sender) {
  bringPanelToFront(fontSizeView.get());
  centerButton(sender);
}

// The colour picker is pointed back at the whole-text colour panel, undoing the redirection made
// by the word-colour tool.
void ZMPCustomizeViewController::handleColorButtonTap(Button& sender) {
  if (colorDetailsView) colorDetailsView->setDelegate(colorView.get());
  bringPanelToFront(colorView.get());
  centerButton(sender);
}

void ZMPCustomizeViewController::handleAlignmentButtonTap(Button& sender) {
  bringPanelToFront(alignmentView.get());
  centerButton(sender);
}

// A sender that is not a Button does nothing. The single-tap recognizer is made once and attached
// to the composite view; later taps of this tool reuse it.
void ZMPCustomizeViewController::handleWordColorButtonTap(Gtk::Widget* sender) {
  auto* button = dynamic_cast<Button*>(sender);
  if (!button) return;
  if (colorDetailsView) colorDetailsView->setDelegate(wordColorView.get());
  bringPanelToFront(wordColorView.get());
  centerButton(*button);
  if (page_) page_->beginWordColoring();
  if (!wordTapGesture && compositeView) {
    wordTapGesture = std::make_unique<platform::TapGestureRecognizer>(1);
    auto weak = life();
    wordTapGesture->action = [this, weak](platform::TapGestureRecognizer& recognizer) {
      if (!weak.expired()) handleWordTap(recognizer);
    };
    wordTapGesture->addTo(*compositeView);
  }
}

void ZMPCustomizeViewController::handleExtrasButtonTap(Button& sender) {
  bringPanelToFront(extrasView.get());
  centerButton(sender);
}

// This panel is raised but the bar is not scrolled, since no button is passed in.
void ZMPCustomizeViewController::handleReferenceFontButtonTap() {
  bringPanelToFront(referenceSizeView.get());
}

void ZMPCustomizeViewController::colorFilterButtonTap(Button& sender) {
  bringPanelToFront(colorFilterView.get());
  centerButton(sender);
}

void ZMPCustomizeViewController::handleTextShadowTap(Button& sender) {
  bringPanelToFront(shadowView.get());
  centerButton(sender);
}

void ZMPCustomizeViewController::showColorDetails() { bringPanelToFront(colorDetailsView.get()); }

}  // namespace zampora
