// What the composer needs from a web view, as a thin interface: the real WebKit
// view implements it, and a recording double implements it in unit tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace zampora::platform {

// A value a page script answered. null and undefined both arrive as nullptr (the
// "null object"); objects and arrays arrive as their JSON text.
using JSValue = std::variant<std::nullptr_t, bool, double, std::string>;

struct ScriptResult {
  bool ok = false;  // false: the evaluation failed (the error text says why)
  JSValue value = nullptr;
  std::string error;
};

class ScriptRunner {
 public:
  using Completion = std::function<void(const ScriptResult&)>;
  virtual ~ScriptRunner() = default;

  // Evaluates `script` in the page's global scope. Scripts run in the order they are
  // given. The completion, when there is one, runs later on the main loop, never
  // from inside this call.
  virtual void evaluateScript(const std::string& script, Completion completion = {}) = 0;
  // Loads page text; relative locations in it resolve against `baseURL`.
  virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
  // Loads a local page file, letting the page read every file under `readAccess`.
  virtual void loadFileURL(const std::filesystem::path& file,
                           const std::filesystem::path& readAccess) = 0;
};

}  // namespace zampora::platform
