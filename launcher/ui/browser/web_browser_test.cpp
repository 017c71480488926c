// The notice browser in a real window on a private X server: the probe
// program shows a page, the test reads the screen and the probe's event
// lines.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/res/resources.h"
#include "tests/support/fake_browser/fake_browser.h"
#include "tests/support/http_server/http_server.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/wait_until/wait_until.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using test_support::HttpServer;
using test_support::RawHttpServer;
using test_support::Reply;

// The browser's rectangle on the screen (the probe's window is at 0, 0).
constexpr int kViewLeft = 16, kViewTop = 29, kViewWidth = 507, kViewHeight = 347;
// How long a loaded machine may take to show something.
constexpr auto kShowDeadline = 40s;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The browser's rectangle as the X server has it.
class ViewPixels {
 public:
  explicit ViewPixels(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return;
    XImage* image = XGetImage(display, DefaultRootWindow(display), kViewLeft, kViewTop, kViewWidth, kViewHeight,
                              AllPlanes, ZPixmap);
    if (image != nullptr) {
      pixels_.reserve(static_cast<std::size_t>(kViewWidth) * kViewHeight);
      for (int y = 0; y < kViewHeight; ++y) {
        for (int x = 0; x < kViewWidth; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          pixels_.push_back({static_cast<int>((p & image->red_mask) >> 16),
                             static_cast<int>((p & image->green_mask) >> 8), static_cast<int>(p & image->blue_mask)});
        }
      }
      XDestroyImage(image);
    }
    XCloseDisplay(display);
  }
  bool ok() const { return !pixels_.empty(); }
  Rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kViewWidth + x]; }
  int count(const Rgb& colour) const { return static_cast<int>(std::count(pixels_.begin(), pixels_.end(), colour)); }

 private:
  std::vector<Rgb> pixels_;
};

// The pages' background picture, to compare the screen with.
class Background {
 public:
  Background() {
    const std::span<const std::uint8_t> gif = launcher::res::Find("HTML", "SPLASHBG.GIF");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, gif.data(), gif.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
      picture_ = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    g_object_unref(loader);
  }
  ~Background() {
    if (picture_ != nullptr) g_object_unref(picture_);
  }
  bool ok() const { return picture_ != nullptr; }
  // The colour the tiled picture gives the view's pixel (x, y).
  Rgb at(int x, int y) const {
    const int w = gdk_pixbuf_get_width(picture_), h = gdk_pixbuf_get_height(picture_);
    const guchar* p = gdk_pixbuf_get_pixels(picture_) + (y % h) * gdk_pixbuf_get_rowstride(picture_) +
                      (x % w) * gdk_pixbuf_get_n_channels(picture_);
    return {p[0], p[1], p[2]};
  }
  // True when the bottom rows of the view, where the pages have no text,
  // are the tiled picture.
  bool Shown(const ViewPixels& pixels) const {
    for (int y = kViewHeight - 40; y < kViewHeight - 4; y += 7) {
      for (int x = 3; x < kViewWidth - 20; x += 37) {
        if (pixels.at(x, y) != at(x, y)) return false;
      }
    }
    return true;
  }

 private:
  GdkPixbuf* picture_ = nullptr;
};

constexpr Rgb kTitleColour{0x9C, 0xFF, 0x00};
constexpr Rgb kMessageColour{0xFF, 0xFF, 0x00};

class WebBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }

  void TearDown() override {
    if (probe_.pid > 0) {
      kill(probe_.pid, SIGTERM);
      test_support::Wait(probe_, 10s);
      probe_.pid = -1;
    }
  }

  // Starts the probe with ARGS; ENV adds to its environment (English unless
  // a test says otherwise).
  void Start(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv{BROWSER_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("DISPLAY", x_.display());
    env.emplace("LANG", "C.UTF-8");
    env.emplace("LANGUAGE", "");
    env.emplace("LC_ALL", "");
    env.emplace("LC_MESSAGES", "");
    env.emplace("LP_NUM_THREADS", "1");
    probe_ = test_support::Spawn(argv, env, output_);
  }

  std::string Output() const {
    try {
      return test_support::ReadFile(output_);
    } catch (const std::exception&) {
      return {};
    }
  }
  // Whether the probe still runs; an ended probe is reaped and forgotten.
  bool Running() {
    int status = 0;
    if (probe_.pid <= 0) return false;
    if (waitpid(probe_.pid, &status, WNOHANG) == 0) return true;
    probe_.pid = -1;
    return false;
  }

  // Waits until DONE holds for the screen and the output; false after the
  // deadline or when the probe ended.
  bool WaitFor(const std::function<bool(const ViewPixels&, const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kShowDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string output = Output();
      const ViewPixels pixels(x_.display());
      if (pixels.ok() && done(pixels, output)) return true;
      if (!Running()) return false;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  bool WaitForColour(const Rgb& colour) {
    return WaitFor([&](const ViewPixels& p, const std::string&) {
      return p.at(kViewWidth / 2, kViewHeight / 2) == colour && p.at(5, 5) == colour;
    });
  }

  test_support::PrivateXServer x_;
  test_support::TempDir dir_{"web_browser_test"};
  std::string output_ = dir_ / "probe.out";
  test_support::Child probe_;
  Background background_;
};

// A live WebKit web process started by PARENT other than EXCEPT, or -1.
pid_t WebProcessOf(pid_t parent, pid_t except = -1) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    const pid_t pid = std::stoi(name);
    if (ppid == parent && state != 'Z' && pid != except) return pid;
  }
  return -1;
}

std::string ColourPage(const char* css_colour) {
  return std::string("<html><body style=\"margin:0; background:") + css_colour + "\"></body></html>";
}

TEST_F(WebBrowserTest, ShowsTheNoticePageAndTheServersOwnErrorPage) {
  HttpServer server;
  server.set_reply("/notice.html", {.status = 200, .body = ColourPage("#2080c0"), .content_type = "text/html"});
  server.set_reply("/gone.html", {.status = 404, .body = ColourPage("#c04020"), .content_type = "text/html"});
  // A page that goes elsewhere and, before that page arrives, elsewhere
  // again: WebKit cancels the first of its loads, which is not a failure.
  server.set_reply("/slow.html",
                   {.body = ColourPage("#c04020"), .delay_ms = 3000, .content_type = "text/html"});
  server.set_reply("/moves.html", {.body = "<html><script>location.href = '/slow.html';"
                                           "setTimeout(() => { location.href = '/notice.html'; }, 300);"
                                           "</script></html>",
                                   .content_type = "text/html"});
  struct Case {
    const char* path;
    Rgb colour;
  };
  for (const Case& c : {Case{"/notice.html", {0x20, 0x80, 0xc0}}, Case{"/gone.html", {0xc0, 0x40, 0x20}},
                        Case{"/moves.html", {0x20, 0x80, 0xc0}}}) {
    SCOPED_TRACE(c.path);
    Start({"--url", server.url(c.path)});
    EXPECT_TRUE(WaitForColour(c.colour)) << Output();
    EXPECT_EQ(Output().find("unavailable"), std::string::npos) << Output();
    TearDown();
  }
}

// Whether OUTPUT has the line "finished res:///.../NAME".
bool FinishedOwnPage(const std::string& output, const std::string& name) {
  std::size_t at = 0;
  while ((at = output.find("finished res:///", at)) != std::string::npos) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.ends_with("/" + name)) return true;
    at += line.size();
  }
  return false;
}

TEST_F(WebBrowserTest, ANoticeThatCannotBeShownEndsOnTheNoticeUnavailablePage) {
  ASSERT_TRUE(background_.ok());
  RawHttpServer silent;
  silent.set_script("/notice.html", {{.fault = RawHttpServer::Fault::kSilent}});
  // A notice that WebKit would save as a download instead of showing it.
  HttpServer server;
  server.set_reply("/notice.exe", {.status = 200, .body = "MZ", .content_type = "application/octet-stream"});
  server.set_reply("/moved.html", {.status = 302, .location = "res://" BROWSER_PROBE "/D3DINITERR.HTM"});
  int closed_port = 0;
  {
    HttpServer gone;
    closed_port = gone.port();
  }
  struct Case {
    const char* what;
    std::string url;
    std::string deadline_ms;
    const char* reason;  // begins the "unavailable:" line
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/notice.html", "15000",
       "unavailable: Could not connect"},
      {"blocked port", "http://127.0.0.1:6000/notice.html", "15000", "unavailable: blocked address"},
      {"silent server", silent.url("/notice.html"), "1500", "unavailable: nothing within 1500 ms"},
      {"download", server.url("/notice.exe"), "15000", "unavailable: Frame load"},
      // WebKit cancels a redirect to our own pages; only our own Stop may.
      {"redirect to res", server.url("/moved.html"), "15000", "unavailable: "},
      {"file address", "file:///etc/hostname", "15000", "unavailable: not a web address"},
      {"data address", "data:text/html,<body style='background:red'>", "15000",
       "unavailable: not a web address"},
  };
  // Where a download would go.
  const std::string home = dir_ / "home";
  std::filesystem::create_directory(home);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({"--deadline-ms", c.deadline_ms, "--url", c.url}, {{"HOME", home}, {"XDG_DOWNLOAD_DIR", home}});
    EXPECT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
      return FinishedOwnPage(output, "NOTICEERR.HTM") && background_.Shown(p) && p.count(kTitleColour) > 0;
    })) << Output();
    EXPECT_NE(Output().find(std::string("\n") + c.reason), std::string::npos) << Output();
    // The error page itself never fails, and a refused redirect shows nothing of where it led.
    EXPECT_EQ(Output().find("/NOTICEERR.HTM: "), std::string::npos) << Output();
    EXPECT_FALSE(FinishedOwnPage(Output(), "D3DINITERR.HTM")) << Output();
    TearDown();
  }
  // Nothing was downloaded, and the browser kept nothing of the pages.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    EXPECT_EQ(entry.path().string().find("notice"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find("browser_probe"), std::string::npos) << entry.path();
  }
  EXPECT_GE(silent.requests("/notice.html"), 1);
}

// Every file under FOLDER with its content.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_directory())
      files[entry.path().lexically_relative(folder)] = test_support::ReadFile(entry.path());
  }
  return files;
}

TEST_F(WebBrowserTest, NothingThePageDoesIsSavedOnTheDisk) {
  // The desktop's download folder holds a file of the player's; the page
  // offers files of the same name.
  const std::filesystem::path home = dir_ / "home", downloads = home / "Downloads", config = dir_ / "config";
  test_support::WriteFile(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n");
  test_support::WriteFile(downloads / "existing.txt", "the player's own file\n");
  const std::map<std::string, std::string> before = FilesUnder(home);
  const std::map<std::string, std::string> env = {{"HOME", home},
                                                  {"XDG_CONFIG_HOME", config},
                                                  {"XDG_DOWNLOAD_DIR", downloads},
                                                  {"GSETTINGS_BACKEND", "memory"}};

  HttpServer server;
  const std::vector<std::pair<std::string, std::string>> attachment = {
      {"Content-Disposition", "attachment; filename=\"existing.txt\""}};
  server.set_reply("/frame.txt",
                   {.body = "from the frame", .content_type = "text/plain", .headers = attachment});
  server.set_reply("/link.txt", {.body = "from the link", .content_type = "text/plain"});
  server.set_reply("/away.txt",
                   {.body = "from the navigation", .content_type = "text/plain", .headers = attachment});
  server.set_reply("/notice.html",
                   {.body = "<html><body style=\"margin:0; background:#2080c0\">"
                            "<iframe src=\"/frame.txt\"></iframe>"
                            "<a id=\"link\" href=\"/link.txt\" download=\"existing.txt\"></a>"
                            "<script>document.getElementById('link').click();</script>"
                            // A file the page makes itself, from a frame of its own.
                            "<iframe srcdoc=\"<a id='blob' download='existing.txt'></a><script>"
                            "const blob = document.getElementById('blob');"
                            "blob.href = URL.createObjectURL(new Blob(['from a blob']));"
                            "blob.click();</script>\"></iframe>"
                            "</body></html>",
                    .content_type = "text/html"});
  server.set_reply("/leaves.html", {.body = "<html><script>location.href = '/away.txt';</script></html>",
                                    .content_type = "text/html"});

  // The frame and the links: refused, and the notice stays.
  Start({"--url", server.url("/notice.html")}, env);
  EXPECT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
    return p.at(kViewWidth / 2, kViewHeight - 5) == Rgb{0x20, 0x80, 0xc0} &&
           output.find("refused download " + server.url("/frame.txt")) != std::string::npos &&
           output.find("cancelled download " + server.url("/link.txt")) != std::string::npos &&
           output.find("cancelled download blob:") != std::string::npos;
  })) << Output();
  EXPECT_EQ(Output().find("unavailable"), std::string::npos) << Output();
  TearDown();

  // The notice goes to an attachment itself: refused, and the notice is
  // unavailable.
  Start({"--url", server.url("/leaves.html")}, env);
  EXPECT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
    return FinishedOwnPage(output, "NOTICEERR.HTM") && background_.Shown(p) &&
           output.find("refused download " + server.url("/away.txt")) != std::string::npos;
  })) << Output();
  TearDown();

  EXPECT_EQ(FilesUnder(home), before);
}

TEST_F(WebBrowserTest, StopShowsNothingInsteadAndTheBrowserGoesOn) {
  RawHttpServer silent;
  silent.set_script("/notice.html", {{.fault = RawHttpServer::Fault::kSilent}});
  HttpServer server;
  server.set_reply("/next.html", {.status = 200, .body = ColourPage("#30a050"), .content_type = "text/html"});
  // Stop as soon as the silent load has started; two deadlines later the
  // probe shows the next page. The deadline also bounds the first start of
  // the web process, which takes seconds on a loaded machine.
  Start({"--deadline-ms", "5000", "--stop-on-start", "--then", server.url("/next.html"), "--url",
         silent.url("/notice.html")});
  EXPECT_TRUE(WaitForColour({0x30, 0xa0, 0x50})) << Output();
  const std::string output = Output();
  const std::size_t stop = output.find("\nstop\n"), cancelled = output.find("\ncancelled "),
                    quiet = output.find("\nquiet\n");
  ASSERT_NE(stop, std::string::npos) << output;
  EXPECT_LT(stop, cancelled) << output;
  EXPECT_LT(cancelled, quiet) << output;
  // Nothing else between the stop and the next page.
  EXPECT_EQ(output.find("unavailable"), std::string::npos) << output;
  EXPECT_EQ(output.find("NOTICEERR"), std::string::npos) << output;
}

TEST_F(WebBrowserTest, AWebProcessThatDiesGivesTheNoticePageOnceThenTheDrawnPage) {
  ASSERT_TRUE(background_.ok());
  HttpServer server;
  server.set_reply("/notice.html", {.status = 200, .body = ColourPage("#2080c0"), .content_type = "text/html"});
  Start({"--url", server.url("/notice.html")});
  ASSERT_TRUE(WaitForColour({0x20, 0x80, 0xc0})) << Output();
  const pid_t first = WebProcessOf(probe_.pid);
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
    return FinishedOwnPage(output, "NOTICEERR.HTM") && background_.Shown(p) && p.count(kTitleColour) > 0;
  })) << Output();

  // The new web process dies as well: the page is drawn from then on.
  const pid_t second = WebProcessOf(probe_.pid, first);
  ASSERT_GT(second, 0);
  ASSERT_EQ(kill(second, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
    return output.find("\ndrawn NOTICEERR.HTM\n") != std::string::npos && background_.Shown(p) &&
           p.count(kTitleColour) > 0 && p.count(kMessageColour) > 0;
  })) << Output();
  EXPECT_TRUE(Running());
}

TEST_F(WebBrowserTest, TheErrorPageShowsWithAndWithoutAGlDriver) {
  ASSERT_TRUE(background_.ok());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool drawn;
  };
  const Case cases[] = {
      {"web view", {"--page", "D3DINITERR.HTM"}, {}, false},
      // WebKit's web process cannot start without the driver: the page is drawn.
      {"no GL driver", {"--no-gl", "--page", "D3DINITERR.HTM"}, {{"LIBGL_DRIVERS_PATH", "/nonexistent"}}, true},
      {"no GL driver, Korean",
       {"--no-gl", "--page", "D3DINITERR.HTM"},
       {{"LIBGL_DRIVERS_PATH", "/nonexistent"}, {"LANG", "ko_KR.UTF-8"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.args, c.env);
    EXPECT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
      return (c.drawn ? output.find("\ndrawn D3DINITERR.HTM\n") != std::string::npos
                      : FinishedOwnPage(output, "D3DINITERR.HTM")) &&
             background_.Shown(p) && p.count(kTitleColour) > 0 && p.count(kMessageColour) > 0;
    })) << Output();
    EXPECT_TRUE(Running()) << Output();
    TearDown();
  }
}

// Drawn without WebKit, the Korean error page's home-page link still opens
// the home page in the desktop's browser; the rest of its line does not.
TEST_F(WebBrowserTest, TheDrawnErrorPagesHomePageLinkOpensTheHomePage) {
  test_support::FakeBrowser browser;
  std::map<std::string, std::string> env = browser.Env();
  env["LIBGL_DRIVERS_PATH"] = "/nonexistent";
  env["LANG"] = "ko_KR.UTF-8";
  Start({"--no-gl", "--page", "D3DINITERR.HTM"}, env);
  ASSERT_TRUE(WaitFor([&](const ViewPixels& p, const std::string& output) {
    return output.find("\ndrawn D3DINITERR.HTM\n") != std::string::npos && p.count(kTitleColour) > 0;
  })) << Output();
  // The link's line is the page's eighth (the title, the message, then the
  // sixth line; 15 pixels each from 14): clicked from its left until the
  // browser opens.
  const int y = kViewTop + 14 + 7 * 15 + 7;
  int opened_at = -1;
  for (int x = 20; x < 400 && opened_at < 0; x += 6) {
    ASSERT_EQ(x_.Xdotool({"mousemove", "--sync", std::to_string(kViewLeft + x), std::to_string(y)}), 0);
    ASSERT_EQ(x_.Xdotool({"click", "1"}), 0);
    if (test_support::WaitUntil([&] { return browser.Opened(); }, 150ms)) opened_at = x;
  }
  EXPECT_GT(opened_at, 60) << "the text before the link opens nothing";
  EXPECT_EQ(browser.WaitForOpened(20s), std::string(QUORVANEL_HOME_PAGE_URL) + "\n") << Output();
  EXPECT_TRUE(Running()) << Output();
}

TEST_F(WebBrowserTest, ANewWindowLinkOpensInTheDesktopsBrowserOnlyWhenClicked) {
  HttpServer server;
  // The page is one big link that asks for a new window.
  server.set_reply("/links.html",
                   {.status = 200,
                    .body = "<html><body style=\"margin:0; background:#2080c0\">"
                            "<a href=\"http://home.example/\" target=\"_blank\" "
                            "style=\"display:block; width:100%; height:100vh\">home</a></body></html>",
                    .content_type = "text/html"});
  test_support::FakeBrowser browser;
  std::map<std::string, std::string> env = browser.Env();
  env["XDG_DATA_DIRS"] += ":/usr/local/share:/usr/share";  // GTK's and WebKit's shared data
  Start({"--url", server.url("/links.html")}, env);
  ASSERT_TRUE(WaitForColour({0x20, 0x80, 0xc0})) << Output();

  const std::string x = std::to_string(16 + kViewWidth / 2), y = std::to_string(29 + kViewHeight / 2);
  ASSERT_EQ(x_.Xdotool({"mousemove", "--sync", x, y}), 0);
  ASSERT_EQ(x_.Xdotool({"click", "1"}), 0);
  EXPECT_EQ(browser.WaitForOpened(20s), "http://home.example/\n") << Output();
  EXPECT_TRUE(Running()) << Output();
}

}  // namespace
