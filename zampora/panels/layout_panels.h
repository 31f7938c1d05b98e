// The layout panels: the alignment panel (text alignment, line height, the text
// block's width and position, kept on the picture) and the text shadow panel (none,
// drop shadow or glow, and their size).
#pragma once

#include <cstdint>
#include <string>

#include "kit/base_panel_view.h"
#include "platform/slider.h"

namespace zampora {

class ZMPAlignmentPanelView : public ZMPBasePanelView, public KWFontFormatDelegate {
 public:
  std::string className() const override { return "ZMPAlignmentPanelView"; }

  platform::Weak<platform::Slider> lineSpacingSlider;
  platform::Weak<platform::Slider> textWidthSlider;
  std::int64_t lineHeight = 30;
  std::int64_t divWidth = 320;
  std::int64_t divLeftMargin = 0;
  std::int64_t divTopMargin = 0;

  double imageWidth() const { return imageWidth_; }
  // Every assignment runs the width update.
  void setImageWidth(double width);

  // Actions of the layout file.
  void handleJustificationButtonTap(platform::Button& sender);
  void lineSpacingValueChanged(platform::Slider& sender);
  void textWidthValueChanged(platform::Slider& sender);

  // KWFontFormatDelegate
  void setLineHeightFromFontSize(std::int64_t fontSize) override;
  std::int64_t getDivLeftMargin() override { return divLeftMargin; }
  void setDivLeftMargin(std::int64_t newMargin) override;
  std::int64_t getDivTopMargin() override { return divTopMargin; }
  void setDivTopMargin(std::int64_t newMargin) override;
  void setDivTopMarginCenter() override;
  std::int64_t getDivWidth() override { return divWidth; }
  void setDivWidth(std::int64_t newWidth) override;

  // After the block changed its size (font, size, spacing, width, text): moves it up
  // as far as needed for its bottom to stay on the picture, as a drag stops there.
  void keepBlockOnPicture();

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  void layoutSubviews() override;

 private:
  void leftMarginUpdate();
  double imageWidth_ = 320;
};

class ZMPTextShadowPanelView : public ZMPBasePanelView {
 public:
  std::string className() const override { return "ZMPTextShadowPanelView"; }

  platform::Weak<platform::Slider> resizeSlider;

  void noShadowButtonPressed();
  void shadowButtonPressed();
  void glowButtonPressed();
  void resizeSliderValueChanged();

  // "4px 4px 4px #111111" and "0px 0px 4px #111111" for a slider at 4.7.
  std::string shadowText() const;
  std::string glowText() const;

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  void layoutSubviews() override;
};

}  // namespace zampora
