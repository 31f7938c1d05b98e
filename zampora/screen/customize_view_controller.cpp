#include "screen/customize_view_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <zampora/nav_bar.h>

#include "kit/theme_style.h"
#include "panels/layout_panels.h"
#include "platform/bundle.h"
#include "platform/layout.h"
#include "platform/main_queue.h"
#include "platform/start_trace.h"
#include "platform/system_log.h"
#include "screen/edit_text_view_controller.h"
#include "style/saturating.h"

namespace zampora {

using platform::ActionEvent;
using platform::Button;

namespace {

const platform::RegisterLayoutClass registration([] {
  platform::registerViewControllerClass(
      "ZMPCustomizeViewController", [] { return std::make_shared<ZMPCustomizeViewController>(); });
});

}  // namespace

std::function<ZMPCustomizeViewController::PageRenderer()>&
ZMPCustomizeViewController::pageRendererFactory() {
  static std::function<PageRenderer()> factory;
  return factory;
}

ZMPCustomizeViewController::ZMPCustomizeViewController() = default;

ZMPCustomizeViewController::~ZMPCustomizeViewController() {
  if (shortcutsWindow_) {
    gtk_window_destroy(shortcutsWindow_);
    g_object_unref(shortcutsWindow_);
  }
  // The page's own callbacks must not reach a screen that is gone.
  if (auto* web = dynamic_cast<platform::WebView*>(keepRenderer_.get())) {
    web->onDidFinishNavigation = nullptr;
  }
  endFirstLook();
}

void ZMPCustomizeViewController::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("imageSelect", imageSelect);
  outlets.outlet("imageView", imageView);
  outlets.outlet("compositeView", compositeView);
  outlets.outlet("toolbarDividersView", toolbarDividersView);
  outlets.outlet("fontButton", fontButton);
  outlets.outlet("webContainerView", webContainerView);
  outlets.outlet("referenceFormatButton", referenceFormatButton);
  outlets.outlet("toolbarScrollView", toolbarScrollView);
  outlets.outlet("wordColorPanelButton", wordColorPanelButton);
  outlets.outlet("panelContainerView", panelContainerView);
  outlets.outlet("toolbar", toolbarArea);
  outlets.collection("toolbarButtons", toolbarButtons);
  auto item = [&](const char* id) {
    return barButtonItem(dynamic_cast<Gtk::Widget*>(outlets.object(id)));
  };
  cancelBarButton = item("cancelBarButton");
  saveButton = item("saveButton");
  shareButton = item("shareButton");
  rotateButton = item("rotateButton");

  auto button = [](const ActionEvent& e) { return dynamic_cast<Button*>(e.senderWidget()); };
  outlets.action("cancelBarButtonPressed:",
                 [this](const ActionEvent&) { cancelBarButtonPressed(); });
  outlets.action("handlePan:", [this](const ActionEvent& e) {
    handlePan(platform::panEventFrom(e.sender, e.signal));
  });
  outlets.action("handleRotateButtonTap:", [this](const ActionEvent&) { handleRotateButtonTap(); });
  outlets.action("handleImageSelectTap:", [this](const ActionEvent&) { handleImageSelectTap(); });
  outlets.action("handleFontButtonTap:", [this](const ActionEvent&) { handleFontButtonTap(); });
  outlets.action("handleFontSizeButtonTap:", [this, button](const ActionEvent& e) {
    if (auto* b = button(e)) handleFontSizeButtonTap(*b);
  });
  outlets.action("handleColorButtonTap:", [this, button](const ActionEvent& e) {
    if (auto* b = button(e)) handleColorButtonTap(*b);
  });
  outlets.action("handleAlignmentButtonTap:", [this, button](const ActionEvent& e) {
    if (auto* b = button(e)) handleAlignmentButtonTap(*b);
  });
  outlets.action("handleWordColorButtonTap:",
                 [this](const ActionEvent& e) { handleWordColorButtonTap(e.senderWidget()); });
  outlets.action("handleExtrasButtonTap:", [this, button](const ActionEvent& e) {
    if (auto* b = button(e)) handleExtrasButtonTap(*b);
  });
  outlets.action("handleReferenceFontButtonTap:",
                 [this](const ActionEvent&) { handleReferenceFontButtonTap(); });
  outlets.action("colorFilterButtonTap:", [this, button](const ActionEvent& e) {
    if (auto* b = button(e)) colorFilterButtonTap(*b);
  });
  outlets.action("handleTextShadowTap:", [this, button](const ActionEvent& e) {
    if (auto* b = button(e)) handleTextShadowTap(*b);
  });
  outlets.action("handleSaveButtonTap:", [this](const ActionEvent&) { handleSaveButtonTap(); });
  outlets.action("handleShareButtonTap:", [this](const ActionEvent&) { handleShareButtonTap(); });
}

// --- lifecycle ------------------------------------------------------------------------

void ZMPCustomizeViewController::viewDidLoad() {
  auto& config = ZMPConfig::instance();
  config.active = true;
  platform::traceStart("viewDidLoad");
  setUpWebView();
  setUpFirstLook();
  // The page's web process takes longest to start: its load is asked for first, so that
  // the picture and the panels are made while it starts (a program that holds the web
  // views' starts keeps the load until it lets WebKit start).
  if (page_) page_->loadHTML();
  platform::traceStart("page load started");
  setUpChrome();
  watchUserInput();

  config.selectedImage.reset();
  config.selectedZMPImage.reset();
  if (!config.images.empty()) config.selectedZMPImage = config.images.front();
  if (!config.selectedZMPImage) config.selectedImage = ZMPPicturePipeline::blackPicture();
  setupImage();
  if (config.style) applySavedPicture(config.style->picture);
  platform::traceStart("picture set up");

  if (auto* nav = navigationController()) {
    // The title on the bar is white.
    nav->setBarColors(std::nullopt, std::nullopt, platform::RGBA{1, 1, 1, 1});
    ZMPNavigationBar bar;
    formatNavbar(config.theme, bar);
    nav->setBarColors(rgbaOf(bar.barTintColor), rgbaOf(bar.tintColor), platform::RGBA{1, 1, 1, 1});
  }
  setupEditorPanels();
  platform::traceStart("panels built");
  setupToolbarButtons();
  platform::traceStart("tool bar styled");

  // The tool bar scrolls to the picture tool once it has been laid out.
  scrollToPictureToolPending_ = true;
  if (toolbarDividersView) {
    for (auto* divider : toolbarDividersView->subviews()) {
      if (auto* line = dynamic_cast<platform::View*>(divider)) {
        line->setBackgroundColor(rgbaOf(config.theme.highlightColor));
      }
    }
  }
}

void ZMPCustomizeViewController::setUpWebView() {
  PageRenderer renderer;
  if (auto& factory = pageRendererFactory()) {
    renderer = factory();
  } else {
    auto web = std::make_shared<platform::WebView>();
    renderer.runner = web;
    renderer.widget = &web->widget();
    renderer.onFinish = [web = web.get()](std::function<void()> done) {
      web->onDidFinishNavigation = std::move(done);
    };
    renderer.onProcessEnded = [web = web.get()](std::function<void()> ended) {
      web->onWebProcessTerminated = std::move(ended);
    };
  }
  webView = renderer.runner;
  keepRenderer_ = renderer.runner;
  webViewWidget_ = renderer.widget;
  page_ = std::make_unique<CompositePageBridge>(webView);
  if (webViewWidget_ && webContainerView) {
    webContainerView->addSubview(*webViewWidget_);
    platform::constrainToFillSuperview(*webViewWidget_);
  }
  // The page that draws the text at the output's resolution lives beside a WebKit page
  // only (a recording double draws nothing to copy).
  auto* web = dynamic_cast<platform::WebView*>(renderer.runner.get());
  if (web && compositeView) output_ = std::make_unique<OutputPage>(*web, *compositeView);
  auto weak = life();
  if (renderer.onFinish) {
    renderer.onFinish([this, weak] {
      if (weak.expired() || !page_) return;
      page_->webViewDidFinishNavigation();
      if (weak.expired() || !output_ || !output_->needsLoad()) return;
      // Once the shown page is up, so that the two do not compete at the start; again
      // when the shown page was loaded anew after their web process ended.
      if (auto text = CompositePageBridge::pageText()) {
        output_->load(*text, platform::resourceFolderURL(ZMPConfig::instance().bundle()));
      }
    });
  }
  if (renderer.onProcessEnded) {
    renderer.onProcessEnded([this, weak] {
      if (weak.expired() || !page_) return;
      page_->pageProcessEnded();
    });
  }
  page_->hooks.pageLost = [this, weak] {
    if (weak.expired()) return;
    presentAlert("The text cannot be shown",
                 std::string("The part of the composer that draws the text stopped twice in a "
                             "row, perhaps for want of memory. The text shown may be out of "
                             "date; your next change tries to show it again."),
                 {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
  };
  page_->hooks.textShown = [this, weak] {
    if (!weak.expired()) handOverFirstLook();
  };
  page_->hooks.alignmentPanel = [this](double width) {
    // The composition keeps the size it had when the page loaded: a larger window
    // shows it larger (the page zoomed, the same layout) and saves it the same.
    if (compositeView && compositionSide_ <= 0) {
      compositionSide_ = compositeView->get_width();
      if (webViewWidget_) applyPageZoom(compositionSide_);
    }
    // A page that could not be measured gives 0: the geometry keeps what it has.
    if (!alignmentView || width <= 0) return;
    alignmentView->setImageWidth(width);
    alignmentView->setDivWidth(ZMPTextFitter::textBoxWidth(width));
  };
  page_->hooks.fitText = [this, weak] {
    if (weak.expired()) return;
    platform::traceStart("fitting");
    if (const auto& saved = ZMPConfig::instance().style) {
      applySavedStyle(*saved);
    } else {
      fitTextAfterLoad();
    }
    platform::traceStart("fitted");
    // The fitted text is where undo starts.
    if (!weak.expired() && page_) startHistory();
  };
}

void ZMPCustomizeViewController::setUpChrome() {
  const auto& config = ZMPConfig::instance();
  const auto& theme = config.theme;
  if (cancelBarButton) cancelBarButton->setTitle(config.locale.cancel);
  for (auto* item :
       {cancelBarButton.get(), shareButton.get(), saveButton.get(), rotateButton.get()}) {
    if (item) item->setSharesBackground(false);
  }
  for (auto* item : {shareButton.get(), saveButton.get(), rotateButton.get()}) {
    if (item) item->setTintColor(rgbaOf(theme.navTitleColor));
  }
  view().setBackgroundColor(rgbaOf(theme.viewBackgroundColor));
  if (compositeView) {
    doubleTap = std::make_unique<platform::TapGestureRecognizer>(2);
    auto weak = life();
    doubleTap->action = [this, weak](platform::TapGestureRecognizer&) {
      if (!weak.expired()) doubleTapped();
    };
    doubleTap->addTo(*compositeView);
  }
}

void ZMPCustomizeViewController::viewWillAppear(bool animated) {
  // The screens held as children appear with this one.
  for (const auto& child : childViewControllers()) child->viewWillAppear(animated);
  auto& config = ZMPConfig::instance();
  if (config.textViewDelegate) {
    config.textViewDelegate->lockOrientation(orientation_mask::portrait,
                                             InterfaceOrientation::portrait);
  }
  if (auto* nav = navigationController()) installDesktopInput(nav->window());
  // Back from the text editing screen: its Done may have changed the text, which may
  // have grown.
  keepTextOnPicture();
  noteEdit();
}

void ZMPCustomizeViewController::viewWillDisappear(bool) {
  auto& config = ZMPConfig::instance();
  if (config.textViewDelegate) {
    config.textViewDelegate->lockOrientation(config.originalOrientationMask,
                                             config.originalOrientation);
  }
}

void ZMPCustomizeViewController::scrollToPictureTool() {
  // The picture tool, selected at start, is shown whole; the bar starts at its
  // beginning.
  if (imageSelect) centerButton(*imageSelect);
}

void ZMPCustomizeViewController::viewDidLayoutSubviews() {
  if (scrollToPictureToolPending_) {
    scrollToPictureToolPending_ = false;
    // After this pass has placed the tool bar.
    auto weak = life();
    platform::MainQueue::async([this, weak] {
      if (!weak.expired()) scrollToPictureTool();
    });
  }
  // The web view fills its container on every layout pass (the container's fill rule
  // keeps it so between passes too).
  if (webViewWidget_ && webContainerView) {
    platform::constrainToFillSuperview(*webViewWidget_);
  }
  // The composite area is a square as wide as the screen (leaving room for the tool
  // bar and a panel), the tool bar under it and the panels below that.
  const platform::Size size = view().bounds();
  constexpr double kToolbarHeight = 60;
  constexpr double kLeastPanelHeight = 260;
  const double side = std::floor(
      std::max(120.0, std::min(size.width, size.height - kToolbarHeight - kLeastPanelHeight)));
  if (compositeView) {
    view().setFrame(*compositeView, {std::floor((size.width - side) / 2), 0, side, side});
    // The screen's copy of the picture follows the area's size in pixels.
    const int pixels = static_cast<int>(
        std::min<double>(std::ceil(side * std::max(1, compositeView->get_scale_factor())),
                         pipeline_.picture().sourceSide()));
    if (pipeline_.resize(pixels)) getFinalImageView();
  }
  applyPageZoom(side);
  if (toolbarArea) view().setFrame(*toolbarArea, {0, side, size.width, kToolbarHeight});
  if (panelContainerView) {
    view().setFrame(*panelContainerView, {0, side + kToolbarHeight, size.width,
                                          std::max(0.0, size.height - side - kToolbarHeight)});
  }
}

void ZMPCustomizeViewController::viewWillTransitionToSize(platform::Size) {
  auto weak = life();
  holdEdits();
  platform::MainQueue::after(0.25, [this, weak] {
    if (weak.expired()) return;
    remeasureAfterTransition();
    if (!weak.expired()) releaseEdits();
  });
}

// --- the picture ----------------------------------------------------------------------

void ZMPCustomizeViewController::setupImage() {
  // A new picture starts without the turns of the last one.
  pipeline_.setSource(ZMPPicturePipeline::chosenPicture(ZMPConfig::instance()), compositePixels());
  if (imageView) imageView->setImage(pipeline_.workingCopy());
  if (output_) output_->setSide(pipeline_.picture().outputSide());
}

int ZMPCustomizeViewController::compositePixels() const {
  if (compositeView && compositeView->get_width() > 0) {
    return static_cast<int>(
        std::ceil(compositeView->get_width() * std::max(1, compositeView->get_scale_factor())));
  }
  return 1080;
}

void ZMPCustomizeViewController::getFinalImageView() {
  auto image = pipeline_.filtered();
  if (imageView && image) imageView->setImage(image);
}

void ZMPCustomizeViewController::setImageBlur(float value) {
  pipeline_.filter.blur = value;
  getFinalImageView();
}
void ZMPCustomizeViewController::setImageBrightness(float value) {
  pipeline_.filter.brightness = value;
  getFinalImageView();
}
void ZMPCustomizeViewController::setImageContrast(float value) {
  pipeline_.filter.contrast = value;
  getFinalImageView();
}
void ZMPCustomizeViewController::setImageSaturation(float value) {
  pipeline_.filter.saturation = value;
  getFinalImageView();
}

void ZMPCustomizeViewController::handleRotateButtonTap() {
  if (selectedToolbarButton.get() != imageSelect.get()) return;
  platform::systemLog("Rotate image");
  if (!imageView || !imageView->image() || !pipeline_.picture().source()) return;
  // The turn belongs to the picture, not to what happens to be shown: filter changes
  // keep it, and so do the saved and shared pictures, until another picture is chosen.
  pipeline_.turnLeft();
  pipeline_.makeWorkingCopy();
  getFinalImageView();
  noteEdit();  // the button is on the navigation bar, outside the screen's own input
}

// --- the page -------------------------------------------------------------------------

namespace {
// Styles that change the text block's size.
bool changesBlockSize(CSSProperty property) {
  switch (property) {
    case CSSProperty::fontSize:
    case CSSProperty::fontFamily:
    case CSSProperty::fontStyle:
    case CSSProperty::fontWeight:
    case CSSProperty::lineHeight:
    case CSSProperty::letterSpacing:
    case CSSProperty::maxWidth:
    case CSSProperty::dir:
      return true;
    default:
      return false;
  }
}
}  // namespace

void ZMPCustomizeViewController::setStyle(CSSProperty property, std::string_view value,
                                          TextSection section) {
  if (!page_) return;
  page_->setStyle(property, value, section);
  if (changesBlockSize(property)) keepTextOnPicture();
}

void ZMPCustomizeViewController::keepTextOnPicture() {
  if (!textPlaced_ || keepTextOnPicturePending_) return;
  keepTextOnPicturePending_ = true;
  // Later, not now: a slider sends a style at each step, and the page runs the scripts
  // in order, so one measurement after them all sees their sum.
  auto weak = life();
  platform::MainQueue::async([this, weak] {
    if (weak.expired()) return;
    keepTextOnPicturePending_ = false;
    if (alignmentView && widthInPixels() > 0) alignmentView->keepBlockOnPicture();
  });
}
void ZMPCustomizeViewController::setBodyStyle(CSSProperty property, std::string_view value) {
  if (page_) page_->setBodyStyle(property, value);
}
void ZMPCustomizeViewController::setWordStyle(CSSProperty property, std::string_view value) {
  if (page_) page_->setWordStyle(property, value);
}
void ZMPCustomizeViewController::setLastTappedWordCase(bool toUpper) {
  if (!page_) return;
  page_->setLastTappedWordCase(toUpper);
  keepTextOnPicture();  // capitals are wider
}
double ZMPCustomizeViewController::getDivHeight() { return page_ ? page_->getDivHeight() : 0; }
double ZMPCustomizeViewController::getBodyWidth() { return page_ ? page_->getBodyWidth() : 0; }

// --- fitting the text -------------------------------------------------------------------

void ZMPCustomizeViewController::setInitialTextSize() { fitter_.fitToComposition(); }

void ZMPCustomizeViewController::applyInitialTextArea() {
  const auto& config = ZMPConfig::instance();
  if (!config.selectedZMPImage || !config.selectedZMPImage->textArea) return;
  fitter_.fitToArea(*config.selectedZMPImage->textArea);
}

void ZMPCustomizeViewController::fitTextAfterLoad() {
  if (widthInPixels() <= 0) return;  // not measured: nothing to fit against
  textPlaced_ = true;
  auto weak = life();
  const auto& config = ZMPConfig::instance();
  if (config.selectedZMPImage && config.selectedZMPImage->textArea) {
    applyInitialTextArea();
  } else {
    setInitialTextSize();
    if (weak.expired()) return;
    if (auto* geometry = fontFormatDelegate.get()) geometry->setDivTopMarginCenter();
  }
  if (weak.expired()) return;
  fitter_.setSizeMaxima();
}

bool ZMPCustomizeViewController::remeasureWidth() {
  auto weak = life();
  const double width = getBodyWidth();
  if (weak.expired()) return false;
  page_->widthInPixels = width;
  if (width <= 0) return false;  // not measured: the geometry keeps what it has
  if (alignmentView) {
    alignmentView->setImageWidth(width);
    alignmentView->setDivWidth(ZMPTextFitter::textBoxWidth(width));
  }
  return true;
}

void ZMPCustomizeViewController::applyPageZoom(double side) {
  auto* web = dynamic_cast<platform::WebView*>(keepRenderer_.get());
  if (!web || compositionSide_ <= 0 || side <= 0) return;
  const double zoom = side / compositionSide_;
  if (std::abs(web->zoomLevel() - zoom) > 1e-9) web->setZoomLevel(zoom);
}

void ZMPCustomizeViewController::remeasureAfterTransition() {
  auto weak = life();
  if (page_ && compositionSide_ > 0) {
    // A zoomed page keeps its width: the user's layout stays as it is.
    const double width = getBodyWidth();
    if (weak.expired()) return;
    if (std::abs(width - page_->widthInPixels) <= 1) return;
  }
  if (!remeasureWidth()) return;
  setInitialTextSize();
  if (weak.expired()) return;
  if (auto* geometry = fontFormatDelegate.get()) {
    geometry->setDivTopMarginCenter();
    if (weak.expired()) return;
  }
  fitter_.setSizeMaxima();
}

void ZMPCustomizeViewController::changeSelectedImage() {
  // The new picture and its re-fitted text are one step of undo.
  holdEdits();
  setupImage();
  getFinalImageView();
  auto weak = life();
  if (!remeasureWidth()) {
    if (!weak.expired()) releaseEdits();
    return;
  }
  if (alignmentView) alignmentView->setDivLeftMargin(0);
  platform::MainQueue::after(0.25, [this, weak] {
    if (weak.expired()) return;
    const auto& config = ZMPConfig::instance();
    if (config.selectedZMPImage && config.selectedZMPImage->textArea) {
      applyInitialTextArea();
    } else {
      setInitialTextSize();
      if (weak.expired()) return;
      if (auto* geometry = fontFormatDelegate.get()) geometry->setDivTopMarginCenter();
    }
    if (!weak.expired()) releaseEdits();
  });
}

// --- gestures ---------------------------------------------------------------------------

void ZMPCustomizeViewController::handlePan(const platform::PanEvent& event) {
  if (event.state == platform::GestureState::began) {
    lastX = 0;
    lastY = 0;
    pendingPan_.reset();
    return;
  }
  if (event.state == platform::GestureState::possible) return;
  // A vertical step asks the page for the block's height and waits; drag updates that
  // arrive meanwhile are kept and applied once it has answered, so no movement is lost
  // (handled right away, each would start from the margin the waiting step had not yet
  // stored).
  pendingPan_ = event.translation;
  if (panning_) return;
  panning_ = true;
  auto weak = life();
  while (pendingPan_) {
    const platform::Point translation = *pendingPan_;
    pendingPan_.reset();
    auto* geometry = fontFormatDelegate.get();
    if (!geometry) break;
    const std::int64_t x = truncatedInt64(translation.x);
    if (x != lastX) {
      const std::int64_t d = x - lastX;
      lastX = x;
      geometry->setDivLeftMargin(geometry->getDivLeftMargin() + d);
    }
    const std::int64_t y = truncatedInt64(translation.y);
    if (y != lastY) {
      const std::int64_t d = y - lastY;
      lastY = y;
      geometry->setDivTopMargin(geometry->getDivTopMargin() + d);
      if (weak.expired()) return;  // the screen closed while the page was asked
    }
  }
  panning_ = false;
}

void ZMPCustomizeViewController::doubleTapped() {
  platform::systemLog("Double tap");
  auto& config = ZMPConfig::instance();
  std::shared_ptr<EditTextBaseViewController> editor;
  if (config.textViewDelegate) editor = config.textViewDelegate->getTextViewController();
  if (!editor) editor = std::make_shared<EditTextBaseViewController>();
  editor->webView = webView;
  if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void ZMPCustomizeViewController::handleWordTap(platform::TapGestureRecognizer& recognizer) {
  if (!page_ || !page_->wordColorPanelActive) return;
  platform::Point point = recognizer.location();
  if (webViewWidget_) point = recognizer.locationIn(*webViewWidget_);
  page_->handleWordTap(point.x, point.y);
}

void ZMPCustomizeViewController::cancelBarButtonPressed() {
  ZMPConfig::instance().active = false;
  dismiss(true);
}

}  // namespace zampora
