// SPDX-License-Identifier: GPL-3.0-or-later
// Wires: polylines with two TWireNode ends that carry signals between nodes, with their
// arrowhead and sign mark, reversing, splitting under a dropped end, and the drawing-level
// clean-up (short wires removed, wires that continue each other merged) that TDrawing runs in
// ApplyChanges.  User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"

namespace cvx {

// A wire: a polyline whose end corners carry its two nodes (node 0 at the first corner takes
// the signal, node 1 at the last corner feeds an input).  The nodes are owned children.
class TWire : public TPolygonObject {
  CVX_STREAMABLE(TWire)
 public:
  // Wires whose end nodes lie closer than this (logical units) are removed by the clean-up.
  static constexpr std::int32_t MinLength = 100;
  // Numeric-pad plus and minus, Home and End (the key codes the editor passes to KeyPressed).
  static constexpr int KeyAdd = 0x6B;
  static constexpr int KeySubtract = 0x6D;
  static constexpr int KeyHome = 0x24;
  static constexpr int KeyEnd = 0x23;

  ~TWire() override;

  // Two end nodes (Direction -1 and 1), option 0x4 off, Optimize and Edit points on, no
  // editable options, the analog style.
  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  // SignalType and ArrowColor from version 6 (older files: 0 and 0).
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;

  // Polygon, end nodes, arrowhead and sign mark.
  void UpdateContents() override;
  // The end nodes follow the end corners.
  void CornersChanged() override;
  // Paints in a style computed for this paint only: the stored pen never changes.
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
  TRect GetPaintBounds() const override;
  void SetSelected(bool on) override;
  TNodeBase* NodeAtPoint(const TPoint& p) const override;
  bool FollowLinkedNode(TNode* own, TNode* other) override;
  void CollectLinkRecords(std::vector<TLinkRecord>& list) override;
  void ClearLinks() override;
  void CollectNodes(std::vector<TNodeBase*>& list) override;
  // Both ends follow their neighbours (from the last end when the first is linked to a
  // probe), then snap to nodes; the wire updates itself.
  void AfterMove() override;
  void KeyPressed(int key) override;
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override;
  bool IsWire() const override { return true; }

  // End node 0 or 1: the first two listed nodes when they are distinct TWireNode children of
  // this wire (nullptr for any other index, and for an end that does not fit, as a file may
  // hold).
  TWireNode* End(int index) const;
  // One of the ends is linked to a probe node.
  bool IsProbeWire() const;
  // The Negate flag of the input end (the end with Direction 1).
  bool GetSign() const;
  void SetSign(bool negate);
  void ToggleSign();
  // "Change direction": disconnects both ends, inverts the directions, swaps the ends and
  // reverses the corners, then snaps the ends to nodes again.
  void Reverse();
  // Each end tries to connect to nearby nodes; an end that finds nothing and is an input (or
  // any end of a probe wire) splits a wire under it and joins the new junction.
  void SnapEndsToNodes();
  // Splits the first other wire of the drawing whose inner corner or segment lies under node
  // (an end of this wire, within the window's hit tolerance) into two wires, connects node to
  // the junction and moves node's corner there.  False when nothing was split (no such wire,
  // the wire is selected, or the corner hit is an end corner).
  bool SplitAt(TWireNode* node);
  // Moves end corner `index` (0 first, 1 last) to p with its node.
  void MoveEnd(int index, const TPoint& p);

  TSignalType SignalType() const { return m_signalType; }
  // Stores the type and restyles: digital (1) gets its own style, anything else the analog
  // settings.
  void SetSignalType(TSignalType type);
  TColor ArrowColor() const { return m_arrowColor; }
  void SetArrowColor(TColor color);
  // Runtime geometry computed by UpdateContents.
  std::int32_t ArrowCorner() const { return m_arrowCorner; }
  const std::array<TPoint, 3>& ArrowPoints() const { return m_arrowPoints; }
  const TRect& SignRect() const { return m_signRect; }
  // The end carrying the arrowhead shows it (see the arrowhead rule); -1 when none does.
  int ArrowEnd() const;

  // The pen width, colour, arrow colour and dash style that painting uses now.
  struct TPaintStyle {
    std::int32_t Width = 0;
    TColor Color = 0;
    TColor Arrow = 0;
    std::int32_t DashStyle = 0;
  };
  TPaintStyle PaintStyle() const;

 protected:
  void TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) override;
  // Applies the analog or digital style to the stored fields.
  void ApplyStyle();
  // Recomputes arrowhead and sign mark.
  void ComputeMarks();

  TSignalType m_signalType = stAnalog;
  TColor m_arrowColor = 0;
  std::int32_t m_arrowCorner = -1;
  std::array<TPoint, 3> m_arrowPoints{};
  TRect m_signRect{};
};

// The approximate length of the segment PQ used by the arrowhead and the sign mark: the
// larger of |dx| and |dy| when one exceeds three times the other, else the Euclidean length.
std::int64_t ApproxLength(const TPoint& p, const TPoint& q);

// The wire part of ApplyChanges of a drawing (installed by RegisterNodeClasses): removes
// wires shorter than 1 mm and merges wires that continue each other; the areas to repaint
// join area.
void CleanUpWires(TDrawing& drawing, TRect& area);

}  // namespace cvx
