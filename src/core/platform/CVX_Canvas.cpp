// SPDX-License-Identifier: GPL-3.0-or-later
// The state handling shared by every canvas and the model's pen and brush rules.
#include "platform/CVX_Canvas.h"

namespace cvx {

TLogFont TCanvasState::DefaultDeviceFont() {
  TLogFont font = StandardLogFont();
  font.Height = -13;
  return font;
}

void TCanvas::SaveState() {
  m_saved.push_back(m_state);
  DoSaveState();
}

bool TCanvas::RestoreState() {
  if (m_saved.empty()) {
    return false;
  }
  m_state = m_saved.back();
  m_saved.pop_back();
  DoRestoreState();
  return true;
}

void TCanvas::MoveTo(TPoint p) {
  m_state.Position = p;
  DoMoveTo(p);
}

void TCanvas::LineTo(TPoint p) {
  const TPoint from = m_state.Position;
  m_state.Position = p;
  DoLineTo(from, p);
}

TPenStyleBits DecodePenStyle(std::uint32_t bits) {
  TPenStyleBits result;
  const std::uint32_t dash = bits & 0xF;
  if (dash <= static_cast<std::uint32_t>(TPenStyle::InsideFrame)) {
    result.Style = static_cast<TPenStyle>(dash);
  }
  switch (bits & 0xF00) {
    case 0x100:
      result.EndCap = TPenEndCap::Square;
      break;
    case 0x200:
      result.EndCap = TPenEndCap::Flat;
      break;
    default:
      break;
  }
  switch (bits & 0xF000) {
    case 0x1000:
      result.Join = TPenJoin::Bevel;
      break;
    case 0x2000:
      result.Join = TPenJoin::Miter;
      break;
    default:
      break;
  }
  return result;
}

std::uint32_t EncodePenStyle(const TPenStyleBits& style) {
  std::uint32_t bits = static_cast<std::uint32_t>(style.Style);
  if (style.EndCap == TPenEndCap::Square) {
    bits |= 0x100;
  } else if (style.EndCap == TPenEndCap::Flat) {
    bits |= 0x200;
  }
  if (style.Join == TPenJoin::Bevel) {
    bits |= 0x1000;
  } else if (style.Join == TPenJoin::Miter) {
    bits |= 0x2000;
  }
  return bits;
}

TPen MakeModelPen(std::uint32_t penStyle, int deviceWidth, TColor color) {
  const TPenStyleBits bits = DecodePenStyle(penStyle);
  TPen pen;
  pen.Color = color;
  pen.Width = deviceWidth;
  pen.Style = bits.Style;
  pen.EndCap = bits.EndCap;
  pen.Join = bits.Join;
  return pen;
}

TBrush MakeModelBrush(std::int32_t hatchStyle, TColor hatchColor, TColor fillColor) {
  if (hatchStyle >= 0 && hatchStyle <= static_cast<std::int32_t>(THatchStyle::DiagonalCross) &&
      hatchColor != ColorNone) {
    return TBrush::Hatched(static_cast<THatchStyle>(hatchStyle), hatchColor);
  }
  if (fillColor == ColorNone) {
    return TBrush::Empty();
  }
  return TBrush::Solid(fillColor);
}

}  // namespace cvx
