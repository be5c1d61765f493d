// The crop dialog's rules without widgets: source pixels from preview margins, the
// rectangle kept inside the picture while it is dragged, and the margin boxes.

#include <gtest/gtest.h>

#include "app/CropRules.h"
#include "app/PictureFit.h"

namespace quenza {
namespace {

TEST(CropRules, MakeEven) {
  struct Case {
    double x;
    int even;
  };
  const Case cases[] = {{17.33, 16}, {17.22, 16}, {18.5, 18}, {19.5, 20}, {2.5, 2},  {3.5, 4},
                        {1.4, 0},    {1.6, 2},    {0.4, 0},   {0.0, 0},   {20.0, 20}};
  for (const Case& c : cases) EXPECT_EQ(MakeEven(c.x), c.even) << c.x;
}

// The 720 x 480 source in the 420 x 303 box: shown 418 x 277.
TEST(CropRules, MarginsToSourcePixels) {
  const QSize picture(418, 277), video(720, 480);
  EXPECT_EQ(CropFromMargins({10, 0, 10, 0}, picture, video), (TCropBands{16, 0, 16, 0}));
  // 10 x 480 / 277 = 17.33 and 10 x 720 / 418 = 17.22, on every side.
  EXPECT_EQ(CropFromMargins({10, 10, 10, 10}, picture, video), (TCropBands{16, 16, 16, 16}));
  EXPECT_EQ(CropFromMargins({0, 0, 0, 0}, picture, video), TCropBands{});
  EXPECT_EQ(CropFromMargins({10, 0, 0, 0}, {}, video), TCropBands{});
  EXPECT_EQ(CropFromMargins({10, 0, 0, 0}, picture, {}), TCropBands{});

  // Every crop is even and leaves a picture, whatever the margins and sizes.
  const QSize videos[] = {{720, 480}, {1920, 1080}, {321, 241}, {64, 48}, {17, 9}};
  for (const QSize v : videos) {
    const TFittedRect fit = FitRect(v.width(), v.height(), {0, 0, 420, 303});
    const QSize shown(fit.Width - 2, fit.Height - 2);
    for (int a = 0; a <= shown.height() - 10; a += 7)
      for (int b = 0; a + b <= shown.height() - 10; b += 11) {
        const TCropBands c = CropFromMargins({a, b, b, a}, shown, v);
        ASSERT_TRUE(c.Top % 2 == 0 && c.Bottom % 2 == 0 && c.Left % 2 == 0 && c.Right % 2 == 0)
            << v.width() << "x" << v.height() << " " << a << "," << b;
        ASSERT_GE(v.height() - c.Top - c.Bottom, 2) << v.width() << "x" << v.height() << " " << a << "," << b;
        ASSERT_GE(v.width() - c.Left - c.Right, 2) << v.width() << "x" << v.height() << " " << a << "," << b;
      }
  }
}

// A tiny source, where rounding alone would take every row: the bottom gives way first.
TEST(CropRules, TinySourceKeepsTwoPixels) {
  const TCropBands c = CropFromMargins({140, 127, 0, 0}, {418, 277}, {32, 24});
  // 140 x 24 / 277 = 12.13 -> 12, 127 x 24 / 277 = 11.0 -> 10: 2 rows left as they are.
  EXPECT_EQ(c, (TCropBands{12, 10, 0, 0}));
  const TCropBands d = CropFromMargins({133, 134, 0, 0}, {418, 277}, {32, 20});
  // 9.6 -> 10 and 9.67 -> 10 would leave nothing: the bottom is cut back to 8.
  EXPECT_EQ(d, (TCropBands{10, 8, 0, 0}));
}

// The picture of the 720 x 480 source in a box at (12, 42): left 13, top 55, 418 x 277.
class CropEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { Editor.SetPicture(Picture, {720, 480}); }
  const QRect Picture{13, 55, 418, 277};
  TCropEditor Editor;
};

TEST_F(CropEditorTest, MarginsAndRectangle) {
  EXPECT_EQ(Editor.Reset(), Picture);
  const QRect r = Editor.SetMargins({10, 20, 30, 40});
  EXPECT_EQ(r, QRect(43, 65, 418 - 70, 277 - 30));
  EXPECT_EQ(Editor.MarginsOf(r), (TCropMargins{10, 20, 30, 40}));
  EXPECT_EQ(Editor.Crop(), CropFromMargins({10, 20, 30, 40}, {418, 277}, {720, 480}));
  // Stored margins that would leave less than the minimum are cut, the second side first.
  Editor.SetMargins({200, 100, -5, 500});
  EXPECT_EQ(Editor.Margins(), (TCropMargins{167, 100, 0, 408}));
  // The bounds may lie up to 2 pixels outside: that side's margin is 0, not negative.
  EXPECT_EQ(Editor.MarginsOf({11, 53, 422, 281}), TCropMargins{});
}

TEST_F(CropEditorTest, LeftHandlePastTheLeftEdge) {
  const QRect start = Editor.SetMargins({0, 0, 20, 0});
  Editor.BeginDrag(start, false);
  // The tracker followed the pointer 30 pixels past the picture's left edge.
  const QRect r = Editor.Dragged({start.x() - 50, start.y(), start.width() + 50, start.height()});
  EXPECT_EQ(r.x(), Picture.x());
  EXPECT_EQ(r.x() + r.width(), start.x() + start.width()) << "the right edge stays where it was at the press";
  EXPECT_EQ(Editor.Margins(), TCropMargins{});
  Editor.EndDrag(r);
  EXPECT_FALSE(Editor.Dragging());
}

TEST_F(CropEditorTest, WholeMoveAgainstTheEdges) {
  const QRect start = Editor.SetMargins({100, 97, 150, 168});  // 100 x 80 at (163, 155)
  ASSERT_EQ(start, QRect(163, 155, 100, 80));
  struct Case {
    const char* name;
    QPoint to;  // where the tracker moved itself
    QRect kept;
  };
  const Case cases[] = {
      {"right", {400, 155}, {331, 155, 100, 80}},
      {"left", {-40, 155}, {13, 155, 100, 80}},
      {"top", {163, 20}, {163, 55, 100, 80}},
      {"bottom", {163, 500}, {163, 252, 100, 80}},
      {"bottom right", {600, 600}, {331, 252, 100, 80}},
      {"top left", {-600, -600}, {13, 55, 100, 80}},
      {"2 pixels past the right stay", {333, 155}, {333, 155, 100, 80}},
      {"3 pixels past the right move back", {334, 155}, {331, 155, 100, 80}},
      {"2 pixels past the bottom move back (bottom counts from 2)", {163, 254}, {163, 252, 100, 80}},
  };
  for (const Case& c : cases) {
    Editor.SetMargins({100, 97, 150, 168});
    Editor.BeginDrag(start, true);
    EXPECT_EQ(Editor.Dragged({c.to, start.size()}), c.kept) << c.name;
    Editor.EndDrag(c.kept);
  }
  // Against the right edge the right margin is 0 and the size is kept.
  Editor.BeginDrag(start, true);
  Editor.Dragged({{500, 155}, start.size()});
  EXPECT_EQ(Editor.Margins(), (TCropMargins{100, 97, 318, 0}));
}

TEST_F(CropEditorTest, ResizePastTheEdges) {
  const QRect start = Editor.SetMargins({100, 97, 150, 168});  // 100 x 80 at (163, 155)
  struct Case {
    const char* name;
    QRect dragged;  // what the tracker made of a handle's drag
    QRect kept;
  };
  const Case cases[] = {
      {"top past the top", {163, 0, 100, 235}, {163, 55, 100, 180}},
      {"right past the right", {163, 155, 400, 80}, {163, 155, 268, 80}},
      {"bottom past the bottom", {163, 155, 100, 400}, {163, 155, 100, 177}},
      {"bottom-right past both", {163, 155, 400, 400}, {163, 155, 268, 177}},
      {"top-left past both", {0, 0, 263, 235}, {13, 55, 250, 180}},
      {"inside: untouched", {150, 140, 120, 100}, {150, 140, 120, 100}},
  };
  for (const Case& c : cases) {
    Editor.SetMargins({100, 97, 150, 168});
    Editor.BeginDrag(start, false);
    EXPECT_EQ(Editor.Dragged(c.dragged), c.kept) << c.name;
    Editor.EndDrag(c.kept);
  }
}

TEST_F(CropEditorTest, MarginBoxes) {
  QRect r = Editor.SetMargins({0, 0, 0, 0});
  // A step of the up box moves the top edge; the bottom stays.
  TCropEditor::TMarginChange c = Editor.MarginChanged(TCropSide::Up, 10, r);
  EXPECT_EQ(c.Value, 10);
  EXPECT_EQ(c.Rect, QRect(13, 65, 418, 267));
  r = c.Rect;
  c = Editor.MarginChanged(TCropSide::Right, 8, r);
  EXPECT_EQ(c.Rect, QRect(13, 65, 410, 267));
  EXPECT_EQ(Editor.Margins(), (TCropMargins{10, 0, 0, 8}));
  // Negative values are 0.
  c = Editor.MarginChanged(TCropSide::Right, -3, c.Rect);
  EXPECT_EQ(c.Value, 0);
  // A value that would leave less than 10 pixels is cut to what leaves 10.
  c = Editor.MarginChanged(TCropSide::Down, 400, c.Rect);
  EXPECT_EQ(c.Value, 277 - 10 - 10);
  EXPECT_EQ(c.Rect.height(), 10);
  // At the minimum another step down is refused: the box keeps its value.
  r = c.Rect;
  c = Editor.MarginChanged(TCropSide::Up, 11, r);
  EXPECT_EQ(c.Value, 10);
  EXPECT_EQ(c.Rect, r);
  // A step back is taken.
  c = Editor.MarginChanged(TCropSide::Up, 9, r);
  EXPECT_EQ(c.Value, 9);
  EXPECT_EQ(c.Rect.height(), 11);
}

}  // namespace
}  // namespace quenza
