// Picture filters on Cairo ARGB32 image surfaces, with the formulas of the
// platform filters the composer was designed with:
//   colour controls: saturation mixes each colour with its Rec. 709 luma
//     (0.2126 R + 0.7152 G + 0.0722 B), then brightness is added, then contrast
//     scales about mid-grey: c' = (c + brightness - 0.5) * contrast + 0.5, clamped;
//   Gaussian blur: sigma in pixels; pixels outside the picture count as clear, or as
//     copies of the nearest edge pixel (a picture's edges extended);
//   crop: a rectangle of the input, by default its whole extent.
// Every function returns a new surface (the caller owns it) and leaves its input alone.
#pragma once

#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace zampora::platform {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const;
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// An ARGB32 copy of any Cairo surface (image surfaces of other formats included).
SurfacePtr copyToARGB32(cairo_surface_t* input);

SurfacePtr colorControls(cairo_surface_t* input, double brightness, double contrast,
                         double saturation);

enum class BlurEdges {
  clear,     // nothing beyond the edges: they fade out (a shape on a clear canvas)
  extended,  // the edge pixels go on for ever: the edges keep their colour (a picture)
};

// Blurs with a Gaussian of standard deviation `sigma` pixels (0 or less, or NaN: a copy),
// within 2 of 255 of the exact Gaussian in every channel. The result keeps the input's
// size: the spread beyond the edges is cropped away. A sigma beyond the input's larger
// side (infinity included) blurs as that side. Apart from its result it needs a few
// buffers of one line per thread.
SurfacePtr gaussianBlur(cairo_surface_t* input, double sigma, BlurEdges edges = BlurEdges::clear);

// The part of `input` inside the rectangle, clipped to the input's extent (an empty
// intersection gives a 0 x 0 surface).
SurfacePtr crop(cairo_surface_t* input, int x, int y, int width, int height);

// The composer's picture filter in one go: colour controls, then the blur with the
// picture's edges extended, then a crop back to the input's extent. At (0, 1, 1, 0) the
// result equals the input.
SurfacePtr filterPicture(cairo_surface_t* input, double brightness, double contrast,
                         double saturation, double blurSigma);

// One pixel's colour controls on straight (not premultiplied) components 0...1;
// exposed for tests of the formula.
struct RGB {
  double r, g, b;
};
RGB colorControlsPixel(RGB in, double brightness, double contrast, double saturation);

}  // namespace zampora::platform
