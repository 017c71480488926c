#include "launcher/ui/skin/shadow_text.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "launcher/ui/skin/test_pixels.h"

namespace {

using skin_test::Canvas;
using skin_test::FromColorref;
using skin_test::Pixel;

constexpr COLORREF kShadow = RGB(0, 42, 76);  // the window's label shadow
constexpr COLORREF kText = RGB(255, 255, 255);

// Text drawn without anti-aliasing, so that every pixel is background,
// shadow or text.
class ShadowTextTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterLauncherFonts();
    font_.CreateLabelFont();
  }

  void Draw(Canvas& canvas, const char* text, const RECT& rect) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(canvas.cr(), options);
    cairo_font_options_destroy(options);
    DrawShadowText(canvas.cr(), font_, text, rect, kShadow, kText, 0);
  }

  static bool IsText(const Canvas& c, int x, int y) {
    return x >= 0 && y >= 0 && c.At(x, y) == FromColorref(kText);
  }
  static bool IsShadow(const Canvas& c, int x, int y) { return c.At(x, y) == FromColorref(kShadow); }

  // The first row of each band of rows that hold text.
  static std::vector<int> LineStarts(const Canvas& c) {
    std::vector<int> starts;
    bool previous = false;
    for (int y = 0; y < c.height(); ++y) {
      bool any = false;
      for (int x = 0; x < c.width() && !any; ++x) any = IsText(c, x, y);
      if (any && !previous) starts.push_back(y);
      previous = any;
    }
    return starts;
  }

  SkinFont font_;
};

TEST_F(ShadowTextTest, ShadowIsTheTextMovedOnePixelRightAndDown) {
  Canvas canvas(220, 30);
  Draw(canvas, "Ver 1.0.5 -- 1843 kb/s", RECT{10, 5, 210, 25});
  int text_pixels = 0;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const Pixel p = canvas.At(x, y);
      ASSERT_TRUE(p == Pixel{} || IsText(canvas, x, y) || IsShadow(canvas, x, y)) << x << "," << y;
      text_pixels += IsText(canvas, x, y);
      EXPECT_EQ(IsShadow(canvas, x, y), IsText(canvas, x - 1, y - 1) && !IsText(canvas, x, y)) << x << "," << y;
    }
  }
  EXPECT_GT(text_pixels, 100);
  // Left and top aligned: the text starts at the rectangle's corner.
  EXPECT_LE(LineStarts(canvas).front(), 5 + 4);
}

TEST_F(ShadowTextTest, BreaksOnlyAtItsOwnLineBreaksAndIsCutAtTheRectangle) {
  Canvas lines(100, 100);
  Draw(lines, "I\nI\r\nI\rI", RECT{10, 5, 90, 95});
  const std::vector<int> starts = LineStarts(lines);
  ASSERT_EQ(starts.size(), 4u);

  // A bottom edge through the third line: two lines and the top of the third.
  Canvas cut(100, 100);
  const int bottom = starts[2] + 3;
  Draw(cut, "I\nI\r\nI\rI", RECT{10, 5, 90, bottom});
  EXPECT_EQ(LineStarts(cut), (std::vector<int>{starts[0], starts[1], starts[2]}));
  for (int x = 0; x < cut.width(); ++x) {
    for (int y = bottom + 1; y < cut.height(); ++y) ASSERT_EQ(cut.At(x, y), Pixel{}) << x << "," << y;
  }

  // A line longer than the rectangle is not wrapped but cut at the right edge (the shadow one pixel later).
  Canvas wide(200, 60);
  Draw(wide, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", RECT{10, 5, 60, 55});
  EXPECT_EQ(LineStarts(wide).size(), 1u);
  EXPECT_TRUE(IsText(wide, 59, starts[0] + 4) || IsText(wide, 58, starts[0] + 4) ||
              IsText(wide, 57, starts[0] + 4));
  for (int y = 0; y < wide.height(); ++y) {
    for (int x = 60; x < wide.width(); ++x) {
      ASSERT_FALSE(IsText(wide, x, y)) << x << "," << y;
      if (x > 60) {
        ASSERT_EQ(wide.At(x, y), Pixel{}) << x << "," << y;
      }
    }
  }
}

TEST_F(ShadowTextTest, BytesThatAreNotUtf8StillDraw) {
  Canvas canvas(200, 30);
  Draw(canvas, "data/\xff\xfe.pak", RECT{0, 0, 200, 30});
  EXPECT_FALSE(LineStarts(canvas).empty());
}

}  // namespace
