// Undo and redo of the composer. After each edit the screen records what it shows:
// the page's own record of the text and its styles, the text, the picture with its
// filter and rotation, the text block's geometry and the panels' controls. Undo puts
// the record before back, redo the one after.
//
// An edit is whatever the user's input changed: the screen looks once the pointer is
// let go (so a drag or a slider gesture is one step, however many moves it sent) or a
// key is let go, and records a new step when the composition differs from the one
// shown. Re-fitting the text after a picture change holds the look until it is done,
// so the picture and its fitted text are one step.
#include <gtkmm/eventcontrollerlegacy.h>

#include <algorithm>

#include "panels/color_panels.h"
#include "panels/filter_panels.h"
#include "panels/font_panels.h"
#include "panels/layout_panels.h"
#include "platform/main_queue.h"
#include "screen/customize_view_controller.h"

namespace zampora {

namespace {
// Steps kept; the oldest go first.
constexpr std::size_t kHistoryLimit = 200;
}  // namespace

bool ZMPCustomizeViewController::EditState::sameComposition(const EditState& other) const {
  return page.look == other.page.look && text == other.text && reference == other.reference &&
         selectedZMPImage == other.selectedZMPImage && selectedImage == other.selectedImage &&
         quarterTurns == other.quarterTurns && blur == other.blur && contrast == other.contrast &&
         brightness == other.brightness && saturation == other.saturation;
}

ZMPCustomizeViewController::EditState ZMPCustomizeViewController::localState() {
  const auto& config = ZMPConfig::instance();
  EditState state;
  state.text = config.text;
  state.reference = config.reference;
  state.selectedZMPImage = config.selectedZMPImage;
  state.selectedImage = config.selectedImage;
  state.quarterTurns = pipeline_.picture().quarterTurns();
  state.blur = pipeline_.filter.blur;
  state.contrast = pipeline_.filter.contrast;
  state.brightness = pipeline_.filter.brightness;
  state.saturation = pipeline_.filter.saturation;
  if (page_) {
    state.currentWordColor = page_->currentWordColor;
    state.lastTappedWordIndex = page_->lastTappedWordIndex;
  }
  if (alignmentView) {
    state.lineHeight = alignmentView->lineHeight;
    state.divWidth = alignmentView->divWidth;
    state.divLeftMargin = alignmentView->divLeftMargin;
    state.divTopMargin = alignmentView->divTopMargin;
  }
  ZMPBasePanelView* panels[] = {
      alignmentView.get(),     extrasView.get(),    colorView.get(),
      colorDetailsView.get(),  wordColorView.get(), fontSizeView.get(),
      referenceSizeView.get(), shadowView.get(),    colorFilterView.get()};
  for (auto* panel : panels) {
    if (!panel) continue;
    state.panelSelections.emplace_back(panel, panel->selectedButton.get());
    platform::forEachWidget(*panel, [&](Gtk::Widget& widget) {
      if (auto* slider = dynamic_cast<platform::Slider*>(&widget)) {
        state.sliders.push_back(
            {slider, slider->minimumValue(), slider->maximumValue(), slider->value()});
      } else if (auto* button = dynamic_cast<platform::Button*>(&widget)) {
        state.buttons.push_back({button, button->isSelected(), button->tintColor()});
      }
    });
  }
  return state;
}

void ZMPCustomizeViewController::withCurrentState(std::function<void(EditState)> use) {
  auto weak = life();
  EditState state = localState();
  const unsigned generation = ++checkGeneration_;
  page_->snapshot([this, weak, generation, state, use = std::move(use)](auto snapshot) mutable {
    if (weak.expired() || generation != checkGeneration_ || !snapshot) return;
    state.page = std::move(*snapshot);
    use(std::move(state));
  });
}

void ZMPCustomizeViewController::startHistory() {
  withCurrentState([this](EditState state) {
    history_ = {std::move(state)};
    historyIndex_ = 0;
    historyStarted_ = true;
    if (checkDeferred_) noteEdit();
  });
}

void ZMPCustomizeViewController::releaseEdits() {
  if (editHolds_ > 0) --editHolds_;
  noteEdit();
}

void ZMPCustomizeViewController::noteEdit() {
  if (restoring_) return;
  if (!historyStarted_ || pointerHeld_ || editHolds_ > 0) {
    checkDeferred_ = true;
    return;
  }
  if (checkQueued_) return;
  checkQueued_ = true;
  auto weak = life();
  // After the handlers of the event that ended the edit have run, including those
  // that wait for a page query (which runs the main loop inside them).
  platform::MainQueue::async([this, weak] { checkWhenSettled(weak); });
}

void ZMPCustomizeViewController::checkWhenSettled(const std::weak_ptr<void>& weak) {
  if (weak.expired()) return;
  if (g_main_depth() > 1) {
    platform::MainQueue::after(0.02, [this, weak] { checkWhenSettled(weak); });
    return;
  }
  checkQueued_ = false;
  checkForEdit();
}

void ZMPCustomizeViewController::checkForEdit() {
  if (!historyStarted_ || pointerHeld_ || editHolds_ > 0 || !page_) {
    checkDeferred_ = true;
    return;
  }
  checkDeferred_ = false;
  withCurrentState([this](EditState state) { record(std::move(state)); });
}

bool ZMPCustomizeViewController::settleEdits() {
  if (!historyStarted_ || !page_) return false;
  ++checkGeneration_;  // an answer still on its way is superseded by this one
  checkDeferred_ = false;
  EditState state = localState();
  auto weak = life();
  auto snapshot = page_->snapshotNow();
  if (weak.expired() || !snapshot) return false;
  state.page = std::move(*snapshot);
  record(std::move(state));
  return true;
}

void ZMPCustomizeViewController::record(EditState state) {
  if (history_.empty()) return;
  if (history_[historyIndex_].sameComposition(state)) {
    // Only the controls moved (a tool's setting, a panel's choice): the step keeps them.
    history_[historyIndex_] = std::move(state);
    return;
  }
  history_.resize(historyIndex_ + 1);
  history_.push_back(std::move(state));
  if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
  historyIndex_ = history_.size() - 1;
}

bool ZMPCustomizeViewController::undo() {
  if (restoring_ || pointerHeld_ || editHolds_ > 0) return false;
  if (!settleEdits() || historyIndex_ == 0) return false;
  --historyIndex_;
  restore(history_[historyIndex_]);
  return true;
}

bool ZMPCustomizeViewController::redo() {
  if (restoring_ || pointerHeld_ || editHolds_ > 0) return false;
  if (!settleEdits() || historyIndex_ + 1 >= history_.size()) return false;
  ++historyIndex_;
  restore(history_[historyIndex_]);
  return true;
}

void ZMPCustomizeViewController::restore(const EditState& state) {
  restoring_ = true;
  auto& config = ZMPConfig::instance();
  config.text = state.text;
  config.reference = state.reference;
  const bool samePicture = config.selectedZMPImage == state.selectedZMPImage &&
                           config.selectedImage == state.selectedImage;
  const bool sameFilter = pipeline_.filter.blur == state.blur &&
                          pipeline_.filter.contrast == state.contrast &&
                          pipeline_.filter.brightness == state.brightness &&
                          pipeline_.filter.saturation == state.saturation;
  config.selectedZMPImage = state.selectedZMPImage;
  config.selectedImage = state.selectedImage;
  pipeline_.filter.blur = state.blur;
  pipeline_.filter.contrast = state.contrast;
  pipeline_.filter.brightness = state.brightness;
  pipeline_.filter.saturation = state.saturation;
  if (!samePicture || pipeline_.picture().quarterTurns() != state.quarterTurns) {
    setupImage();  // the picture without turns
    for (int turn = 0; turn < state.quarterTurns; ++turn) pipeline_.turnLeft();
    if (state.quarterTurns > 0) pipeline_.makeWorkingCopy();
    getFinalImageView();
  } else if (!sameFilter) {
    getFinalImageView();
  }
  if (page_) {
    page_->currentWordColor = state.currentWordColor;
    page_->lastTappedWordIndex = state.lastTappedWordIndex;
  }
  if (alignmentView) {
    alignmentView->lineHeight = state.lineHeight;
    alignmentView->divWidth = state.divWidth;
    alignmentView->divLeftMargin = state.divLeftMargin;
    alignmentView->divTopMargin = state.divTopMargin;
  }
  for (const auto& s : state.sliders) {
    // Widened first, so that neither end of the range pushes the other.
    s.slider->setMaximumValue(std::max(s.maximum, s.slider->maximumValue()));
    s.slider->setMinimumValue(s.minimum);
    s.slider->setMaximumValue(s.maximum);
    s.slider->setValue(s.value);
  }
  for (const auto& b : state.buttons) {
    b.button->setSelected(b.selected);
    b.button->setTintColor(b.tint);
  }
  for (const auto& [panel, selected] : state.panelSelections) panel->selectedButton = selected;
  if (page_) {
    page_->restore(state.page);
    // Word-colour mode needs the words wrapped, whatever the state put back had.
    if (page_->wordColorPanelActive) page_->beginWordColoring();
  }
  restoring_ = false;
}

void ZMPCustomizeViewController::watchUserInput() {
  // Sees every pointer and key event inside the screen before its controls do, and
  // lets them through.
  auto watcher = Gtk::EventControllerLegacy::create();
  watcher->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  auto weak = life();
  watcher->signal_event().connect(
      [this, weak](const std::shared_ptr<const Gdk::Event>& event) {
        if (weak.expired()) return false;
        switch (event->get_event_type()) {
          case Gdk::Event::Type::BUTTON_PRESS:
          case Gdk::Event::Type::TOUCH_BEGIN:
            pointerHeld_ = true;
            break;
          case Gdk::Event::Type::BUTTON_RELEASE:
          case Gdk::Event::Type::TOUCH_END:
          case Gdk::Event::Type::TOUCH_CANCEL:
          case Gdk::Event::Type::GRAB_BROKEN:
            pointerHeld_ = false;
            noteEdit();
            break;
          case Gdk::Event::Type::KEY_RELEASE:
            noteEdit();
            break;
          default:
            break;
        }
        return false;
      },
      false);
  view().add_controller(watcher);
}

}  // namespace zampora
