// libFuzzer target: the configuration file reader on arbitrary bytes. Each input is
// written as the configuration file of a scratch folder that also holds a picture, a
// watermark picture and a file that is no picture, so that relative paths in an input
// name real files. The reader may answer only with ConfigJSONError: anything else
// thrown (a std::filesystem::filesystem_error, say), a crash, undefined behaviour or a
// leak is a finding.
#include <zampora/config.h>
#include <zampora/config_json.h>

#include <cairo.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path gFolder;

void writePicture(const std::filesystem::path& file, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.8, 0.2, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
}

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/zampora-fuzz-XXXXXX";
  if (!mkdtemp(name)) abort();
  gFolder = name;
  writePicture(gFolder / "bg.png", 24, 16);
  writePicture(gFolder / "mark.png", 8, 4);
  std::ofstream(gFolder / "junk.png") << "not a picture";
  std::filesystem::create_directories(gFolder / "fonts");
  std::ofstream(gFolder / "fonts" / "junk.ttf") << "not a font";
  atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = gFolder / "c.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto& config = zampora::ZMPConfig::instance();
  try {
    zampora::loadConfigJSON(config, file);
  } catch (const zampora::ConfigJSONError&) {
    // The one answer a bad configuration may get.
  }
  config.resetToDefaults();
  return 0;
}
