// SPDX-License-Identifier: GPL-3.0-or-later
// The axes of a chart: the mapping between values and pixels (linear or logarithmic), the
// visible range with its limits, scrolling and zoom steps, the tick arithmetic, and the
// painting of ticks, labels, grid lines, titles and fixed lines through the canvas.  An axis
// belongs to its chart (CVX_Chart) and is used on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/CVX_Types.h"
#include "base/CVX_ExtStream.h"
#include "base/CVX_Geometry.h"
#include "base/CVX_NumberFormat.h"
#include "platform/CVX_Canvas.h"

namespace cvx {

class TChart;

// The base of the plot area, the axes and the caption: a rectangle in device pixels (right and
// bottom exclusive) that paints itself.
class TChartItem {
 public:
  virtual ~TChartItem() = default;
  TRect Rect() const { return TRect{Left, Top, Right, Bottom}; }
  void SetRect(const TRect& r);
  virtual void Paint(TCanvas& canvas) = 0;

  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  bool Visible = true;
};

// A line across the plot at a fixed value of an axis.
struct TFixLine {
  Extended Value = 0;
  TColor Colour = ColorBlack;
  int Width = 1;  // pixels
  TPenStyle Style = TPenStyle::Solid;
};

// A tick placed by the last paint.
struct TTick {
  std::int32_t Pixel = 0;
  Extended Value = 0;
  bool Major = false;
};

// A tick value that the tick arithmetic produced, before it is placed.
struct TTickValue {
  Extended Value = 0;
  bool Major = false;
};

enum class TAxisKind : std::uint8_t { Horizontal = 1, Vertical = 2 };

// One axis.  Pixel p and value v are related by v = (p + Offset - Origin) * Scale (10 to that
// power when logarithmic); Scale is value units (decades) per pixel and negative for a vertical
// axis, whose pixels grow downwards.  Equal or reversed view ends are repaired, never refused.
class TAxis : public TChartItem {
 public:
  // The largest magnitude a limit may have.
  static constexpr Extended MaxLimit = 1e100L;
  // The view can be narrowed until the limits span this many pixels.
  static constexpr Extended MaxLimitPixels = 1e7L;
  // Pixels that a curve coordinate is clamped to before drawing.
  static constexpr std::int32_t MaxDrawPixel = 16383;

  explicit TAxis(TAxisKind kind, TChart* chart = nullptr);

  // Values at or beyond +-1.1e4932 give the largest or smallest integer (by the sign of Scale);
  // a logarithmic axis maps non-positive values to -2147483647; results beyond the 32-bit
  // range saturate.
  std::int32_t ValueToPixel(Extended v) const { return ValueToPixelAt(v, Offset); }
  std::int32_t ValueToPixelAt(Extended v, std::int32_t offset) const;
  Extended PixelToValue(std::int32_t p) const;
  // The exact value of the tick at that pixel when the last paint placed one there.
  Extended PixelToTickValue(std::int32_t p) const;
  // Shows min .. max, repaired as needed: equal ends widened, reversed ends swapped, ends
  // clamped to the limits (a view wholly outside them falls back to the limits), and a scale
  // of at most MaxLimitPixels across the limits.  NaN ends count as the limit on their side.
  void SetView(Extended max, Extended min);
  // Magnitudes above MaxLimit are clamped; nothing happens unless max > min.  A view that
  // lies outside the new limits is set again.
  void SetLimits(Extended max, Extended min);
  void SetLogarithmic(bool on);
  // Moves the view by pixels, never past the limits; the chart scrolls its plot pixels.
  void ScrollTo(std::int32_t offset);
  // One click of the scroll arrows: Offset - ScrollStep (up) or + ScrollStep.
  void ScrollButton(bool up);
  // Zooms by a twentieth of the length at both ends.
  void ZoomStep(bool in);
  // Shows the values between two pixels.
  void ViewPixels(std::int32_t a, std::int32_t b);
  // Takes Origin and Length from the plot rectangle (horizontal: Left and Right - Left;
  // vertical: Bottom and Top - Bottom) and applies the view again.
  void Layout(const TRect& plot);
  // Ticks, labels, tick marks, grid lines and the title; needs a chart (else does nothing).
  void Paint(TCanvas& canvas) override;
  // The fixed lines across the chart's plot area.
  void PaintFixLines(TCanvas& canvas);
  void AddFixLine(Extended value, TColor colour, int width, TPenStyle style);

  // The tick arithmetic for a view on `length` pixels.  Linear: a step of 1, 2 or 5 times a
  // power of ten near the value span of `spacing` pixels, majors on its multiples and minors
  // on the odd multiples of half of it.  Logarithmic: majors on powers of ten and, while a
  // decade spans more than `decadePixels` (divided by 20 per level), levels of minors.  Values
  // outside the view may be included; placing drops them.  At most MaxTicks values; a view
  // that is empty, not finite or too narrow for its magnitude gives none.
  static constexpr std::size_t MaxTicks = 100000;
  static std::vector<TTickValue> TickValues(bool logarithmic, Extended viewMin, Extended viewMax,
                                            std::int32_t length, std::int32_t spacing,
                                            std::int32_t decadePixels);
  // True when the pixel lies on the axis: from Origin to Origin + Length - sign(Length).
  bool OnAxis(std::int32_t pixel) const;

  // Logarithmic, LimitMin, LimitMax, ViewMin, ViewMax, IncludeMin, IncludeMax (the last two
  // from file version 8).  Reading throws EReadError for values that are not finite or limits
  // that are not ordered, and leaves the axis unchanged then.
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;

  TAxisKind Kind;
  bool Logarithmic = false;
  Extended LimitMin = -1000;
  Extended LimitMax = 1000;
  Extended ViewMin = -100;
  Extended ViewMax = 100;
  std::int32_t Offset = 0;
  std::int32_t Origin = 0;
  std::int32_t Length = 0;
  Extended Scale;
  std::int32_t ScrollStep;
  std::vector<TTick> Ticks;  // sorted by pixel, one per pixel
  std::vector<TFixLine> FixLines;
  std::string Title;
  bool Zoomed = false;
  Extended IncludeMax = 0;
  Extended IncludeMin = 0;
  // Where the chart draws the black reference line of this axis.
  Extended ReferenceValue = 0;
  // The upper chart of a pair hides the value labels of its horizontal axis.
  bool ShowLabels = true;
  TChart* Chart;

 private:
  void ApplyView(Extended max, Extended min);
  void AddTick(std::int32_t pixel, Extended value, bool major);
};

}  // namespace cvx
