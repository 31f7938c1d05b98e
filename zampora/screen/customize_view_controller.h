// The composer: one screen showing the chosen picture with the passage and its
// reference laid over it (a transparent page over a picture view), the scrolling tool
// bar and the tool panels, the text block moved with the pointer, the text edited on
// a double click, the picture rotated, filtered or changed, and the composition saved
// or shared. It keeps no copy of the composition: everything lives in ZMPConfig.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>
#include <giomm/file.h>
#include <gtkmm/drawingarea.h>

#include <zampora/config.h>

#include "kit/protocols.h"
#include "platform/gestures.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/photo_album.h"
#include "platform/scroll_view.h"
#include "platform/share_sheet.h"
#include "platform/slider.h"
#include "platform/view_controller.h"
#include "platform/web_view.h"
#include "render/background_picture.h"
#include "screen/composite_page.h"
#include "screen/output_page.h"
#include "screen/picture_pipeline.h"
#include "screen/save_notice.h"
#include "screen/text_fitter.h"
#include "views/cached_image_view.h"

namespace brennix {
class SerialQueue;
}

namespace zampora {

class ZMPBasePanelView;
class ZMPAlignmentPanelView;
class ZMPExtrasPanelView;
class ZMPColorPanelView;
class ZMPColorPickerPanelView;
class ZMPWordColorPanelView;
class ZMPFontAttributesPanelView;
class ZMPReferenceFontPanelView;
class ZMPTextShadowPanelView;
class ZMPColorFilterPanelView;
class ZMPFontPanelViewController;
class ZMPImageSelectPanel;

class ZMPCustomizeViewController : public platform::ViewController,
                                   public ZMPFormatDelegate,
                                   public ZMPImageSelectionDelegate,
                                   public ZMPShareDelegate {
 public:
  ZMPCustomizeViewController();
  ~ZMPCustomizeViewController() override;

  // The page renderer the screen makes for itself; tests may put a recording one in
  // its place (a renderer without a widget shows nothing).
  struct PageRenderer {
    std::shared_ptr<platform::ScriptRunner> runner;
    Gtk::Widget* widget = nullptr;
    // Tells the renderer whom to call when a page load has finished.
    std::function<void(std::function<void()>)> onFinish;
    // Tells the renderer whom to call when the process drawing the page has ended.
    std::function<void(std::function<void()>)> onProcessEnded;
  };
  static std::function<PageRenderer()>& pageRendererFactory();

  // --- outlets of the layout ---
  platform::Weak<platform::Button> imageSelect;
  platform::Weak<BlurredImageView> imageView;
  platform::Weak<platform::View> compositeView;
  platform::Weak<platform::View> toolbarDividersView;
  platform::Weak<platform::Button> fontButton;
  platform::Weak<platform::View> webContainerView;
  platform::Weak<platform::Button> referenceFormatButton;
  platform::Weak<platform::ScrollView> toolbarScrollView;
  std::shared_ptr<platform::BarButtonItem> cancelBarButton;
  platform::Weak<platform::Button> wordColorPanelButton;
  platform::Weak<platform::View> panelContainerView;
  std::vector<platform::Strong<platform::Button>> toolbarButtons;
  platform::Weak<Gtk::Widget> toolbarArea;  // the tool bar with its dividers
  std::shared_ptr<platform::BarButtonItem> saveButton;
  std::shared_ptr<platform::BarButtonItem> shareButton;
  std::shared_ptr<platform::BarButtonItem> rotateButton;

  // --- owned state ---
  std::shared_ptr<platform::ScriptRunner> webView;
  platform::Strong<ZMPFontAttributesPanelView> fontSizeView;
  platform::Strong<ZMPReferenceFontPanelView> referenceSizeView;
  platform::Strong<ZMPColorPanelView> colorView;
  platform::Strong<ZMPColorPickerPanelView> colorDetailsView;
  platform::Strong<ZMPWordColorPanelView> wordColorView;
  platform::Strong<ZMPExtrasPanelView> extrasView;
  platform::Strong<ZMPAlignmentPanelView> alignmentView;
  platform::Strong<ZMPTextShadowPanelView> shadowView;
  platform::Strong<ZMPColorFilterPanelView> colorFilterView;
  std::shared_ptr<ZMPFontPanelViewController> fontViewController;
  std::shared_ptr<ZMPImageSelectPanel> imageSelectController;
  std::int64_t lastX = 0;
  std::int64_t lastY = 0;
  std::unique_ptr<platform::TapGestureRecognizer> doubleTap;
  std::unique_ptr<platform::TapGestureRecognizer> wordTapGesture;
  std::optional<Image> compositeImage;
  platform::Weak<platform::Button> selectedToolbarButton;
  platform::DelegateRef<KWFontFormatDelegate> fontFormatDelegate;
  platform::DelegateRef<KWFontSizeDelegate> fontSizeDelegate;
  platform::DelegateRef<KWFontSizeDelegate> referenceFontSizeDelegate;

  // The page state (width, word colouring) lives in the page bridge.
  CompositePageBridge* page() const { return page_.get(); }
  double widthInPixels() const { return page_ ? page_->widthInPixels : 320.0; }

  // --- lifecycle ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void viewWillTransitionToSize(platform::Size size) override;

  // --- actions ---
  void cancelBarButtonPressed();
  void handlePan(const platform::PanEvent& event);
  void handleRotateButtonTap();
  void doubleTapped();
  void handleWordTap(platform::TapGestureRecognizer& recognizer);
  void handleToolbarButtonTap(platform::Button& sender);
  void handleImageSelectTap();
  void handleFontButtonTap();
  void handleFontSizeButtonTap(platform::Button& sender);
  void handleColorButtonTap(platform::Button& sender);
  void handleAlignmentButtonTap(platform::Button& sender);
  void handleWordColorButtonTap(Gtk::Widget* sender);
  void handleExtrasButtonTap(platform::Button& sender);
  void handleReferenceFontButtonTap();
  void colorFilterButtonTap(platform::Button& sender);
  void handleTextShadowTap(platform::Button& sender);
  void handleSaveButtonTap();
  void handleShareButtonTap();
  // Scrolls the tool bar just so far that all of `button` is in view; a button in view
  // already leaves the bar alone.
  void centerButton(platform::Button& button);

  // --- ZMPFormatDelegate ---
  void setStyle(CSSProperty property, std::string_view value, TextSection section) override;
  void setBodyStyle(CSSProperty property, std::string_view value) override;
  void setWordStyle(CSSProperty property, std::string_view value) override;
  void setLastTappedWordCase(bool toUpper) override;
  void setImageBlur(float value) override;
  void setImageBrightness(float value) override;
  void setImageContrast(float value) override;
  void setImageSaturation(float value) override;
  void showColorDetails() override;
  double getDivHeight() override;

  // --- ZMPImageSelectionDelegate ---
  void changeSelectedImage() override;
  platform::BarButtonItem* getAnchorButton() override { return saveButton.get(); }

  // --- ZMPShareDelegate (share and save) ---
  void share(ZMPShareOutputType type) override;
  void save(ZMPShareOutputType type) override;
  void showShareTypeOptions(platform::BarButtonItem* barButton, bool shareOperation);
  // Presents the share sheet for `items` (the configured link is added at the end).
  void shareResult(std::vector<platform::ShareItem> items);
  // The photo album's answer to a picture save.
  void imageSaved(const platform::SaveResult& result);
  // The composition as it is saved and shared, handed to `done` on the main loop: at the
  // picture's own resolution (the configuration's outputResolution "picture", drawn off
  // the screen), or the composite area as the monitor shows it ("screen"). Nothing when
  // there is nothing to capture. compositeImage takes it too.
  void captureComposite(std::function<void(std::optional<Image>)> done);
  // The background picture as shown and saved (its source, the user's quarter turns).
  const BackgroundPicture& backgroundPicture() const { return pipeline_.picture(); }
  // The picture with its working copy and filter, as the screen shows it.
  const ZMPPicturePipeline& picturePipeline() const { return pipeline_; }
  // The share sheet last shown, and where the last picture was saved (for hosts and tests).
  std::shared_ptr<platform::ShareSheet> shareSheet;
  std::optional<std::filesystem::path> lastSavedPicture;
  // Shown after each picture save (made on the first).
  std::unique_ptr<SaveNotice> saveNotice;

  // --- the picture and the text fitting ---
  void setupImage();
  void getFinalImageView();
  void setInitialTextSize();
  void applyInitialTextArea();
  double getBodyWidth();

  void connectOutlets(platform::Outlets& outlets) override;

  // --- undo and redo ---
  // Everything one step of undo puts back: the page, the text, the picture with its
  // filter and rotation, the text block's geometry and the panels' controls.
  struct EditState {
    CompositePageBridge::Snapshot page;
    std::string text, reference;
    std::optional<ZMPImage> selectedZMPImage;
    std::optional<Image> selectedImage;
    int quarterTurns = 0;
    float blur = 0, contrast = 1, brightness = 0, saturation = 1;
    std::string currentWordColor;
    std::int64_t lastTappedWordIndex = -1;
    std::int64_t lineHeight = 0, divWidth = 0, divLeftMargin = 0, divTopMargin = 0;
    struct SliderState {
      platform::Slider* slider;
      float minimum, maximum, value;
    };
    struct ButtonState {
      platform::Button* button;
      bool selected;
      std::optional<platform::RGBA> tint;
    };
    std::vector<SliderState> sliders;
    std::vector<ButtonState> buttons;
    std::vector<std::pair<ZMPBasePanelView*, platform::Button*>> panelSelections;
    // The same composition as `other`, as the user sees it (the panels' controls
    // aside).
    bool sameComposition(const EditState& other) const;
  };
  // Undoes the last edit, or redoes the last one undone; false when there is none.
  bool undo();
  bool redo();
  std::size_t undoCount() const { return historyIndex_; }
  std::size_t redoCount() const {
    return history_.empty() ? 0 : history_.size() - 1 - historyIndex_;
  }
  // Something may have changed: once the user lets go of the pointer and no
  // re-fitting is under way, a changed composition becomes one step of undo.
  void noteEdit();
  // --- saved compositions ---
  // "Save as Template..." and Ctrl+E: asks where, then saveTemplate; a failure is
  // explained in an alert.
  void saveAsTemplate();
  // Writes the composition as a configuration file with its look (the "style" key), the
  // picture in use first. A picture that is no file (picked, pasted, the black one) is
  // written beside `file` as "NAME-picture.png". False, with `error` set, when it cannot.
  bool saveTemplate(const std::filesystem::path& file, std::string& error);
  // The look the page and the picture show now; nothing when the page gave no answer.
  std::optional<CompositionStyle> currentStyle();

  // --- desktop input ---
  // Keyboard shortcuts on `window` and picture files dropped on the screen; once.
  void installDesktopInput(Gtk::Window& window);
  // Escape: leaves the text editor, closes a popover or sends the front panel back;
  // false when there was nothing to close.
  bool closeFrontmost();
  // The composition as a picture on the clipboard.
  void copyComposition();
  // A picture from the clipboard (or a picture file copied there) as the background.
  void pasteBackground();
  void useBackgroundPicture(Image picture);
  // Reads a picture file for the background; a file that cannot be used is explained
  // in an alert.
  void useBackgroundFile(const Glib::RefPtr<Gio::File>& file);
  void showShortcutsWindow();
  GtkWindow* shortcutsWindow() const { return shortcutsWindow_; }

  // --- the text before the page is up ---
  // The look the screen worked out and drew over the picture for its first frames, in
  // page pixels; none when it could not tell it beforehand (or has not drawn yet).
  const std::optional<CompositionStyle>& firstLook() const { return firstLook_; }
  // Why there is no first look, once the screen has tried.
  const std::string& firstLookWhyNot() const { return firstLookWhyNot_; }
  // The drawn first look is still over the picture.
  bool showsFirstLook() const { return firstLookView_ != nullptr; }
  // What was drawn: the composite area's pixels (its size times the display's scale),
  // transparent but for the text. Kept after the page has taken over.
  cairo_surface_t* firstLookSurface() const { return firstLookSurface_.get(); }

 private:
  void setUpWebView();
  void setUpChrome();
  void setupEditorPanels();
  void setupToolbarButtons();
  void bringPanelToFront(Gtk::Widget* panel);
  void remeasureAfterTransition();
  // The page zoomed so that the composition fills a composite area of `side` points.
  void applyPageZoom(double side);
  // The composite area as the screen shows it, at the composition's own size (the
  // window may have been made larger since the page loaded).
  std::optional<Image> captureAtCompositionSize();
  // The composite area's side when the page loaded: the composition's own size.
  double compositionSide_ = 0;
  // Measures the page width anew and gives it to the alignment panel with a box of 75 %
  // of it; false when the screen went away meanwhile or the page gave no width.
  bool remeasureWidth();
  void scrollToPictureTool();
  bool scrollToPictureToolPending_ = false;
  // The text block changed its size: once the page has taken the change, the block is
  // moved up where its bottom would leave the picture. Calls in a row are run once.
  void keepTextOnPicture();
  bool keepTextOnPicturePending_ = false;
  // The text has been fitted after the page loaded (before that it has no place yet).
  bool textPlaced_ = false;
  std::optional<platform::Point> pendingPan_;
  bool panning_ = false;
  // The output picture without the screen: the background at the output's side with the
  // page's text drawn at that size over it.
  void captureAtPictureResolution(std::function<void(std::optional<Image>)> done);
  // The composite area's side in pixels, or the usual one before the first layout.
  int compositePixels() const;
  static std::shared_ptr<brennix::SerialQueue> albumQueue();
  void startVideo(const Image& picture, bool forSharing);
  // Tells the user that no video came, and why when the host said.
  void videoFailed(const std::string& reason);
  void fitTextAfterLoad();
  // A saved look put back once the page has loaded, in place of the fitting.
  void applySavedStyle(const CompositionStyle& style);
  void applySavedPicture(const PictureStyle& picture);

  // The text drawn over the picture until the page shows its own (customize_first_look).
  void setUpFirstLook();
  void drawFirstLook(cairo_t* cr, int width, int height);
  // The page has shown its text: the drawn one goes once the page's is on the screen.
  void handOverFirstLook();
  void endFirstLook();
  std::unique_ptr<Gtk::DrawingArea> firstLookView_;
  std::optional<CompositionStyle> firstLook_;
  std::string firstLookWhyNot_;
  int firstLookWidth_ = 0;  // the area's width the look was worked out for
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> firstLookSurface_{
      nullptr, cairo_surface_destroy};
  bool handingOver_ = false;

  // Undo history: the states after each edit; historyIndex_ is the one shown.
  void startHistory();
  // The screen's state with the page's snapshot, given to `use` when the page answers;
  // an answer a later call superseded, or one coming after the screen went, is dropped.
  void withCurrentState(std::function<void(EditState)> use);
  void holdEdits() { ++editHolds_; }
  void releaseEdits();
  void watchUserInput();
  void checkForEdit();
  void checkWhenSettled(const std::weak_ptr<void>& weak);
  // Records what the screen shows now, waiting for the page; false when the page gave
  // no answer.
  bool settleEdits();
  EditState localState();
  void record(EditState state);
  void restore(const EditState& state);
  std::vector<EditState> history_;
  std::size_t historyIndex_ = 0;
  bool historyStarted_ = false;
  int editHolds_ = 0;
  bool pointerHeld_ = false;
  bool checkQueued_ = false;
  bool checkDeferred_ = false;
  bool restoring_ = false;
  unsigned checkGeneration_ = 0;
  bool desktopInputInstalled_ = false;
  GtkWindow* shortcutsWindow_ = nullptr;

  std::unique_ptr<CompositePageBridge> page_;
  ZMPPicturePipeline pipeline_;
  ZMPTextFitter fitter_{{&fontSizeDelegate, &referenceFontSizeDelegate, &fontFormatDelegate,
                         &alignmentView, [this] { return getDivHeight(); },
                         [this] { return widthInPixels(); },
                         [this]() -> std::weak_ptr<void> { return life(); }}};
  // The hidden page that draws the text at the output's size; only with a WebKit page.
  std::unique_ptr<OutputPage> output_;
  Gtk::Widget* webViewWidget_ = nullptr;
  std::shared_ptr<platform::ScriptRunner> keepRenderer_;
};

}  // namespace zampora
