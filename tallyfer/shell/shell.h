// A small desktop web-view application shell: one GTK window holding a WebKit view
// that shows a page bundle compiled into the program, with a call bridge from the
// page to native methods, a folder dialog and window closing. It knows nothing of
// what the bound methods do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge.h"

namespace webshell {

struct Colour {
  std::uint8_t red, green, blue, alpha;
};

struct AppSettings {
  std::string name;         // short name: program name, application menu, About dialog
  std::string description;  // shown in the About dialog
  std::string version;      // "major.minor.micro"
  Bindings bindings;        // the bound services' methods
  std::string assetRoot;    // GResource path below which the page bundle lies
  // The environment variable that, when set to a non-empty value, lets a WebDriver
  // session drive the program. Empty: never.
  std::string automationVariable;
};

struct WindowSettings {
  std::string title;
  int width = 800;
  int height = 600;
  std::string startPath = "/";
  Colour background{255, 255, 255, 255};
  bool resizable = true;
};

// The origin the page bundle is served from.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://bundle";

// True when automation was asked for through `variable`.
bool AutomationRequested(const std::string& variable);

// The program's own arguments (argv without the program path). When automation is
// requested the driver's own "--automation" flag is taken out; otherwise nothing
// is parsed as an option.
std::vector<std::string> ProgramArguments(int argc, char** argv, const std::string& variable);

// Writes "YYYY/MM/DD HH:MM:SS <text>" (local time) to standard error.
void LogFatal(const std::string& text);

// Opens the window and runs until the application ends. Returns the exit status:
// 0 on a normal end; 1 after logging the failure when start-up or the run failed.
// When the application ends, calls still running are asked to stop (the stop token
// each bound method receives); if one has not returned within two seconds the
// process ends at once with that status instead of returning.
int Run(const AppSettings& app, const WindowSettings& window);

}  // namespace webshell
