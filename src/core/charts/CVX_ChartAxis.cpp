// SPDX-License-Identifier: GPL-3.0-or-later
// Axis arithmetic (pixels and values, view, limits, scrolling, zoom, ticks) and axis painting.
#include "charts/CVX_ChartAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "charts/CVX_Chart.h"

namespace cvx {

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
// Beyond this the tick arithmetic cannot tell neighbouring multiples of a step apart.
constexpr Extended MaxStepMultiple = 1e18L;
// Levels of logarithmic subdivision that the precision of Extended still resolves.
constexpr int MaxLogDepth = 12;

std::int32_t Saturate32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, Int32Min, Int32Max));
}

// Edges may coincide; inner counts as contained when it touches outer's sides.
bool Contains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Right <= outer.Right && inner.Top >= outer.Top &&
         inner.Bottom <= outer.Bottom;
}

// The multiples k * step (every `stride`-th one from the first at or above viewMin whose k has
// the remainder `parity` modulo `stride`) up to viewMax.
void AddMultiples(std::vector<TTickValue>& out, Extended viewMin, Extended viewMax, Extended step,
                  int stride, int parity, bool major) {
  // k starts at the rounded quotient, rises to the first multiple at or above viewMin, then rises
  // to the wanted remainder. The double modulo keeps the remainder non-negative for negative k (-3
  // gives 1). For example, viewMin 0.3, step 0.25, stride 2 and parity 1: k goes 1, 2, then 3,
  // giving 0.75, 1.25, and so on.
  const Extended first = viewMin / step;
  if (!std::isfinite(first) || std::fabs(first) > MaxStepMultiple ||
      std::fabs(viewMax / step) > MaxStepMultiple)
    return;
  std::int64_t k = RoundHalfEven(first);
  while (static_cast<Extended>(k) * step < viewMin) ++k;
  while (((k % stride) + stride) % stride != parity) ++k;
  // Stops at MaxTicks however wide the view is.
  for (; static_cast<Extended>(k) * step <= viewMax && out.size() < TAxis::MaxTicks; k += stride)
    out.push_back(TTickValue{static_cast<Extended>(k) * step, major});
}

}  // namespace

void TChartItem::SetRect(const TRect& r) {
  Left = r.Left;
  Top = r.Top;
  Right = r.Right;
  Bottom = r.Bottom;
}

// The vertical axis starts with a negative Scale and ScrollStep because its pixels grow downward
// while values grow upward. Scale stays plus or minus 1 until ApplyView sets it.
TAxis::TAxis(TAxisKind kind, TChart* chart)
    : Kind(kind),
      Scale(kind == TAxisKind::Vertical ? -1 : 1),
      ScrollStep(kind == TAxisKind::Vertical ? -10 : 10),
      Chart(chart) {}

// The pixel is Origin - offset + v / Scale, with log10(v) on a logarithmic axis. For example,
// Origin 100, offset 0, Scale 0.5 and v 10 give 120. Infinite values saturate toward the side they
// lie on, and a non-positive value on a log axis gives -2147483647.
std::int32_t TAxis::ValueToPixelAt(Extended v, std::int32_t offset) const {
  constexpr Extended Huge = 1.1e4932L;
  if (v >= Huge) return Scale > 0 ? Int32Max : Int32Min;
  if (v <= -Huge) return Scale > 0 ? Int32Min : Int32Max;
  Extended u;
  if (Logarithmic) {
    if (!(v > 0)) return -2147483647;
    u = std::log10(v) / Scale;
  } else {
    u = v / Scale;
  }
  u -= static_cast<Extended>(offset) - static_cast<Extended>(Origin);
  // The value is rounded only while it safely fits 32 bits; otherwise it saturates by its sign.
  if (std::fabs(u) + 1 < 2147483647.0L) return static_cast<std::int32_t>(RoundHalfEven(u));
  return std::signbit(u) ? Int32Min : Int32Max;
}

// The inverse of ValueToPixelAt: with Origin 100, Offset 0 and Scale 0.5, pixel 120 gives 10.
Extended TAxis::PixelToValue(std::int32_t p) const {
  const Extended u = (static_cast<Extended>(p) + Offset - Origin) * Scale;
  return Logarithmic ? std::pow(10.0L, u) : u;
}

// Ticks are sorted by pixel (AddTick keeps them so). A pixel holding a tick returns the tick's
// exact value rather than a rounded conversion.
Extended TAxis::PixelToTickValue(std::int32_t p) const {
  auto it = std::lower_bound(Ticks.begin(), Ticks.end(), p,
                             [](const TTick& t, std::int32_t pixel) { return t.Pixel < pixel; });
  if (it != Ticks.end() && it->Pixel == p) return it->Value;
  return PixelToValue(p);
}

void TAxis::SetView(Extended max, Extended min) {
  if (std::isnan(max)) max = LimitMax;
  if (std::isnan(min)) min = LimitMin;
  if (max == min) {
    if (Logarithmic) {
      if (max > 1) {
        min = 1;
      } else if (max == 1) {
        min = 0.1L;
        max = 10;
      } else {
        max = 1;
      }
    } else {
      if (max > 0) {
        min = -1;
      } else if (max == 0) {
        min = -1;
        max = 1;
      } else {
        max = 1;
      }
    }
  } else if (max < min) {
    std::swap(max, min);
  }
  min = std::max(min, LimitMin);
  max = std::min(max, LimitMax);
  // A view wholly outside the limits would come out reversed: show the limits instead.
  if (min > max) {
    min = LimitMin;
    max = LimitMax;
  }
  // Clamping can leave both ends on one limit. The view then becomes a tenth of that value up to
  // the value; for negatives the ends swap, so -10 gives -10 .. -1.
  if (min == max) {
    min = max * 0.1L;
    if (min > max) std::swap(min, max);
  }
  // Zero, or NaN from the arithmetic above, fails here and falls back to the limits.
  if (!(min < max)) {
    min = LimitMin;
    max = LimitMax;
  }
  if (Logarithmic) {
    if (min <= 0) min = 1e-5L;
    if (!(max > min)) max = min * 10;
  }
  ApplyView(max, min);
}

// A reversed or non-finite range is ignored. scale is value per pixel and takes the sign of
// Length, which is negative on the vertical axis. For example, 0 .. 10 over Length 200 gives scale
// 0.05 and centre 5. The centre is max / 2 + min / 2 so that the sum cannot overflow near
// Extended's range.
void TAxis::ApplyView(Extended max, Extended min) {
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return;
  if (Length == 0) {
    // Not laid out yet: keep the range; the layout applies it.
    ViewMin = min;
    ViewMax = max;
    if (Chart) Chart->Changed();
    return;
  }
  Extended scale, centre;
  if (Logarithmic) {
    const Extended upper = std::log10(max), lower = std::log10(min);
    scale = (upper - lower) / Length;
    centre = std::pow(10.0L, (upper + lower) / 2);
  } else {
    scale = (max - min) / Length;
    centre = max / 2 + min / 2;
  }
  // At most MaxLimitPixels across the limits, so that every limit stays a 32-bit pixel.
  Extended floor = 0;
  if (Logarithmic) {
    if (LimitMin > 0 && LimitMax > LimitMin)
      floor = (std::log10(LimitMax) - std::log10(LimitMin)) / MaxLimitPixels;
  } else {
    floor = (LimitMax - LimitMin) / MaxLimitPixels;
  }
  if (std::isfinite(floor) && floor > 0 && std::fabs(scale) < floor)
    scale = std::copysign(floor, scale);
  if (!std::isfinite(scale) || scale == 0 || !std::isfinite(centre)) return;
  Scale = scale;
  // Offset puts the centre at Origin + Length / 2. Tracing 0 .. 10 with Origin 100 and Length 200:
  // centrePixel is 200, Offset is 0, and ViewMin and ViewMax come out as 0 and 10.
  const std::int64_t centrePixel = ValueToPixelAt(centre, 0);
  Offset = Saturate32(centrePixel - Length / 2 - std::int64_t{Origin});
  // The view is re-derived from the whole-pixel offset, so ViewMin and ViewMax match what is
  // drawn. They can differ from the request through rounding or the scale floor.
  ViewMin = PixelToValue(Origin);
  ViewMax = PixelToValue(Saturate32(std::int64_t{Origin} + Length));
  if (Chart) Chart->Changed();
}

// An empty, reversed or NaN range is ignored. The view is re-fitted only when it spills outside
// the new limits.
void TAxis::SetLimits(Extended max, Extended min) {
  max = std::clamp(max, -MaxLimit, MaxLimit);
  min = std::clamp(min, -MaxLimit, MaxLimit);
  if (!(max > min)) return;
  LimitMax = max;
  LimitMin = min;
  if (ViewMin < LimitMin || ViewMax > LimitMax) SetView(ViewMax, ViewMin);
}

// Switching on replaces non-positive values: LimitMin becomes 0.1, LimitMax becomes 1000 times
// LimitMin when not above it, ViewMin becomes 1 and ViewMax becomes 100 times ViewMin. Switching
// off keeps the values. SetView then re-fits either way.
void TAxis::SetLogarithmic(bool on) {
  if (on) {
    if (LimitMin <= 0) LimitMin = 0.1L;
    if (LimitMax <= 0 || LimitMax <= LimitMin) LimitMax = 1000 * LimitMin;
    if (ViewMin <= 0) ViewMin = 1;
    if (ViewMax <= 0) ViewMax = 100 * ViewMin;
  }
  Logarithmic = on;
  SetView(ViewMax, ViewMin);
}

void TAxis::ScrollTo(std::int32_t offset) {
  // The view covers the offset-free pixels offset .. offset + Length; both ends must stay
  // between the pixels of the two limits, whichever way the axis runs.
  const std::int64_t atMax = std::int64_t{ValueToPixelAt(LimitMax, 0)} - Origin;
  // For example, Origin 100, Length 200, Scale 0.05 and limits 0 .. 100 give atMin 0 and atMax
  // 2000, so Offset may range over 0 .. 1800. On a vertical axis with Length -200, the range is
  // -1800 .. 0.
  const std::int64_t atMin = std::int64_t{ValueToPixelAt(LimitMin, 0)} - Origin;
  const std::int64_t lowest = std::min(atMin, atMax), highest = std::max(atMin, atMax);
  const std::int64_t upper = highest - std::max<std::int64_t>(0, Length);
  const std::int64_t lower = lowest - std::min<std::int64_t>(0, Length);
  const std::int32_t target = Saturate32(std::max(std::min<std::int64_t>(offset, upper), lower));
  const std::int64_t difference = std::int64_t{target} - Offset;
  // An offset that is already in place changes nothing and asks the host for nothing.
  if (difference == 0) return;
  Offset = target;
  ViewMin = PixelToValue(Origin);
  ViewMax = PixelToValue(Saturate32(std::int64_t{Origin} + Length));
  if (!Chart || !Chart->Host) return;
  // Content moves against the offset.
  const TRect plot = Chart->PlotArea.Rect();
  // Raising the offset by 10 moves the content by -10. The clamp to half the 32-bit range keeps
  // width below from overflowing.
  const int shift =
      static_cast<int>(std::clamp<std::int64_t>(-difference, Int32Min / 2, Int32Max / 2));
  const bool horizontal = Kind == TAxisKind::Horizontal;
  Chart->Host->ScrollPlot(*Chart, plot, horizontal ? shift : 0, horizontal ? 0 : shift);
  // The uncovered strip lies on the side the content moved away from, one pixel wider than the
  // shift; a shift of -10 repaints Right - 11 .. Right. The axis item is repainted as well, since
  // its labels have moved.
  TRect strip = plot;
  const std::int64_t width = std::abs(static_cast<std::int64_t>(shift)) + 1;
  if (horizontal) {
    if (shift < 0)
      strip.Left = Saturate32(std::max<std::int64_t>(plot.Left, plot.Right - width));
    else
      strip.Right = Saturate32(std::min<std::int64_t>(plot.Right, plot.Left + width));
  } else {
    if (shift < 0)
      strip.Top = Saturate32(std::max<std::int64_t>(plot.Top, plot.Bottom - width));
    else
      strip.Bottom = Saturate32(std::min<std::int64_t>(plot.Bottom, plot.Top + width));
  }
  Chart->Host->Invalidate(*Chart, strip);
  Chart->Host->Invalidate(*Chart, Rect());
}

// With the vertical axis's negative ScrollStep and Scale, up moves the view of either axis by ten
// pixels toward smaller values.
void TAxis::ScrollButton(bool up) {
  ScrollTo(Saturate32(std::int64_t{Offset} +
                      (up ? -std::int64_t{ScrollStep} : std::int64_t{ScrollStep})));
}

// d is 5% of the length, signed like Length. For example, Length 200 gives d 10: zooming in shows
// the range of 180 pixels, and zooming out the range of 220. With Length below 20 in magnitude d
// is 0, and the view is only re-applied.
void TAxis::ZoomStep(bool in) {
  if (Length == 0) return;
  const std::int64_t d = Length / 20;
  const std::int64_t origin = Origin;
  if (in)
    SetView(PixelToValue(Saturate32(origin + Length - d)), PixelToValue(Saturate32(origin + d)));
  else
    SetView(PixelToValue(Saturate32(origin + Length + d)), PixelToValue(Saturate32(origin - d)));
}

// The pixels may come in either order, since SetView swaps a reversed pair.
void TAxis::ViewPixels(std::int32_t a, std::int32_t b) {
  SetView(PixelToValue(b), PixelToValue(a));
}

// The vertical axis counts from the plot's bottom with a negative Length. SetView re-applies the
// stored view to the new length, including a range set before any layout.
void TAxis::Layout(const TRect& plot) {
  if (Kind == TAxisKind::Horizontal) {
    Origin = plot.Left;
    Length = Saturate32(std::int64_t{plot.Right} - plot.Left);
  } else {
    Origin = plot.Bottom;
    Length = Saturate32(std::int64_t{plot.Top} - plot.Bottom);
  }
  SetView(ViewMax, ViewMin);
}

// The Length pixels from Origin in the axis direction, with Origin included and Origin + Length
// excluded. For example, Origin 300 and Length -200 give 101 .. 300; a zero Length gives none.
bool TAxis::OnAxis(std::int32_t pixel) const {
  const std::int64_t end = std::int64_t{Origin} + Length;
  if (Length > 0) return pixel >= Origin && pixel <= end - 1;
  if (Length < 0) return pixel <= Origin && pixel >= end + 1;
  return false;
}

std::vector<TTickValue> TAxis::TickValues(bool logarithmic, Extended viewMin, Extended viewMax,
                                          std::int32_t length, std::int32_t spacing,
                                          std::int32_t decadePixels) {
  std::vector<TTickValue> out;
  if (length == 0 || !std::isfinite(viewMin) || !std::isfinite(viewMax) || !(viewMax > viewMin))
    return out;
  if (!logarithmic) {
    // s0 is the value span of spacing pixels. The step is 1, 2 or 5 times the power of ten just
    // below s0. For example, 0 .. 10 over 200 pixels with spacing 50 gives s0 2.5 and step 2:
    // majors 0, 2, ..., 10, and minors at the odd multiples of 1.
    const Extended s0 = std::fabs(spacing * (viewMax - viewMin) / length);
    if (!(s0 > 0) || !std::isfinite(s0)) return out;
    const Extended lg = std::log10(s0);
    Extended e = std::trunc(lg);
    if (lg < 0) e -= 1;
    const Extended base = std::pow(10.0L, e);
    Extended step = base;
    if (s0 >= 5 * base)
      step = 5 * base;
    else if (s0 >= 2 * base)
      step = 2 * base;
    if (!(step > 0) || !std::isfinite(step)) return out;
    AddMultiples(out, viewMin, viewMax, step, 1, 0, true);
    AddMultiples(out, viewMin, viewMax, step / 2, 2, 1, false);
    return out;
  }
  // Each level of depth divides the pixels per decade by 20 while they exceed decadePixels. For
  // example, 1 .. 1000 over 700 pixels has 233 per decade, so depth is 1: minors 2 .. 9 in each
  // decade. Depth 2 or more also splits each of those intervals into tenths.
  if (!(viewMin > 0)) return out;
  const Extended decades = std::log10(viewMax / viewMin);
  if (!(decades > 0) || !std::isfinite(decades)) return out;
  Extended pixelsPerDecade = length / decades;
  int depth = 0;
  while (pixelsPerDecade > decadePixels && depth < MaxLogDepth) {
    pixelsPerDecade /= 20;
    ++depth;
  }
  const Extended lgMin = std::log10(viewMin);
  std::int64_t k = static_cast<std::int64_t>(std::trunc(lgMin));
  if (lgMin < 0) k -= 1;
  // Each sub-interval is handled only when it overlaps the view, so that the work follows
  // the pixels of the axis rather than the depth.
  auto subdivide = [&](auto&& self, Extended a, Extended b, int level) -> void {
    if (!(b > viewMin && a < viewMax) || out.size() >= MaxTicks) return;
    const Extended width = (b - a) / 10;
    for (int j = 1; j <= 9; ++j) out.push_back(TTickValue{a + j * width, false});
    if (level < depth) {
      for (int j = 0; j < 10; ++j) self(self, a + j * width, a + (j + 1) * width, level + 1);
    }
  };
  auto decade = [&](std::int64_t power) {
    const Extended a = std::pow(10.0L, static_cast<Extended>(power));
    const Extended b = a * 10;
    if (!(b > viewMin && a < viewMax)) return;
    for (int m = 2; m <= 9; ++m) out.push_back(TTickValue{m * a, false});
    if (depth >= 2) {
      for (int m = 1; m <= 9; ++m) subdivide(subdivide, m * a, (m + 1) * a, 2);
    }
  };
  // The majors start at the power of ten at or below viewMin and stop at the first one at or above
  // viewMax. Each new power fills the decade just passed. Majors beyond the view are dropped later
  // by OnAxis in Paint.
  Extended major = std::pow(10.0L, static_cast<Extended>(k));
  out.push_back(TTickValue{major, true});
  // A power of ten at or beyond the range of Extended ends the walk.
  while (major < viewMax && std::isfinite(major) && out.size() < MaxTicks) {
    ++k;
    major = std::pow(10.0L, static_cast<Extended>(k));
    out.push_back(TTickValue{major, true});
    if (depth > 0) decade(k - 1);
  }
  // subdivide and decade push several values past the size check, so the list is cut back to
  // MaxTicks.
  if (out.size() > MaxTicks) out.resize(MaxTicks);
  return out;
}

// Keeps Ticks sorted by pixel. When two ticks land on one pixel, the first one added wins.
void TAxis::AddTick(std::int32_t pixel, Extended value, bool major) {
  auto it = std::lower_bound(Ticks.begin(), Ticks.end(), pixel,
                             [](const TTick& t, std::int32_t p) { return t.Pixel < p; });
  if (it != Ticks.end() && it->Pixel == pixel) return;
  Ticks.insert(it, TTick{pixel, value, major});
}

void TAxis::Paint(TCanvas& canvas) {
  // Ticks are cleared first, so a hidden or detached axis has none and PixelToTickValue falls back
  // to conversion.
  Ticks.clear();
  if (!Chart || !Visible) return;
  TChart& chart = *Chart;
  const bool printing = chart.Printing;
  const int spacing = printing ? chart.MmToPixels(20) : 50;
  const int decadePixels = printing ? chart.MmToPixels(20) : 70;
  const int majorLength = chart.MajorTickLength();
  const int minorLength = chart.MinorTickLength();
  const TRect plot = chart.PlotArea.Rect();
  const TRect frame = chart.PlotArea.FrameRect();
  const bool horizontal = Kind == TAxisKind::Horizontal;
  const bool grid = horizontal ? chart.PlotArea.GridX : chart.PlotArea.GridY;
  const bool decimalComma = ChartOptions().DecimalComma.load(std::memory_order_relaxed);
  const int thin = chart.ThinPenWidth();
  const TColor grey = MakeColor(128, 128, 128);
  const TRect item = Rect();

  TCanvasStateSaver saver(canvas);
  canvas.SetFont(chart.AxisLabelFont());
  canvas.SetTextColor(ColorBlack);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.SetTextAlign(THorzTextAlign::Left, TVertTextAlign::Top);
  canvas.SetPenMode(TPenMode::Copy);
  std::vector<TRect> labels;

  for (const TTickValue& tick :
       TickValues(Logarithmic, ViewMin, ViewMax, Length, spacing, decadePixels)) {
    const std::int32_t pixel = ValueToPixel(tick.Value);
    if (!OnAxis(pixel)) continue;
    AddTick(pixel, tick.Value, tick.Major);
    if (grid) {
      // On the screen a minor grid line is a one-pixel stippled fill. Printed minors use a dotted
      // pen, majors a solid one.
      if (!tick.Major && !printing) {
        canvas.SetBrush(TBrush::Stipple(grey));
        canvas.FillRect(horizontal ? TRect{pixel, plot.Top, pixel + 1, plot.Bottom}
                                   : TRect{plot.Left, pixel, plot.Right, pixel + 1});
      } else {
        canvas.SetPen(TPen{grey, thin, tick.Major ? TPenStyle::Solid : TPenStyle::Dot});
        const TPoint line[2] = {
            horizontal ? TPoint{pixel, plot.Top} : TPoint{plot.Left, pixel},
            horizontal ? TPoint{pixel, plot.Bottom} : TPoint{plot.Right, pixel}};
        canvas.Polyline(line);
      }
    }
    const int length = tick.Major ? majorLength : minorLength;
    // A horizontal label is centred under its tick, below the frame by the major tick length. A
    // vertical label ends that far left of the frame and is centred on the pixel. A label is drawn
    // only if it fits wholly inside the axis item and overlaps no label drawn before it, so
    // earlier ticks win.
    if (tick.Major && ShowLabels) {
      const std::string text = FormatGeneral(tick.Value, 6, decimalComma);
      const TTextSize size = canvas.TextExtent(text);
      TRect r;
      if (horizontal) {
        r.Left = pixel - size.Width / 2;
        r.Top = frame.Bottom + majorLength;
      } else {
        r.Left = frame.Left - majorLength - size.Width;
        r.Top = pixel - size.Height / 2;
      }
      r.Right = r.Left + size.Width;
      r.Bottom = r.Top + size.Height;
      const bool overlaps = std::any_of(labels.begin(), labels.end(), [&](const TRect& other) {
        return RectsIntersect(other, r);
      });
      if (Contains(item, r) && !overlaps) {
        canvas.TextOut(TPoint{r.Left, r.Top}, text);
        labels.push_back(r);
      }
    }
    // Tick marks point outward from the frame: down for the horizontal axis, left for the vertical
    // one.
    canvas.SetPen(TPen{ColorBlack, thin, TPenStyle::Solid});
    const TPoint mark[2] = {
        horizontal ? TPoint{pixel, frame.Bottom} : TPoint{frame.Left - length, pixel},
        horizontal ? TPoint{pixel, frame.Bottom + length} : TPoint{frame.Left, pixel}};
    canvas.Polyline(mark);
  }

  // The horizontal title sits at the item's bottom right. Vertical titles sit above the item:
  // left-aligned when printing, centred on the screen.
  if (!Title.empty()) {
    canvas.SetFont(chart.Font(8));
    if (horizontal) {
      canvas.SetTextAlign(THorzTextAlign::Right, TVertTextAlign::Bottom);
      canvas.TextOut(TPoint{item.Right, item.Bottom}, Title);
    } else if (printing) {
      canvas.SetTextAlign(THorzTextAlign::Left, TVertTextAlign::Bottom);
      canvas.TextOut(TPoint{item.Left, item.Top}, Title);
    } else {
      canvas.SetTextAlign(THorzTextAlign::Center, TVertTextAlign::Bottom);
      canvas.TextOut(TPoint{item.Left + (item.Right - item.Left) / 2, item.Top}, Title);
    }
  }
}

void TAxis::PaintFixLines(TCanvas& canvas) {
  if (!Chart || FixLines.empty()) return;
  const TRect plot = Chart->PlotArea.Rect();
  const bool horizontal = Kind == TAxisKind::Horizontal;
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Copy);
  for (const TFixLine& fix : FixLines) {
    const std::int32_t pixel = ValueToPixel(fix.Value);
    // Fixed lines whose pixel falls outside the half-open plot rectangle are skipped.
    if (horizontal ? (pixel < plot.Left || pixel >= plot.Right)
                   : (pixel < plot.Top || pixel >= plot.Bottom))
      continue;
    canvas.SetPen(TPen{fix.Colour, fix.Width, fix.Style});
    const TPoint line[2] = {horizontal ? TPoint{pixel, plot.Top} : TPoint{plot.Left, pixel},
                            horizontal ? TPoint{pixel, plot.Bottom} : TPoint{plot.Right, pixel}};
    canvas.Polyline(line);
  }
}

void TAxis::AddFixLine(Extended value, TColor colour, int width, TPenStyle style) {
  // The width is kept within 0 .. 100.
  FixLines.push_back(TFixLine{value, colour, std::clamp(width, 0, 100), style});
  if (Chart) Chart->Changed();
}

// The order must match ReadData.
void TAxis::WriteData(TExtWriter& writer) const {
  writer.WriteBoolean(Logarithmic);
  writer.WriteFloat(LimitMin);
  writer.WriteFloat(LimitMax);
  writer.WriteFloat(ViewMin);
  writer.WriteFloat(ViewMax);
  writer.WriteFloat(IncludeMin);
  writer.WriteFloat(IncludeMax);
}

// Older files lack the include values, which then default to 0. Any non-finite value, or limits
// that are not increasing once clamped, throws with the reader's position before any field is
// changed. The view is re-fitted by SetLogarithmic, which replaces non-positive values, or by
// SetView.
void TAxis::ReadData(TExtReader& reader) {
  const bool logarithmic = reader.ReadBoolean();
  Extended limitMin = reader.ReadFloat();
  Extended limitMax = reader.ReadFloat();
  const Extended viewMin = reader.ReadFloat();
  const Extended viewMax = reader.ReadFloat();
  Extended includeMin = 0, includeMax = 0;
  if (reader.FileVersion() >= kVersionWithNewChartLayout) {
    includeMin = reader.ReadFloat();
    includeMax = reader.ReadFloat();
  }
  for (Extended v : {limitMin, limitMax, viewMin, viewMax, includeMin, includeMax}) {
    if (!std::isfinite(v)) throw EReadError(TReadFault::InvalidValue, reader.Position());
  }
  limitMin = std::clamp(limitMin, -MaxLimit, MaxLimit);
  limitMax = std::clamp(limitMax, -MaxLimit, MaxLimit);
  if (!(limitMax > limitMin)) throw EReadError(TReadFault::InvalidValue, reader.Position());
  LimitMin = limitMin;
  LimitMax = limitMax;
  IncludeMin = includeMin;
  IncludeMax = includeMax;
  ViewMin = viewMin;
  ViewMax = viewMax;
  if (logarithmic) {
    SetLogarithmic(true);
  } else {
    Logarithmic = false;
    SetView(viewMax, viewMin);
  }
}

}  // namespace cvx
