// Choosing a photo for the background picture. The picture chooser talks to a small
// interface; on the desktop it is a file chooser filtered to pictures, followed by a
// crop step of our own in which the user frames a square of the picture. The result
// is the framed (edited) picture.
#pragma once

#include <giomm/file.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <zampora/image.h>

#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora {

class PhotoPicker {
 public:
  using Completion = std::function<void(std::optional<Image> edited)>;
  virtual ~PhotoPicker() = default;

  // Whether there is a photo library to choose from at all.
  virtual bool isSourceAvailable() const { return true; }
  // Shows the picker over `parent` (may be null). `completion` runs once, from the main
  // loop after this call has returned: with the edited picture, or with nothing when
  // the user cancelled. While the picker shows, another call is ignored and its
  // completion never runs.
  virtual void present(Gtk::Window* parent, Completion completion) = 0;
  virtual bool isPresented() const = 0;
};

// A square of a picture, in its pixels.
struct CropSquare {
  int x = 0, y = 0, side = 0;
  bool operator==(const CropSquare&) const = default;
};

// The square crop frame over a picture of width x height pixels: it starts as the
// largest square in the middle, and whatever the user does it stays inside the
// picture and no smaller than a tenth of the picture's shorter side.
class CropFrame {
 public:
  CropFrame(int width, int height);
  const CropSquare& square() const { return square_; }
  int minimumSide() const { return minimumSide_; }
  int maximumSide() const { return maximumSide_; }
  // Puts the frame's top-left corner at (x, y), as near as the picture allows.
  void moveTo(double x, double y);
  // A new side, keeping the frame's centre where the picture allows.
  void setSide(double side);
  // A new side, keeping the top-left corner (dragging the bottom-right corner).
  void resizeFromCorner(double side);

 private:
  int clampSide(double side, int room) const;
  int width_, height_;
  int minimumSide_, maximumSide_;
  CropSquare square_;
};

// The pixels of `square` of `picture` as a picture of their own (scale 1); nothing
// when the square does not lie inside the picture.
std::optional<Image> cropImage(const Image& picture, const CropSquare& square);

// Reads a picture file for the crop step. On failure, `message` receives a sentence
// for the user: what failed, with which file, and what to do.
std::optional<Image> readPictureFile(const Glib::RefPtr<Gio::File>& file, std::string& message);

// The crop step: the picture with the square frame the user moves (drag inside it)
// and resizes (drag its corner handle, or the size slider); Cancel and Choose. For a
// picture that could not be read it shows the message and offers only Cancel.
class CropDialog : public Gtk::Window {
 public:
  // Runs once: with the framed picture on Choose, with nothing on Cancel, Escape or
  // closing the window.
  using Result = std::function<void(std::optional<Image> cropped)>;
  CropDialog(Gtk::Window* parent, std::optional<Image> picture, const std::string& message,
             Result result);
  ~CropDialog() override;

  const std::optional<CropFrame>& frame() const { return frame_; }
  // The frame as drawn, in the crop area's coordinates.
  platform::Rect frameInArea() const;
  Gtk::Widget& cropArea() { return area_; }
  Gtk::Button& chooseButton() { return choose_; }
  Gtk::Button& cancelButton() { return cancel_; }
  Gtk::Scale& sizeSlider() { return size_; }
  std::string message() const { return label_.get_text(); }

 private:
  enum class DragMode { none, move, resize };
  struct Fit {
    double scale = 1, x = 0, y = 0;
  };
  Fit fit() const;
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  DragMode hit(double x, double y) const;
  void frameChanged();
  void finish(bool choose);

  std::optional<Image> picture_;
  std::optional<CropFrame> frame_;
  Result result_;
  Gtk::Label label_;
  Gtk::DrawingArea area_;
  Gtk::Scale size_;
  Gtk::Button cancel_;
  Gtk::Button choose_;
  DragMode drag_ = DragMode::none;
  CropSquare dragStart_;
  bool updatingSlider_ = false;
  bool finished_ = false;
};

// The desktop's picker: a modal file chooser (pictures only), then the crop step.
class DesktopPhotoPicker : public PhotoPicker {
 public:
  DesktopPhotoPicker();
  ~DesktopPhotoPicker() override;

  void present(Gtk::Window* parent, Completion completion) override;
  bool isPresented() const override { return completion_ != nullptr; }

  // The crop step's dialog while it shows.
  CropDialog* cropDialog() const { return crop_.get(); }

 private:
  void fileChosen(const Glib::RefPtr<Gio::File>& file);
  void finish(std::optional<Image> edited);

  Glib::RefPtr<Gtk::FileChooserNative> chooser_;
  std::unique_ptr<CropDialog> crop_;
  Completion completion_;
  platform::Weak<Gtk::Window> parent_;
  // Lets the dialogs' late signals find out that the picker has gone.
  platform::Life life_;
};

}  // namespace zampora
