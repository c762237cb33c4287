// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a small drawing through TQtCanvas into an image and checks pixels inside and
// around each shape, away from the anti-aliasing-free but platform-placed outline pixels.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <string>

#include "model/CVX_Drawing.h"
#include "platform/CVX_QtCanvas.h"

#include "CVX_QtTestSupport.h"

namespace cvx::ui {
namespace {

// The colour as the image stores it (0xRRGGBB) for a model colour (0xBBGGRR).

TEST(DrawingRender, RectangleEllipseLineAndPolygonReachTheirPixels) {
  RegisterDrawObjectClasses();
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  auto* rect = NewObject<TRectObject>();
  rect->SetBounds(TRect{100, 100, 700, 500});
  rect->SetFillColor(ColorRed);
  drawing->AddMember(rect);
  auto* ellipse = NewObject<TEllipseObject>();
  ellipse->SetBounds(TRect{800, 100, 1400, 700});
  ellipse->SetPenStyle(5);
  ellipse->SetFillColor(0x00FF00);
  drawing->AddMember(ellipse);
  auto* line = NewObject<TLineObject>();
  line->SetPoints(TPoint{100, 1000}, TPoint{900, 1000});
  line->SetPenWidth(30);
  line->SetPenEndCap(0x200);
  line->SetPenColor(ColorBlue);
  drawing->AddMember(line);
  auto* polygon = NewObject<TPolygonObject>();
  polygon->SetCorners({{1000, 800}, {1900, 800}, {1900, 1400}});
  polygon->SetClosed(true);
  polygon->SetFillColor(ColorYellow);
  drawing->AddMember(polygon);
  // Hatched: vertical lines every 8 units on a white ground.
  auto* hatched = NewObject<TRectObject>();
  hatched->SetBounds(TRect{1500, 100, 1900, 500});
  hatched->SetHatchStyle(1);
  hatched->SetHatchColor(ColorBlue);
  hatched->SetFillColor(ColorWhite);
  hatched->SetPenStyle(5);
  drawing->AddMember(hatched);
  drawing->ApplyChanges();

  QImage image(200, 150, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    TScaledRuler ruler(254, 254);  // 0.1 pixels per unit
    drawing->Paint(canvas, ruler, TRect{});
  }
  const std::string output = std::string(CORVIX_TEST_OUTPUT_DIR) + "/drawing_render.png";
  EXPECT_TRUE(image.save(QString::fromStdString(output), "PNG")) << output;
  const auto at = [&image](int x, int y) { return image.pixel(x, y) | 0xFF000000u; };

  // The rectangle (10, 10) .. (70, 50): red inside, a black outline, white around.
  EXPECT_EQ(at(40, 30), Rgb(ColorRed));
  EXPECT_EQ(at(40, 5), Rgb(ColorWhite));
  int black = 0;
  for (int x = 5; x < 15; ++x) black += at(x, 30) == Rgb(ColorBlack) ? 1 : 0;
  EXPECT_GE(black, 1);
  // The ellipse in (80, 10) .. (140, 70), without outline.
  EXPECT_EQ(at(110, 40), Rgb(0x00FF00));
  EXPECT_EQ(at(82, 12), Rgb(ColorWhite));
  EXPECT_EQ(at(110, 11), Rgb(0x00FF00));
  // The line at y = 100, three pixels wide, flat ends at x = 10 and 90.
  EXPECT_EQ(at(50, 100), Rgb(ColorBlue));
  EXPECT_EQ(at(50, 105), Rgb(ColorWhite));
  EXPECT_EQ(at(95, 100), Rgb(ColorWhite));
  // The triangle (100, 80), (190, 80), (190, 140): yellow above its slanted side only.
  EXPECT_EQ(at(180, 100), Rgb(ColorYellow));
  EXPECT_EQ(at(120, 130), Rgb(ColorWhite));
  // The hatch: both colours inside (150, 10) .. (190, 50).
  int blue = 0, white = 0;
  for (int x = 152; x < 168; ++x) {
    blue += at(x, 30) == Rgb(ColorBlue) ? 1 : 0;
    white += at(x, 30) == Rgb(ColorWhite) ? 1 : 0;
  }
  EXPECT_GE(blue, 2);
  EXPECT_GE(white, 8);
}

}  // namespace
}  // namespace cvx::ui
