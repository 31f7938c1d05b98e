// The composite page in a real WebKitGTK view (run under a virtual display).
#include <gtest/gtest.h>

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <brennix/log.h>
#include <zampora/config.h>

#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/image_view.h"
#include "platform/view.h"
#include "platform/web_view.h"
#include "screen/composite_page.h"
#include "screen/output_page.h"
#include "ui_test_support.h"

using namespace zampora;
using platform::JSValue;

namespace {

constexpr int kSide = 400;
constexpr const char* kMonoFixture = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A TCP listener on 127.0.0.1 (free port) standing for any server a page's script might
// reach, HTTP or WebSocket alike: it counts every connection, records the path of every
// request and answers each with an empty 200.
class ListeningPost {
 public:
  ListeningPost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, 32) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~ListeningPost() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  ListeningPost(const ListeningPost&) = delete;
  ListeningPost& operator=(const ListeningPost&) = delete;

  std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::set<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      // A connection opened ahead of time may never carry a request.
      std::string request;
      char buf[2048];
      pollfd c{client, POLLIN, 0};
      while (request.find("\r\n\r\n") == std::string::npos && poll(&c, 1, 500) > 0) {
        const ssize_t n = recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      if (auto sp = request.find(' '); sp != std::string::npos) {
        std::lock_guard lock(mutex_);
        paths_.insert(request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1));
      }
      static const std::string reply =
          "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n";
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  int connections_ = 0;
  std::set<std::string> paths_;
  std::thread thread_;
};

// The ways a script can reach a server, each to a path of its own. `B` is the server's
// http:// origin, `W` its ws:// origin. (Link prefetching is switched off in WebKitGTK
// altogether, so a plain page shows no request for it either; it is not listed.)
struct Vector {
  const char* path;
  const char* script;
};
const Vector kVectors[] = {
    {"/fetch", "fetch(B + '/fetch').catch(function () {});"},
    {"/xhr", "var x = new XMLHttpRequest(); x.open('GET', B + '/xhr'); x.send();"},
    {"/image", "new Image().src = B + '/image';"},
    {"/beacon", "navigator.sendBeacon(B + '/beacon', 'x');"},
    {"/websocket", "new WebSocket(W + '/websocket');"},
    {"/css",
     "var d = document.createElement('div');"
     " d.style.cssText = 'width: 10px; height: 10px; background-image: url(' + B + '/css)';"
     " document.body.appendChild(d);"},
    {"/eventsource", "new EventSource(B + '/eventsource');"},
    {"/iframe",
     "var f = document.createElement('iframe'); f.src = B + '/iframe';"
     " document.body.appendChild(f);"},
    {"/stylesheet",
     "var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = B + '/stylesheet';"
     " document.head.appendChild(l);"},
    {"/script",
     "var s = document.createElement('script'); s.src = B + '/script';"
     " document.head.appendChild(s);"},
    {"/preload",
     "var l = document.createElement('link'); l.rel = 'preload'; l.as = 'image';"
     " l.href = B + '/preload'; document.head.appendChild(l);"},
    {"/font", "new FontFace('ZmpRemote', 'url(' + B + '/font)').load().catch(function () {});"},
};

// Tries every vector against `post`, and a connection opened ahead of time (no request
// at all) to `early`; answers how many vectors were tried (each may throw).
std::string networkPayload(const ListeningPost& post, const ListeningPost& early) {
  std::string script = "(function () { var B = 'http://" + post.hostAndPort() + "', W = 'ws://" +
                       post.hostAndPort() + "', tried = 0;";
  for (const auto& v : kVectors) {
    script += " try { tried++; " + std::string(v.script) + " } catch (e) {}";
  }
  return script +
         " var l = document.createElement('link'); l.rel = 'preconnect';"
         " l.href = 'http://" +
         early.hostAndPort() +
         "/'; document.head.appendChild(l);"
         " return tried; })()";
}

std::string navigationPayload(const ListeningPost& post) {
  return "location.href = 'http://" + post.hostAndPort() + "/navigate'; 1";
}

class UIWebKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initializeUI()) << "no display"; }

  void SetUp() override {
    ZMPConfig::instance().resetToDefaults();
    window = std::make_unique<Gtk::Window>();
    root = std::make_unique<platform::View>();
    imageView = std::make_unique<platform::ImageView>();
    webView = std::make_shared<platform::WebView>();
    root->addSubview(*imageView);
    root->addSubview(webView->widget());
    platform::constrainToFillSuperview(*imageView);
    platform::constrainToFillContainer(webView->widget(), *imageView);
    window->set_child(*root);
    window->set_default_size(kSide, kSide);
    window->set_resizable(false);
    window->present();
    bridge = std::make_unique<CompositePageBridge>(webView);
    webView->onDidFinishNavigation = [this] {
      ++loads;
      bridge->webViewDidFinishNavigation();
    };
  }

  void TearDown() override {
    bridge.reset();
    window->unset_child();
    root.reset();
    webView.reset();
    window.reset();
    ZMPConfig::instance().resetToDefaults();
  }

  bool loadPage() {
    const int before = loads;
    bridge->loadHTML();
    return zmptest::spin([&] { return loads > before; }, 30);
  }

  static ZMPConfig& config() { return ZMPConfig::instance(); }

  JSValue eval(const std::string& script) {
    return CompositePageBridge::evaluateJavaScript(script, webView.get());
  }
  double number(const std::string& script) {
    return CompositePageBridge::numberOr320(eval(script));
  }
  std::string text(const std::string& script) {
    auto v = eval(script);
    auto* s = std::get_if<std::string>(&v);
    return s ? *s : "<not text>";
  }

  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<platform::View> root;
  std::unique_ptr<platform::ImageView> imageView;
  std::shared_ptr<platform::WebView> webView;
  std::unique_ptr<CompositePageBridge> bridge;
  int loads = 0;
};

TEST_F(UIWebKit, PageLoadsWithScriptLibraryAndMeasuresItsWidth) {
  ZMPConfig::instance().text = "Hello";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text("jQuery.fn.jquery"), "3.2.1");
  EXPECT_EQ(bridge->widthInPixels, kSide);
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).fontWeight"), "700");
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).textAlign"), "center");
  EXPECT_EQ(text("getComputedStyle(document.body).backgroundColor"), "rgba(0, 0, 0, 0)");
}

TEST_F(UIWebKit, FailedLoadRunsNoPageLoadedSequenceAndShowsNoErrorPage) {
  zmptest::ScratchDir folder;
  // WebKit reports every load as finished, also a failed one.
  int finished = 0;
  g_signal_connect(webView->webKitView(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                   }),
                   &finished);
  webView->loadFileURL(folder.path() / "missing.html", folder.path());
  ASSERT_TRUE(zmptest::spin([&] { return finished > 0; }, 30));
  zmptest::spinFor(0.5);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(text("document.body ? document.body.innerText : ''"), "");

  // A later load that works still runs the sequence.
  ZMPConfig::instance().text = "After a failure";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(text("document.getElementById('text').textContent"), "After a failure");
}

TEST_F(UIWebKit, FontRuleMakesTheConfiguredFontFileApply) {
  zmptest::ScratchDir fonts;
  std::filesystem::copy_file(kMonoFixture, fonts.path() / "fixture mono.ttf");
  auto& config = ZMPConfig::instance();
  config.fontBaseURL = URL::fileURL(fonts.path(), true);
  // A name no system font has; the file name is the name on disk.
  config.fonts = {ZMPFont("Fixture", "ZmpFixtureMono", "fixture mono.ttf")};
  config.text = "iiii MMMM";
  ASSERT_TRUE(loadPage());
  const std::string measure =
      "document.fonts.load('40px ZmpFixtureMono').then(function (faces) {"
      "  var s = document.createElement('span');"
      "  s.style.font = '40px ZmpFixtureMono, serif'; document.body.appendChild(s);"
      "  s.textContent = 'iiiiiiii'; var narrow = s.getBoundingClientRect().width;"
      "  s.textContent = 'MMMMMMMM'; var wide = s.getBoundingClientRect().width;"
      "  s.remove();"
      "  return faces.length === 1 && Math.abs(narrow - wide) < 0.5 && narrow > 100 ? 1 : 0; })";
  EXPECT_EQ(number(measure), 1);
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).fontFamily"), "ZmpFixtureMono");
}

// Widths of eight narrow and eight wide letters set in `parent` (a script expression),
// in the font it gives them, once every configured face has loaded: "narrow wide".
std::string widthsIn(const std::string& parent) {
  return "Promise.all(Array.from(document.fonts).map(function (f) { return f.load(); }))"
         ".then(function () {"
         "  var s = document.createElement('span'); s.style.fontSize = '40px';"
         "  " +
         parent +
         ".appendChild(s);"
         "  s.textContent = 'iiiiiiii'; var narrow = s.getBoundingClientRect().width;"
         "  s.textContent = 'MMMMMMMM'; var wide = s.getBoundingClientRect().width;"
         "  s.remove(); return Math.round(narrow) + ' ' + Math.round(wide); })";
}

bool sameWidth(const std::string& widths) {
  double narrow = 0, wide = 0;
  return std::sscanf(widths.c_str(), "%lf %lf", &narrow, &wide) == 2 && narrow > 100 &&
         std::fabs(narrow - wide) < 1;
}

TEST_F(UIWebKit, FontNamedWithSpacesApostrophesAndAccentsApplies) {
  zmptest::ScratchDir fonts;
  const std::string fileName = "Zmp Rock'n Caf\u00e9 (\u00fcn\u00ef) \u5b57 #1%.ttf";
  std::filesystem::copy_file(kMonoFixture, fonts.path() / fileName);
  auto& config = ZMPConfig::instance();
  config.fontBaseURL = URL::fileURL(fonts.path(), true);
  // The page-loaded sequence sets the first font's family on the passage and reference.
  config.fonts = {ZMPFont("Rock", "Zmp Rock'n Caf\u00e9 \"Mono\"", fileName)};
  config.text = "Some text";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text("Promise.all(Array.from(document.fonts).map(function (f) {"
                 "  return f.load().then(function () { return f.status; },"
                 "                       function () { return 'failed'; }); }))"
                 ".then(function (s) { return s.join(); })"),
            "loaded");
  // The body keeps its own font: letters differ in width there, but not in the monospaced
  // fixture the passage is set in.
  const std::string without = text(widthsIn("document.body"));
  EXPECT_FALSE(sameWidth(without)) << without;
  const std::string with = text(widthsIn("document.getElementById('text')"));
  EXPECT_TRUE(sameWidth(with)) << with;
  EXPECT_TRUE(sameWidth(text(widthsIn("document.getElementById('reference')"))));

  // A later style call with the family works the same way.
  bridge->setStyle(CSSProperty::fontFamily, "Helvetica", TextSection::text);
  EXPECT_FALSE(sameWidth(text(widthsIn("document.getElementById('text')"))));
  bridge->setStyle(CSSProperty::fontFamily, config.fonts[0].fontFamily, TextSection::text);
  EXPECT_TRUE(sameWidth(text(widthsIn("document.getElementById('text')"))));
}

TEST_F(UIWebKit, HostileFontNamesRunNoScriptAndAddNoRules) {
  // What the page holds without any font rule.
  config().fonts = {};
  ASSERT_TRUE(loadPage());
  const std::string pageShape =
      "[document.title, document.scripts.length, document.styleSheets.length,"
      " document.styleSheets[0].cssRules.length].join('|')";
  const std::string plain = text(pageShape);

  zmptest::ScratchDir fonts;
  auto& c = config();
  c.fontBaseURL = URL::fileURL(fonts.path(), true);
  c.fonts = {
      ZMPFont("1", "x'}</style><script>document.title='pwned';window.zmpFontRan=1</script><style>",
              "a.ttf"),
      ZMPFont("2", "X; } #all { border-top: 7px solid red } .y { color: red", "b.ttf"),
      ZMPFont("3", "Y\n} #text { display: none } .z {", "c.ttf"),
      ZMPFont("4", "Z\\'; } #reference { display: none } .w {", "d.ttf"),
      ZMPFont("5", "F5",
              "e.ttf') format('truetype'); } #all { border-left: 7px solid red } "
              "@font-face { font-family: G; src: url('f.ttf"),
      ZMPFont("6", "F6", "</style><script>window.zmpFontRan=2</script><style>.ttf"),
  };
  c.text = "Still here";
  c.reference = "Ref";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text("typeof window.zmpFontRan"), "undefined");
  // Exactly one more rule per font; nothing else in the page changed.
  std::string expected = plain;
  const auto bar = expected.rfind('|');
  expected = expected.substr(0, bar + 1) +
             std::to_string(std::stoi(expected.substr(bar + 1)) + static_cast<int>(c.fonts.size()));
  EXPECT_EQ(text(pageShape), expected);
  EXPECT_EQ(number("Array.from(document.styleSheets[0].cssRules).filter(function (r) {"
                   " return r instanceof CSSFontFaceRule; }).length"),
            c.fonts.size());
  EXPECT_EQ(text("getComputedStyle(document.getElementById('all')).borderTopWidth + ' ' +"
                 " getComputedStyle(document.getElementById('all')).borderLeftWidth"),
            "0px 0px");
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).display + ' ' +"
                 " getComputedStyle(document.getElementById('reference')).display"),
            "block block");
  EXPECT_EQ(text("document.getElementById('text').textContent"), "Still here");
}

TEST_F(UIWebKit, ResetShowsExactlyTheIntendedText) {
  auto& config = ZMPConfig::instance();
  config.text = "Line one\nit's a \\ back\tslash \\' \xF0\x9F\x98\x80 \u2028end\u2029\\";
  config.reference = "Ref 'x' \\n";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text("document.getElementById('text').innerHTML"),
            "Line one<br>it's a \\ backslash \\' \xF0\x9F\x98\x80 \u2028end\u2029\\");
  EXPECT_EQ(text("document.getElementById('reference').innerHTML"), "Ref 'x' \\n");

  // Markup in the text cannot run code or load anything; plain formatting stays.
  config.text =
      "<img src=x onerror=\"window.zmpRan=1\"><b onclick=\"x()\">bold</b> "
      "<script>window.zmpRan=2</script>a < b";
  config.reference = "";
  CompositePageBridge::setTextAndReference(webView.get());
  EXPECT_EQ(text("document.getElementById('text').innerHTML"), "<b>bold</b> a &lt; b");
  EXPECT_EQ(text("typeof window.zmpRan"), "undefined");
  EXPECT_EQ(text("String(wordsWrapped)"), "false");
}

TEST_F(UIWebKit, ApostrophesArriveAsApostrophesWhateverFollows) {
  struct Case {
    std::string typed;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Rock of '89", "Rock of '89"},  // "&#3989" would be one Tibetan letter
      {"'; x", "'; x"},                // "&#39;" would swallow the semicolon
      {"it's", "it's"},
      {"''", "''"},
      {"'", "'"},
      {"a'\nb'", "a'b'"},
      {"'0'9'x'", "'0'9'x'"},
      // The composer sends each apostrophe as these five characters, so a user who types
      // them gets an apostrophe too, with whatever follows it.
      {"&#39", "'"},
      {"&#39;", "';"},
  };
  ASSERT_TRUE(loadPage());
  for (const auto& c : cases) {
    config().text = c.typed;
    config().reference = "(" + c.typed + ")";
    CompositePageBridge::setTextAndReference(webView.get());
    EXPECT_EQ(text("document.getElementById('text').textContent"), c.shown) << c.typed;
    EXPECT_EQ(text("document.getElementById('reference').textContent"), "(" + c.shown + ")")
        << c.typed;
  }
}

TEST_F(UIWebKit, StyleScriptsChangeTheMeasurements) {
  ZMPConfig::instance().text = "A passage long enough to wrap over a few lines of the page";
  ASSERT_TRUE(loadPage());
  const double before = bridge->getDivHeight();
  EXPECT_GT(before, 0);
  bridge->setStyle(CSSProperty::fontSize, "48pt", TextSection::text);
  bridge->setStyle(CSSProperty::lineHeight, "70px", TextSection::both);
  const double after = bridge->getDivHeight();
  EXPECT_GT(after, before);
  bridge->setStyle(CSSProperty::maxWidth, "200", TextSection::div);
  EXPECT_EQ(number("document.getElementById('all').offsetWidth"), 200);
  EXPECT_GT(bridge->getDivHeight(), after);
  bridge->setBodyStyle(CSSProperty::marginTop, "30px");
  EXPECT_EQ(number("Math.round(document.getElementById('all').getBoundingClientRect().top)"), 30);
  EXPECT_EQ(bridge->getBodyWidth(), kSide);  // margins do not change the page width
  bridge->setStyle(CSSProperty::color, "FF8000", TextSection::reference);
  EXPECT_EQ(text("document.getElementById('reference').style.color"), "rgb(255, 128, 0)");
}

TEST_F(UIWebKit, WordsAreWrappedColouredByPointAndIndexAndRecased) {
  ZMPConfig::instance().text = "alpha beta gamma";
  ASSERT_TRUE(loadPage());
  bridge->beginWordColoring();
  EXPECT_EQ(number("zmpWords().length"), 3);
  EXPECT_EQ(number("zmpWords()[2].getAttribute('data-index') * 1"), 2);
  const double x = number(
      "(function(){var r = zmpWords()[1].getBoundingClientRect(); return r.left + r.width / "
      "2;})()");
  const double y = number(
      "(function(){var r = zmpWords()[1].getBoundingClientRect(); return r.top + r.height / "
      "2;})()");

  bridge->setWordStyle(CSSProperty::color, "FF0000");
  brennix::LogCapture log;
  bridge->handleWordTap(x, y);
  ASSERT_TRUE(zmptest::spin([&] { return bridge->lastTappedWordIndex == 1; }, 5));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Zampora: ZMP: Colored word index 1 with FF0000"});
  EXPECT_EQ(text("zmpWords()[1].style.color"), "rgb(255, 0, 0)");
  EXPECT_EQ(text("zmpWords()[0].style.color"), "");

  bridge->setWordStyle(CSSProperty::color, "white");
  bridge->setLastTappedWordCase(true);
  EXPECT_EQ(text("zmpWords()[1].style.color"), "white");
  EXPECT_EQ(text("document.getElementById('text').textContent"), "alpha BETA gamma");
  bridge->setLastTappedWordCase(false);
  EXPECT_EQ(text("zmpWords()[1].textContent"), "beta");

  // A tap beside every word answers -1: the last word stays the tapped one.
  EXPECT_EQ(number("colorWordAtPoint(2, 390, 'blue')"), -1);
  bridge->handleWordTap(2, 390);
  zmptest::spinFor(0.3);
  EXPECT_EQ(bridge->lastTappedWordIndex, 1);

  // A new text unwraps; wrapping again numbers its words.
  ZMPConfig::instance().text = "one two";
  CompositePageBridge::setTextAndReference(webView.get());
  EXPECT_EQ(number("zmpWords().length"), 0);
  bridge->beginWordColoring();
  EXPECT_EQ(number("zmpWords().length"), 2);
}

TEST_F(UIWebKit, QueryAnswersNonNumbersAs320AndSilenceAs0) {
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("'wide'")), 320);
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("null")), 320);
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("undefined")), 320);
  {
    // A script error is answered 0 and its reason logged, whether somebody waits for
    // the answer or not.
    brennix::LogCapture failures;
    EXPECT_EQ(CompositePageBridge::numberOr320(eval("throw new Error('query broke')")), 0);
    webView->evaluateScript("throw new Error('nobody waits')");
    zmptest::spin([&] { return failures.lines().size() >= 2; }, 5);
    const auto lines = failures.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Zampora: A page query failed (throw new Error('query broke')): ", 0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("query broke", 60), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("Zampora: A page script failed: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("nobody waits"), std::string::npos) << lines[1];
  }

  brennix::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  // A page busy for longer than the query waits: no answer in time.
  EXPECT_EQ(CompositePageBridge::numberOr320(
                eval("var t0 = Date.now(); while (Date.now() - t0 < 3800) {} 7")),
            0);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 2.9);
  EXPECT_LT(waited, 5);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "Zampora: ZMP: evaluateJavaScript Didn't complete prior to failure time"});
  EXPECT_EQ(number("1 + 1"), 2);  // the page works again afterwards; the late 7 is dropped
}

TEST_F(UIWebKit, ContainerModeLoadsThePageFromTheFontFolder) {
  zmptest::ScratchDir folder;
  auto& config = ZMPConfig::instance();
  std::filesystem::copy_file(kMonoFixture, folder.path() / "mono.ttf");
  config.containerApp = true;
  config.fontBaseURL = URL::fileURL(folder.path(), true);
  config.fonts = {ZMPFont("Fixture", "ZmpContainerMono", "mono.ttf")};
  config.text = "In the container";
  ASSERT_TRUE(loadPage());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "jquery-3.2.1.min.js"));
  EXPECT_EQ(text("location.protocol"), "file:");
  EXPECT_EQ(text("jQuery.fn.jquery"), "3.2.1");
  // The font file beside the page is reachable too.
  EXPECT_EQ(number("document.fonts.load('20px ZmpContainerMono').then(function (f) {"
                   " return f.length; })"),
            1);
  EXPECT_EQ(text("document.getElementById('text').textContent"), "In the container");
}

// Whatever script runs in the page, nothing reaches a server: in both ways the page is
// loaded, and the page keeps working with its fonts, script library and words.
TEST_F(UIWebKit, NoScriptInThePageReachesAServer) {
  for (const bool container : {false, true}) {
    SCOPED_TRACE(container ? "container mode" : "page text with the bundle's base");
    zmptest::ScratchDir folder;
    std::filesystem::copy_file(kMonoFixture, folder.path() / "mono font.ttf");
    auto& c = config();
    c.resetToDefaults();
    c.containerApp = container;
    c.fontBaseURL = URL::fileURL(folder.path(), true);
    c.fonts = {ZMPFont("Mono", "Zmp Policy Mono", "mono font.ttf")};
    c.text = "alpha beta";
    ASSERT_TRUE(loadPage());
    EXPECT_EQ(text("location.protocol"), container ? "file:" : "zampora-resource:");

    ListeningPost post;
    eval(
        "window.zmpBlocked = 0; document.addEventListener('securitypolicyviolation',"
        " function () { window.zmpBlocked++; });");
    // As a page taken over by a script would: straight through the script bridge.
    EXPECT_EQ(number(networkPayload(post, post)), std::size(kVectors));
    // The policy reports each load it refuses to the page; once all are, stragglers
    // get a moment more.
    zmptest::spin([&] { return number("window.zmpBlocked") >= std::size(kVectors); }, 10);
    EXPECT_EQ(number("window.zmpBlocked"), std::size(kVectors));
    eval(navigationPayload(post));
    zmptest::spinFor(1.5);
    EXPECT_EQ(post.connections(), 0);
    for (const auto& path : post.paths()) ADD_FAILURE() << "reached the server: " << path;

    // Still the same page, and it works.
    EXPECT_EQ(text("location.protocol"), container ? "file:" : "zampora-resource:");
    EXPECT_EQ(text("jQuery.fn.jquery"), "3.2.1");
    EXPECT_EQ(text("document.getElementById('text').textContent"), "alpha beta");
    EXPECT_TRUE(sameWidth(text(widthsIn("document.getElementById('text')"))));
    bridge->beginWordColoring();
    EXPECT_EQ(number("zmpWords().length"), 2);
    eval("colorWordAtIndex(1, 'FF0000')");
    EXPECT_EQ(text("zmpWords()[1].style.color"), "rgb(255, 0, 0)");
  }
}

// The control for the test above: the same scripts in a plain page (no policy, plain
// WebKit view) do reach the server, each by its own way.
TEST_F(UIWebKit, TheSameScriptsReachTheServerFromAPlainPage) {
  ListeningPost post;
  ListeningPost early;
  Gtk::Window plainWindow;
  WebKitWebView* plain = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_window_set_child(plainWindow.gobj(), GTK_WIDGET(plain));
  plainWindow.set_default_size(kSide, kSide);
  plainWindow.present();
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
      "<script>" +
      networkPayload(post, early) + ";</script></body></html>";
  webkit_web_view_load_html(plain, page.c_str(), nullptr);
  auto missing = [&] {
    std::vector<std::string> out;
    const auto got = post.paths();
    for (const auto& v : kVectors) {
      if (!got.count(v.path)) out.push_back(v.path);
    }
    return out;
  };
  zmptest::spin([&] { return missing().empty(); }, 30);
  EXPECT_EQ(missing(), std::vector<std::string>{});
  EXPECT_TRUE(zmptest::spin([&] { return early.connections() > 0; }, 10));

  const std::string navigate = navigationPayload(post);
  webkit_web_view_evaluate_javascript(plain, navigate.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  EXPECT_TRUE(zmptest::spin([&] { return post.paths().count("/navigate") > 0; }, 30));
}

TEST_F(UIWebKit, AViewGoneWhileItsPageLoadsIsNotCalled) {
  // Something else (here the test) still holds the WebKit view: its load goes on and
  // reports after the view that asked for it has gone.
  WebKitWebView* kept = WEBKIT_WEB_VIEW(g_object_ref(webView->webKitView()));
  std::vector<WebKitLoadEvent> events;
  g_signal_connect(kept, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     static_cast<std::vector<WebKitLoadEvent>*>(data)->push_back(event);
                   }),
                   &events);
  int calls = 0;
  webView->onDidFinishNavigation = [&] { ++calls; };
  webView->onWebProcessTerminated = [&] { ++calls; };
  // Gone once the navigation has been let through (a gone view lets none through).
  webView->loadHTMLString("<html><body>gone</body></html>", "");
  ASSERT_TRUE(zmptest::spin([&] { return !events.empty(); }, 30));
  bridge.reset();
  webView.reset();
  EXPECT_TRUE(zmptest::spin([&] { return events.back() == WEBKIT_LOAD_FINISHED; }, 30));
  zmptest::spinFor(0.3);
  EXPECT_EQ(calls, 0);
  g_object_unref(kept);
}

TEST_F(UIWebKit, ViewsMadeWhileStartsAreHeldStartOnReleaseWithWhatTheyWereAsked) {
  platform::WebView::holdStarts();
  auto first = std::make_shared<platform::WebView>();
  auto related = std::make_unique<platform::WebView>(first.get());
  auto gone = std::make_unique<platform::WebView>(first.get());
  root->addSubview(first->widget());
  platform::constrainToFillContainer(first->widget(), *imageView);
  EXPECT_EQ(first->webKitView(), nullptr);
  EXPECT_EQ(related->webKitView(), nullptr);

  std::vector<std::string> answers;
  auto record = [&](const platform::ScriptResult& r) {
    const auto* s = std::get_if<std::string>(&r.value);
    answers.push_back(r.ok && s ? *s : "<failed: " + r.error + ">");
  };
  first->evaluateScript("'one'", record);
  first->callFunction("return 'two ' + value;", {{"value", "with an argument"}}, record);
  first->setZoomLevel(1.5);
  int firstLoads = 0, relatedLoads = 0;
  first->onDidFinishNavigation = [&] { ++firstLoads; };
  related->onDidFinishNavigation = [&] { ++relatedLoads; };
  first->loadHTMLString("<html><body>first</body></html>", "");
  related->loadHTMLString("<html><body>related</body></html>", "");
  gone.reset();  // never started; its start is not attempted
  zmptest::spinFor(0.3);
  EXPECT_TRUE(answers.empty()) << "a held view ran a script";
  EXPECT_EQ(firstLoads, 0);

  platform::WebView::releaseHeldStarts();
  ASSERT_NE(first->webKitView(), nullptr);
  ASSERT_NE(related->webKitView(), nullptr);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(first->webKitView()), 1.5);
  ASSERT_TRUE(zmptest::spin([&] { return firstLoads == 1 && relatedLoads == 1; }, 30));
  EXPECT_EQ(answers, (std::vector<std::string>{"one", "two with an argument"}));
  EXPECT_EQ(text("document.body.innerText"), "") << "the fixture's own view was disturbed";
  std::optional<std::string> shown;
  first->evaluateScript("document.body.innerText", [&](const platform::ScriptResult& r) {
    if (const auto* s = std::get_if<std::string>(&r.value)) shown = *s;
  });
  ASSERT_TRUE(zmptest::spin([&] { return shown.has_value(); }, 10));
  EXPECT_EQ(*shown, "first");

  // Views made after the release start at once.
  platform::WebView later;
  EXPECT_NE(later.webKitView(), nullptr);
  related.reset();
  first.reset();
}

TEST_F(UIWebKit, AnOutputPageGoneDuringACaptureAnswersNothingOnce) {
  config().text = "Out";
  ASSERT_TRUE(loadPage());
  auto output = std::make_unique<OutputPage>(*webView, *root);
  const auto text = CompositePageBridge::pageText();
  ASSERT_TRUE(text);
  output->load(*text, platform::resourceFolderURL(config().bundle()));
  output->setSide(200);
  auto square = [] {
    return platform::SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200));
  };
  // A capture with the page there gives the picture (the hidden page may still load:
  // until it has, a capture gives nothing).
  std::optional<Image> picture;
  int captures = 0;
  zmptest::spin(
      [&] {
        const int before = captures;
        output->render(square(), [&](std::optional<Image> result) {
          ++captures;
          picture = std::move(result);
        });
        zmptest::spin([&] { return captures > before; }, OutputPage::kTimeoutSeconds + 1);
        return picture.has_value();
      },
      30);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 200);

  // The page goes before the shown page answers the capture's first question.
  std::vector<bool> answers;
  output->render(square(),
                 [&](std::optional<Image> result) { answers.push_back(result.has_value()); });
  output.reset();
  zmptest::spin([&] { return !answers.empty(); }, OutputPage::kTimeoutSeconds + 1);
  zmptest::spinFor(0.3);
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(UIWebKit, SnapshotShowsThePictureUnderTheTransparentPage) {
  const std::uint32_t blue = 0xFF1040C0u;
  imageView->setImage(zmptest::solidImage(kSide, kSide, blue));
  auto& config = ZMPConfig::instance();
  config.text = "WWWW";
  ASSERT_TRUE(loadPage());
  bridge->setStyle(CSSProperty::fontSize, "60pt", TextSection::text);
  bridge->setStyle(CSSProperty::color, "white", TextSection::text);
  const double left = number("document.getElementById('text').getBoundingClientRect().left");
  const double top = number("document.getElementById('text').getBoundingClientRect().top");
  const double bottom = number("document.getElementById('text').getBoundingClientRect().bottom");
  // Counts near-white glyph pixels inside the text block.
  auto whiteInText = [&](cairo_surface_t* shot) {
    int white = 0;
    for (int y = static_cast<int>(2 * top); y < static_cast<int>(2 * bottom); ++y) {
      for (int x = static_cast<int>(2 * left); x < 2 * kSide; ++x) {
        const auto p = zmptest::pixelAt(shot, x, y);
        if (((p >> 16) & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0 && (p & 0xFF) >= 0xF0) ++white;
      }
    }
    return white;
  };
  // WebKit draws in its own time; the picture is taken once it has.
  platform::SurfacePtr shot;
  int white = 0;
  zmptest::spin(
      [&] {
        shot = platform::snapshotView(*root, 2.0);
        white = shot ? whiteInText(shot.get()) : 0;
        return white > 200;
      },
      10);
  ASSERT_TRUE(shot);
  EXPECT_EQ(cairo_image_surface_get_width(shot.get()), 2 * kSide);
  EXPECT_EQ(cairo_image_surface_get_height(shot.get()), 2 * kSide);
  // Below the text block: the picture.
  EXPECT_EQ(zmptest::pixelAt(shot.get(), 20, 2 * kSide - 20), blue);
  EXPECT_EQ(zmptest::pixelAt(shot.get(), 2 * kSide - 10, 2 * kSide - 10), blue);
  // Within the text block: white glyph pixels over the picture.
  EXPECT_GT(white, 200);
  // The picture made from the view has the display's scale (1 here) and scale 1.
  auto picture = platform::imageWithView(*root);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), kSide);
  EXPECT_EQ(picture->scale(), 1.0);
  if (const char* out = std::getenv("ZAMPORA_SNAPSHOT_OUT")) {
    cairo_surface_write_to_png(shot.get(), out);
  }
}

}  // namespace
