#include "screen/output_page.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

#include "platform/main_queue.h"
#include "platform/system_log.h"

namespace zampora {

struct OutputPage::Capture {
  platform::DelegateRef<OutputPage> page;
  platform::SurfacePtr picture;
  Done done;
  bool finished = false;
  guint timeout = 0;
};

namespace {

using CaptureRef = std::shared_ptr<OutputPage::Capture>;

// Holds a capture for the time-out's GLib source, which frees it.
gpointer hold(const CaptureRef& capture) { return new CaptureRef(capture); }

}  // namespace

OutputPage::OutputPage(platform::WebView& shown, platform::View& host)
    : shown_(shown), host_(host), hidden_(std::make_unique<platform::WebView>(&shown)) {
  Gtk::Widget& widget = hidden_->widget();
  // Never seen (the picture covers it, and it draws nothing on the screen) and never
  // touched; it only has to be laid out at the output's size.
  widget.set_opacity(0);
  host_.insertSubview(widget, 0);
  const auto alive = platform::lifeOf(life_);
  hidden_->onDidFinishNavigation = [this, alive] {
    if (alive.expired()) return;
    loaded_ = true;
    loading_ = false;
  };
  hidden_->onWebProcessTerminated = [this, alive] {
    if (alive.expired()) return;
    loaded_ = false;
    loading_ = false;
  };
}

OutputPage::~OutputPage() {
  life_.end();
  hidden_->onDidFinishNavigation = nullptr;
  hidden_->onWebProcessTerminated = nullptr;
}

void OutputPage::load(const std::string& html, const std::string& baseURL) {
  loaded_ = false;
  loading_ = true;
  hidden_->loadHTMLString(html, baseURL);
}

void OutputPage::setSide(int pixels) {
  side_ = std::max(1, pixels);
  const int scale = std::max(1, host_.get_scale_factor());
  const double points = std::ceil(static_cast<double>(side_) / scale);
  host_.setFrame(hidden_->widget(), {0, 0, points, points});
}

void OutputPage::finish(const std::shared_ptr<Capture>& capture, std::optional<Image> result) {
  if (capture->finished) return;
  capture->finished = true;
  if (capture->timeout) g_source_remove(capture->timeout);
  capture->timeout = 0;
  capture->picture.reset();
  if (capture->done) {
    auto done = std::move(capture->done);
    done(std::move(result));
  }
}

namespace {

// 4. The text over the picture.
std::optional<Image> drawOver(cairo_surface_t* picture, GdkTexture* texture) {
  const int tw = gdk_texture_get_width(texture);
  const int th = gdk_texture_get_height(texture);
  platform::SurfacePtr text(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th));
  cairo_surface_flush(text.get());
  // The default memory format is cairo's premultiplied ARGB32 in native order.
  gdk_texture_download(texture, cairo_image_surface_get_data(text.get()),
                       static_cast<gsize>(cairo_image_surface_get_stride(text.get())));
  cairo_surface_mark_dirty(text.get());
  const int side = cairo_image_surface_get_width(picture);
  const bool same = tw == side && th == side;
  cairo_t* cr = cairo_create(picture);
  if (!same) {
    cairo_scale(cr, static_cast<double>(side) / std::max(1, tw),
                static_cast<double>(side) / std::max(1, th));
  }
  cairo_set_source_surface(cr, text.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), same ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(picture);
  return Image::fromSurface(picture, 1.0);
}

}  // namespace

void OutputPage::stateShown(const std::shared_ptr<Capture>& capture,
                            const platform::ScriptResult& r) {
  if (!r.ok) {
    platform::systemLog("The output picture's page failed: " + r.error);
    return finish(capture, std::nullopt);
  }
  OutputPage* self = capture->page.get();
  if (capture->finished || !self) return;
  // 3. The hidden page drawn at its pixels, clear where there is no text.
  self->hidden_->snapshot([capture](GdkTexture* texture, const std::string& error) {
    if (!texture) {
      platform::systemLog("The output picture's page cannot be drawn: " + error);
      return finish(capture, std::nullopt);
    }
    if (!capture->finished) finish(capture, drawOver(capture->picture.get(), texture));
  });
}

gboolean OutputPage::timedOut(gpointer data) {
  auto& capture = *static_cast<CaptureRef*>(data);
  capture->timeout = 0;  // this source ends with this call
  platform::systemLog("The output picture's page did not answer in time");
  finish(capture, std::nullopt);
  return G_SOURCE_REMOVE;
}

void OutputPage::render(platform::SurfacePtr picture, Done done) {
  auto capture = std::make_shared<Capture>();
  capture->page = platform::DelegateRef<OutputPage>(this, platform::lifeOf(life_));
  capture->picture = std::move(picture);
  capture->done = std::move(done);
  if (!loaded_ || !capture->picture) {
    platform::MainQueue::async([capture] { finish(capture, std::nullopt); });
    return;
  }
  capture->timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kTimeoutSeconds * 1000), timedOut, hold(capture),
      +[](gpointer held) { delete static_cast<CaptureRef*>(held); });

  // 1. The shown page's state.
  shown_.evaluateScript("zmpPageState()", [capture](const platform::ScriptResult& r) {
    if (capture->finished) return;
    OutputPage* self = capture->page.get();
    const auto* state = std::get_if<std::string>(&r.value);
    if (!self || !r.ok || !state) return finish(capture, std::nullopt);
    // 2. The same state on the hidden page, laid out at the shown page's size; the
    // answer comes once the fonts it uses have loaded. The state goes as an argument,
    // never as script text.
    self->hidden_->callFunction(
        "return zmpShowPageState(state);", {{"state", *state}},
        [capture](const platform::ScriptResult& shown) { stateShown(capture, shown); });
  });
}

}  // namespace zampora
