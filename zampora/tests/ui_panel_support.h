// Doubles and helpers for the panel tests: a recording format delegate (the composer
// screen's side), a recording geometry delegate, and a window to lay a panel out in.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/base_panel_view.h"
#include "kit/protocols.h"
#include "platform/application.h"
#include "ui_test_support.h"

namespace zmptest {

// Records each call as one line: "setStyle font-size 12pt text", "setImageBlur 2.5",
// "setBodyStyle margin-top 5px", "getDivHeight".
class RecordingFormatDelegate : public zampora::ZMPFormatDelegate {
 public:
  std::vector<std::string> calls;
  double divHeight = 0;                     // what getDivHeight answers
  std::function<void()> duringHeightQuery;  // runs inside getDivHeight (as the main loop would)

  void setStyle(zampora::CSSProperty p, std::string_view v, zampora::TextSection s) override;
  void setBodyStyle(zampora::CSSProperty p, std::string_view v) override;
  void setWordStyle(zampora::CSSProperty p, std::string_view v) override;
  void setLastTappedWordCase(bool toUpper) override;
  void setImageBlur(float v) override;
  void setImageBrightness(float v) override;
  void setImageContrast(float v) override;
  void setImageSaturation(float v) override;
  void showColorDetails() override;
  double getDivHeight() override;
  void clear() { calls.clear(); }
};

class RecordingFontFormatDelegate : public zampora::KWFontFormatDelegate {
 public:
  std::vector<std::string> calls;
  std::int64_t left = 0, top = 0, width = 0;
  void setLineHeightFromFontSize(std::int64_t n) override;
  std::int64_t getDivLeftMargin() override { return left; }
  void setDivLeftMargin(std::int64_t m) override;
  std::int64_t getDivTopMargin() override { return top; }
  void setDivTopMargin(std::int64_t m) override;
  void setDivTopMarginCenter() override;
  std::int64_t getDivWidth() override { return width; }
  void setDivWidth(std::int64_t w) override;
};

std::string sectionName(zampora::TextSection section);
// A float as the test lines write it ("%g").
std::string floatText(float value);

// A window showing one panel at a phone panel's size; the panel has had its first
// layout pass when the constructor returns.
class PanelWindow {
 public:
  explicit PanelWindow(zampora::ZMPBasePanelView& panel, int width = 414, int height = 320);
  ~PanelWindow();
  Gtk::Window& window() { return window_; }

 private:
  Gtk::Window window_;
  zampora::platform::View root_;
};

// A panel of class Panel made as the panel host makes it, talking to a recording
// screen, shown in a window and laid out once.
template <class Panel>
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zampora::platform::initializeUI());
    zampora::ZMPConfig::instance().resetToDefaults();
    panel = zampora::ZMPBasePanelView::create<Panel>({0, 0, 414, 320});
    screen = std::make_shared<RecordingFormatDelegate>();
    panel->delegate = screen;
    window = std::make_unique<PanelWindow>(*panel);
    screen->clear();
  }
  void TearDown() override { window.reset(); }

  Panel* panel = nullptr;
  std::shared_ptr<RecordingFormatDelegate> screen;
  std::unique_ptr<PanelWindow> window;
};

}  // namespace zmptest
