// SPDX-License-Identifier: GPL-3.0-or-later
// The generic blocks of the model: the block arrow, the time and frequency probes, the XY
// graph and the slide block with its hosted slider control.  The slider lives on the
// user-interface thread; a run reads its value through a TSliderLink once per step, so moving
// the slider during a run changes the slide block's output from the next step on.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "functions/CVX_BlocksSource.h"
#include "model/CVX_ControlBlock.h"

namespace cvx {

class TNode;

// The arrow of a block symbol: a filled black triangle (-75, -75), (-75, 75), (75, 0) around
// its centre.
class TBlockArrow : public TPolygonObject {
  CVX_STREAMABLE(TBlockArrow)
 public:
  void InitDefaults() override;
  // Puts the triangle's centre at p.
  void PlaceAt(const TPoint& p);
};

// A user-interface control hosted by a TControlObject.  It works in device units of its own
// (origin at its top-left corner); the object keeps its size equal to the device rectangle of
// its bounds.  User-interface thread only.
//
// Stored form (WriteState/ReadState), the hosted control's component record:
//   list begin; string class name (at most 63 bytes); string component name (at most 255
//   bytes); integers Left, Top, Width, Height (device units of the last layout, Width and
//   Height 0 .. 65535); list end;
// then the control's own fields (see the class).
class THostedControl {
 public:
  static constexpr std::size_t MaxClassName = 63;
  static constexpr std::size_t MaxComponentName = 255;
  static constexpr std::int32_t MaxExtent = 65535;

  virtual ~THostedControl() = default;
  virtual const char* ControlClassName() const = 0;
  virtual std::unique_ptr<THostedControl> Clone() const = 0;
  // Device units; negative sizes count as 0.
  virtual void SetSize(std::int32_t width, std::int32_t height);
  // Paints into deviceRect (the control's origin at its top-left corner, clipped to it);
  // fontHeight is the device height of the control's 6-point font.
  virtual void Paint(TCanvas& canvas, const TRect& deviceRect, std::int32_t fontHeight) = 0;
  // The point (control units) belongs to the control itself (for the slider: its thumb).
  virtual bool OwnsPoint(const TPoint& p) const = 0;
  // Pointer input in control units; MouseDown answers whether the control took the press.
  virtual bool MouseDown(const TPoint& p) = 0;
  virtual void MouseMove(const TPoint& p) = 0;
  virtual void MouseUp(const TPoint& p) = 0;

  // The component record, then WriteFields.
  void WriteState(TExtWriter& writer) const;
  // A new control from the stored form: only the classes this program hosts (the slider);
  // any other class, or lengths and sizes out of range, throw EReadError.
  static std::unique_ptr<THostedControl> ReadState(TExtReader& reader);

  std::int32_t Width() const { return m_width; }
  std::int32_t Height() const { return m_height; }
  std::string ComponentName;
  TPoint Position;  // the last device position of the top-left corner
  // Asks the host for a repaint.
  std::function<void()> OnInvalidate;

 protected:
  virtual void WriteFields(TExtWriter& writer) const = 0;
  virtual void ReadFields(TExtReader& reader) = 0;
  // Recomputes what depends on the size.
  virtual void Layout() {}

  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
};

// The value a slider hands to a running simulation: written by the user-interface thread,
// read by the worker once per step without ever waiting (a read that finds the value being
// written keeps the previous one).
class TSliderLink {
 public:
  explicit TSliderLink(Extended value = 0) : m_value(value) {}
  void Set(Extended value);
  // Waits for a writer (used once, at configuration).
  Extended Get() const;
  // The value, or previous when the writer holds the lock at that moment.
  Extended TryGet(Extended previous) const;

 private:
  mutable std::mutex m_mutex;
  Extended m_value;
};

// A vertical slider: a value box at the top, a scale with ticks and a red thumb at the value.
//
// Stored fields (after the component record): floats Value, Min, Max, TickStep, Resolution;
// boolean dragging; the thumb, value-box and scale rectangles as 16 raw bytes each (Left, Top,
// Right, Bottom, little-endian 32-bit); integer grab offset.  Reading recomputes the
// rectangles from the size and never starts in the dragging state; non-finite numbers are
// refused.
class TSlideControl : public THostedControl {
 public:
  static constexpr const char* StaticClassName = "TSlideControl";
  // Ticks painted at most (a finer TickStep draws none).
  static constexpr int MaxTicks = 1000;

  TSlideControl() { Layout(); }
  const char* ControlClassName() const override { return StaticClassName; }
  std::unique_ptr<THostedControl> Clone() const override;
  void Paint(TCanvas& canvas, const TRect& deviceRect, std::int32_t fontHeight) override;
  bool OwnsPoint(const TPoint& p) const override;
  // A press inside the thumb starts dragging and remembers the offset between the thumb's
  // centre and the pointer.
  bool MouseDown(const TPoint& p) override;
  // While dragging: Value := the snapped value at the pointer plus the grab offset.
  void MouseMove(const TPoint& p) override;
  void MouseUp(const TPoint& p) override;

  Extended Value() const { return m_value; }
  // Stores a changed value, repaints and calls OnChange.
  void SetValue(Extended value);
  Extended Min = 0;
  Extended Max = 10.0L;
  Extended TickStep = 1.0L;
  Extended Resolution = 0.5L;

  // The device y of a value on the scale: scale bottom - (bottom - top) / (Max - Min) x
  // (v - Min), rounded; the scale bottom when Max equals Min.
  std::int32_t YOfValue(Extended v) const;
  // The value at y (unrounded), Min for a scale without height or when Max equals Min.
  Extended ValueAtY(std::int32_t y) const;
  // Rounded to a multiple of |Resolution| (none for 0) and kept within Min .. Max; NaN gives
  // the current value.
  Extended SnapValue(Extended v) const;

  const TRect& ThumbRect() const { return m_thumb; }
  const TRect& ValueBoxRect() const { return m_valueBox; }
  const TRect& ScaleRect() const { return m_scale; }
  bool Dragging() const { return m_dragging; }
  std::int32_t GrabOffset() const { return m_grabOffset; }
  std::int32_t TickEndX() const;

  std::function<void(TSlideControl&)> OnChange;

 protected:
  void WriteFields(TExtWriter& writer) const override;
  void ReadFields(TExtReader& reader) override;
  void Layout() override;
  void PlaceThumb();

  Extended m_value = 5.0L;
  bool m_dragging = false;
  std::int32_t m_grabOffset = 0;
  TRect m_thumb;
  TRect m_valueBox;
  TRect m_scale;
};

// A box that hosts a user-interface control drawn inside its bounds; pointer input over it is
// passed to the control by the window.
class TControlObject : public TBoxObject {
  CVX_STREAMABLE(TControlObject)
 public:
  ~TControlObject() override;
  void AssignData(const TCopyObject& source) override;
  // The hosted control's stored form; an object without a control stores an empty class name.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Sizes the control to the device rectangle of the bounds and paints it there.
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  THostedControl* Control() const { return m_control.get(); }
  void SetControl(std::unique_ptr<THostedControl> control);
  // The control when its point (logical p) is its own, else nullptr.  Needs a window.
  THostedControl* ControlAt(const TPoint& p) const;
  // A logical point in the control's units (through the window's ruler; without a window the
  // offset from the top-left corner of the bounds).
  TPoint ControlPoint(const TPoint& p) const;

 private:
  void AttachControl();
  std::unique_ptr<THostedControl> m_control;
};

// The slide block's function: the constant function whose value follows the slider.  Value
// is the slider's value at configuration; at the first evaluation of each step the function
// takes the link's current value.  Worker thread.
class TSlideFunction : public TConstFunction {
 public:
  using TConstFunction::TConstFunction;
  const char* ClassName() const override { return "TSlideFunction"; }
  void Calculate(const TSimStep& step) override;
  std::shared_ptr<const TSliderLink> Link;

 private:
  std::int64_t m_lastStep = std::numeric_limits<std::int64_t>::min();
};

// The base of the probes: ConnectFunction does nothing (probes create their functions).
class TProbe : public TStandardBlock {
  CVX_STREAMABLE(TProbe)
 public:
  void InitClassData() override;
  void ConnectFunction() override {}

 protected:
  // The rounded frame and the ellipse of the probe symbols.
  void CreateProbeSymbol(const TRect& frame, const TRect& ellipse);
};

// Records the signals at its multi-input node: one probe function per linked input node.
class TTimeProbe : public TProbe {
  CVX_STREAMABLE(TTimeProbe)
 public:
  void InitClassData() override;
  void CreatePorts() override;
  void CreateSymbol() override;
  // One TProbeFunction per input port with links (not stored in SimFunction).
  void CreateFunction(TMultiFunction& system) override;
};

// The frequency probe: input at (900, 400), output at (300, 400).
class TSOMIProbe : public TProbe {
  CVX_STREAMABLE(TSOMIProbe)
 public:
  void InitClassData() override;
  void CreatePorts() override;
  void CreateSymbol() override;
  // The Bode-output function driving the output's nets with 0 (none without links).
  void CreateFunction(TMultiFunction& system) override;
};

class TBodeProbe : public TSOMIProbe {
  CVX_STREAMABLE(TBodeProbe)
};

// The XY graph: three input pairs (nodes 0-1, 2-3, 4-5) recorded against each other.
class TXYGraph : public TStandardBlock {
  CVX_STREAMABLE(TXYGraph)
 public:
  void InitClassData() override;
  // The unit column is hidden.
  void BeforeCreateItems() override;
  void CreatePorts() override;
  void CreateSymbol() override;
  // Ports 2k+1, 2k+2 read nodes 2k and 2k+1; PairUsed[k] when either has links; the caption
  // is the label on one line.
  void ConnectFunction() override;
};

// The slide block: a slider whose value is the block's output.
class TSlideObject : public TStandardBlock {
  CVX_STREAMABLE(TSlideObject)
 public:
  TSlideObject();
  ~TSlideObject() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  // The reference to its control object (a member holding a slider, else none).
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void ReferencesResolved() override;
  void ChildChanged(TCopyObject* child, bool removed) override;
  void CreatePorts() override;
  // The standard shape with a control object of 1000 x 800 holding a slider after the frame.
  void CreateSymbol() override;
  std::string GetDefaultName() const override { return "Slide"; }
  // The function reads the slider's value from configuration on, then follows it per step.
  void CreateFunction(TMultiFunction& system) override;
  void ConnectFunction() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

  TControlObject* ControlObject() const { return m_controlObject; }
  // The hosted slider, or nullptr.
  TSlideControl* Slider() const;
  const std::shared_ptr<TSliderLink>& Link() const { return m_link; }

 private:
  // Connects the slider's change event to the link.
  void BindSlider();

  TControlObject* m_controlObject = nullptr;  // a member
  TCopyObject* m_readControl = nullptr;
  std::shared_ptr<TSliderLink> m_link;
};

}  // namespace cvx
