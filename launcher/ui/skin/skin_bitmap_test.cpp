/*
 * Checks loading, copying, empty holders and the choice of language against the launcher's real
 * resources. Expected pixels are read straight from the loaded surface, so the copying test needs
 * no stored picture to compare with.
 */
#include "launcher/ui/skin/skin_bitmap.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/res/resource_ids.h"
#include "launcher/ui/skin/test_pixels.h"
#include "tests/support/scoped_env/scoped_env.h"

namespace {

using skin_test::Canvas;
using skin_test::Pixel;

constexpr Pixel kMagenta{255, 0, 255};

// Needs a loaded bitmap with four bytes a pixel. Cairo stores each as a native-endian word with
// red above green above blue, so 0x00102030 reads as 16, 32, 48; the top byte is dropped.
Pixel BitmapAt(const SkinBitmap& bitmap, int x, int y) {
  cairo_surface_t* s = bitmap.Surface();
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  std::uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

TEST(SkinBitmap, LoadsTheWindowsBitmapsAtTheirSizes) {
  struct Case {
    int number, width, height;
  };
  const Case cases[] = {{IDB_TOTAL_SEGMENT, 6, 11}, {IDB_FILE_SEGMENT, 6, 7}, {IDB_EXIT_NORMAL, 113, 27},
                        {IDB_OPTION_HOVER, 113, 27}, {IDB_START_PRESSED, 118, 61}};
  SkinBitmap bitmap;
  for (const Case& c : cases) {
    bitmap.Load(c.number);
    ASSERT_NE(bitmap.Surface(), nullptr) << c.number;
    EXPECT_EQ(bitmap.Width(), c.width) << c.number;
    EXPECT_EQ(bitmap.Height(), c.height) << c.number;
  }
}

TEST(SkinBitmap, BitBltCopiesTheWholeBitmapAtItsOwnSize) {
  SkinBitmap segment;
  segment.Load(IDB_TOTAL_SEGMENT);
  ASSERT_EQ(segment.Width(), 6);
  Canvas canvas(20, 20, kMagenta);
  BitBlt(canvas.cr(), 5, 4, segment);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      // A 6 x 11 segment at (5, 4) covers columns 5 to 10 and rows 4 to 14; around it the magenta
      // must survive.
      const bool inside = x >= 5 && x < 11 && y >= 4 && y < 15;
      EXPECT_EQ(canvas.At(x, y), inside ? BitmapAt(segment, x - 5, y - 4) : kMagenta) << x << "," << y;
    }
  }
}

TEST(SkinBitmap, MissingBitmapIsEmptyAndDrawsNothing) {
  SkinBitmap bitmap;
  // Loaded first so that the failed load below has a picture and a size to clear.
  bitmap.Load(IDB_EXIT_NORMAL);
  ASSERT_NE(bitmap.Surface(), nullptr);
  bitmap.Load(999);  // replaces what was held
  EXPECT_EQ(bitmap.Surface(), nullptr);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  bitmap.Load(IDR_BACKGROUND_JPG);  // a resource of another type
  EXPECT_EQ(bitmap.Surface(), nullptr);

  // An emptied holder and one that never loaded must both leave the canvas alone.
  Canvas canvas(8, 8, kMagenta);
  BitBlt(canvas.cr(), 0, 0, bitmap);
  BitBlt(canvas.cr(), 0, 0, SkinBitmap());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(canvas.At(i, i), kMagenta);
}

TEST(SkinBitmap, ButtonPictureFollowsTheUserLanguage) {
  // These three outrank LANG in the usual locale lookup, so values from the machine running the
  // test could otherwise choose the picture.
  test_support::ScopedEnv language("LANGUAGE", std::nullopt);
  test_support::ScopedEnv lc_all("LC_ALL", std::nullopt);
  test_support::ScopedEnv lc_messages("LC_MESSAGES", std::nullopt);
  auto picture = [](const char* lang) {
    test_support::ScopedEnv locale("LANG", lang);
    SkinBitmap bitmap;
    bitmap.Load(IDB_START_NORMAL);
    std::vector<Pixel> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(BitmapAt(bitmap, x, y));
    }
    return pixels;
  };
  const auto korean = picture("ko_KR.UTF-8");
  const auto english = picture("en_US.UTF-8");
  // Proves that pixels were read: two failed loads would compare equal as empty lists.
  ASSERT_EQ(korean.size(), 118u * 61u);
  EXPECT_EQ(picture("de_DE.UTF-8"), english);
  EXPECT_NE(korean, english);
}

}  // namespace
