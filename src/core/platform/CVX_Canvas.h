// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas through which the drawing model, the charts and the editor paint: a device
// context with a current pen, brush, font, text colour, background, raster mode and clip,
// drawing in integer device coordinates.  The core knows only this interface; the desktop
// program implements it over QPainter, tests record the calls (TRecordingCanvas).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/CVX_Geometry.h"
#include "platform/CVX_Color.h"
#include "platform/CVX_Image.h"
#include "platform/CVX_LogFont.h"

namespace cvx {

// The dash styles of the stored PenStyle (its low four bits, same numbers).  InsideFrame draws
// solid and keeps wide outlines of rectangles and ellipses inside the given rectangle.
enum class TPenStyle : std::uint8_t {
  Solid = 0,
  Dash = 1,
  Dot = 2,
  DashDot = 3,
  DashDotDot = 4,
  Null = 5,
  InsideFrame = 6,
};

enum class TPenEndCap : std::uint8_t { Round, Square, Flat };
enum class TPenJoin : std::uint8_t { Round, Bevel, Miter };

// Width is in device units.  0 is the thinnest line the device can draw (one unit, dash
// patterns in device units); a wider pen scales its dash pattern with its width.  A negative
// width counts as 0.  A colour that resolves to no colour draws nothing, like the Null style.
struct TPen {
  TColor Color = ColorBlack;
  int Width = 0;
  TPenStyle Style = TPenStyle::Solid;
  TPenEndCap EndCap = TPenEndCap::Round;
  TPenJoin Join = TPenJoin::Round;
  friend bool operator==(const TPen&, const TPen&) = default;
};

// The stored hatch styles 0 .. 5.
enum class THatchStyle : std::uint8_t {
  Horizontal = 0,
  Vertical = 1,
  ForwardDiagonal = 2,   // lines from top left to bottom right
  BackwardDiagonal = 3,  // lines from bottom left to top right
  Cross = 4,
  DiagonalCross = 5,
};

// Hatched and stippled brushes draw their lines or dots in Color; the gaps take the background
// colour when the background mode is opaque and stay untouched when it is transparent.  Their
// patterns repeat every 8 device units from the brush origin.  Stipple is a checkerboard of
// single units (used for dotted one-unit strips).  A brush whose colour resolves to no colour
// draws nothing, like the empty brush.
enum class TBrushKind : std::uint8_t { Empty, Solid, Hatched, Stipple };

struct TBrush {
  TBrushKind Kind = TBrushKind::Empty;
  TColor Color = ColorWhite;
  THatchStyle Hatch = THatchStyle::Horizontal;
  friend bool operator==(const TBrush&, const TBrush&) = default;

  static TBrush Empty() { return TBrush{}; }
  static TBrush Solid(TColor color) {
    return TBrush{TBrushKind::Solid, color, THatchStyle::Horizontal};
  }
  static TBrush Hatched(THatchStyle hatch, TColor color) {
    return TBrush{TBrushKind::Hatched, color, hatch};
  }
  static TBrush Stipple(TColor color) {
    return TBrush{TBrushKind::Stipple, color, THatchStyle::Horizontal};
  }
};

enum class TBackgroundMode : std::uint8_t { Transparent, Opaque };

// How pens and brushes combine with what is already there.  Xor and NotXor drawn twice with
// the same pen restore the pixels (drag feedback); Not inverts whatever is covered.  These
// raster modes are for screens and off-screen images only: a canvas over a device that keeps
// no pixels of its own (printer, vector export) draws them as Copy.
enum class TPenMode : std::uint8_t { Copy, Xor, NotXor, Not };

// Which parts of a self-overlapping polygon or path are filled.
enum class TFillMode : std::uint8_t { Alternate, Winding };

// Which point of the text the reference point of TextOut is: horizontally its start, centre
// or end along the text direction; vertically the top of the cell, the baseline or the bottom
// of the cell.
enum class THorzTextAlign : std::uint8_t { Left, Center, Right };
enum class TVertTextAlign : std::uint8_t { Top, Baseline, Bottom };

// Metrics of the current font in device units.  Height = Ascent + Descent is the cell
// height; the line spacing is Height + ExternalLeading.
struct TTextMetrics {
  int Height = 0;
  int Ascent = 0;
  int Descent = 0;
  int InternalLeading = 0;
  int ExternalLeading = 0;
  int AveCharWidth = 0;
  friend bool operator==(const TTextMetrics&, const TTextMetrics&) = default;
};

// Extent of one line of text along its direction (Width) and across it (Height).
struct TTextSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TTextSize&, const TTextSize&) = default;
};

// Everything that SaveState keeps and RestoreState brings back (with the clip).
struct TCanvasState {
  TPen Pen;
  TBrush Brush = TBrush::Solid(ColorWhite);
  TLogFont Font = DefaultDeviceFont();  // in device units
  TColor TextColor = ColorBlack;
  TBackgroundMode BackgroundMode = TBackgroundMode::Opaque;
  TColor BackgroundColor = ColorWhite;
  TPoint BrushOrigin;
  TPenMode PenMode = TPenMode::Copy;
  TFillMode FillMode = TFillMode::Alternate;
  THorzTextAlign HorzAlign = THorzTextAlign::Left;
  TVertTextAlign VertAlign = TVertTextAlign::Top;
  TPoint Position;  // current position of MoveTo and LineTo

  // Arial, 13 device units high, weight 400.
  static TLogFont DefaultDeviceFont();
};

// The painting protocol.  A canvas is used by one thread at a time (the user-interface thread
// for screens and printers, any thread for an off-screen image that it alone holds).
//
// Coordinates are device units, x to the right, y downwards.  Rectangles are normalised by the
// canvas (a rectangle given with Right < Left or Bottom < Top means the same units as its
// normalised form); their right and bottom edges are exclusive, as for the model's rectangles:
// a filled rectangle (0, 0, 10, 5) covers 10 x 5 device units.  Drawing calls use the current
// state: pen for outlines and lines, brush for interiors, font, text colour and background for
// text.  The pen mode applies to lines, outlines and interiors; SetPixel, focus rectangles,
// text and pictures ignore it.  Its raster modes (Xor, NotXor, Not) are for screens and
// off-screen images: elsewhere (printers, vector exports) they draw as Copy.  Texts are UTF-8
// and one line: line breaks are not interpreted.
//
// Between BeginPath and EndPath the geometry calls (MoveTo, LineTo, Polyline, Polygon,
// Rectangle, RoundRect, Ellipse) add figures to a path instead of drawing, and CloseFigure
// closes the current figure.  The other drawing calls (FillRect, SetPixel, DrawFocusRect,
// TextOut, TextRect, DrawPicture) and the path drawing calls (StrokePath, FillPath,
// StrokeAndFillPath) are ignored while a path is open; state, clip, SaveState and RestoreState
// and text measuring work as ever, and the path is not part of the saved state.  BeginPath
// while a path is open discards its figures and starts anew.  After EndPath, StrokePath,
// FillPath or StrokeAndFillPath draws the path once and discards it; without an ended path
// they draw nothing.  CloseFigure and EndPath outside a path are ignored.
//
// No operation throws for odd geometry.  These draw nothing (and add no figure to a path):
// empty rectangles (no width or no height once normalised), fewer than two points, invalid
// images, empty texts, a path without a figure other than MoveTo.  Nor does a call draw
// when the state gives it nothing to draw with: lines and path strokes without a pen that
// draws, FillRect and path fills without a brush that draws, shapes with neither, SetPixel in
// no colour, text in no colour without a background.
//
// The public operations check this protocol once; back ends implement the protected Do hooks,
// which see only admitted calls with normalised rectangles, so that every back end keeps the
// same rules (the recording canvas of the tests records exactly what a screen draws).
class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  virtual ~TCanvas() = default;

  const TCanvasState& State() const { return m_state; }

  void SetPen(const TPen& pen);
  void SetBrush(const TBrush& brush) { m_state.Brush = brush; }
  void SetFont(const TLogFont& deviceFont) { m_state.Font = deviceFont; }
  void SetTextColor(TColor color) { m_state.TextColor = color; }
  void SetBackgroundMode(TBackgroundMode mode) { m_state.BackgroundMode = mode; }
  // A colour that resolves to no colour makes an opaque background transparent.
  void SetBackgroundColor(TColor color) { m_state.BackgroundColor = color; }
  // In the same device coordinates as the drawing calls: a hatch or stipple pattern starts at
  // this point (only its position modulo 8 matters).
  void SetBrushOrigin(TPoint origin) { m_state.BrushOrigin = origin; }
  void SetPenMode(TPenMode mode) { m_state.PenMode = mode; }
  void SetFillMode(TFillMode mode) { m_state.FillMode = mode; }
  void SetTextAlign(THorzTextAlign horz, TVertTextAlign vert) {
    m_state.HorzAlign = horz;
    m_state.VertAlign = vert;
  }

  // Pushes the state and the clip.
  void SaveState();
  // Pops what the last SaveState pushed; false (and nothing changes) when nothing is saved.
  bool RestoreState();
  int SaveDepth() const { return static_cast<int>(m_saved.size()); }

  const TSystemColors& SystemColors() const { return m_systemColors; }
  void SetSystemColors(const TSystemColors& colors) { m_systemColors = colors; }
  std::optional<TRgb> Resolve(TColor color) const { return ResolveColor(color, m_systemColors); }

  // Sets the current position (starts a new figure inside a path).
  void MoveTo(TPoint p);
  // A line from the current position to p, which becomes the current position (also when the
  // line draws nothing).
  void LineTo(TPoint p);
  TPoint Position() const { return m_state.Position; }

  // Connected lines through the points; the current position is neither used nor changed.
  void Polyline(std::span<const TPoint> points);
  // Closed outline through the points, filled by the fill mode.
  void Polygon(std::span<const TPoint> points);
  // Outline with the pen and interior with the brush.
  void Rectangle(const TRect& r);
  // Interior only: the brush over the whole rectangle, no pen.
  void FillRect(const TRect& r);
  // Rectangle whose corners are quarter ellipses of cornerWidth x cornerHeight.  Negative sizes
  // count as their magnitude; a corner size beyond the rectangle's width or height is cut to it.
  void RoundRect(const TRect& r, int cornerWidth, int cornerHeight);
  // Ellipse inscribed in the rectangle.
  void Ellipse(const TRect& r);
  // One device unit in the colour, whatever the pen mode.
  void SetPixel(TPoint p, TColor color);
  // Dotted outline that inverts every other unit of the rectangle's edge; drawing it a second
  // time removes it (on screens).
  void DrawFocusRect(const TRect& r);

  // One line of text at the reference point (text alignment) in the direction of the font's
  // escapement, in the text colour; an opaque background first fills the text's cell.
  void TextOut(TPoint at, std::string_view text);
  // As TextOut, clipped to the rectangle (an empty one shows nothing).
  void TextRect(const TRect& clip, TPoint at, std::string_view text);
  TTextSize TextExtent(std::string_view text) { return DoTextExtent(text); }
  TTextMetrics TextMetrics() { return DoTextMetrics(); }

  // The picture scaled into the rectangle, blended by its alpha.
  void DrawPicture(const TRect& r, const TRgbaImage& image);

  void BeginPath();
  void EndPath();
  // Closes the current figure of the path with a line to its start.
  void CloseFigure();
  void StrokePath();
  void FillPath();
  void StrokeAndFillPath();
  // True between BeginPath and EndPath.
  bool InPath() const { return m_path == TPathPhase::Open; }

  // Restricts drawing to the current clip intersected with the rectangle (an empty one leaves
  // nothing to draw on).
  void IntersectClipRect(const TRect& r);
  // Takes the rectangle out of the current clip.
  void ExcludeClipRect(const TRect& r);

 protected:
  // What the current state draws with once the rules above are applied: no pen colour for the
  // Null style or a colour that resolves to none, no brush colour for the empty brush or no
  // colour, no background unless it is opaque in a colour, no text colour for none.
  std::optional<TRgb> PenRgb() const;
  std::optional<TRgb> BrushRgb() const;
  std::optional<TRgb> BackgroundRgb() const;
  std::optional<TRgb> TextRgb() const;
  // The pen mode to draw in: Copy where the device has no raster modes.
  TPenMode PenModeInEffect() const;

  // The hooks of a back end.  Each is called only for a call that the protocol admits and
  // that draws something; rectangles are normalised and not empty, point lists hold at least
  // two points, corner sizes are cut to the rectangle.  Hooks outside a path:
  virtual void DoMoveTo(TPoint p) = 0;  // nothing to draw; the new position only
  virtual void DoLineTo(TPoint from, TPoint to) = 0;
  virtual void DoPolyline(std::span<const TPoint> points) = 0;
  virtual void DoPolygon(std::span<const TPoint> points) = 0;
  virtual void DoRectangle(const TRect& r) = 0;
  virtual void DoFillRect(const TRect& r) = 0;
  virtual void DoRoundRect(const TRect& r, int cornerWidth, int cornerHeight) = 0;
  virtual void DoEllipse(const TRect& r) = 0;
  // color as given, rgb what it resolves to.
  virtual void DoSetPixel(TPoint p, TColor color, TRgb rgb) = 0;
  virtual void DoFocusRect(const TRect& r) = 0;
  virtual void DoTextOut(TPoint at, std::string_view text) = 0;
  virtual void DoTextRect(const TRect& clip, TPoint at, std::string_view text) = 0;
  virtual void DoDrawPicture(const TRect& r, const TRgbaImage& image) = 0;
  // Path building: DoBeginPath starts an empty path (dropping any earlier one), the figure
  // hooks add to it, DoEndPath ends it and one of the path drawing hooks then draws it and may
  // drop it.  A path is drawn at most once and only when it holds a figure.
  virtual void DoBeginPath() = 0;
  virtual void DoPathMoveTo(TPoint p) = 0;
  virtual void DoPathLineTo(TPoint from, TPoint to) = 0;
  virtual void DoPathPolyline(std::span<const TPoint> points) = 0;
  virtual void DoPathPolygon(std::span<const TPoint> points) = 0;
  virtual void DoPathRectangle(const TRect& r) = 0;
  virtual void DoPathRoundRect(const TRect& r, int cornerWidth, int cornerHeight) = 0;
  virtual void DoPathEllipse(const TRect& r) = 0;
  virtual void DoCloseFigure() = 0;
  virtual void DoEndPath() = 0;
  virtual void DoStrokePath() = 0;
  virtual void DoFillPath() = 0;
  virtual void DoStrokeAndFillPath() = 0;
  // Clip rectangles are normalised and may be empty.
  virtual void DoIntersectClipRect(const TRect& r) = 0;
  virtual void DoExcludeClipRect(const TRect& r) = 0;
  // The implementation saves and restores what it keeps beyond TCanvasState (the clip).
  virtual void DoSaveState() = 0;
  virtual void DoRestoreState() = 0;
  virtual TTextSize DoTextExtent(std::string_view text) = 0;
  virtual TTextMetrics DoTextMetrics() = 0;
  // Whether the device keeps pixels that the raster pen modes can combine with.
  virtual bool DoHasRasterModes() const = 0;

 private:
  enum class TPathPhase : std::uint8_t { None, Open, Ended };

  bool PenDraws() const { return PenRgb().has_value(); }
  bool BrushDraws() const { return BrushRgb().has_value(); }
  void DrawPath(bool stroke, bool fill);

  TCanvasState m_state;
  std::vector<TCanvasState> m_saved;
  TSystemColors m_systemColors;
  TPathPhase m_path = TPathPhase::None;
  bool m_pathHasFigure = false;
};

// Saves the canvas state on construction and restores it on destruction, also when an
// exception passes.
class TCanvasStateSaver {
 public:
  explicit TCanvasStateSaver(TCanvas& canvas) : m_canvas(canvas) { m_canvas.SaveState(); }
  ~TCanvasStateSaver() { m_canvas.RestoreState(); }
  TCanvasStateSaver(const TCanvasStateSaver&) = delete;
  TCanvasStateSaver& operator=(const TCanvasStateSaver&) = delete;

 private:
  TCanvas& m_canvas;
};

// The parts of a stored PenStyle: bits 0-3 dash style, 8-11 end cap (0 round, 0x100 square,
// 0x200 flat), 12-15 join (0 round, 0x1000 bevel, 0x2000 mitre).  Values that no style names
// (from a file) decode as solid, round and round.
struct TPenStyleBits {
  TPenStyle Style = TPenStyle::Solid;
  TPenEndCap EndCap = TPenEndCap::Round;
  TPenJoin Join = TPenJoin::Round;
  friend bool operator==(const TPenStyleBits&, const TPenStyleBits&) = default;
};

TPenStyleBits DecodePenStyle(std::uint32_t bits);
std::uint32_t EncodePenStyle(const TPenStyleBits& style);

// The model's pen rule: dash style 5 gives no pen; otherwise a pen of the stored style, cap
// and join with the device width and colour.
TPen MakeModelPen(std::uint32_t penStyle, int deviceWidth, TColor color);

// The model's brush rule: a hatch style 0 .. 5 with a hatch colour other than none gives a
// hatched brush in the hatch colour (its gaps show the background, which the caller sets to
// the fill colour); otherwise no fill colour gives no brush, else a solid brush of the fill
// colour.  Other hatch styles count as no hatch.
TBrush MakeModelBrush(std::int32_t hatchStyle, TColor hatchColor, TColor fillColor);

}  // namespace cvx
