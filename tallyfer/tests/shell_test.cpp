// The shell's display-free parts: call dispatch, identifiers, asset paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets.h"
#include "bridge.h"
#include "shell.h"

namespace {

using webshell::Bindings;
using webshell::CallResult;

TEST(ShellIdentifiers, Fnv1aOfQualifiedNames) {
  // An empty input mixes in no bytes, so the hash is the FNV-1a 32-bit offset basis.
  EXPECT_EQ(webshell::Fnv1a32(""), 2166136261u);
  EXPECT_EQ(webshell::Fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(webshell::Fnv1a32("main.ProjectService.GetStartupFolder"), 3122255101u);
  EXPECT_EQ(webshell::Fnv1a32("main.ProjectService.GetProjectInfo"), 3735318081u);
  Bindings bindings;
  // Bind returns the hash of the dot-joined "package.Service.Method" name, and NameOf maps that
  // identifier back to the name.
  EXPECT_EQ(
      bindings.Bind("main", "ProjectService", "GetProjectInfo",
                    [](const nlohmann::json&, std::stop_token) { return CallResult::Text(""); }),
      3735318081u);
  EXPECT_EQ(bindings.NameOf(3735318081u), "main.ProjectService.GetProjectInfo");
}

TEST(ShellIdentifiers, DuplicateBindingIsRefused) {
  Bindings bindings;
  auto method = [](const nlohmann::json&, std::stop_token) { return CallResult::Text(""); };
  bindings.Bind("main", "S", "M", method);
  // A second binding under the same qualified name throws, since both would share one identifier.
  EXPECT_THROW(bindings.Bind("main", "S", "M", method), std::logic_error);
}

class ShellDispatch : public ::testing::Test {
 protected:
  // Three methods are bound: Echo requires one text argument, Record returns fixed JSON text, and
  // Fail throws.
  void SetUp() override {
    echo_ = bindings_.Bind("main", "Svc", "Echo", [](const nlohmann::json& args, std::stop_token) {
      webshell::ExpectArgumentCount(args, 1);
      return CallResult::Text(webshell::TextArgument(args, 0));
    });
    record_ = bindings_.Bind("main", "Svc", "Record", [](const nlohmann::json&, std::stop_token) {
      return CallResult::Json(R"({"b":1,"a":2})");
    });
    fail_ = bindings_.Bind("main", "Svc", "Fail",
                           [](const nlohmann::json&, std::stop_token) -> CallResult {
                             throw std::runtime_error("no .appDef file found in /x [1]");
                           });
  }
  Bindings bindings_;
  std::uint32_t echo_ = 0, record_ = 0, fail_ = 0;
};

TEST_F(ShellDispatch, OutcomesTable) {
  struct Case {
    std::string what;
    std::uint32_t id;
    std::string args;
    bool ok;
    CallResult::Kind kind;
    std::string text;
  };
  // Every failure comes back as Text with ok false. A method's own error text passes through
  // unchanged. Argument errors are prefixed with "invalid arguments for <qualified name>:" and
  // count arguments from 1. Record's key order "b","a" survives, so JSON text is passed on as
  // given.
  const std::vector<Case> cases = {
      {"text result", echo_, R"(["héllo \"x\""])", true, CallResult::Kind::Text, "héllo \"x\""},
      {"record result", record_, "[]", true, CallResult::Kind::Json, R"({"b":1,"a":2})"},
      {"error text unchanged", fail_, "[]", false, CallResult::Kind::Text,
       "no .appDef file found in /x [1]"},
      {"unknown identifier", 12345, "[]", false, CallResult::Kind::Text,
       "unknown method identifier 12345: nothing is bound under it"},
      {"wrong argument count", echo_, "[]", false, CallResult::Kind::Text,
       "invalid arguments for main.Svc.Echo: expected 1 argument, got 0"},
      {"wrong argument type", echo_, "[3]", false, CallResult::Kind::Text,
       "invalid arguments for main.Svc.Echo: argument 1 must be text"},
      {"arguments not an array", echo_, R"({"a":1})", false, CallResult::Kind::Text,
       "invalid arguments for main.Svc.Echo: expected a JSON array"},
  };
  for (const Case& c : cases) {
    webshell::CallOutcome outcome = bindings_.Call(c.id, c.args);
    EXPECT_EQ(outcome.ok, c.ok) << c.what;
    EXPECT_EQ(outcome.text, c.text) << c.what;
    // The kind is checked only on success, since failures carry just text.
    if (c.ok) {
      EXPECT_EQ(outcome.kind, c.kind) << c.what;
    }
  }
}

// The shell hands each call its stop token; a method that stops reports it as any
// other failure.
TEST(ShellDispatchStop, MethodsSeeTheCallersStopToken) {
  Bindings bindings;
  const std::uint32_t id =
      bindings.Bind("main", "Svc", "Long", [](const nlohmann::json&, std::stop_token stop) {
        if (stop.stop_requested()) throw std::runtime_error("stopped");
        return CallResult::Text("done");
      });
  std::stop_source source;
  // A call with a live token or no token runs to completion. After request_stop, the method's
  // thrown text becomes the outcome with ok false.
  EXPECT_EQ(bindings.Call(id, "[]", source.get_token()).text, "done");
  EXPECT_EQ(bindings.Call(id, "[]").text, "done");
  source.request_stop();
  webshell::CallOutcome outcome = bindings.Call(id, "[]", source.get_token());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "stopped");
}

TEST_F(ShellDispatch, BadJsonNamesTheMethod) {
  webshell::CallOutcome outcome = bindings_.Call(echo_, "[\"unterminated");
  EXPECT_FALSE(outcome.ok);
  // Only the prefix is fixed; the rest of the message comes from the JSON parser.
  EXPECT_TRUE(outcome.text.starts_with("invalid arguments for main.Svc.Echo: not JSON"))
      << outcome.text;
}

TEST(ShellAssets, RequestPathsStayInsideTheBundle) {
  // A leading "/" is required. Repeated slashes and "." segments are dropped, a trailing "/" maps
  // to index.html, and percent escapes are decoded.
  const std::vector<std::pair<std::string, std::string>> served = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-abc.js", "assets/index-abc.js"},
      {"//assets//./x.css", "assets/x.css"},
      {"/docs/", "docs/index.html"},
      {"/a%20b.png", "a b.png"},
      {"/%41.txt", "A.txt"},
  };
  for (const auto& [path, expected] : served) {
    auto resolved = webshell::ResolveAssetPath(path);
    ASSERT_TRUE(resolved.has_value()) << path;
    EXPECT_EQ(*resolved, expected) << path;
  }
  // Refused paths are those without a leading "/", any "..", even percent-encoded in either case,
  // encoded slashes or backslashes, raw backslashes, NUL bytes raw or encoded, and malformed
  // escapes such as "%", "%4" or "%zz".
  const std::string refused[] = {
      "",
      "index.html",
      "/..",
      "/../etc/passwd",
      "/assets/../../x",
      "/%2e%2e/x",
      "/%2E%2e",
      "/a%2Fb",
      "/a%2f..%2fb",
      "/a%5c..%5cb",
      "/a\\b",
      "/a%00.html",
      std::string("/a\0b", 4),
      "/a%",
      "/a%4",
      "/a%zz",
  };
  for (const std::string& path : refused) {
    EXPECT_FALSE(webshell::ResolveAssetPath(path).has_value()) << path;
  }
}

TEST(ShellAssets, ContentTypes) {
  // The type follows the file extension; an unknown extension gets application/octet-stream.
  EXPECT_EQ(webshell::ContentTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(webshell::ContentTypeFor("assets/i-1.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(webshell::ContentTypeFor("assets/i-1.css"), "text/css; charset=utf-8");
  EXPECT_EQ(webshell::ContentTypeFor("tallyfer.png"), "image/png");
  EXPECT_EQ(webshell::ContentTypeFor("brennix.svg"), "image/svg+xml");
  EXPECT_EQ(webshell::ContentTypeFor("data.bin"), "application/octet-stream");
}

// The program's page bundle is linked into this test.
TEST(ShellAssets, FindsTheFolderHoldingIndex) {
  // The result is the folder below the given prefix that holds the index. A trailing slash on the
  // prefix is not carried into the result, and a prefix with no index gives no value.
  EXPECT_EQ(webshell::FindIndexFolder("/com/brennix/tallyfer"), "/com/brennix/tallyfer/page");
  EXPECT_EQ(webshell::FindIndexFolder("/com/brennix/tallyfer/page/"), "/com/brennix/tallyfer/page");
  EXPECT_FALSE(webshell::FindIndexFolder("/com/brennix/nothing").has_value());
}

TEST(ShellArguments, OptionsOnlyStrippedUnderAutomation) {
  char program[] = "tallyfer";
  char flag[] = "--automation";
  char folder[] = "/p";
  char* argv[] = {program, flag, folder};
  ::unsetenv("WEBSHELL_TEST_AUTOMATION");
  // In each case the program name is dropped. "--automation" is removed only while the named
  // variable is set, and an empty variable name keeps it.
  EXPECT_EQ(webshell::ProgramArguments(3, argv, "WEBSHELL_TEST_AUTOMATION"),
            (std::vector<std::string>{"--automation", "/p"}));
  ::setenv("WEBSHELL_TEST_AUTOMATION", "1", 1);
  EXPECT_EQ(webshell::ProgramArguments(3, argv, "WEBSHELL_TEST_AUTOMATION"),
            (std::vector<std::string>{"/p"}));
  EXPECT_EQ(webshell::ProgramArguments(3, argv, ""),
            (std::vector<std::string>{"--automation", "/p"}));
  ::unsetenv("WEBSHELL_TEST_AUTOMATION");
}

}  // namespace
