// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas over QPainter: state translation (pens, brushes, fonts, raster modes), the shape
// geometry with exclusive right and bottom edges, paths, clipping, text and pictures.
#include "platform/CVX_QtCanvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <QVector>
#include <algorithm>
#include <cstdint>

namespace cvx::ui {

namespace {

// Rectangles handed to Qt's integer rectangle and region types are kept inside this range, far
// beyond any device, so that widths never overflow.
constexpr std::int64_t SafeCoordinate = std::int64_t{1} << 24;
// Upper bound on the pixel size a font may request; heights above it are capped before Qt sees
// them.
constexpr int MaxFontPixels = 4096;
// Pixel size used when the logical font gives a height of zero.
constexpr int DefaultFontPixels = 13;

// A rectangle as origin and extent in doubles, the form that the outline and fill geometry below
// compute with.
struct TBox {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
};

// The canvas hands over normalised rectangles; the extent is taken in doubles, where it cannot
// overflow.
TBox Box(const TRect& r) {
  // Example: the rectangle (0, 0, 10, 5) becomes left 0, top 0, width 10, height 5.
  const double left = r.Left;
  const double top = r.Top;
  return TBox{left, top, r.Right - left, r.Bottom - top};
}

// The rectangle that an outline runs along: its right and bottom lines lie on the last
// covered unit, so a one-unit outline of (0, 0, 10, 5) covers units 0 .. 9 and 0 .. 4.
QRectF OutlineRect(const TBox& box, double inset) {
  // The inset pulls all four sides in: for a width-4 InsideFrame pen the inset is 2, so (0, 0, 20,
  // 10) is outlined along QRectF(2, 2, 15, 5).
  return QRectF(box.Left + inset, box.Top + inset, box.Width - 1 - 2 * inset,
                box.Height - 1 - 2 * inset);
}

// Clamping happens in 64 bits before narrowing, so any coordinate ends within ±2^24 and the
// difference of two clamped values, at most 2^25, fits in int.
int Clamp(std::int64_t v) {
  return static_cast<int>(std::clamp(v, -SafeCoordinate, SafeCoordinate));
}

// Right and bottom are exclusive, so width is right minus left: (0, 0, 10, 5) gives a 10 by 5
// QRect covering units 0 .. 9 and 0 .. 4.
QRect SafeRect(const TRect& r) {
  const int left = Clamp(r.Left);
  const int top = Clamp(r.Top);
  return QRect(left, top, Clamp(r.Right) - left, Clamp(r.Bottom) - top);
}

QPolygon ToPolygon(std::span<const TPoint> points) {
  QPolygon polygon(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    polygon.setPoint(static_cast<int>(i), points[i].X, points[i].Y);
  }
  return polygon;
}

QColor ToQColor(const TRgb& rgb) { return QColor(rgb.R, rgb.G, rgb.B); }

// Maps each listed hatch kind onto one of Qt's pattern brushes; a value outside the listed
// enumerators falls through to horizontal lines.
Qt::BrushStyle HatchPattern(THatchStyle hatch) {
  switch (hatch) {
    case THatchStyle::Horizontal:
      return Qt::HorPattern;
    case THatchStyle::Vertical:
      return Qt::VerPattern;
    case THatchStyle::ForwardDiagonal:
      return Qt::FDiagPattern;
    case THatchStyle::BackwardDiagonal:
      return Qt::BDiagPattern;
    case THatchStyle::Cross:
      return Qt::CrossPattern;
    case THatchStyle::DiagonalCross:
      return Qt::DiagCrossPattern;
  }
  return Qt::HorPattern;
}

// Copy draws the source over the destination; the other modes use Qt's raster operations, which
// only the raster engine carries out. A value outside the enumerators draws as Copy.
QPainter::CompositionMode Composition(TPenMode mode) {
  switch (mode) {
    case TPenMode::Copy:
      return QPainter::CompositionMode_SourceOver;
    case TPenMode::Xor:
      return QPainter::RasterOp_SourceXorDestination;
    case TPenMode::NotXor:
      return QPainter::RasterOp_NotSourceXorDestination;
    case TPenMode::Not:
      return QPainter::RasterOp_NotDestination;
  }
  return QPainter::CompositionMode_SourceOver;
}

// Dash patterns in device units for the thinnest pen, and in pen widths for wider pens.  Round
// and square caps grow every dash by one width, so their gaps are widened to stay visible.
QVector<qreal> DashPattern(TPenStyle style, bool thin, TPenEndCap cap) {
  // For thin pens Qt counts the pattern in one-unit widths, so Dash gives 18 units drawn and 6
  // left out. A style not listed returns an empty list and the pen stays solid.
  if (thin) {
    switch (style) {
      case TPenStyle::Dash:
        return {18, 6};
      case TPenStyle::Dot:
        return {3, 3};
      case TPenStyle::DashDot:
        return {9, 6, 3, 6};
      case TPenStyle::DashDotDot:
        return {9, 3, 3, 3, 3, 3};
      default:
        return {};
    }
  }
  // Worked example: with a round cap a dash of 2 widths gains half a width at each end and shows
  // as 3, while the gap of 2 loses one width and shows as 1, matching the flat dash 3, gap 1; a
  // dot of 0.001 shows as just its cap, one width long.
  const bool capped = cap != TPenEndCap::Flat;
  const qreal dash = capped ? 2 : 3;
  const qreal dot = capped ? 0.001 : 1;
  const qreal gap = capped ? 2 : 1;
  switch (style) {
    case TPenStyle::Dash:
      return {dash, gap};
    case TPenStyle::Dot:
      return {dot, gap};
    case TPenStyle::DashDot:
      return {dash, gap, dot, gap};
    case TPenStyle::DashDotDot:
      return {dash, gap, dot, gap, dot, gap};
    default:
      return {};
  }
}

}  // namespace

// This save is undone by the last restore in the destructor, so nothing the canvas sets on the
// painter outlives it. Antialiasing and smooth scaling are switched off so shapes land on whole
// device units.
TQtCanvas::TQtCanvas(QPainter& painter) : m_painter(painter) {
  m_painter.save();
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Restores once for each state level that SaveDepth reports as still open, then once more for the
// constructor's own save; QPainter restores the most recent save first.
TQtCanvas::~TQtCanvas() {
  for (int i = 0; i < SaveDepth(); ++i) {
    m_painter.restore();
  }
  m_painter.restore();
}

// A painter that is not active has no paint engine; that case counts as having no raster modes.
bool TQtCanvas::DoHasRasterModes() const {
  const QPaintEngine* engine = m_painter.paintEngine();
  return engine != nullptr && engine->type() == QPaintEngine::Raster;
}

// Every shape method calls this first with the parts it needs, so state changes since the last
// shape reach the painter; a false argument clears that part rather than leaving an older pen or
// brush in place.
void TQtCanvas::Apply(bool withPen, bool withBrush) {
  const TCanvasState& state = State();

  // A pen colour of nothing from PenRgb leaves the painter without a pen, the same as withPen
  // false.
  const std::optional<TRgb> penColor = withPen ? PenRgb() : std::nullopt;
  if (penColor) {
    const int width = state.Pen.Width;
    // Widths 0 and 1 both count as thin: they get flat caps and a dash pattern in device units.
    const bool thin = width <= 1;
    QPen pen(ToQColor(*penColor));
    pen.setWidth(width);
    // A thin line leaves out its last unit, so that lines drawn end to end in a raster mode do
    // not invert their shared points twice.
    if (thin) {
      pen.setCapStyle(Qt::FlatCap);
    } else {
      pen.setCapStyle(state.Pen.EndCap == TPenEndCap::Round    ? Qt::RoundCap
                      : state.Pen.EndCap == TPenEndCap::Square ? Qt::SquareCap
                                                               : Qt::FlatCap);
    }
    pen.setJoinStyle(state.Pen.Join == TPenJoin::Round   ? Qt::RoundJoin
                     : state.Pen.Join == TPenJoin::Bevel ? Qt::BevelJoin
                                                         : Qt::MiterJoin);
    // With miter joins, a corner whose miter would reach beyond 10 pen widths is bevelled instead.
    pen.setMiterLimit(10);
    // An empty pattern leaves the pen's solid style in place.
    const QVector<qreal> pattern = DashPattern(state.Pen.Style, thin, state.Pen.EndCap);
    if (!pattern.isEmpty()) {
      pen.setDashPattern(pattern);
    }
    m_painter.setPen(pen);
  } else {
    m_painter.setPen(Qt::NoPen);
  }

  // Hatched and stipple brushes draw their pattern in the brush colour; every other kind fills
  // solid.
  const std::optional<TRgb> brushColor = withBrush ? BrushRgb() : std::nullopt;
  if (brushColor) {
    Qt::BrushStyle style = Qt::SolidPattern;
    if (state.Brush.Kind == TBrushKind::Hatched) {
      style = HatchPattern(state.Brush.Hatch);
    } else if (state.Brush.Kind == TBrushKind::Stipple) {
      style = Qt::Dense4Pattern;
    }
    m_painter.setBrush(QBrush(ToQColor(*brushColor), style));
    // The brush origin fixes where the pattern starts, so patterns of neighbouring shapes line up.
    m_painter.setBrushOrigin(state.BrushOrigin.X, state.BrushOrigin.Y);
  } else {
    m_painter.setBrush(Qt::NoBrush);
  }

  // In opaque mode Qt fills the gaps of pattern brushes and dashed pens with the background
  // colour; without a background colour those gaps show what lies below.
  if (const std::optional<TRgb> background = BackgroundRgb()) {
    m_painter.setBackgroundMode(Qt::OpaqueMode);
    m_painter.setBackground(QBrush(ToQColor(*background)));
  } else {
    m_painter.setBackgroundMode(Qt::TransparentMode);
  }
  // The composition is set on every call, so a raster mode from an earlier shape never carries
  // over to one drawn in Copy.
  m_painter.setCompositionMode(Composition(PenModeInEffect()));
}

// Nothing to do: DoLineTo is handed the start point together with the end point.
void TQtCanvas::DoMoveTo(TPoint /*p*/) {}

// Only the pen is applied; a line has nothing to fill.
void TQtCanvas::DoLineTo(TPoint from, TPoint to) {
  Apply(true, false);
  m_painter.drawLine(QPointF(from.X, from.Y), QPointF(to.X, to.Y));
}

void TQtCanvas::DoSaveState() { m_painter.save(); }

void TQtCanvas::DoRestoreState() { m_painter.restore(); }

void TQtCanvas::DoPolyline(std::span<const TPoint> points) {
  Apply(true, false);
  m_painter.drawPolyline(ToPolygon(points));
}

// For a self-crossing outline, winding fills doubly covered areas and odd-even leaves them empty.
void TQtCanvas::DoPolygon(std::span<const TPoint> points) {
  Apply(true, true);
  m_painter.drawPolygon(ToPolygon(points),
                        State().FillMode == TFillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
}

namespace {

// InsideFrame keeps a wide outline inside the rectangle: the outline runs half a width in.
double InsideFrameInset(const TPen& pen) {
  // Pens of width 0 or 1 are not inset: their outline already lies on the last covered unit.
  return pen.Style == TPenStyle::InsideFrame && pen.Width > 1 ? pen.Width / 2 : 0;
}

}  // namespace

// The outline runs along the last covered units and the brush fills inside it.
void TQtCanvas::DoRectangle(const TRect& r) {
  Apply(true, true);
  m_painter.drawRect(OutlineRect(Box(r), InsideFrameInset(State().Pen)));
}

// The fill uses the whole box without the one-unit reduction of outlines, so (0, 0, 10, 5) fills
// exactly units 0 .. 9 by 0 .. 4.
void TQtCanvas::DoFillRect(const TRect& r) {
  Apply(false, true);
  const TBox box = Box(r);
  m_painter.drawRect(QRectF(box.Left, box.Top, box.Width, box.Height));
}

void TQtCanvas::DoRoundRect(const TRect& r, int cornerWidth, int cornerHeight) {
  Apply(true, true);
  // Corner sizes are halved into radii, each capped at half the outline: a corner of 40 on an
  // outline 9 wide becomes 4.5, so the corners meet without crossing.
  const QRectF outline = OutlineRect(Box(r), InsideFrameInset(State().Pen));
  m_painter.drawRoundedRect(outline, std::min(cornerWidth / 2.0, outline.width() / 2),
                            std::min(cornerHeight / 2.0, outline.height() / 2));
}

void TQtCanvas::DoEllipse(const TRect& r) {
  Apply(true, true);
  m_painter.drawEllipse(OutlineRect(Box(r), InsideFrameInset(State().Pen)));
}

// The pixel replaces the destination with the given RGB whatever pen mode is in effect; the TColor
// argument is not used.
void TQtCanvas::DoSetPixel(TPoint p, TColor /*color*/, TRgb rgb) {
  m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  m_painter.fillRect(QRect(p.X, p.Y, 1, 1), ToQColor(rgb));
}

// Draws a dotted outline that inverts the pixels below, independent of the state's pen, brush and
// pen mode.
void TQtCanvas::DoFocusRect(const TRect& r) {
  const QRect rect = SafeRect(r);
  // Only the part of the outline on the device is walked, however large the rectangle.
  const QPaintDevice* device = m_painter.device();
  // The device rectangle is mapped back through the inverse transform into painter coordinates and
  // grown by one unit on each side.
  const QRect visible = m_painter.transform()
                            .inverted()
                            .mapRect(QRect(0, 0, device->width(), device->height()))
                            .adjusted(-1, -1, 1, 1);
  const int left = rect.left();
  const int top = rect.top();
  // Last covered units: (0, 0, 4, 3) gives right 3 and bottom 2.
  const int right = rect.left() + rect.width() - 1;
  const int bottom = rect.top() + rect.height() - 1;
  QPolygon dots;
  const auto addRow = [&](int y, int fromX, int toX) {
    if (y < visible.top() || y > visible.bottom()) {
      return;
    }
    for (int x = std::max(fromX, visible.left()); x <= std::min(toX, visible.right()); ++x) {
      // Only units whose coordinates sum to an even number get a dot, a checkerboard that stays in
      // step around corners. For (0, 0, 4, 3): (0, 0) and (2, 0) on top, (0, 2) and (2, 2) at the
      // bottom, (3, 1) on the right, none on the left.
      if (((x + y) & 1) == 0) {
        dots << QPoint(x, y);
      }
    }
  };
  const auto addColumn = [&](int x, int fromY, int toY) {
    if (x < visible.left() || x > visible.right()) {
      return;
    }
    for (int y = std::max(fromY, visible.top()); y <= std::min(toY, visible.bottom()); ++y) {
      if (((x + y) & 1) == 0) {
        dots << QPoint(x, y);
      }
    }
  };
  // Every unit of the outline is visited once, so corners are not inverted twice.  A rectangle
  // far outside the safe range may clamp to no width; its rows and columns are then empty.
  addRow(top, left, right);
  // A rectangle one unit tall has the same top and bottom row, and one unit wide the same left and
  // right column; adding either twice would invert it twice and erase it.
  if (bottom > top) {
    addRow(bottom, left, right);
  }
  addColumn(left, top + 1, bottom - 1);
  if (right > left) {
    addColumn(right, top + 1, bottom - 1);
  }
  if (dots.isEmpty()) {
    return;
  }
  // A width-0 cosmetic pen draws one device pixel per point at any transform; its colour does not
  // matter under NotDestination.
  QPen pen(Qt::black);
  pen.setWidth(0);
  m_painter.setPen(pen);
  m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  m_painter.drawPoints(dots);
}

// Builds a QFont from the state's logical font and caches it with the font it came from; it is
// rebuilt only when State().Font compares unequal. The returned reference is to the cached member,
// replaced at the next rebuild.
const QFont& TQtCanvas::CurrentFont() {
  const TLogFont& logFont = State().Font;
  if (m_fontKey && *m_fontKey == logFont) {
    return m_font;
  }
  QFont font;
  const std::string face = logFont.FaceNameText();
  // An empty face name keeps Qt's default family.
  if (!face.empty()) {
    font.setFamily(QString::fromLatin1(face.data(), static_cast<qsizetype>(face.size())));
  }
  // A negative height is the character height in pixels: -16 gives pixel size 16. Either sign is
  // capped at MaxFontPixels.
  const std::int64_t height = logFont.Height;
  if (height < 0) {
    font.setPixelSize(static_cast<int>(std::min<std::int64_t>(-height, MaxFontPixels)));
  } else if (height > 0) {
    // A positive height is the whole cell; Qt sizes the character, so scale by their ratio.
    const int cell = static_cast<int>(std::min<std::int64_t>(height, MaxFontPixels));
    font.setPixelSize(cell);
    const int measured = QFontMetrics(font, m_painter.device()).height();
    if (measured > 0) {
      // Example: a cell of 20 that Qt measures as 23 high gives 20 * 20 / 23 = 17 pixels, never
      // below 1; the product is taken in 64 bits.
      font.setPixelSize(std::max(1, static_cast<int>(std::int64_t{cell} * cell / measured)));
    }
  } else {
    font.setPixelSize(DefaultFontPixels);
  }
  // A weight of 0 or less means 400; larger weights are capped at 1000 and cast straight to
  // QFont::Weight.
  const std::int32_t weight = logFont.Weight <= 0 ? 400 : std::min(logFont.Weight, 1000);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(logFont.Italic != 0);
  font.setUnderline(logFont.Underline != 0);
  font.setStrikeOut(logFont.StrikeOut != 0);
  // Quality value 3 turns off glyph antialiasing; every other value keeps Qt's default strategy.
  if (logFont.Quality == 3) {
    font.setStyleStrategy(QFont::NoAntialias);
  }
  if (logFont.Width > 0) {
    const int natural = QFontMetrics(font, m_painter.device()).averageCharWidth();
    if (natural > 0) {
      // Stretch in percent of the natural width, rounded to nearest: width 6 against a natural 8
      // gives (600 + 4) / 8 = 75. Qt accepts 1 .. 4000, hence the clamp.
      const std::int64_t stretch = (std::int64_t{logFont.Width} * 100 + natural / 2) / natural;
      font.setStretch(static_cast<int>(std::clamp<std::int64_t>(stretch, 1, 4000)));
    }
  }
  m_font = font;
  m_fontKey = logFont;
  return m_font;
}

void TQtCanvas::DoTextOut(TPoint at, std::string_view text) {
  const TCanvasState& state = State();
  const QFont& font = CurrentFont();
  const QFontMetrics metrics(font, m_painter.device());
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const int width = metrics.horizontalAdvance(string);
  const int ascent = metrics.ascent();
  const int descent = metrics.descent();
  // Centred text starts half its advance to the left; `-width / 2` divides integers, so an advance
  // of 7 moves by 3.
  const double dx = state.HorzAlign == THorzTextAlign::Left     ? 0.0
                    : state.HorzAlign == THorzTextAlign::Center ? -width / 2
                                                                : -width;
  // With Top the baseline lies one ascent below `at`, with Bottom one descent above, so that `at`
  // marks the top or bottom of the cell.
  const double baseline = state.VertAlign == TVertTextAlign::Top        ? ascent
                          : state.VertAlign == TVertTextAlign::Baseline ? 0
                                                                        : -descent;
  // The translation and rotation below stay inside this save, so later shapes are neither moved
  // nor turned.
  m_painter.save();
  m_painter.translate(at.X, at.Y);
  // Escapement is in tenths of a degree with whole turns dropped: 900 turns by 90 degrees, 3600
  // not at all.
  if (state.Font.Escapement % 3600 != 0) {
    // Escapement turns anticlockwise on the screen, where y grows downwards.
    m_painter.rotate(-(state.Font.Escapement % 3600) / 10.0);
  }
  // Text is always drawn in Copy mode and transparently; the background box, when there is one, is
  // filled by hand below.
  m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  m_painter.setBackgroundMode(Qt::TransparentMode);
  // The box reaches from the top of the ascent to the bottom of the descent, as wide as the
  // advance, in the rotated coordinates.
  if (const std::optional<TRgb> background = BackgroundRgb()) {
    m_painter.fillRect(QRectF(dx, baseline - ascent, width, ascent + descent),
                       ToQColor(*background));
  }
  // Without a text colour only the background box, if any, is drawn.
  if (const std::optional<TRgb> color = TextRgb()) {
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(*color));
    m_painter.drawText(QPointF(dx, baseline), string);
  }
  m_painter.restore();
}

// The clip is combined with any current clip and removed by the restore, so it applies to this
// text only.
void TQtCanvas::DoTextRect(const TRect& clip, TPoint at, std::string_view text) {
  m_painter.save();
  m_painter.setClipRect(SafeRect(clip),
                        m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  DoTextOut(at, text);
  m_painter.restore();
}

// Width is the advance of the string and height the full line height of the current font, not the
// ink of these characters.
TTextSize TQtCanvas::DoTextExtent(std::string_view text) {
  const QFontMetrics metrics(CurrentFont(), m_painter.device());
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return TTextSize{metrics.horizontalAdvance(string), metrics.height()};
}

TTextMetrics TQtCanvas::DoTextMetrics() {
  const QFont& font = CurrentFont();
  const QFontMetrics metrics(font, m_painter.device());
  TTextMetrics result;
  result.Height = metrics.height();
  result.Ascent = metrics.ascent();
  result.Descent = metrics.descent();
  // Internal leading is taken as the part of the line height above the pixel size the font was set
  // to, never below 0.
  result.InternalLeading = std::max(0, metrics.height() - font.pixelSize());
  result.ExternalLeading = std::max(0, metrics.leading());
  result.AveCharWidth = metrics.averageCharWidth();
  return result;
}

// The picture is scaled to fill the box in both directions independently.
void TQtCanvas::DoDrawPicture(const TRect& r, const TRgbaImage& image) {
  const TBox box = Box(r);
  // Wraps the pixels without copying them; the image outlives the call.
  const QImage source(image.Pixels.data(), image.Width, image.Height,
                      static_cast<qsizetype>(image.Width) * 4, QImage::Format_RGBA8888);
  // Save and restore keep the mode and render hint from reaching later shapes.
  m_painter.save();
  m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Enlarged pictures keep sharp pixels; reduced ones are smoothed.
  m_painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          box.Width < image.Width || box.Height < image.Height);
  m_painter.drawImage(QRectF(box.Left, box.Top, box.Width, box.Height), source);
  m_painter.restore();
}

// Figures accumulate in m_path until a stroke or fill draws and clears it.
void TQtCanvas::DoBeginPath() { m_path = QPainterPath(); }

void TQtCanvas::DoPathMoveTo(TPoint p) { m_path.moveTo(p.X, p.Y); }

// A new subpath starts only when the path is empty or its current point is not `from`, so
// consecutive segments stay one subpath and get joins rather than separate caps.
void TQtCanvas::DoPathLineTo(TPoint from, TPoint to) {
  if (m_path.elementCount() == 0 || m_path.currentPosition() != QPointF(from.X, from.Y)) {
    m_path.moveTo(from.X, from.Y);
  }
  m_path.lineTo(to.X, to.Y);
}

// Each polyline starts its own subpath at its first point.
void TQtCanvas::DoPathPolyline(std::span<const TPoint> points) {
  m_path.moveTo(points[0].X, points[0].Y);
  for (std::size_t i = 1; i < points.size(); ++i) {
    m_path.lineTo(points[i].X, points[i].Y);
  }
}

// The polygon becomes its own closed subpath.
void TQtCanvas::DoPathPolygon(std::span<const TPoint> points) {
  m_path.addPolygon(QPolygonF(ToPolygon(points)));
  m_path.closeSubpath();
}

// Figures of a path run along the outline of the rectangle whatever the pen: the pen that
// strokes them is not known yet.
void TQtCanvas::DoPathRectangle(const TRect& r) { m_path.addRect(OutlineRect(Box(r), 0)); }

// Same radii as DoRoundRect, each capped at half the outline.
void TQtCanvas::DoPathRoundRect(const TRect& r, int cornerWidth, int cornerHeight) {
  const QRectF outline = OutlineRect(Box(r), 0);
  m_path.addRoundedRect(outline, std::min(cornerWidth / 2.0, outline.width() / 2),
                        std::min(cornerHeight / 2.0, outline.height() / 2));
}

void TQtCanvas::DoPathEllipse(const TRect& r) { m_path.addEllipse(OutlineRect(Box(r), 0)); }

// Closing adds the line back to the subpath's start, so that corner gets a join.
void TQtCanvas::DoCloseFigure() { m_path.closeSubpath(); }

// Nothing to do: the path stays in m_path until it is stroked or filled.
void TQtCanvas::DoEndPath() {}

// The fill rule is read from the state when drawing, not when the figures were added.
void TQtCanvas::DrawPath(bool stroke, bool fill) {
  m_path.setFillRule(State().FillMode == TFillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
  Apply(stroke, fill);
  m_painter.drawPath(m_path);
  // Clearing after drawing means each path is drawn once and the next figures start afresh.
  m_path = QPainterPath();
}

void TQtCanvas::DoStrokePath() { DrawPath(true, false); }

void TQtCanvas::DoFillPath() { DrawPath(false, true); }

void TQtCanvas::DoStrokeAndFillPath() { DrawPath(true, true); }

// With no current clip, intersecting with the whole device gives the rectangle itself, so the clip
// is replaced.
void TQtCanvas::DoIntersectClipRect(const TRect& r) {
  m_painter.setClipRect(SafeRect(r), m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

// Subtraction needs a region to start from: the current clip, or the whole device in painter
// coordinates when none is set.
void TQtCanvas::DoExcludeClipRect(const TRect& r) {
  QRegion current;
  if (m_painter.hasClipping()) {
    current = m_painter.clipRegion();
  } else {
    const QPaintDevice* device = m_painter.device();
    current = QRegion(
        m_painter.transform().inverted().mapRect(QRect(0, 0, device->width(), device->height())));
  }
  m_painter.setClipRegion(current.subtracted(QRegion(SafeRect(r))));
}

}  // namespace cvx::ui
