// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping between model coordinates (0.01 mm, 2540 per inch) and the device units of a
// screen, printer or exported picture.  A drawing window owns one ruler; the model paints and
// hit-tests through it.  TScaledRuler is the plain ruler of tests and picture exports.
#pragma once

#include <cstdint>

#include "base/CVX_Types.h"
#include "base/CVX_Geometry.h"

namespace cvx {

// Logical units per inch.
inline constexpr int UnitsPerInch = 2540;

// The one rule that turns a real into a coordinate: trunc(x) + 1 when x - trunc(x) >= 0.5,
// else trunc(x); so negative values truncate toward zero (-2.5 gives -2, -0.6 gives 0).
// Results beyond the 32-bit range saturate; NaN gives 0.
std::int32_t RoundCoord(Extended x);

// Logical <-> device conversion for one output device.  The device coordinate of a logical
// value v on the x axis is RoundCoord((v + ScrollMargins.Left) * DeviceScaleX / ViewScale),
// likewise on y with ScrollMargins.Top; lengths are differences of two mapped values.
// Rulers are used on the user-interface thread, or by the one thread that exports with its
// own ruler.
class TRuler {
 public:
  static constexpr Extended MinViewScale = 0.1L;
  static constexpr Extended MaxViewScale = 10.0L;

  virtual ~TRuler() = default;

  // Logical units at natural size per displayed unit (1 = 100 %, 0.5 = 200 %).
  Extended ViewScale() const { return m_viewScale; }
  // Clamped to MinViewScale .. MaxViewScale; NaN is ignored.
  virtual void SetViewScale(Extended scale);
  // Sets DeviceScaleX and DeviceScaleY from the device's resolution.
  virtual void InitDeviceScale() = 0;

  // Device units per logical unit at ViewScale 1.
  Extended DeviceScaleX() const { return m_deviceScaleX; }
  Extended DeviceScaleY() const { return m_deviceScaleY; }

  // Left and Top shift the logical origin (a logical point (-Left, -Top) maps to device 0);
  // Right and Bottom are scroll room that only windows use.
  const TRect& ScrollMargins() const { return m_scrollMargins; }
  void SetScrollMargins(const TRect& margins) { m_scrollMargins = margins; }

  // Grid step in logical units, never below 1.
  std::int32_t GridSize() const { return m_gridSize; }
  void SetGridSize(std::int32_t size) { m_gridSize = size < 1 ? 1 : size; }
  bool SnapToGrid() const { return m_snapToGrid; }
  void SetSnapToGrid(bool on) { m_snapToGrid = on; }
  bool OrthogonalLines() const { return m_orthogonalLines; }
  void SetOrthogonalLines(bool on) { m_orthogonalLines = on; }

  // Client <-> device for windows that scroll; identity here.
  virtual TRect LogicalRectToClient(const TRect& r) const { return r; }
  virtual TRect ClientRectToLogical(const TRect& r) const { return r; }
  virtual TPoint ClientPointToLogical(TPoint p) const { return p; }
  virtual TPoint LogicalPointToClient(TPoint p) const { return p; }
  // The device length of a logical length on the x axis (LogicalLengthX).
  virtual std::int32_t LogicalLengthToDevice(std::int32_t length) const;
  virtual std::int32_t LogicalToDeviceX(std::int32_t x) const;
  virtual std::int32_t LogicalToDeviceY(std::int32_t y) const;
  // RoundCoord(d * ViewScale / DeviceScale) - ScrollMargins.Left (.Top), saturating.
  virtual std::int32_t DeviceToLogicalX(std::int32_t x) const;
  virtual std::int32_t DeviceToLogicalY(std::int32_t y) const;
  // Lets a window refresh its zoom box and buttons; nothing here.
  virtual void UpdateZoomControls() {}

  TPoint LogicalToDevicePoint(TPoint p) const;
  TPoint DeviceToLogicalPoint(TPoint p) const;
  // Corner by corner; the result is not normalised (a ruler may mirror an axis).
  TRect LogicalToDeviceRect(const TRect& r) const;
  TRect DeviceToLogicalRect(const TRect& r) const;
  // DeviceToLogicalRect under a temporary ViewScale (clamped as by SetViewScale).
  TRect DeviceToLogicalRectAt(const TRect& r, Extended scale);

  // LogicalToDeviceX(v) - LogicalToDeviceX(0), and likewise on y.
  std::int32_t LogicalLengthX(std::int32_t v) const;
  std::int32_t LogicalLengthY(std::int32_t v) const;
  // DeviceToLogicalX(d) + ScrollMargins.Left: a device length in logical units.
  std::int32_t DeviceLengthToLogical(std::int32_t d) const;
  // RoundCoord(mm * ViewScale * 100): the logical length shown as mm screen millimetres.
  std::int32_t ScreenMillimetresToLogical(Extended mm) const;
  // A pen width of `width` logical units on this device: LogicalLengthX(width), at least 1.
  int PenWidthToDevice(std::int32_t width) const;

  // Whether pointer positions snap; windows also look at the Alt key.
  virtual bool SnapActive() const { return m_snapToGrid; }
  // With force or SnapActive: each coordinate to GridSize * RoundCoord(coordinate / GridSize).
  TPoint SnapPoint(TPoint p, bool force) const;
  // Snaps the top-left corner and moves the bottom-right corner by the same distance.
  TRect SnapRect(const TRect& r, bool force) const;

 protected:
  // Both scales must be finite and positive; others are ignored.
  void SetDeviceScale(Extended scaleX, Extended scaleY);

 private:
  Extended m_viewScale = 1.0L;
  Extended m_deviceScaleX = 1.0L;
  Extended m_deviceScaleY = 1.0L;
  TRect m_scrollMargins;
  std::int32_t m_gridSize = 1;
  bool m_snapToGrid = true;
  bool m_orthogonalLines = false;
};

// A ruler for a device of fixed resolution: tests, off-screen images and picture exports.
// `origin` is the logical point that maps to device (0, 0) (for an export, the top-left corner
// of what is exported).
class TScaledRuler : public TRuler {
 public:
  // Throws std::invalid_argument unless both resolutions are finite and positive.
  TScaledRuler(Extended dotsPerInchX, Extended dotsPerInchY, Extended viewScale = 1.0L,
               TPoint origin = {});

  // DeviceScale = dots per inch / 2540 on each axis.
  void InitDeviceScale() override;

  Extended DotsPerInchX() const { return m_dotsPerInchX; }
  Extended DotsPerInchY() const { return m_dotsPerInchY; }

 private:
  Extended m_dotsPerInchX;
  Extended m_dotsPerInchY;
};

}  // namespace cvx
