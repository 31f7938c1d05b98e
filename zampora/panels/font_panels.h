// The type panels: the font list (one row per installed family of the configuration,
// choosing a row sets the family of passage and reference), the font attributes panel
// (bold, italic, size and letter spacing of the passage) and the reference font panel
// (bold, italic and size of the reference). Both attribute panels are also the
// screen's size sliders when it fits the text to the picture.
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zampora/config.h>

#include "kit/base_panel_view.h"
#include "kit/protocols.h"
#include "platform/layout.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/slider.h"
#include "platform/table_view.h"
#include "platform/view_controller.h"

namespace zampora {

// --- font list ----------------------------------------------------------------------

// A row of the font list: a selection mark and the font's title set in that font.
// Layout files name it "ZMPFontPanelCell".
class ZMPFontPanelCell : public platform::TableViewCell, public platform::LayoutOwner {
 public:
  ZMPFontPanelCell();
  explicit ZMPFontPanelCell(GtkWidget* cobject);

  platform::Weak<Gtk::Label> selectedLabel;
  platform::Weak<Gtk::Label> fontNameLabel;

  const std::optional<ZMPFont>& cellFont() const { return cellFont_; }
  // Every assignment restyles the row from the font and the theme of the moment.
  void setCellFont(const ZMPFont& font);

  // The check mark when selected, a wide blank otherwise.
  void setSelected(bool selected, bool animated) override;

  void connectOutlets(platform::Outlets& outlets) override;

 private:
  void colourLabel(Gtk::Label& label, Glib::RefPtr<Gtk::CssProvider>& css);
  std::optional<ZMPFont> cellFont_;
  Glib::RefPtr<Gtk::CssProvider> selectedCss_;
  Glib::RefPtr<Gtk::CssProvider> nameCss_;
};

// The font list: the scene "FontPanelViewController" of the storyboard "ZMPFontPanel".
class ZMPFontPanelViewController : public platform::ViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 61;

  platform::DelegateRef<ZMPFormatDelegate> delegate;
  platform::Weak<platform::TableView> fontListTableView;

  // Keeps the fonts the platform has, in the given order, duplicates included. The
  // table is not reloaded: the host fills the list before the table is first shown.
  void setAvailableFonts(const std::vector<ZMPFont>& fonts);
  const std::vector<ZMPFont>& availableFonts() const { return availableFonts_; }

  void connectOutlets(platform::Outlets& outlets) override;
  void viewDidLoad() override;

  // TableViewDataSource
  int numberOfSections(platform::TableView&) override { return 1; }
  int numberOfRows(platform::TableView& table, int section) override;
  platform::TableViewCell* cellForRow(platform::TableView& table,
                                      platform::IndexPath indexPath) override;
  double heightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  // TableViewDelegate: the family of the row's font, for passage and reference.
  void didSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;

 private:
  std::vector<ZMPFont> availableFonts_;
};

// --- attribute panels -------------------------------------------------------------------

// What the two attribute panels share: bold and italic toggles and a size slider for
// one part of the text, which the screen also drives when it fits the text.
class ZMPFontSizePanelBase : public ZMPBasePanelView, public KWFontSizeDelegate {
 public:
  static constexpr float fontSliderMinimum = 5;
  float fontSliderMaximum = 40;

  platform::Weak<platform::Button> boldButton;
  platform::Weak<platform::Button> italicsButton;
  platform::Weak<platform::Slider> fontSizeSlider;

  // Actions of the layout file.
  void boldButtonPressed();
  void italicsButtonPressed();

  // "<n>pt" for the panel's part of the text, n truncated toward zero.
  virtual void changeFontSize(float size) = 0;

  // KWFontSizeDelegate
  float getFontSize() override;
  float getFontSizeMaximum() override { return fontSliderMaximum; }
  void setFontSizeMaximum(float maximum) override;
  float getFontSizeMinimum() override { return fontSliderMinimum; }
  void setFontSize(float newSize) override;

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  // The part of the text the toggles and the size apply to.
  virtual TextSection section() const = 0;
  // Styles the size slider and puts it back to `size` within the panel's range.
  void resetFontSizeSlider(float size);
};

class ZMPFontAttributesPanelView : public ZMPFontSizePanelBase {
 public:
  std::string className() const override { return "ZMPFontAttributesPanelView"; }

  platform::Weak<platform::Slider> letterSpacingSlider;

  // Actions of the layout file.
  void fontSizeValueChanged(platform::Slider& sender);
  void letterSpacingValueChanged(platform::Slider& sender);

  // "<n>pt" for the passage, n truncated toward zero; the line height follows.
  void changeFontSize(float size) override;

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  TextSection section() const override { return TextSection::text; }
  // Puts the controls back to their starting state: bold on, size 20.
  void layoutSubviews() override;
};

class ZMPReferenceFontPanelView : public ZMPFontSizePanelBase {
 public:
  std::string className() const override { return "ZMPReferenceFontPanelView"; }

  // Reads the panel's own size slider, whichever control sent it.
  void textSizeChanged();

  // "<n>pt" for the reference, n truncated toward zero.
  void changeFontSize(float size) override;

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  TextSection section() const override { return TextSection::reference; }
  // Puts the size slider back to 15; the toggles keep their state.
  void layoutSubviews() override;
};

}  // namespace zampora
