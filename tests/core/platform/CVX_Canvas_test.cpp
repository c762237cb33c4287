// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CVX_Canvas.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/platform/CVX_CanvasProtocolCases.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

// Each case is checked both ways: decoding the bits must give the style triple, and encoding that
// triple must give back exactly the same bits. So for these values, encoding is the inverse of
// decoding.
TEST(Canvas, PenStyleBitsDecodeAndEncode) {
  struct TCase {
    std::uint32_t Bits;
    TPenStyleBits Expected;
  };
  const TCase cases[] = {
      {0x0000, {TPenStyle::Solid, TPenEndCap::Round, TPenJoin::Round}},
      {0x0001, {TPenStyle::Dash, TPenEndCap::Round, TPenJoin::Round}},
      {0x0104, {TPenStyle::DashDotDot, TPenEndCap::Square, TPenJoin::Round}},
      {0x2203, {TPenStyle::DashDot, TPenEndCap::Flat, TPenJoin::Miter}},
      {0x1005, {TPenStyle::Null, TPenEndCap::Round, TPenJoin::Bevel}},
      {0x0006, {TPenStyle::InsideFrame, TPenEndCap::Round, TPenJoin::Round}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DecodePenStyle(c.Bits), c.Expected) << std::hex << c.Bits;
    EXPECT_EQ(EncodePenStyle(c.Expected), c.Bits) << std::hex << c.Bits;
  }
  // Values no style names (from a file) fall back to solid, round and round.
  EXPECT_EQ(DecodePenStyle(0xFFFFF30F), (TPenStyleBits{}));
}

// MakeModelPen takes style bits, width and colour, and builds a TPen with the colour first. The
// bits follow the same decoding as in the test above, so 5 gives a Null pen.
TEST(Canvas, ModelPenAndBrushRules) {
  const TPen pen = MakeModelPen(0x1202, 3, 0x0000FF);
  EXPECT_EQ(pen, (TPen{0x0000FF, 3, TPenStyle::Dot, TPenEndCap::Flat, TPenJoin::Bevel}));
  EXPECT_EQ(MakeModelPen(5, 3, 0).Style, TPenStyle::Null);

  struct TCase {
    std::int32_t Hatch;
    TColor HatchColor;
    TColor Fill;
    TBrush Expected;
  };
  // The brush rules these cases pin down: hatch -1 means no hatch. A hatch needs both a known
  // style and a hatch colour, and then wins over the fill (case 5). Without a usable hatch, the
  // fill colour gives a solid brush, and ColorNone gives an empty one.
  const TCase cases[] = {
      {-1, 0, ColorNone, TBrush::Empty()},
      {-1, 0, 0xE0E0E0, TBrush::Solid(0xE0E0E0)},
      {4, 0x0000FF, ColorNone, TBrush::Hatched(THatchStyle::Cross, 0x0000FF)},
      {5, 0x0000FF, 0xE0E0E0, TBrush::Hatched(THatchStyle::DiagonalCross, 0x0000FF)},
      {2, ColorNone, 0xE0E0E0, TBrush::Solid(0xE0E0E0)},  // no hatch colour: no hatch
      {6, 0x0000FF, 0xE0E0E0, TBrush::Solid(0xE0E0E0)},   // unknown hatch style
      {6, 0x0000FF, ColorNone, TBrush::Empty()},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MakeModelBrush(c.Hatch, c.HatchColor, c.Fill), c.Expected) << c.Hatch;
  }
}

// The saved state covers pen, brush, pen mode and current position. Values set only after
// SaveState are dropped by the restore. The brush and pen mode return to the canvas defaults
// (solid white, Copy) because they were never set before the save.
TEST(Canvas, RestoreBringsBackTheSavedStateAndRefusesWhenNothingIsSaved) {
  TRecordingCanvas canvas;
  EXPECT_FALSE(canvas.RestoreState());
  canvas.SetPen(TPen{0x123456, 4});
  canvas.MoveTo(TPoint{1, 2});
  canvas.SaveState();
  canvas.SetPen(TPen{0x654321, 1});
  canvas.SetBrush(TBrush::Hatched(THatchStyle::Vertical, 0));
  canvas.SetPenMode(TPenMode::NotXor);
  canvas.MoveTo(TPoint{5, 6});
  EXPECT_EQ(canvas.SaveDepth(), 1);
  EXPECT_TRUE(canvas.RestoreState());
  EXPECT_EQ(canvas.SaveDepth(), 0);
  EXPECT_EQ(canvas.State().Pen, (TPen{0x123456, 4}));
  EXPECT_EQ(canvas.State().Brush, TBrush::Solid(ColorWhite));
  EXPECT_EQ(canvas.State().PenMode, TPenMode::Copy);
  EXPECT_EQ(canvas.Position(), (TPoint{1, 2}));
}

// The saver saves on construction and restores in its destructor. Stack unwinding from the throw
// therefore pops the save and returns the text colour to the default black.
TEST(Canvas, StateSaverRestoresWhenAnExceptionPasses) {
  TRecordingCanvas canvas;
  try {
    TCanvasStateSaver saver(canvas);
    canvas.SetTextColor(0x00FF00);
    throw std::runtime_error("painting failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(canvas.SaveDepth(), 0);
  EXPECT_EQ(canvas.State().TextColor, ColorBlack);
}

// The recording canvas records what the protocol lets through, and only that.  The Qt tests
// run the same table on the screen canvas.
TEST(Canvas, ProtocolRulesHoldOnTheRecordingCanvas) {
  // Every case gets a fresh canvas prepared the same way, so no case sees state left by another.
  // c.Rule names the failing case in the message.
  for (const test::TProtocolCase& c : test::CanvasProtocolCases()) {
    TRecordingCanvas canvas;
    test::PrepareCanvas(canvas);
    c.Script(canvas);
    EXPECT_EQ(test::ShapesOf(canvas), c.Recorded) << c.Rule;
  }
}

// EndPath with no open path is a no-op. SaveState and RestoreState inside an open path do not
// close it, so painting code may save and restore while building a path.
TEST(Canvas, InPathOnlyBetweenBeginAndEnd) {
  TRecordingCanvas canvas;
  EXPECT_FALSE(canvas.InPath());
  canvas.EndPath();
  EXPECT_FALSE(canvas.InPath());
  canvas.BeginPath();
  EXPECT_TRUE(canvas.InPath());
  canvas.StrokePath();  // ignored: the path is still open
  canvas.SaveState();
  canvas.RestoreState();
  EXPECT_TRUE(canvas.InPath()) << "the path is not part of the saved state";
  canvas.EndPath();
  EXPECT_FALSE(canvas.InPath());
}

// A negative width becomes 0; colour and style are kept as given.
TEST(Canvas, PenWidthBelowZeroIsTheThinnestPen) {
  TRecordingCanvas canvas;
  canvas.SetPen(TPen{0x123456, -7, TPenStyle::Dash});
  EXPECT_EQ(canvas.State().Pen, (TPen{0x123456, 0, TPenStyle::Dash}));
}

// A canvas over a device without raster operations, such as a printer.
class TPrinterLikeCanvas : public TRecordingCanvas {
 public:
  using TCanvas::PenModeInEffect;

 protected:
  // With this hook returning false, PenModeInEffect reports Copy whatever mode was set, as the
  // test below checks.
  bool DoHasRasterModes() const override { return false; }
};

// Keeps the default hook. Both subclasses exist only to make the protected PenModeInEffect
// callable from the test.
class TScreenLikeCanvas : public TRecordingCanvas {
 public:
  using TCanvas::PenModeInEffect;
};

// PenModeInEffect and State().PenMode are compared separately. Only the mode used for drawing
// falls back to Copy; the stored state still holds the requested mode.
TEST(Canvas, RasterModesDrawAsCopyWhereTheDeviceHasNone) {
  for (TPenMode mode : {TPenMode::Copy, TPenMode::Xor, TPenMode::NotXor, TPenMode::Not}) {
    TPrinterLikeCanvas printer;
    TScreenLikeCanvas screen;
    printer.SetPenMode(mode);
    screen.SetPenMode(mode);
    EXPECT_EQ(printer.PenModeInEffect(), TPenMode::Copy) << static_cast<int>(mode);
    EXPECT_EQ(printer.State().PenMode, mode) << "the state keeps what was asked for";
    EXPECT_EQ(screen.PenModeInEffect(), mode) << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace cvx
