// TEMPORARY stand-in until the text editing screen lands (not to be committed).
#pragma once
#include <memory>
#include "platform/script_runner.h"
#include "platform/view_controller.h"
namespace zampora {
class EditTextBaseViewController : public platform::ViewController {
 public:
  std::weak_ptr<platform::ScriptRunner> webView;
};
}  // namespace zampora
