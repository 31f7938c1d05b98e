// Presents the composer through the installed headers alone, checks that it shows and
// marked the configuration active, then closes it as Cancel would.
#include <zampora/composer.h>
#include <zampora/text_editor.h>
#include <zampora/zampora.h>

#include <glib.h>

#include <cstdio>
#include <memory>

namespace {

// A host that brings its own text editor, as the installed headers let it.
class Host : public zampora::ZMPTextViewDelegate {
 public:
  std::shared_ptr<zampora::EditTextBaseViewController> getTextViewController() override {
    return zampora::makeEditTextViewController([this]() -> GtkTextView* {
      ++asked;
      return nullptr;
    });
  }
  int asked = 0;
};

}  // namespace

int main() {
  if (!zampora::initializeComposerUI()) {
    std::puts("composer consumer: no display");
    return 1;
  }
  auto& config = zampora::ZMPConfig::instance();
  config.text = "In the beginning";
  config.reference = "Notes 1:1";
  auto host = std::make_shared<Host>();
  config.textViewDelegate = host;
  const bool editorMade = host->getTextViewController() != nullptr && host->asked == 0;
  auto scene = zampora::ZMPScene::instantiate(config.bundle(), config.storyboardName(),
                                              config.viewControllerName());
  scene->present(414, 860);
  bool shown = false;
  bool dismissed = false;
  scene->setOnDismiss([&] { dismissed = true; });
  // Once the window has had a moment to show, the host closes it.
  g_timeout_add(
      1500,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<zampora::ZMPScene*>(data);
        s->dismiss();
        return G_SOURCE_REMOVE;
      },
      scene.get());
  shown = scene->isPresented() && config.active && scene->window() != nullptr;
  scene->runUntilDismissed();
  const bool ok = editorMade && shown && dismissed && !scene->isPresented();
  std::puts(ok ? "composer consumer: ok" : "composer consumer: FAILED");
  return ok ? 0 : 1;
}
