// SPDX-License-Identifier: GPL-3.0-or-later
// The recording canvas of the core tests and the canvas over QPainter run the same table of
// protocol rules: the recorder must record what the table says, the screen must change the
// units the table says, and a screen changes units exactly when the recorder recorded a call
// that draws.  So golden recordings cannot list what a screen never draws.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <string>

#include "core/platform/CVX_CanvasProtocolCases.h"
#include "platform/CVX_QtCanvas.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx::ui {
namespace {

std::string Text(const TRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) {
    return "nothing";
  }
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) +
         "," + std::to_string(r.Bottom);
}

// The bounding box of the units that are no longer white.
TRect ChangedUnits(const QImage& image) {
  TRect box{image.width(), image.height(), 0, 0};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) | 0xFF000000u) != 0xFFFFFFFFu) {
        box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                    std::max(box.Bottom, y + 1)};
      }
    }
  }
  return box;
}

bool RecordsDrawing(const TRecordingCanvas& canvas) {
  for (const TCanvasCall& call : canvas.Calls()) {
    switch (call.Op) {
      case TCanvasOp::MoveTo:
      case TCanvasOp::BeginPath:
      case TCanvasOp::EndPath:
      case TCanvasOp::CloseFigure:
      case TCanvasOp::IntersectClipRect:
      case TCanvasOp::ExcludeClipRect:
      case TCanvasOp::SaveState:
      case TCanvasOp::RestoreState:
        break;
      default:
        if (!call.InPath) {
          return true;
        }
    }
  }
  return false;
}

TEST(CanvasAgreement, ScreenAndRecorderKeepEveryProtocolRule) {
  for (const test::TProtocolCase& c : test::CanvasProtocolCases()) {
    TRecordingCanvas recorder;
    test::PrepareCanvas(recorder);
    c.Script(recorder);

    QImage image(test::kScreenWidth, test::kScreenHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      TQtCanvas screen(painter);
      test::PrepareCanvas(screen);
      c.Script(screen);
    }
    const TRect painted = ChangedUnits(image);

    EXPECT_EQ(test::ShapesOf(recorder), c.Recorded) << c.Rule;
    EXPECT_EQ(Text(painted), Text(c.Painted)) << c.Rule;
    EXPECT_EQ(Text(painted) != "nothing", RecordsDrawing(recorder))
        << c.Rule << ": the screen changed " << Text(painted);
  }
}

}  // namespace
}  // namespace cvx::ui
