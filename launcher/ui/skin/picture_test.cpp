/*
 * Checks CPicture by painting on small in-memory canvases and reading pixels back, with no window
 * involved. Most canvases start out magenta, so a pixel that is still magenta shows that nothing
 * was drawn there. The failure cases capture stderr, where the error boxes end up without a
 * display, and tell a box from a plain decoding message by its text. Several of them load a good
 * picture first, to prove that a failed load also drops what was held before.
 */
#include "launcher/ui/skin/picture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/res/resources.h"
#include "launcher/ui/skin/test_pixels.h"
#include "tests/support/scoped_env/scoped_env.h"

namespace {

using skin_test::Canvas;
using skin_test::Pixel;

constexpr Pixel kMagenta{255, 0, 255};
constexpr Pixel kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// A PNG of 2 x 2 pixels: red, green on top; blue, white below.
std::vector<unsigned char> FourColourPng() {
  Canvas canvas(2, 2);
  const Pixel colours[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      // The table is indexed by row first, so colours[0][1] is the top right pixel, green.
      const Pixel& c = colours[y][x];
      cairo_set_source_rgb(canvas.cr(), c.r / 255.0, c.g / 255.0, c.b / 255.0);
      cairo_rectangle(canvas.cr(), x, y, 1, 1);
      cairo_fill(canvas.cr());
    }
  }
  std::vector<unsigned char> png;
  cairo_surface_write_to_png_stream(
      cairo_get_target(canvas.cr()),
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo may deliver the file in several pieces, so each call appends to the vector passed
        // as the closure.
        auto* out = static_cast<std::vector<unsigned char>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  return png;
}

// Allows each channel to be off by 2, which absorbs rounding when colours are converted and
// scaled.
bool Near(Pixel a, Pixel b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// With no display, the error boxes go to standard error; the tests read them there.
class PictureTest : public testing::Test {
 protected:
  test_support::ScopedEnv no_x_{"DISPLAY", std::nullopt};
  test_support::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(PictureTest, LoadsTheBackgroundAndPaintsTheWholeClientArea) {
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromResource(IDR_BACKGROUND_JPG, "JPG"));
  EXPECT_EQ(picture.m_nWidth, 532);
  EXPECT_EQ(picture.m_nHeight, 558);
  EXPECT_EQ(picture.m_nSize, launcher::res::Find("JPG", IDR_BACKGROUND_JPG).size());

  Canvas canvas(532, 558, kMagenta);
  EXPECT_TRUE(picture.Draw(canvas.cr(), RECT{0, 0, 532, 558}));
  // The four corners and the middle: in a canvas of 532 x 558 the last column is 531 and the last
  // row 557. A picture drawn too small or shifted would leave a corner magenta.
  for (auto [x, y] : {std::pair{0, 0}, {531, 0}, {0, 557}, {531, 557}, {266, 279}}) {
    EXPECT_FALSE(Near(canvas.At(x, y), kMagenta)) << x << "," << y;
  }

  picture.FreePicture();
  EXPECT_EQ(picture.m_nWidth, 0);
  EXPECT_EQ(picture.m_nHeight, 0);
  EXPECT_EQ(picture.m_nSize, 0u);
  // A freed picture refuses to draw, though the canvas and the rectangle are the ones that worked
  // above.
  EXPECT_FALSE(picture.Draw(canvas.cr(), RECT{0, 0, 532, 558}));
}

// The desktop's MIME database is not needed to tell a JPEG: a fresh process
// whose data folders hold none still loads the background.
TEST(PictureDeathTest, TheBackgroundLoadsWithoutTheMimeDatabase) {
  // This style runs the test program anew for the child, so GLib there has not yet read the MIME
  // folders when the variables are changed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code carries the result: 0 only when the picture loaded with its full width
  // of 532.
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_DIRS", "/nonexistent", 1);
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        CPicture picture;
        std::exit(picture.LoadFromResource(IDR_BACKGROUND_JPG, "JPG") && picture.m_nWidth == 532 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PictureTest, DrawStretchesIntoTheRectangleOnly) {
  const auto png = FourColourPng();
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromMemory(png.data(), png.size()));
  EXPECT_EQ(picture.m_nWidth, 2);
  EXPECT_EQ(picture.m_nHeight, 2);

  Canvas canvas(40, 40, kMagenta);
  // Two pixels stretched over 20 make each source pixel 10 wide, so the colours meet at x = 20 and
  // y = 20.
  ASSERT_TRUE(picture.Draw(canvas.cr(), RECT{10, 10, 30, 30}));
  struct Case {
    int x, y;
    Pixel expected;
  };
  // The inner points keep away from the middle, where smoothing mixes neighbouring colours. Points
  // at 9 and 30 lie just outside: the rectangle covers 10 to 29, as its right and bottom edges are
  // not part of it.
  const Case cases[] = {
      {10, 10, kRed},     {14, 12, kRed},    {26, 12, kGreen},   {29, 10, kGreen},  {12, 26, kBlue},
      {10, 29, kBlue},    {27, 27, kWhite},  {29, 29, kWhite},   {9, 9, kMagenta},  {30, 30, kMagenta},
      {30, 15, kMagenta}, {15, 30, kMagenta}, {9, 20, kMagenta}, {20, 9, kMagenta},
  };
  for (const Case& c : cases) {
    const Pixel p = canvas.At(c.x, c.y);
    EXPECT_TRUE(Near(p, c.expected)) << c.x << "," << c.y << ": " << p.r << " " << p.g << " " << p.b;
  }

  // An empty rectangle draws nothing and is no failure.
  Canvas untouched(8, 8, kMagenta);
  // The rectangle is 0 wide but 4 high; one zero side is enough to make it empty.
  EXPECT_TRUE(picture.Draw(untouched.cr(), RECT{2, 2, 2, 6}));
  EXPECT_EQ(untouched.At(2, 3), kMagenta);
}

TEST_F(PictureTest, DataThatDoesNotDecodeLeavesNoPicture) {
  const auto png = FourColourPng();
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromMemory(png.data(), png.size()));
  const std::string garbage = "no picture at all";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(picture.LoadFromMemory(garbage.data(), garbage.size()));
  // Half a PNG still starts with the PNG signature, so the right loader is chosen and the failure
  // comes from decoding, not from an unknown format.
  const std::string truncated_png(reinterpret_cast<const char*>(png.data()), png.size() / 2);
  EXPECT_FALSE(picture.LoadFromMemory(truncated_png.data(), truncated_png.size()));
  // Null data is turned away before a loader is made, whatever size is given with it.
  EXPECT_FALSE(picture.LoadFromMemory(nullptr, 10));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("CPicture Error"), err.npos) << "no box for data that does not decode";
  EXPECT_NE(err.find("cannot be decoded"), err.npos);
  EXPECT_EQ(picture.m_nWidth, 0);
  EXPECT_EQ(picture.m_nHeight, 0);

  Canvas canvas(4, 4, kMagenta);
  EXPECT_FALSE(picture.Draw(canvas.cr(), RECT{0, 0, 4, 4}));
  EXPECT_EQ(canvas.At(1, 1), kMagenta);
}

TEST_F(PictureTest, MissingResourceShowsTheBoxAndTheWindowPaintsOn) {
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromResource(IDR_BACKGROUND_JPG, "JPG"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(picture.LoadFromResource(999, "JPG"));
  // The number exists, but under another type: the lookup needs both to match.
  EXPECT_FALSE(picture.LoadFromResource(IDR_BACKGROUND_JPG, "BITMAP"));
  EXPECT_FALSE(picture.Draw(nullptr, RECT{0, 0, 4, 4}));
  Canvas canvas(4, 4, kMagenta);
  EXPECT_FALSE(picture.Draw(canvas.cr(), RECT{0, 0, 4, 4}));
  // Comparing the whole output proves that each failed load shows one box and that the two refused
  // Draw calls add none.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CPicture Error: FindResource() Failed\t\nCPicture Error: FindResource() Failed\t\n");
  EXPECT_EQ(picture.m_nWidth, 0);
  EXPECT_EQ(picture.m_nHeight, 0);
  EXPECT_EQ(picture.m_nSize, 0u);
  EXPECT_EQ(canvas.At(1, 1), kMagenta);
}

TEST_F(PictureTest, FailedRenderingShowsTheMemoryBox) {
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromResource(IDR_BACKGROUND_JPG, "JPG"));
  // Not a null pointer, so Draw gets past its first check and meets the error only when it reads
  // the status at the end.
  cairo_t* broken = cairo_create(nullptr);  // a context in an error state
  testing::internal::CaptureStderr();
  EXPECT_FALSE(picture.Draw(broken, RECT{0, 0, 532, 558}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPicture Error: Can not allocate enough memory\t\n");
  cairo_destroy(broken);
}

}  // namespace
