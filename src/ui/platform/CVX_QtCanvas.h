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
// painter on an image of format RGB32 or ARGB32_Premultiplied (or a window backing store);
// on any other paint engine they draw as Copy.
// User-interface thread only, or the one thread that owns the painted image.
class TQtCanvas : public TCanvas {
 public:
  explicit TQtCanvas(QPainter& painter);
  ~TQtCanvas() override;

 protected:
  void DoMoveTo(TPoint p) override;
  void DoLineTo(TPoint from, TPoint to) override;
  void DoPolyline(std::span<const TPoint> points) override;
  void DoPolygon(std::span<const TPoint> points) override;
  void DoRectangle(const TRect& r) override;
  void DoFillRect(const TRect& r) override;
  void DoRoundRect(const TRect& r, int cornerWidth, int cornerHeight) override;
  void DoEllipse(const TRect& r) override;
  void DoSetPixel(TPoint p, TColor color, TRgb rgb) override;
  void DoFocusRect(const TRect& r) override;
  void DoTextOut(TPoint at, std::string_view text) override;
  void DoTextRect(const TRect& clip, TPoint at, std::string_view text) override;
  void DoDrawPicture(const TRect& r, const TRgbaImage& image) override;
  void DoBeginPath() override;
  void DoPathMoveTo(TPoint p) override;
  void DoPathLineTo(TPoint from, TPoint to) override;
  void DoPathPolyline(std::span<const TPoint> points) override;
  void DoPathPolygon(std::span<const TPoint> points) override;
  void DoPathRectangle(const TRect& r) override;
  void DoPathRoundRect(const TRect& r, int cornerWidth, int cornerHeight) override;
  void DoPathEllipse(const TRect& r) override;
  void DoCloseFigure() override;
  void DoEndPath() override;
  void DoStrokePath() override;
  void DoFillPath() override;
  void DoStrokeAndFillPath() override;
  void DoIntersectClipRect(const TRect& r) override;
  void DoExcludeClipRect(const TRect& r) override;
  void DoSaveState() override;
  void DoRestoreState() override;
  TTextSize DoTextExtent(std::string_view text) override;
  TTextMetrics DoTextMetrics() override;
  // Only the raster engine (images, pixmaps, windows) combines with the pixels below; printers,
  // pictures and vector exports draw the raster modes as Copy.
  bool DoHasRasterModes() const override;

 private:
  // Sets the painter's pen (or none), brush (or none), background and composition from the
  // canvas state.
  void Apply(bool withPen, bool withBrush);
  const QFont& CurrentFont();
  void DrawPath(bool stroke, bool fill);

  QPainter& m_painter;
  QPainterPath m_path;
  std::optional<TLogFont> m_fontKey;
  QFont m_font;
};

}  // namespace cvx::ui
