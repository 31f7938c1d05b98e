// Picture views against a loopback HTTP server, and the platform views (under a
// virtual display).
#include <cairo.h>
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <brennix/log.h>
#include <zampora/config.h>

#include <zampora/budget_image_cache.h>
#include "platform/application.h"
#include "platform/button.h"
#include "platform/view.h"
#include "platform/view_controller.h"
#include "ui_test_support.h"
#include "views/cached_image_view.h"
#include "views/url_loader.h"

using namespace zampora;

namespace {

// Fixture for the picture views: each test gets a loopback server that serves two solid 8x6
// pictures (red and green) and one HTML body, plus a budget image cache installed in the shared
// config. The config is reset before and after each test, so no cache or setting carries over from
// one test to the next.
class UIPictureViews : public ::testing::Test {
 protected:
  // Runs once for the whole suite; without a display every test stops here instead of failing
  // later inside widget code.
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initializeUI()) << "no display"; }
  void SetUp() override {
    // The reset comes first, so it cannot drop the cache that is installed on the next line.
    ZMPConfig::instance().resetToDefaults();
    ZMPConfig::instance().imageCache = makeBudgetImageCache();
    server.serve("/red.png", zmptest::pngBytes(red));
    server.serve("/green.png", zmptest::pngBytes(green));
    // A three-byte body served as text/html, used to check that a response which is not a picture
    // is neither shown nor cached.
    server.serve("/page.html", {'<', 'p', '>'}, "text/html");
  }
  void TearDown() override { ZMPConfig::instance().resetToDefaults(); }

  // A view shows a colour when it has an image and the pixel at (1,1) of its surface equals that
  // ARGB value; (1,1) lies inside the 8x6 solid pictures, so it stands for the whole picture.
  static bool shows(const CachedImageView& view, std::uint32_t pixel) {
    return view.image() && zmptest::pixelAt(view.image()->surface(), 1, 1) == pixel;
  }
  // Dereferences the config's cache, so it is only valid after SetUp has installed one.
  ImageCache& cache() { return *ZMPConfig::instance().imageCache; }

  zmptest::LocalHttpServer server;
  // ARGB with full alpha: 0xFFFF0000 is red and 0xFF00FF00 is green, the same constants that the
  // pixel checks compare against.
  Image red = zmptest::solidImage(8, 6, 0xFFFF0000u);
  Image green = zmptest::solidImage(8, 6, 0xFF00FF00u);
};

// Green is stored under the red URL's absolute string, so seeing green proves that the lookup key
// is that string and that a hit shows synchronously, with no request sent.
TEST_F(UIPictureViews, CachedPictureShowsAtOnceWithoutDownload) {
  const auto url = *URL::fromString(server.url("/red.png"));
  cache().setObject(green, url.absoluteString());
  CachedImageView view;
  view.setImageCache(ZMPConfig::instance().imageCache);
  view.setImageURL(url);
  EXPECT_TRUE(shows(view, 0xFF00FF00u));
  // Gives any stray download time to reach the server before the request count is read.
  zmptest::spinFor(0.2);
  EXPECT_EQ(server.requests("/red.png"), 0);
}

TEST_F(UIPictureViews, MissDownloadsShowsAndCachesUnderTheAbsoluteString) {
  const auto url = *URL::fromString(server.url("/red.png"));
  CachedImageView view(green);
  view.setImageCache(ZMPConfig::instance().imageCache);
  view.setImageURL(url);
  // The green picture the view was built with is dropped on a miss, not kept on screen while the
  // download runs.
  EXPECT_FALSE(view.image());  // cleared until the download completes
  // The download completes asynchronously, so the test polls for the image instead of reading it
  // at once.
  ASSERT_TRUE(zmptest::spin([&] { return view.image().has_value(); }, 10));
  EXPECT_TRUE(shows(view, 0xFFFF0000u));
  EXPECT_EQ(server.requests("/red.png"), 1);
  // The downloaded picture is stored under the URL's absolute string, the same key the cache hit
  // in the previous test used.
  ASSERT_TRUE(cache().object(url.absoluteString()));

  // Set again: from the cache, no second download.
  CachedImageView second;
  // A fresh view on the same URL is served from the cache: it shows red at once and the request
  // count stays at 1.
  second.setImageCache(ZMPConfig::instance().imageCache);
  second.setImageURL(url);
  EXPECT_TRUE(shows(second, 0xFFFF0000u));
  zmptest::spinFor(0.2);
  EXPECT_EQ(server.requests("/red.png"), 1);
}

// /later.png is not served at first, so the first download fails.
TEST_F(UIPictureViews, FailureLeavesTheViewEmptyAndRetriesOnTheNextSetting) {
  const auto url = *URL::fromString(server.url("/later.png"));
  CachedImageView view(green);
  view.setImageCache(ZMPConfig::instance().imageCache);
  // The log capture exists before the URL is set, so it catches the failure line. The test waits
  // on that line because a failure leaves the image empty, which gives nothing else to wait for.
  brennix::LogCapture log;
  view.setImageURL(url);
  ASSERT_TRUE(zmptest::spin([&] { return !log.lines().empty(); }, 10));
  EXPECT_FALSE(view.image());
  EXPECT_NE(log.lines()[0].find("/later.png"), std::string::npos) << log.lines()[0];
  // A failure puts nothing in the cache.
  EXPECT_EQ(cache().count(), 0u);

  server.serve("/later.png", zmptest::pngBytes(red));
  // Setting the same URL again sends a second request, so the earlier failure is not remembered
  // against the URL.
  view.setImageURL(url);
  ASSERT_TRUE(zmptest::spin([&] { return view.image().has_value(); }, 10));
  EXPECT_EQ(server.requests("/later.png"), 2);

  // A body that is not a picture: nothing shown, nothing cached.
  const auto page = *URL::fromString(server.url("/page.html"));
  view.setImageURL(page);
  // Waits for exactly a second log line, which comes from the HTML body that failed to decode.
  ASSERT_TRUE(zmptest::spin([&] { return log.lines().size() == 2; }, 10));
  EXPECT_NE(log.lines()[1].find("/page.html"), std::string::npos) << log.lines()[1];
  EXPECT_FALSE(view.image());
  EXPECT_FALSE(cache().object(page.absoluteString()));
}

// Two views on one URL are not merged into one download: the server sees two requests, yet the
// cache ends with a single entry because both results share one key.
TEST_F(UIPictureViews, TwoViewsOnOneUrlBothDownloadAndBothShow) {
  const auto url = *URL::fromString(server.url("/green.png"));
  CachedImageView a, b;
  a.setImageCache(ZMPConfig::instance().imageCache);
  b.setImageCache(ZMPConfig::instance().imageCache);
  a.setImageURL(url);
  b.setImageURL(url);
  ASSERT_TRUE(zmptest::spin([&] { return a.image() && b.image(); }, 10));
  EXPECT_TRUE(shows(a, 0xFF00FF00u));
  EXPECT_TRUE(shows(b, 0xFF00FF00u));
  EXPECT_EQ(server.requests("/green.png"), 2);
  EXPECT_EQ(cache().count(), 1u);
}

// The red download is held at the server while the view switches to a local file URL. When the red
// result arrives late, it goes into the cache under its own URL but does not replace the green
// picture on screen.
TEST_F(UIPictureViews, LateResultIsCachedUnderItsOwnUrlAndNotShown) {
  const auto slow = *URL::fromString(server.url("/red.png"));
  zmptest::ScratchDir dir;
  const auto file = dir.path() / "green.png";
  {
    auto bytes = zmptest::pngBytes(green);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const auto local = URL::fileURL(file);  // configured pictures are local files
  CachedImageView view;
  view.setImageCache(ZMPConfig::instance().imageCache);
  // While requests are held the server does not answer, so the first download stays in flight.
  server.holdRequests(true);
  view.setImageURL(slow);
  // Waits until the request has reached the server, so the switch happens during the download and
  // not before it starts.
  ASSERT_TRUE(zmptest::spin([&] { return server.requests("/red.png") == 1; }, 10));
  view.setImageURL(local);
  ASSERT_TRUE(zmptest::spin([&] { return view.image().has_value(); }, 10));
  server.holdRequests(false);
  // The cache entry proves the late result has come back; the extra 0.1 s lets any display update
  // caused by it run before the check.
  ASSERT_TRUE(zmptest::spin([&] { return cache().object(slow.absoluteString()).has_value(); }, 10));
  zmptest::spinFor(0.1);
  EXPECT_TRUE(shows(view, 0xFF00FF00u));
  EXPECT_TRUE(cache().object(local.absoluteString()));
}

TEST_F(UIPictureViews, SettingNoneClearsAndAViewGoneDropsItsResult) {
  CachedImageView view(red);
  view.setImageCache(ZMPConfig::instance().imageCache);
  // Setting no URL clears both the picture and the URL at once.
  view.setImageURL(std::nullopt);
  EXPECT_FALSE(view.image());
  EXPECT_FALSE(view.imageURL());

  const auto url = *URL::fromString(server.url("/green.png"));
  server.holdRequests(true);
  {
    // This view is destroyed while its request is still held at the server.
    CachedImageView gone;
    gone.setImageCache(ZMPConfig::instance().imageCache);
    gone.setImageURL(url);
    ASSERT_TRUE(zmptest::spin([&] { return server.requests("/green.png") == 1; }, 10));
  }
  server.holdRequests(false);
  zmptest::spinFor(0.5);
  // After the release and half a second of waiting, the cache is still empty: the result of a
  // destroyed view's download is dropped, not stored.
  EXPECT_EQ(cache().count(), 0u);
}

// Starts three times the worker count of views, each on its own path. While the server holds
// requests, exactly kWorkers of them reach it; the rest must wait in a queue.
TEST_F(UIPictureViews, AtMostThePoolSizeOfDownloadsRunAtOnce) {
  const int kViews = 3 * URLLoader::kWorkers;
  std::vector<std::unique_ptr<CachedImageView>> views;
  server.holdRequests(true);
  for (int i = 0; i < kViews; ++i) {
    const std::string path = "/many" + std::to_string(i) + ".png";
    // Odd indices get red, so views[1] shows red, which is checked near the end.
    server.serve(path, zmptest::pngBytes(i % 2 ? red : green));
    views.push_back(std::make_unique<CachedImageView>());
    views.back()->setImageCache(ZMPConfig::instance().imageCache);
    views.back()->setImageURL(*URL::fromString(server.url(path)));
  }
  ASSERT_TRUE(zmptest::spin([&] { return server.totalRequests() == URLLoader::kWorkers; }, 10));
  zmptest::spinFor(0.3);  // time for one more request, were there a free worker for it
  EXPECT_EQ(server.totalRequests(), URLLoader::kWorkers);
  server.holdRequests(false);
  ASSERT_TRUE(zmptest::spin(
      [&] { return std::all_of(views.begin(), views.end(), [](auto& v) { return v->image(); }); },
      20));
  EXPECT_EQ(server.totalRequests(), kViews);
  // The peak of concurrent requests equals the pool size, so the pool was filled but never
  // exceeded.
  EXPECT_EQ(server.mostAtOnce(), URLLoader::kWorkers);
  EXPECT_TRUE(shows(*views[1], 0xFFFF0000u));
  // Every path is distinct, so the cache holds one entry per view.
  EXPECT_EQ(cache().count(), static_cast<std::size_t>(kViews));
}

TEST_F(UIPictureViews, ShuttingTheLoaderDownDropsWhatIsPendingAndItStartsAgainOnDemand) {
  // Twice the worker count: half the downloads run and half wait in the queue when the loader
  // shuts down.
  const int kViews = 2 * URLLoader::kWorkers;
  std::vector<std::unique_ptr<CachedImageView>> views;
  std::vector<URL> urls;
  server.holdRequests(true);
  for (int i = 0; i < kViews; ++i) {
    const std::string path = "/pending" + std::to_string(i) + ".png";
    server.serve(path, zmptest::pngBytes(green));
    urls.push_back(*URL::fromString(server.url(path)));
    views.push_back(std::make_unique<CachedImageView>());
    views.back()->setImageCache(ZMPConfig::instance().imageCache);
    views.back()->setImageURL(urls.back());
  }
  ASSERT_TRUE(zmptest::spin([&] { return server.totalRequests() == URLLoader::kWorkers; }, 10));
  URLLoader::shutdown();  // the running transfers are aborted, the queued ones dropped
  // Once requests are released, no new request appears, so the queued downloads were never sent.
  server.holdRequests(false);
  zmptest::spinFor(0.3);
  EXPECT_EQ(server.totalRequests(), URLLoader::kWorkers);
  for (const auto& view : views) EXPECT_FALSE(view->image());
  EXPECT_EQ(cache().count(), 0u);

  // Setting a URL after shutdown starts the loader again, and the picture arrives.
  views[kViews - 1]->setImageURL(urls.back());
  ASSERT_TRUE(zmptest::spin([&] { return views[kViews - 1]->image().has_value(); }, 10));
  EXPECT_TRUE(shows(*views[kViews - 1], 0xFF00FF00u));
}

TEST_F(UIPictureViews, BlurredViewBlursWhatItShowsOnly) {
  // White on the left half, black on the right: a sharp edge a blur must soften.
  Image halves = zmptest::solidImage(40, 20, 0xFFFFFFFFu);
  {
    cairo_t* cr = cairo_create(halves.surface());
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Fills x 20 to 40 over the full height, which is the right half of the 40x20 picture.
    cairo_rectangle(cr, 20, 0, 20, 20);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  Gtk::Window window;
  BlurredImageView view(halves);
  view.set_size_request(40, 20);
  window.set_child(view);
  window.present();
  // Waits for layout so that the snapshot covers the full 40 pixels.
  ASSERT_TRUE(zmptest::spin([&] { return view.get_width() >= 40; }, 5));
  // Pixels along the middle row that are neither white nor black.
  auto greysAcrossTheEdge = [&] {
    auto shot = platform::snapshotView(view);
    // -1 marks a missing snapshot, so it cannot be mistaken for a count of zero greys.
    if (!shot) return -1;
    const int width = cairo_image_surface_get_width(shot.get());
    const int y = cairo_image_surface_get_height(shot.get()) / 2;
    int greys = 0;
    for (int x = 0; x < width; ++x) {
      // Reads the green channel (bits 8 to 15). White and black agree on every channel, so one
      // channel is enough. A pixel counts as grey when that value lies strictly between 0x20 and
      // 0xE0.
      const std::uint32_t green = (zmptest::pixelAt(shot.get(), x, y) >> 8) & 0xFF;
      greys += green > 0x20 && green < 0xE0;
    }
    return greys;
  };
  EXPECT_FALSE(view.effect());
  const int sharp = greysAcrossTheEdge();
  ASSERT_GE(sharp, 0) << "no picture of the view";
  EXPECT_LE(sharp, 2);

  view.addBlur(2);
  ASSERT_TRUE(view.effect());
  EXPECT_EQ(view.effect()->radius, 2);
  // The blur is expected without any separate effect view.
  EXPECT_EQ(view.effectView(), nullptr);
  // A Gaussian of 2 points turns some eight pixels around the edge grey.
  EXPECT_GE(greysAcrossTheEdge(), sharp + 4);
  // The image itself keeps its exact pixels, white at (0,0) and black at (39,0); only what is
  // drawn changes.
  EXPECT_EQ(zmptest::pixelAt(view.image()->surface(), 0, 0), 0xFFFFFFFFu);  // picture untouched
  EXPECT_EQ(zmptest::pixelAt(view.image()->surface(), 39, 0), 0xFF000000u);

  // A radius of 0 removes the effect, and the grey count returns exactly to the unblurred value.
  view.addBlur(0);
  EXPECT_FALSE(view.effect());
  EXPECT_EQ(greysAcrossTheEdge(), sharp);
  // Detaches the view before the locals are destroyed; the view was declared after the window, so
  // it is destroyed first.
  window.unset_child();
}

// --- the download pool ----------------------------------------------------------

TEST(UIDownloads, APoolDestroyedWithDownloadsPendingCallsNoneOfThem) {
  // A pool of two gets five downloads. Once two requests reach the held server, the pool is
  // destroyed. After the release, no callback has run and none of the three queued downloads was
  // sent.
  zmptest::LocalHttpServer server;
  server.serve("/slow.png", {'x'});
  server.holdRequests(true);
  std::atomic<int> completed{0};
  {
    DownloadPool pool(2);
    for (int i = 0; i < 5; ++i) {
      pool.download(server.url("/slow.png"), [&](DownloadResult) { ++completed; });
    }
    // The pool size bounds the number of requests the server sees at once.
    ASSERT_TRUE(zmptest::spin([&] { return server.totalRequests() == 2; }, 10));
  }
  server.holdRequests(false);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(server.totalRequests(), 2);
}

TEST(UIDownloads, TheProcessExitsWhileDownloadsArePending) {
  // The threadsafe style re-runs the test binary for the child process instead of forking the
  // current process, which already runs other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves kWorkers + 2 downloads that never finish and then exits with code 0. Any
  // callback that ran would end the process with code 3, so exit code 0 shows the exit neither ran
  // callbacks nor hung on the workers.
  EXPECT_EXIT(
      {
        zmptest::LocalHttpServer server;
        server.serve("/slow.png", {'x'});
        server.holdRequests(true);  // never answers: only cancelling ends the transfers
        for (int i = 0; i < URLLoader::kWorkers + 2; ++i) {
          URLLoader::download(server.url("/slow.png"), [](DownloadResult) { std::_Exit(3); });
        }
        while (server.totalRequests() < URLLoader::kWorkers) {
          // Polls every 5 ms until every worker has its request at the server.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- platform views -----------------------------------------------------------

class Screen : public platform::ViewController {
 public:
  // Records each lifecycle callback in the order it arrives.
  explicit Screen(std::string name) { setTitle(std::move(name)); }
  void viewDidLoad() override { events.push_back("load"); }
  void viewWillAppear(bool) override { events.push_back("willAppear"); }
  void viewWillDisappear(bool) override { events.push_back("willDisappear"); }
  std::vector<std::string> events;
};

TEST(UIPlatformViews, NavigationStackPushesAndPops) {
  ASSERT_TRUE(platform::initializeUI());
  auto root = std::make_shared<Screen>("Customize");
  auto cancel = std::make_shared<platform::BarButtonItem>("Cancel");
  root->leftBarButtonItems.push_back(cancel);
  platform::NavigationController nav(root);
  nav.present(300, 300);
  // Presenting the stack loads the root and then makes it appear.
  EXPECT_EQ(root->events, (std::vector<std::string>{"load", "willAppear"}));
  EXPECT_EQ(nav.topViewController(), root.get());
  EXPECT_EQ(root->navigationController(), &nav);

  auto edit = std::make_shared<Screen>("Edit Text");
  nav.pushViewController(edit, true);
  EXPECT_EQ(nav.viewControllers().size(), 2u);
  // The back title is the title of the screen beneath the top one.
  EXPECT_EQ(nav.backButtonTitle(), "Customize");
  EXPECT_EQ(root->events.back(), "willDisappear");
  // While the edit screen is on top, the root's bar buttons are detached from the bar.
  EXPECT_FALSE(cancel->button().get_parent());  // the top screen's items only

  auto popped = nav.popViewController(true);
  EXPECT_EQ(popped, edit);
  // Popping a screen clears its link back to the navigation controller.
  EXPECT_EQ(edit->navigationController(), nullptr);
  EXPECT_EQ(root->events.back(), "willAppear");
  EXPECT_TRUE(cancel->button().get_parent());
  EXPECT_EQ(nav.popViewController(false), nullptr);  // never the root

  bool dismissed = false;
  nav.onDismiss = [&] { dismissed = true; };
  // Dismissing from the root runs onDismiss and leaves the stack no longer presented.
  root->dismiss(true);
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(nav.isPresented());
}

TEST(UIPlatformViews, FillOperationsFollowTheContainer) {
  ASSERT_TRUE(platform::initializeUI());
  Gtk::Window window;
  platform::View root;
  platform::View container;
  platform::View child;
  platform::View sibling;
  platform::View loose;
  EXPECT_FALSE(platform::constrainToFillSuperview(loose));  // no superview: nothing
  root.addSubview(container);
  root.addSubview(sibling);
  // The rect is x, y, width, height: the container sits at (10,20) and is 100 by 50.
  root.setFrame(container, {10, 20, 100, 50});
  container.addSubview(child);
  EXPECT_TRUE(platform::constrainToFillSuperview(child));
  // The sibling is a child of root, not of the container, yet it takes the container's frame in
  // root coordinates.
  EXPECT_TRUE(platform::constrainToFillContainer(sibling, container));
  window.set_child(root);
  window.set_default_size(300, 200);
  window.present();
  // The result is not asserted; if layout did not happen, the frame checks below fail instead.
  zmptest::spin([&] { return child.get_width() == 100; }, 5);
  EXPECT_EQ(container.frameOf(child), (platform::Rect{0, 0, 100, 50}));
  EXPECT_EQ(root.frameOf(sibling), (platform::Rect{10, 20, 100, 50}));
  root.setFrame(container, {0, 0, 150, 80});  // they keep following
  zmptest::spin([&] { return child.get_width() == 150; }, 5);
  EXPECT_EQ(child.get_height(), 80);
  EXPECT_EQ(root.frameOf(sibling), (platform::Rect{0, 0, 150, 80}));
  window.unset_child();
}

TEST(UIPlatformViews, ButtonSelectionTintAndTemplatePicture) {
  ASSERT_TRUE(platform::initializeUI());
  platform::Button button("Font");
  int clicks = 0;
  button.action = [&](platform::Button&) { ++clicks; };
  button.setSelected(true);
  EXPECT_TRUE(button.isSelected());
  EXPECT_TRUE((button.get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED);
  button.setSelected(false);
  EXPECT_FALSE((button.get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED);
  // Emitting "clicked" directly runs the action once.
  g_signal_emit_by_name(button.gobj(), "clicked");
  EXPECT_EQ(clicks, 1);
  // Each channel is scaled by 255 and rounded: 0.486 gives 123.93, so 124; 0.71 gives 181.05, so
  // 181; 0.365 gives 93.08, so 93.
  EXPECT_EQ(platform::cssColor({0.486, 0.71, 0.365, 1}), "rgba(124,181,93,1)");

  // What the button draws: a template picture takes only its shape from the picture and
  // its colour from the tint; a plain picture keeps its own colours.
  button.setTitle("");  // only the picture draws in the tint
  Gtk::Window window;
  window.set_child(button);
  window.present();
  const std::uint32_t red = 0xFFFF0000u;
  auto pixelsOf = [&](std::uint32_t colour) {
    auto shot = platform::snapshotView(button);
    if (!shot) return -1;
    int count = 0;
    for (int y = 0; y < cairo_image_surface_get_height(shot.get()); ++y) {
      for (int x = 0; x < cairo_image_surface_get_width(shot.get()); ++x) {
        count += zmptest::pixelAt(shot.get(), x, y) == colour;
      }
    }
    return count;
  };
  const std::uint32_t green = 0xFF7CB55Du;  // (124, 181, 93)
  const std::uint32_t blue = 0xFF0000FFu;
  // This tint is exactly (124,181,93), so tinted pixels equal the green constant declared above.
  button.setTintColor(platform::RGBA{124 / 255.0, 181 / 255.0, 93 / 255.0, 1});
  // With no second argument the picture is taken as a template.
  button.setImage(zmptest::solidImage(16, 16, red));
  EXPECT_TRUE(button.isTemplateImage());
  ASSERT_TRUE(zmptest::spin([&] { return pixelsOf(green) > 0; }, 5)) << "no tinted picture";
  // The shape's inside, as many pixels whatever colour fills it.
  const int shape = pixelsOf(green);
  EXPECT_GE(shape, 16);
  EXPECT_EQ(pixelsOf(red), 0);
  // A new tint recolours the shape.
  button.setTintColor(platform::RGBA{0, 0, 1, 1});
  // A new tint recolours the same number of pixels the old tint covered.
  ASSERT_TRUE(zmptest::spin([&] { return pixelsOf(blue) == shape; }, 5)) << pixelsOf(blue);
  EXPECT_EQ(pixelsOf(green), 0);
  // Not a template: the picture's own red, whatever the tint.
  button.setImage(zmptest::solidImage(16, 16, red), false);
  EXPECT_FALSE(button.isTemplateImage());
  // The same area is now drawn in the picture's own red, whatever the tint.
  ASSERT_TRUE(zmptest::spin([&] { return pixelsOf(red) == shape; }, 5)) << pixelsOf(red);
  EXPECT_EQ(pixelsOf(blue), 0);
  // Detaches the button before the window is destroyed.
  window.unset_child();
}

}  // namespace
