// The text in the first frame: the page's web process needs about a second before it
// can show anything, so until the page has fitted and shown its own text the screen
// draws the text as the page will show it (screen/first_look) over the picture, under
// the transparent page.
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include <zampora/config_json.h>

#include "panels/layout_panels.h"
#include "platform/main_queue.h"
#include "platform/start_trace.h"
#include "platform/system_log.h"
#include "render/styled_text.h"
#include "render/text_drawing.h"
#include "screen/customize_view_controller.h"
#include "screen/first_look.h"
#include "screen/script_text.h"

namespace zampora {

namespace {

// Where the page's fitted look differs from the one foreseen, for the log; empty when
// it does not.
std::string differences(const CompositionStyle& foreseen, const CompositionStyle& page,
                        bool withReference) {
  std::string out;
  auto check = [&](const char* what, double a, double b) {
    if (std::abs(a - b) > 0.01) {
      out +=
          std::string(" ") + what + " " + std::to_string(a) + " (page " + std::to_string(b) + ")";
    }
  };
  check("passage size", foreseen.text.fontSize, page.text.fontSize);
  check("line height", foreseen.text.lineHeight, page.text.lineHeight);
  if (withReference) check("reference size", foreseen.reference.fontSize, page.reference.fontSize);
  check("box left", foreseen.boxLeft, page.boxLeft);
  check("box top", foreseen.boxTop, page.boxTop);
  check("box width", foreseen.boxWidth, page.boxWidth);
  return out;
}

}  // namespace

void ZMPCustomizeViewController::setUpFirstLook() {
  // Over a WebKit page only: a stand-in page never shows text of its own to hand over to.
  if (!dynamic_cast<platform::WebView*>(keepRenderer_.get()) || !compositeView ||
      !webContainerView) {
    return;
  }
  firstLookView_ = std::make_unique<Gtk::DrawingArea>();
  // The pointer goes through it to the composite area's gestures.
  firstLookView_->set_can_target(false);
  firstLookView_->set_can_focus(false);
  firstLookView_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    drawFirstLook(cr->cobj(), w, h);
  });
  // Between the picture and the page.
  const auto layers = compositeView->subviews();
  std::size_t index = layers.size();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i] == webContainerView.get()) index = i;
  }
  compositeView->insertSubview(*firstLookView_, index);
  compositeView->fill(*firstLookView_, *webContainerView);
}

void ZMPCustomizeViewController::drawFirstLook(cairo_t* cr, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const int scale = std::max(1, firstLookView_ ? firstLookView_->get_scale_factor() : 1);
  if (width != firstLookWidth_) {
    // Worked out in the first frame that lays the area out, when the panels the page's
    // fitting will read have their starting values; again if the area changes its size
    // before the page is up (the page takes the size it finds).
    firstLookWidth_ = width;
    firstLookSurface_.reset();
    const auto& config = ZMPConfig::instance();
    FirstLookInputs in = firstLookInputs(config, width);
    if (auto* passage = fontSizeDelegate.get()) {
      in.passageSize = passage->getFontSize();
      in.passageMinimum = passage->getFontSizeMinimum();
    } else {
      in.passageSize = 0;  // no panel: the fitting changes nothing
    }
    if (auto* reference = referenceFontSizeDelegate.get()) {
      in.referenceSize = reference->getFontSize();
    }
    if (alignmentView) {
      in.divLeftMargin = alignmentView->divLeftMargin;
      in.divTopMargin = alignmentView->divTopMargin;
    }
    FirstLook look = predictFirstLook(in);
    firstLook_ = std::move(look.style);
    firstLookWhyNot_ = std::move(look.whyNot);
    if (!firstLook_) {
      platform::systemLog("ZMP: the text shows once the page is up: " + firstLookWhyNot_);
      return;
    }
    firstLookSurface_.reset(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale));
    {
      FontSetUse fontSet;
      refreshThreadFontMap();
      drawStyledText(firstLookSurface_.get(), *firstLook_, config.text, config.reference,
                     in.fileFamilies, true);
    }
    platform::traceStart("first look drawn");
  }
  if (!firstLookSurface_) return;
  cairo_save(cr);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(cr, firstLookSurface_.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void ZMPCustomizeViewController::handOverFirstLook() {
  if (!firstLookView_ || handingOver_) return;
  handingOver_ = true;
  auto weak = life();
  auto* web = webView.get();
  if (firstLook_ && !ZMPConfig::instance().style && web) {
    // The page's own fitting decides; a look foreseen otherwise shows only until the
    // page's is on the screen, and should be rare.
    const CompositionStyle foreseen = *firstLook_;
    const bool withReference = !ZMPConfig::instance().reference.empty();
    web->evaluateScript(
        script::styleStateQuery(), [foreseen, withReference](const platform::ScriptResult& r) {
          const auto* json = std::get_if<std::string>(&r.value);
          if (!r.ok || !json) return;
          try {
            const auto page = compositionStyleFromJSON(*json, "the composer's page");
            const std::string off = differences(foreseen, page, withReference);
            if (!off.empty()) {
              platform::systemLog("ZMP: the page fitted the text otherwise than foreseen:" + off);
            }
          } catch (const std::exception&) {
            // An answer that cannot be read compares with nothing; the page decides anyway.
          }
        });
  }
  auto ended = std::make_shared<bool>(false);
  auto end = [this, weak, ended] {
    if (*ended || weak.expired()) return;
    *ended = true;
    if (!firstLookView_) return;
    // The page's answer comes once it has drawn a frame with its text; the screen takes
    // that frame a little later still, so the drawn text stays for two more frames (the
    // two texts lie on each other) and goes in the frame after them.
    auto frames = std::make_shared<int>(0);
    firstLookView_->add_tick_callback([this, weak, frames](const Glib::RefPtr<Gdk::FrameClock>&) {
      if (++*frames < 3) return true;
      if (firstLookView_) firstLookView_->set_visible(false);
      platform::MainQueue::async([this, weak] {
        if (!weak.expired()) endFirstLook();
      });
      return false;
    });
  };
  if (web) {
    web->evaluateScript(script::afterNextPaintQuery(),
                        [end](const platform::ScriptResult&) { end(); });
  }
  // A page that never answers (its process gone, a window never drawn) does not keep
  // the drawn text.
  platform::MainQueue::after(
      std::chrono::duration<double>(CompositePageBridge::kQueryTimeout).count(), [this, weak] {
        if (!weak.expired()) endFirstLook();
      });
}

void ZMPCustomizeViewController::endFirstLook() {
  if (!firstLookView_) return;
  platform::traceStart("first look removed");
  if (compositeView) compositeView->removeSubview(*firstLookView_);
  firstLookView_.reset();
}

}  // namespace zampora
