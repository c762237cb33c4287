// SPDX-License-Identifier: GPL-3.0-or-later
// The core's canvas over a QPainter: windows, printers and off-screen images all paint the
// model, the charts and the editor feedback through it.  Pixels follow the canvas rules
// (exclusive right and bottom edges, no antialiasing of shapes) so that what is drawn matches
// what the model computed in device units.
#pragma once

#include <QFont>
#include <QPainterPath>
#include <optional>

#include "platform/CVX_Canvas.h"

class QPainter;

namespace cvx::ui {

// Paints on an active QPainter, which must stay active while the canvas lives and is not
// owned.  Construction saves the painter's state and destruction restores it, also when
// SaveState calls were left unbalanced.  Raster modes (Xor, NotXor, Not) need a raster
// painter on an image of format RGB32 or ARGB32_Premultiplied (or a window backing store).
// User-interface thread only, or the one thread that owns the painted image.
class TQtCanvas : public TCanvas {
 public:
  explicit TQtCanvas(QPainter& painter);
  ~TQtCanvas() override;

  void Polyline(std::span<const TPoint> points) override;
  void Polygon(std::span<const TPoint> points) override;
  void Rectangle(const TRect& r) override;
  void FillRect(const TRect& r) override;
  void RoundRect(const TRect& r, int cornerWidth, int cornerHeight) override;
  void Ellipse(const TRect& r) override;
  void SetPixel(TPoint p, TColor color) override;
  void DrawFocusRect(const TRect& r) override;
  void TextOut(TPoint at, std::string_view text) override;
  void TextRect(const TRect& clip, TPoint at, std::string_view text) override;
  TTextSize TextExtent(std::string_view text) override;
  TTextMetrics TextMetrics() override;
  void DrawPicture(const TRect& r, const TRgbaImage& image) override;
  void BeginPath() override;
  void EndPath() override;
  void CloseFigure() override;
  void StrokePath() override;
  void FillPath() override;
  void StrokeAndFillPath() override;
  void IntersectClipRect(const TRect& r) override;
  void ExcludeClipRect(const TRect& r) override;

 protected:
  void DoMoveTo(TPoint p) override;
  void DoLineTo(TPoint from, TPoint to) override;
  void DoSaveState() override;
  void DoRestoreState() override;

 private:
  // Sets the painter's pen (or none), brush (or none), background and composition from the
  // canvas state; false when neither a pen nor a brush would draw anything.
  bool Apply(bool withPen, bool withBrush);
  const QFont& CurrentFont();
  void DrawPath(bool stroke, bool fill);

  QPainter& m_painter;
  QPainterPath m_path;
  bool m_inPath = false;
  std::optional<TLogFont> m_fontKey;
  QFont m_font;
};

}  // namespace cvx::ui
