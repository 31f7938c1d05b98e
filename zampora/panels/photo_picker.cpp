/*
 * Lets the user pick a picture file and then frame a square of it. DesktopPhotoPicker shows a
 * native file chooser filtered to pictures; on Accept it reads the file with readPictureFile and
 * opens a CropDialog, which shows the picture or, if reading failed, only the error message.
 * CropDialog keeps a CropFrame in picture pixels and converts pointer positions to and from it
 * through fit(). Choose passes the frame to cropImage. The result then runs back through
 * DesktopPhotoPicker::finish, which clears the pending completion before calling it.
 */
#include "panels/photo_picker.h"

#include <cairo.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/gesturedrag.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "picture/image_decode.h"
#include "platform/main_queue.h"
#include "views/url_loader.h"

namespace zampora {

// --- the crop frame ---------------------------------------------------------------------

CropFrame::CropFrame(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      minimumSide_(std::max(1, std::min(width_, height_) / 10)),
      maximumSide_(std::min(width_, height_)) {
  // The frame starts as the largest centred square, e.g. a 4000x3000 picture gives side 3000 at
  // (500, 0), with minimumSide_ 300.
  square_.side = maximumSide_;
  square_.x = (width_ - square_.side) / 2;
  square_.y = (height_ - square_.side) / 2;
}

int CropFrame::clampSide(double side, int room) const {
  if (!std::isfinite(side)) side = square_.side;
  // Raising upper to at least minimumSide_ keeps std::clamp's bounds ordered even when room is
  // smaller than the minimum side.
  const int upper = std::max(minimumSide_, std::min(maximumSide_, room));
  // A non-finite side keeps the current one; others round and clamp, e.g. 150 on a 4000x3000
  // picture becomes 300.
  return std::clamp(static_cast<int>(std::lround(side)), minimumSide_, upper);
}

void CropFrame::moveTo(double x, double y) {
  // Non-finite input leaves the frame where it is.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The upper bound is never negative, because side never exceeds the picture's shorter side.
  square_.x = std::clamp(static_cast<int>(std::lround(x)), 0, width_ - square_.side);
  square_.y = std::clamp(static_cast<int>(std::lround(y)), 0, height_ - square_.side);
}

void CropFrame::setSide(double side) {
  const double centreX = square_.x + square_.side / 2.0;
  const double centreY = square_.y + square_.side / 2.0;
  square_.side = clampSide(side, maximumSide_);
  // Resizing keeps the centre where the picture allows, e.g. side 3000 at (500, 0) set to 1000 has
  // centre (2000, 1500) and moves to (1500, 1000).
  moveTo(centreX - square_.side / 2.0, centreY - square_.side / 2.0);
}

void CropFrame::resizeFromCorner(double side) {
  // The top-left corner stays fixed, so room is what lies right of and below it, e.g. at (500, 0)
  // on 4000x3000 room is min(3500, 3000) = 3000.
  square_.side = clampSide(side, std::min(width_ - square_.x, height_ - square_.y));
}

std::optional<Image> cropImage(const Image& picture, const CropSquare& square) {
  if (square.side <= 0 || square.x < 0 || square.y < 0 ||
      square.x + square.side > picture.pixelWidth() ||
      square.y + square.side > picture.pixelHeight()) {
    return std::nullopt;
  }
  cairo_surface_t* source = picture.surface();
  // RGB24 sources stay RGB24; any other format is cropped as ARGB32.
  const cairo_format_t format = cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24
                                    ? CAIRO_FORMAT_RGB24
                                    : CAIRO_FORMAT_ARGB32;
  cairo_surface_t* out = cairo_image_surface_create(format, square.side, square.side);
  cairo_t* cr = cairo_create(out);
  // SOURCE copies the pixels, alpha included, instead of blending them over the empty new surface.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Offsetting by the square's corner puts its top-left pixel at the output's origin.
  cairo_set_source_surface(cr, source, -square.x, -square.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto image = Image::fromSurface(out, 1.0);
  // The local reference to the output surface is dropped once the image has been built from it.
  cairo_surface_destroy(out);
  return image;
}

std::optional<Image> readPictureFile(const Glib::RefPtr<Gio::File>& file, std::string& message) {
  if (!file) {
    message = "No file was chosen. Choose a picture file.";
    return std::nullopt;
  }
  const std::string name = "\u201C" + file->get_parse_name() + "\u201D";
  try {
    const auto info = file->query_info(G_FILE_ATTRIBUTE_STANDARD_SIZE);
    // A negative reported size counts as zero; the check runs before loading so an oversized file
    // is never read.
    const auto size = static_cast<std::uint64_t>(std::max<goffset>(info->get_size(), 0));
    if (size > URLLoader::kMaxBytes) {
      // Shifting by 20 gives whole MB rounded down, e.g. 25,165,824 bytes reads as 24.
      message = "The picture " + name + " is too large (" + std::to_string(size >> 20) +
                " MB); pictures of up to " + std::to_string(URLLoader::kMaxBytes >> 20) +
                " MB can be used. Choose a smaller picture.";
      return std::nullopt;
    }
    char* contents = nullptr;
    gsize length = 0;
    file->load_contents(contents, length);
    // The glib-allocated buffer is copied so it can be freed straight away.
    std::vector<std::uint8_t> bytes(contents, contents + length);
    g_free(contents);
    std::string why;
    auto picture = decodeImage(std::span<const std::uint8_t>(bytes), &why);
    if (!picture) {
      message =
          "The file " + name + " cannot be used as a picture: " + why + ". Choose another picture.";
    }
    return picture;
  } catch (const Glib::Error& error) {
    message = "The file " + name + " cannot be read: " + std::string(error.what()) +
              ". Choose another picture.";
    return std::nullopt;
  }
}

// --- the crop step ------------------------------------------------------------------------

namespace {
constexpr double kAreaPadding = 12;  // around the picture inside the crop area
constexpr double kHandleReach = 14;  // how near the corner a press grabs the handle
constexpr double kHandleSize = 12;
}  // namespace

CropDialog::CropDialog(Gtk::Window* parent, std::optional<Image> picture,
                       const std::string& message, Result result)
    : picture_(std::move(picture)),
      result_(std::move(result)),
      cancel_("_Cancel", true),
      choose_("_Choose", true) {
  set_title("Crop picture");
  set_modal(true);
  set_hide_on_close(true);
  if (parent) set_transient_for(*parent);
  set_default_size(480, 600);
  // frame_ exists only for a readable picture; every handler below checks it.
  if (picture_) frame_.emplace(picture_->pixelWidth(), picture_->pixelHeight());

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  column->set_margin(16);
  label_.set_wrap(true);
  label_.set_xalign(0);
  label_.set_max_width_chars(50);
  column->append(label_);

  area_.set_hexpand(true);
  area_.set_vexpand(true);
  area_.set_size_request(320, 320);
  area_.set_draw_func(sigc::mem_fun(*this, &CropDialog::draw));
  column->append(area_);

  auto* sizeRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* sizeLabel = Gtk::make_managed<Gtk::Label>("Size");
  sizeRow->append(*sizeLabel);
  size_.set_hexpand(true);
  size_.set_draw_value(false);
  size_.set_tooltip_text("Size of the frame");
  sizeRow->append(size_);
  column->append(*sizeRow);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  choose_.add_css_class("suggested-action");
  buttons->append(cancel_);
  buttons->append(choose_);
  column->append(*buttons);
  set_child(*column);

  if (frame_) {
    label_.set_text(
        "Drag the frame to the part of the picture you want. Drag its corner or use the "
        "slider to change its size.");
    size_.set_range(frame_->minimumSide(), frame_->maximumSide());
    size_.set_increments(1, std::max(1, frame_->maximumSide() / 10));
    size_.set_value(frame_->square().side);
    size_.signal_value_changed().connect([this] {
      // Skips changes made by frameChanged, which would otherwise call setSide and recentre the
      // frame while a drag moves it.
      if (updatingSlider_ || !frame_) return;
      frame_->setSide(size_.get_value());
      area_.queue_draw();
    });
    auto drag = Gtk::GestureDrag::create();
    drag->signal_drag_begin().connect([this](double x, double y) {
      drag_ = hit(x, y);
      // GestureDrag reports offsets from the press, so the square at the press is kept as the base
      // for each update.
      if (frame_) dragStart_ = frame_->square();
    });
    drag->signal_drag_update().connect([this](double dx, double dy) {
      if (!frame_ || drag_ == DragMode::none) return;
      // Offsets are in area pixels; dividing by the scale gives picture pixels, e.g. at scale 0.1
      // a 30-pixel drag moves the frame 300.
      const double scale = fit().scale;
      if (drag_ == DragMode::move) {
        frame_->moveTo(dragStart_.x + dx / scale, dragStart_.y + dy / scale);
      } else {
        // The axis moved further sets the new side, so the frame stays square, e.g. dx 30 and dy
        // -5 give d 30.
        const double d = std::abs(dx) > std::abs(dy) ? dx : dy;
        frame_->resizeFromCorner(dragStart_.side + d / scale);
      }
      frameChanged();
    });
    drag->signal_drag_end().connect([this](double, double) { drag_ = DragMode::none; });
    area_.add_controller(drag);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double x, double y) {
      switch (hit(x, y)) {
        case DragMode::move:
          area_.set_cursor("move");
          break;
        case DragMode::resize:
          area_.set_cursor("se-resize");
          break;
        case DragMode::none:
          area_.set_cursor(Glib::RefPtr<Gdk::Cursor>());
          break;
      }
    });
    area_.add_controller(motion);
    set_default_widget(choose_);
  } else {
    label_.set_text(message);
    label_.add_css_class("error");
    area_.set_visible(false);
    sizeRow->set_visible(false);
    choose_.set_sensitive(false);
    set_default_size(420, -1);
  }

  cancel_.signal_clicked().connect([this] { finish(false); });
  choose_.signal_clicked().connect([this] { finish(true); });
  signal_close_request().connect(
      [this] {
        finish(false);
        return false;
      },
      false);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape) return false;
        finish(false);
        // Returning true stops Escape from reaching other handlers.
        return true;
      },
      false);
  add_controller(keys);
}

CropDialog::~CropDialog() = default;

CropDialog::Fit CropDialog::fit() const {
  Fit f;
  if (!picture_) return f;
  const double w = area_.get_width(), h = area_.get_height();
  const double pw = picture_->pixelWidth(), ph = picture_->pixelHeight();
  // The picture fits inside the area less padding, e.g. a 456x600 area and a 4000x3000 picture
  // give min(0.108, 0.192) = 0.108; the 1e-6 floor keeps later divisions by the scale finite.
  f.scale = std::max(1e-6, std::min((w - 2 * kAreaPadding) / pw, (h - 2 * kAreaPadding) / ph));
  // Centres the scaled picture, e.g. (456 - 432) / 2 = 12 across and (600 - 324) / 2 = 138 down.
  f.x = (w - pw * f.scale) / 2;
  f.y = (h - ph * f.scale) / 2;
  return f;
}

platform::Rect CropDialog::frameInArea() const {
  if (!frame_) return {};
  const Fit f = fit();
  const auto& s = frame_->square();
  return {f.x + s.x * f.scale, f.y + s.y * f.scale, s.side * f.scale, s.side * f.scale};
}

CropDialog::DragMode CropDialog::hit(double x, double y) const {
  if (!frame_) return DragMode::none;
  const auto r = frameInArea();
  // The corner is tested first, so a press just inside the frame near it resizes rather than
  // moves.
  if (std::abs(x - (r.x + r.width)) <= kHandleReach &&
      std::abs(y - (r.y + r.height)) <= kHandleReach) {
    return DragMode::resize;
  }
  if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) return DragMode::move;
  return DragMode::none;
}

void CropDialog::frameChanged() {
  if (frame_) {
    updatingSlider_ = true;
    size_.set_value(frame_->square().side);
    updatingSlider_ = false;
  }
  area_.queue_draw();
}

void CropDialog::draw(const Cairo::RefPtr<Cairo::Context>& context, int width, int height) {
  cairo_t* cr = context->cobj();
  cairo_set_source_rgb(cr, 0.16, 0.16, 0.16);
  cairo_paint(cr);
  if (!picture_ || !frame_) return;
  const Fit f = fit();
  // save and restore keep the picture's scale from applying to the overlay drawn in area
  // coordinates.
  cairo_save(cr);
  cairo_translate(cr, f.x, f.y);
  cairo_scale(cr, f.scale, f.scale);
  cairo_set_source_surface(cr, picture_->surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, 0, 0, picture_->pixelWidth(), picture_->pixelHeight());
  cairo_fill(cr);
  cairo_restore(cr);

  // Everything outside the frame is dimmed.
  const auto r = frameInArea();
  // With even-odd filling, the frame rectangle inside the full area rectangle becomes a hole, so
  // only the outside is dimmed.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_stroke(cr);
  // Thirds, to help framing.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
  cairo_set_line_width(cr, 1);
  for (int i = 1; i < 3; ++i) {
    cairo_move_to(cr, r.x + r.width * i / 3, r.y);
    cairo_line_to(cr, r.x + r.width * i / 3, r.y + r.height);
    cairo_move_to(cr, r.x, r.y + r.height * i / 3);
    cairo_line_to(cr, r.x + r.width, r.y + r.height * i / 3);
  }
  cairo_stroke(cr);
  // The resize handle at the bottom-right corner.
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The handle is centred on the frame's bottom-right corner, where hit looks for it.
  cairo_rectangle(cr, r.x + r.width - kHandleSize / 2, r.y + r.height - kHandleSize / 2,
                  kHandleSize, kHandleSize);
  cairo_fill(cr);
}

void CropDialog::finish(bool choose) {
  // Cancel, Choose, Escape and close all lead here; only the first call acts.
  if (finished_) return;
  finished_ = true;
  std::optional<Image> cropped;
  // A crop that fails passes nothing, as Cancel does.
  if (choose && picture_ && frame_) cropped = cropImage(*picture_, frame_->square());
  set_visible(false);
  // result_ is moved out before the call, so it cannot run twice.
  if (auto result = std::move(result_)) result(std::move(cropped));
}

// --- the desktop picker ------------------------------------------------------------------

DesktopPhotoPicker::DesktopPhotoPicker() = default;

DesktopPhotoPicker::~DesktopPhotoPicker() {
  // Ended first, so chooser and dialog signals that arrive later see the picker as gone.
  life_.end();
  if (chooser_) chooser_->hide();
  if (crop_) crop_->set_visible(false);
}

void DesktopPhotoPicker::present(Gtk::Window* parent, Completion completion) {
  // A second call while one is pending, or one without a completion, is ignored.
  if (completion_ || !completion) return;
  completion_ = std::move(completion);
  parent_ = parent;
  // The chooser and its response handler are made once and reused for later calls.
  if (!chooser_) {
    chooser_ = Gtk::FileChooserNative::create("Choose a picture", Gtk::FileChooser::Action::OPEN,
                                              "_Choose", "_Cancel");
    auto pictures = Gtk::FileFilter::create();
    pictures->set_name("Pictures");
    pictures->add_mime_type("image/*");
    for (const char* suffix : {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic"}) {
      pictures->add_suffix(suffix);
    }
    chooser_->add_filter(pictures);
    chooser_->set_filter(pictures);
    chooser_->signal_response().connect([this, alive = platform::lifeOf(life_)](int response) {
      if (alive.expired() || !completion_) return;
      if (response == GTK_RESPONSE_ACCEPT) {
        fileChosen(chooser_->get_file());
      } else {
        finish(std::nullopt);
      }
    });
  }
  chooser_->set_modal(true);
  if (parent) {
    chooser_->set_transient_for(*parent);
  } else {
    // Clears a parent left over from an earlier call on the reused chooser.
    gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(chooser_->gobj()), nullptr);
  }
  chooser_->show();
}

void DesktopPhotoPicker::fileChosen(const Glib::RefPtr<Gio::File>& file) {
  std::string message;
  auto picture = readPictureFile(file, message);
  // The dialog opens even when reading failed, so the user sees the message.
  crop_ = std::make_unique<CropDialog>(
      parent_.get(), std::move(picture), message,
      [this, alive = platform::lifeOf(life_)](std::optional<Image> cropped) {
        if (!alive.expired()) finish(std::move(cropped));
      });
  crop_->present();
}

void DesktopPhotoPicker::finish(std::optional<Image> edited) {
  if (crop_) {
    // The dialog may be inside one of its own signals: let it go on a later turn.
    std::shared_ptr<CropDialog> dialog(crop_.release());
    dialog->set_visible(false);
    platform::MainQueue::after(0.05, [dialog] {});
  }
  // Cleared before the call, so isPresented is false and the completion may call present again.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(std::move(edited));
}

}  // namespace zampora
