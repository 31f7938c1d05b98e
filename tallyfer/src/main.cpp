// Tallyfer: a one-window wizard that finds a Brennix project and walks its user
// through uploading the project's support data.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell.h"
#include "tallyfer/project_service.h"
#include "tallyfer/upload.h"

namespace {

constexpr const char* kAutomationVariable = "TALLYFER_AUTOMATION";
// A PEM file of certificates to trust for the upload instead of the system's (a
// support server with a certificate of its own, or a test server).
constexpr const char* kCaFileVariable = "TALLYFER_CA_FILE";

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

void BindUploadService(webshell::Bindings& bindings, tallyfer::UploadService& service) {
  // Runs until the server has answered; the program ending or CancelUpload stops it.
  bindings.Bind(
      "main", "UploadService", "Upload",
      [&service](const nlohmann::json& args, std::stop_token stop) {
        webshell::ExpectArgumentCount(args, 2);
        return webshell::CallResult::Json(service.Upload(
            webshell::TextArgument(args, 0), webshell::TextArgument(args, 1), std::move(stop)));
      });
  bindings.Bind("main", "UploadService", "GetUploadProgress",
                [&service](const nlohmann::json& args, std::stop_token) {
                  webshell::ExpectArgumentCount(args, 0);
                  return webshell::CallResult::Json(service.Progress());
                });
  bindings.Bind("main", "UploadService", "CancelUpload",
                [&service](const nlohmann::json& args, std::stop_token) {
                  webshell::ExpectArgumentCount(args, 0);
                  service.Cancel();
                  return webshell::CallResult::Text("");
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
  tallyfer::UploadSettings uploadSettings;
  uploadSettings.program = "tallyfer/" BRENNIX_VERSION;
  if (const char* caFile = std::getenv(kCaFileVariable)) uploadSettings.caFile = caFile;
  tallyfer::UploadService uploads(std::move(uploadSettings));

  webshell::AppSettings app;
  app.name = "tlf";
  app.description = "Upload Brennix project data to the support system";
  app.version = "1.0.0";
  app.assetRoot = "/com/brennix/tallyfer/page";
  app.automationVariable = kAutomationVariable;
  BindProjectService(app.bindings, service);
  BindUploadService(app.bindings, uploads);

  webshell::WindowSettings window;
  window.title = "Upload Support Data";
  window.width = 720;
  window.height = 480;
  window.startPath = "/";
  window.background = {6, 7, 15, 255};
  window.resizable = true;

  return webshell::Run(app, window);
}
