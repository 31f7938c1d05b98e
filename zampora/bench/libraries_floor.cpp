// The share of zampora-render's time that is not its own drawing: a program with the same
// libraries (the dynamic loader maps and links the same ~40) that sets up fontconfig and a
// Pango context on a second thread while it decodes the background, as zampora-render
// does, then encodes the picture as JPEG at quality 0.9 and writes it with the same
// writer. No configuration, watermark or text. bench/compositor-bench.sh times it beside
// the codec floor and zampora-render.
//   zampora-libraries-floor PICTURE OUTPUT.jpg
#include <glib-object.h>

#include <cstdio>
#include <thread>

#include <zampora/image.h>

#include "picture/file_writer.h"
#include "render/encode.h"
#include "render/text_drawing.h"

using namespace zampora;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zampora-libraries-floor PICTURE OUTPUT.jpg\n");
    return 2;
  }
  std::jthread fonts([] {
    if (PangoContext* context = createTextContext()) g_object_unref(context);
  });
  auto picture = Image::load(argv[1]);
  fonts.join();
  if (!picture) {
    std::fprintf(stderr, "zampora-libraries-floor: cannot read %s\n", argv[1]);
    return 1;
  }
  auto bytes = encodeJpeg(picture->surface(), 0.9);
  if (!bytes || writeFileAtomically(argv[2], *bytes)) {
    std::fprintf(stderr, "zampora-libraries-floor: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
