// A headless host built against the installed core alone: it renders a composition to
// a file and checks that neither GTK nor WebKit came into the process with the library.
#include <zampora/zampora.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A 64 x 48 picture of one colour, as PNG.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x30, 0x08, 0x02, 0x00, 0x00, 0x00, 0x2e, 0x29, 0xeb,
    0x48, 0x00, 0x00, 0x00, 0x43, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xcf, 0x41, 0x09, 0x00,
    0x00, 0x08, 0x04, 0xb0, 0x8b, 0x63, 0x26, 0xd3, 0x19, 0xd5, 0x0a, 0x7e, 0x85, 0xc1, 0x0a, 0x2c,
    0xd5, 0xf3, 0x5a, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0xae, 0x16, 0x2e, 0x21, 0x98, 0xc4, 0x28, 0xa0, 0x78, 0x73,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Reads the process's own memory map as one string and reports whether the name occurs anywhere in
// it, as a plain substring, so "libgtk" matches any file name that contains it; if the map cannot
// be opened the text is empty and the answer is false.
bool loaded(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(library) != std::string::npos;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // The folder sits under the working directory, and create_directories does nothing if it is
  // already there, so repeated runs reuse it.
  const fs::path folder = fs::current_path() / "core-consumer";
  fs::create_directories(folder);
  const fs::path picture = folder / "background.png";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the renderer reads the file.
  std::ofstream(picture, std::ios::binary)
      .write(reinterpret_cast<const char*>(kPicture), sizeof kPicture);

  auto& config = zampora::ZMPConfig::instance();
  config.text = "In the beginning";
  config.reference = "Notes 1:1";
  config.images = {zampora::ZMPImage(zampora::URL::fileURL(picture))};
  const fs::path output = folder / "out.png";
  bool ok = true;
  try {
    zampora::ZMPHeadlessCompositor::generateImage(zampora::URL::fileURL(output));
    const auto image = zampora::Image::load(output);
    // The load result is tested before it is used, and the rendered output must keep the source
    // picture's size of 64 by 48.
    ok = image && image->pixelWidth() == 64 && image->pixelHeight() == 48;
    if (!ok) std::puts("core consumer: the rendered picture is missing or of the wrong size");
  } catch (const std::exception& e) {
    std::printf("core consumer: rendering failed: %s\n", e.what());
    ok = false;
  }
  // The check runs after rendering, so any library that rendering pulled into the process is in
  // the map when it is searched.
  for (const char* desktop : {"libgtk", "libwebkit", "libzampora.so"}) {
    if (loaded(desktop)) {
      std::printf("core consumer: %s is loaded into a headless host\n", desktop);
      ok = false;
    }
  }
  std::puts(ok ? "core consumer: ok" : "core consumer: FAILED");
  return ok ? 0 : 1;
}
