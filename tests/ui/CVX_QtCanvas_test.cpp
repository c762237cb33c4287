// SPDX-License-Identifier: GPL-3.0-or-later
// Renders through TQtCanvas into images and checks pixels at chosen places.  Glyph pixels
// depend on the installed fonts and are not compared.
#include "platform/CVX_QtCanvas.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/CVX_PictureCodec.h"

#include "CVX_QtTestSupport.h"

namespace cvx::ui {
namespace {

// The whole file is read as bytes. A missing file gives an empty vector, not an exception.
std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::ifstream file(std::string(CORVIX_TEST_DATA_DIR) + "/pictures/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The colour as the image stores it (0xRRGGBB) for a model colour (0xBBGGRR).

constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;
// Yellow holds full red and green, which is blue XOR white in each channel, the value the Xor test
// expects.
constexpr TColor Yellow = 0x00FFFF;

class QtCanvas : public testing::Test {
 protected:
  // Each test starts from a white 160 x 120 image.
  QtCanvas() : m_image(160, 120, QImage::Format_RGB32) { m_image.fill(Qt::white); }

  // The alpha byte is forced to 0xFF so comparisons with qRgb values look only at the colour
  // channels.
  QRgb At(int x, int y) const { return m_image.pixel(x, y) | 0xFF000000u; }

  // Counts the pixels of each colour inside the rectangle [left, right) x [top, bottom).
  int Count(int left, int top, int right, int bottom, QRgb color) const {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        n += At(x, y) == color ? 1 : 0;
      }
    }
    return n;
  }

  QImage m_image;
};

TEST_F(QtCanvas, RendersShapesTextAndAPictureIntoAnImage) {
  // The picture comes from the core PNG decoder, not from Qt.
  const TRgbaImage picture = DecodePng(ReadFixture("rgb_3x2.png"));
  {
    // The block ends the painter before the image is saved and read.
    QPainter painter(&m_image);
    TQtCanvas canvas(painter);
    canvas.SetPen(TPen{ColorBlack, 1});
    canvas.SetBrush(TBrush::Solid(Red));
    canvas.Rectangle(TRect{10, 10, 50, 40});

    canvas.SetPen(MakeModelPen(0x0200, 3, Blue));  // solid, flat ends
    canvas.MoveTo(TPoint{60, 10});
    canvas.LineTo(TPoint{150, 10});

    // A null pen leaves the ellipse without an outline, so its corner check sees only fill or
    // white.
    canvas.SetPen(TPen{ColorBlack, 0, TPenStyle::Null});
    canvas.SetBrush(TBrush::Solid(Green));
    canvas.Ellipse(TRect{60, 20, 100, 60});

    // The 3 x 2 picture is stretched into 30 x 20, so each source pixel fills a 10 x 10 block. The
    // checks sample the block centres at x 115, 125 and 135 and at y 25 and 35.
    canvas.DrawPicture(TRect{110, 20, 140, 40}, picture);

    TLogFont font = StandardLogFont();
    font.Height = -16;
    canvas.SetFont(font);
    canvas.SetBackgroundMode(TBackgroundMode::Transparent);
    canvas.TextOut(TPoint{10, 80}, "Corvix 1.0");
  }
  const std::string output = std::string(CORVIX_TEST_OUTPUT_DIR) + "/qtcanvas_scene.png";
  EXPECT_TRUE(m_image.save(QString::fromStdString(output), "PNG")) << output;

  // Rectangle: outline on the first and last covered unit, red inside, right edge exclusive.
  EXPECT_EQ(At(30, 25), Rgb(Red));
  EXPECT_EQ(At(10, 25), Rgb(ColorBlack));
  EXPECT_EQ(At(49, 25), Rgb(ColorBlack));
  EXPECT_EQ(At(30, 39), Rgb(ColorBlack));
  EXPECT_EQ(At(50, 25), Rgb(ColorWhite));
  EXPECT_EQ(At(30, 40), Rgb(ColorWhite));
  // Three units wide line.
  EXPECT_EQ(At(100, 9), Rgb(Blue));
  // A three-unit pen centred on y = 10 covers rows 9 to 11. Row 14 is clear of it.
  EXPECT_EQ(At(100, 10), Rgb(Blue));
  EXPECT_EQ(At(100, 11), Rgb(Blue));
  EXPECT_EQ(At(100, 14), Rgb(ColorWhite));
  // Ellipse: filled centre, empty corner of its rectangle.
  EXPECT_EQ(At(80, 40), Rgb(Green));
  // The point lies inside the bounding rectangle but outside the curve.
  EXPECT_EQ(At(61, 21), Rgb(ColorWhite));
  // The 3 x 2 picture enlarged to 30 x 20: blocks of 10 x 10 in its colours.
  EXPECT_EQ(At(115, 25), qRgb(255, 0, 0));
  EXPECT_EQ(At(125, 25), qRgb(0, 255, 0));
  EXPECT_EQ(At(135, 25), qRgb(0, 0, 255));
  EXPECT_EQ(At(115, 35), qRgb(255, 255, 255));
  EXPECT_EQ(At(125, 35), qRgb(0, 0, 0));
  EXPECT_EQ(At(135, 35), qRgb(128, 64, 32));
  // x = 141 is just past the picture's right edge at 140.
  EXPECT_EQ(At(141, 25), Rgb(ColorWhite));
  // Text left ink somewhere below its reference point, nowhere above it.
  EXPECT_LT(Count(10, 80, 150, 110, Rgb(ColorWhite)), 140 * 30);
  // The band above is 140 x 10 = 1400 pixels and must stay fully white. The 30-row band below must
  // lose at least one of its 4200 white pixels.
  EXPECT_EQ(Count(10, 70, 150, 80, Rgb(ColorWhite)), 140 * 10);
}

TEST_F(QtCanvas, TextIsMeasuredAndPlacedByItsAlignment) {
  QPainter painter(&m_image);
  TQtCanvas canvas(painter);
  TLogFont font = StandardLogFont();
  font.Height = -20;
  canvas.SetFont(font);
  const TTextSize one = canvas.TextExtent("W");
  const TTextSize three = canvas.TextExtent("WWW");
  const TTextMetrics metrics = canvas.TextMetrics();
  EXPECT_GT(one.Width, 0);
  // Advances may be fractional, so three glyphs round once, not three times.
  EXPECT_NEAR(three.Width, 3 * one.Width, 2);
  // The extent's height is the line height, which is ascent plus descent.
  EXPECT_EQ(three.Height, metrics.Height);
  EXPECT_EQ(metrics.Height, metrics.Ascent + metrics.Descent);
  EXPECT_GE(metrics.Ascent, 15);

  // Right-aligned at x = 100 with an opaque yellow cell: the cell ends at 100.
  canvas.SetBackgroundMode(TBackgroundMode::Opaque);
  canvas.SetBackgroundColor(Yellow);
  canvas.SetTextAlign(THorzTextAlign::Right, TVertTextAlign::Top);
  // Right and top alignment put the opaque cell in [100 - width, 100) x [50, 50 + Height). The
  // checks look at x = 100, one unit left of the cell and row 49, all outside it, and find yellow
  // inside.
  canvas.TextOut(TPoint{100, 50}, "WWW");
  EXPECT_EQ(At(100, 55), Rgb(ColorWhite));
  EXPECT_EQ(At(100 - three.Width - 1, 55), Rgb(ColorWhite));
  EXPECT_EQ(At(100, 49), Rgb(ColorWhite));
  EXPECT_GT(Count(100 - three.Width, 50, 100, 50 + metrics.Height, Rgb(Yellow)), 0);
}

TEST_F(QtCanvas, RasterModesUndoThemselvesWhenDrawnTwice) {
  // A mid-tone ground makes every raster mode change the pixels visibly.
  m_image.fill(qRgb(40, 90, 200));
  const QImage before = m_image.copy();
  QPainter painter(&m_image);
  TQtCanvas canvas(painter);
  canvas.SetPen(TPen{ColorBlack, 1, TPenStyle::Dot});
  canvas.SetBrush(TBrush::Empty());
  // Xor, NotXor and Not each undo themselves, so drawing the same shapes twice in one mode must
  // restore the image. The painter is ended between passes so the changed image can be compared;
  // the first canvas keeps drawing on the same painter after it is begun again.
  for (TPenMode mode : {TPenMode::NotXor, TPenMode::Xor, TPenMode::Not}) {
    canvas.SetPenMode(mode);
    canvas.Rectangle(TRect{10, 10, 60, 50});
    canvas.MoveTo(TPoint{5, 100});
    canvas.LineTo(TPoint{80, 100});
    canvas.LineTo(TPoint{80, 60});
    painter.end();
    // The mode is printed as a number in the failure message.
    EXPECT_NE(m_image, before) << static_cast<int>(mode);
    painter.begin(&m_image);
    TQtCanvas again(painter);
    again.SetPen(TPen{ColorBlack, 1, TPenStyle::Dot});
    again.SetBrush(TBrush::Empty());
    again.SetPenMode(mode);
    again.Rectangle(TRect{10, 10, 60, 50});
    again.MoveTo(TPoint{5, 100});
    again.LineTo(TPoint{80, 100});
    again.LineTo(TPoint{80, 60});
  }
  painter.end();
  EXPECT_EQ(m_image, before);
}

// A picture keeps no pixels to combine with: a raster mode draws there as Copy, so replaying
// the picture gives the pen's own colour where the image itself shows the combination.
TEST_F(QtCanvas, RasterModesDrawAsCopyWhereTheDeviceKeepsNoPixels) {
  // The same three-unit blue Xor line is drawn on any canvas, once into a picture and once onto
  // the image.
  const auto drawLine = [](TCanvas& canvas) {
    canvas.SetPen(TPen{Blue, 3});
    canvas.SetPenMode(TPenMode::Xor);
    canvas.MoveTo(TPoint{10, 10});
    canvas.LineTo(TPoint{100, 10});
  };
  QPicture picture;
  {
    QPainter painter(&picture);
    TQtCanvas canvas(painter);
    drawLine(canvas);
  }
  QPainter painter(&m_image);
  {
    TQtCanvas canvas(painter);
    drawLine(canvas);
  }
  // The picture is replayed 40 units lower, so its line lands on y = 50.
  painter.drawPicture(0, 40, picture);
  painter.end();
  // Blue (0, 0, 255) XOR white (255, 255, 255) is (255, 255, 0), which is yellow.
  EXPECT_EQ(At(50, 10), Rgb(Yellow)) << "blue xor white";
  EXPECT_EQ(At(50, 50), Rgb(Blue));
}

TEST_F(QtCanvas, FocusRectangleInvertsEveryOtherUnitAndRemovesItself) {
  const QImage before = m_image.copy();
  {
    QPainter painter(&m_image);
    TQtCanvas canvas(painter);
    canvas.DrawFocusRect(TRect{20, 20, 60, 50});
  }
  // Units along the edge alternate, starting inverted at the corner: x = 20 turns black and x = 21
  // stays white.
  EXPECT_EQ(At(20, 20), Rgb(ColorBlack));
  EXPECT_EQ(At(21, 20), Rgb(ColorWhite));
  EXPECT_EQ(At(59, 49), Rgb(ColorBlack));  // last covered unit of both edges, once only
  EXPECT_EQ(At(40, 30), Rgb(ColorWhite));
  // The right and bottom edges are exclusive, and the inside is untouched.
  EXPECT_EQ(At(60, 50), Rgb(ColorWhite));
  {
    QPainter painter(&m_image);
    TQtCanvas canvas(painter);
    // The same rectangle inverts the same units again, which removes it. The huge rectangle drawn
    // twice cancels the same way.
    canvas.DrawFocusRect(TRect{20, 20, 60, 50});
    // Far larger than the image: only the visible part is walked.
    canvas.DrawFocusRect(TRect{-2000000000, -2000000000, 2000000000, 2000000000});
    canvas.DrawFocusRect(TRect{-2000000000, -2000000000, 2000000000, 2000000000});
  }
  EXPECT_EQ(m_image, before);
}

TEST_F(QtCanvas, HatchGapsShowTheBackgroundOnlyWhenOpaque) {
  QPainter painter(&m_image);
  TQtCanvas canvas(painter);
  // A red cross hatch fills both squares. Only the opaque one fills its gaps with the yellow
  // background.
  canvas.SetBrush(TBrush::Hatched(THatchStyle::Cross, Red));
  canvas.SetBackgroundColor(Yellow);
  canvas.SetBackgroundMode(TBackgroundMode::Opaque);
  canvas.FillRect(TRect{0, 0, 40, 40});
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.FillRect(TRect{50, 0, 90, 40});
  painter.end();
  EXPECT_GT(Count(0, 0, 40, 40, Rgb(Red)), 0);
  EXPECT_GT(Count(0, 0, 40, 40, Rgb(Yellow)), 0);
  // Every one of the 40 × 40 = 1600 pixels is either red or yellow, so nothing else shows in the
  // gaps.
  EXPECT_EQ(Count(0, 0, 40, 40, Rgb(Red)) + Count(0, 0, 40, 40, Rgb(Yellow)), 40 * 40);
  EXPECT_GT(Count(50, 0, 90, 40, Rgb(Red)), 0);
  EXPECT_EQ(Count(50, 0, 90, 40, Rgb(Red)) + Count(50, 0, 90, 40, Rgb(ColorWhite)), 40 * 40);
  // The column between the squares stays untouched.
  EXPECT_EQ(At(45, 20), Rgb(ColorWhite));
}

TEST_F(QtCanvas, ClipsAndRestoresTheClip) {
  QPainter painter(&m_image);
  TQtCanvas canvas(painter);
  canvas.SetBrush(TBrush::Solid(Blue));
  canvas.SaveState();
  // The two clips intersect to [10, 20) x [10, 20), so the 60 x 60 fill reaches only that square.
  // RestoreState then drops the clip, and the exclusion cuts x 70 to 80 out of the strip.
  canvas.IntersectClipRect(TRect{0, 0, 20, 20});
  canvas.IntersectClipRect(TRect{10, 10, 40, 40});
  canvas.FillRect(TRect{0, 0, 60, 60});
  canvas.RestoreState();
  canvas.ExcludeClipRect(TRect{70, 0, 80, 120});
  canvas.FillRect(TRect{60, 0, 90, 10});
  painter.end();
  EXPECT_EQ(At(15, 15), Rgb(Blue));
  EXPECT_EQ(At(5, 5), Rgb(ColorWhite));
  EXPECT_EQ(At(25, 25), Rgb(ColorWhite));
  EXPECT_EQ(At(65, 5), Rgb(Blue));
  EXPECT_EQ(At(75, 5), Rgb(ColorWhite));
  EXPECT_EQ(At(85, 5), Rgb(Blue));
}

TEST_F(QtCanvas, FillModeDecidesTheCentreOfAStarInPolygonsAndPaths) {
  // The five points join into a self-crossing star whose inner pentagon is enclosed twice.
  // Alternate filling leaves that pentagon empty and winding filling fills it.
  const TPoint star[] = {{30, 0}, {48, 56}, {0, 21}, {60, 21}, {12, 56}};
  QPainter painter(&m_image);
  TQtCanvas canvas(painter);
  canvas.SetPen(TPen{ColorBlack, 0, TPenStyle::Null});
  canvas.SetBrush(TBrush::Solid(Green));
  canvas.Polygon(star);  // alternate
  canvas.SetFillMode(TFillMode::Winding);
  std::vector<TPoint> shifted(std::begin(star), std::end(star));
  for (TPoint& p : shifted) {
    p.X += 70;
  }
  // The polyline is collected as a path, closed back to its first point and filled with the
  // current brush and fill mode.
  canvas.BeginPath();
  canvas.Polyline(shifted);
  canvas.CloseFigure();
  canvas.EndPath();
  canvas.FillPath();
  painter.end();
  // The centre of the alternate star is white, a tip is green in it, and both places are green in
  // the winding star 70 units to the right.
  EXPECT_EQ(At(30, 30), Rgb(ColorWhite));
  EXPECT_EQ(At(30, 10), Rgb(Green));
  EXPECT_EQ(At(100, 30), Rgb(Green));
  EXPECT_EQ(At(100, 10), Rgb(Green));
}

TEST_F(QtCanvas, DashedLinesLeaveGapsAndNullPensDrawNothing) {
  QPainter painter(&m_image);
  TQtCanvas canvas(painter);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.SetPen(TPen{ColorBlack, 0, TPenStyle::Dash});
  canvas.MoveTo(TPoint{0, 10});
  canvas.LineTo(TPoint{150, 10});
  canvas.SetPen(TPen{ColorNone, 5});
  canvas.MoveTo(TPoint{0, 30});
  canvas.LineTo(TPoint{150, 30});
  painter.end();
  // On row 10, more than 60 of the 150 units are black and more than 20 are white, which shows
  // dashes with gaps.
  EXPECT_GT(Count(0, 10, 150, 11, Rgb(ColorBlack)), 60);
  EXPECT_GT(Count(0, 10, 150, 11, Rgb(ColorWhite)), 20);
  // A pen of ColorNone draws nothing even at width 5, so the 150 x 10 band stays white.
  EXPECT_EQ(Count(0, 25, 150, 35, Rgb(ColorWhite)), 150 * 10);
}

// Qt's own PNG reader agrees with the core's decoder on every fixture.
TEST(QtCanvasPictures, CoreDecoderAgreesWithQt) {
  // Each fixture is decoded by both readers and compared pixel by pixel in straight RGBA order.
  for (const char* file : {"rgb_3x2.png", "rgba_2x2.png", "grey1_8x1.png", "palette_trns_3x1.png",
                           "grey16_2x1.png", "adam7_rgb_5x5.png"}) {
    const std::vector<std::uint8_t> bytes = ReadFixture(file);
    const TRgbaImage ours = DecodePng(bytes);
    QImage theirs;
    // A failed load or a size mismatch ends the whole test, not just this file.
    ASSERT_TRUE(theirs.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG")) << file;
    theirs = theirs.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(theirs.width(), ours.Width) << file;
    ASSERT_EQ(theirs.height(), ours.Height) << file;
    for (int y = 0; y < ours.Height; ++y) {
      for (int x = 0; x < ours.Width; ++x) {
        const QColor c = theirs.pixelColor(x, y);
        const TRgba p = ours.At(x, y);
        // Fully transparent pixels may lose their colour in Qt's conversion.
        if (p.A == 0) {
          EXPECT_EQ(c.alpha(), 0) << file;
          continue;
        }
        // All four channels are compared, alpha included, for every pixel that is not fully
        // transparent.
        EXPECT_EQ(
            (TRgba{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                   static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.alpha())}),
            p)
            << file << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace cvx::ui
