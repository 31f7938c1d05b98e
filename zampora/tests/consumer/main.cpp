// Fills the shared configuration and checks a few of its rules through the installed
// headers and library.
#include <zampora/zampora.h>

#include <cstdio>

int main() {
  // The configuration comes back as a reference to one instance, so the text set here is what the
  // later checks and the failed load are measured against.
  auto& config = zampora::ZMPConfig::instance();
  config.text = "In the beginning";
  bool ok = config.currentFontFamily() == "Helvetica" &&
            zampora::Color::colorWithHex("#7cb55d")->toHex() == "7CB55D" &&
            zampora::ZMPTextArea(1.2f, 0.5f, 0.5f, 0.8f).height == 0.5f &&
            zampora::OutputFormat::inferred(*zampora::URL::fromString("file:///a/b.PNG")) ==
                zampora::OutputFormat::png();
  try {
    // No images were ever put into the configuration, so this call is expected to throw; falling
    // through to the next line counts as a failure.
    zampora::ZMPHeadlessCompositor::renderImage("a", "b");
    ok = false;  // no pictures are configured
  } catch (const zampora::CompositorError& e) {
    ok = ok && e.errorCase() == zampora::CompositorError::Case::noImagesConfigured;
  }
  try {
    zampora::loadConfigJSON(config, "/nonexistent/zampora-consumer.json");
    ok = false;
  } catch (const zampora::ConfigJSONError& e) {
    // Besides the error case, the text must still be the one set above: a file that cannot be read
    // must leave the configuration unchanged.
    ok = ok && e.errorCase() == zampora::ConfigJSONError::Case::unreadable &&
         config.text == "In the beginning";
  }
  std::puts(ok ? "zampora consumer: ok" : "zampora consumer: FAILED");
  return ok ? 0 : 1;
}
