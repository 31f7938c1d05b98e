#pragma once

// Text and shadow drawing for the compositor, on Pango with fontconfig.

#include <pango/pangocairo.h>

#include <string>
#include <string_view>

namespace zampora {

// Held while fonts are matched against fontconfig's font set: text laid out or drawn, fonts
// looked up. Registering a font file (registerFontFile) changes that set, so it waits until
// no thread holds one, and holds new ones off meanwhile (it goes first, so that a steady
// stream of compositions on other threads cannot keep it waiting). Not nested: a thread
// holds at most one.
class FontSetUse {
 public:
  FontSetUse();
  ~FontSetUse();
  FontSetUse(const FontSetUse&) = delete;
  FontSetUse& operator=(const FontSetUse&) = delete;
};

// The font named `name` at `size` points, or nullptr when the platform has no such font.
// The caller holds a FontSetUse when other threads may register font files.
PangoFontDescription* fontByName(std::string_view name, double size);
// The system's sans-serif face, bold or regular.
PangoFontDescription* systemFont(double size, bool bold);
// Loads fontconfig's configuration and fonts, once for the process (every later call
// returns at once); false when it cannot.
bool fontconfigReady();
// Makes this thread's Pango font map see the font files registered since it last looked,
// on whichever thread (createTextContext calls it).
void refreshThreadFontMap();

// A block of centred, white, word-wrapped text.
class TextBlock {
 public:
  TextBlock(PangoContext* context, const std::string& text, PangoFontDescription* font,
            double width);
  ~TextBlock();
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  // The height the wrapped text needs (0 for empty text).
  double height() const { return height_; }
  PangoLayout* layout() const { return layout_; }

 private:
  PangoLayout* layout_;
  double height_;
};

// A Pango context for drawing into Cairo canvases: layout independent of the canvas
// scale (no hinted metrics), so measuring and drawing agree at every scale.
PangoContext* createTextContext();

struct PlacedBlock {
  const TextBlock* block;
  double x;
  double y;
};

// Draws the shadow of the blocks: their shape, moved by (dx, dy) points, blurred with a
// Gaussian of the given radius (points), in black at `alpha`. False when the memory for
// the shadow could not be had (nothing is drawn then).
bool drawTextShadow(cairo_t* cr, double scale, const PlacedBlock* blocks, int count, double dx,
                    double dy, double blurRadius, double alpha);

// Blurs an A8 surface in place: three box blurs per direction approximate a Gaussian of
// standard deviation `sigma` pixels. False, the surface unchanged, when the scratch memory
// could not be had.
bool gaussianBlurA8(cairo_surface_t* surface, double sigma);
// Lets gaussianBlurA8 share a large surface's rows and columns with a second thread of its
// own (the same bytes, in about half the time on an idle core). Off unless a program turns
// it on: a host, or a batch with a thread per core, has no idle core to give it.
void setBlurHelperThread(bool on);

}  // namespace zampora
