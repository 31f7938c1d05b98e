// Tallyfer: a one-window wizard that finds a Brennix project and walks its user
// through uploading the project's support data.
#include <cstdio>
#include <string>
#include <vector>

#include "shell.h"
#include "tallyfer/project_service.h"

namespace {

constexpr const char* kAutomationVariable = "TALLYFER_AUTOMATION";

void BindProjectService(webshell::Bindings& bindings, const tallyfer::ProjectService& service) {
  bindings.Bind("main", "ProjectService", "GetStartupFolder",
                [&service](const nlohmann::json& args, std::stop_token) {
                  webshell::ExpectArgumentCount(args, 0);
                  return webshell::CallResult::Text(service.GetStartupFolder());
                });
  // Counting a large project takes seconds; the count stops when the program ends.
  bindings.Bind(
      "main", "ProjectService", "GetProjectInfo",
      [&service](const nlohmann::json& args, std::stop_token stop) {
        webshell::ExpectArgumentCount(args, 1);
        return webshell::CallResult::Json(
            service.GetProjectInfo(webshell::TextArgument(args, 0), std::move(stop)).ToJson());
      });
}

}  // namespace

int main(int argc, char** argv) {
  // Asked alone, before any window: a script checking what is installed has no display.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::puts("tallyfer " BRENNIX_VERSION);
    return 0;
  }
  const std::vector<std::string> args = webshell::ProgramArguments(argc, argv, kAutomationVariable);
  // Created before the shell starts and never changed afterwards: calls from the
  // page may run on several threads at once.
  const tallyfer::ProjectService service(args.empty() ? std::string() : args.front());

  webshell::AppSettings app;
  app.name = "tlf";
  app.description = "Upload Brennix project data to the support system";
  app.version = "1.0.0";
  app.assetRoot = "/com/brennix/tallyfer/page";
  app.automationVariable = kAutomationVariable;
  BindProjectService(app.bindings, service);

  webshell::WindowSettings window;
  window.title = "Upload Support Data";
  window.width = 720;
  window.height = 480;
  window.startPath = "/";
  window.background = {6, 7, 15, 255};
  window.resizable = true;

  return webshell::Run(app, window);
}
