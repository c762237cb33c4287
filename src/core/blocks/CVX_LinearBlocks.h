// SPDX-License-Identifier: GPL-3.0-or-later
// The linear blocks of the catalogue: the frames shared by catalogue blocks (single input and
// output, shifted input and output, rational transfer function, operator picture) and the
// concrete blocks P, output, I, D, DT1, PT1, PT2, PT1T2, PTn, lead/lag, G(s), dead time, the
// all-pass elements, the loop compensator, the summing element and the linear differential
// equation system.  Each block turns its parameters into the transfer record (or matrices) that
// drive its simulation function (CVX_Rational, CVX_BlocksLinear) and its contribution to the
// frequency model (CVX_FreqContributions).  User-interface thread, except the simulation hooks
// (see TControlBlock).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "functions/CVX_BlocksLinear.h"
#include "blocks/CVX_RationalData.h"
#include "frequency/CVX_FreqContributions.h"
#include "functions/CVX_TransferRecord.h"
#include "model/CVX_ControlBlock.h"

namespace cvx {

class TRationalDataDisplay;
class TResMetafileObject;

// The keys of the parameters of the linear blocks.
namespace LinearKey {
inline constexpr std::int32_t Gain = 6;
inline constexpr std::int32_t Delay = 7;
inline constexpr std::int32_t TimeConstant = 13;
inline constexpr std::int32_t TimeConstant1 = 14;
inline constexpr std::int32_t TimeConstant2 = 15;
inline constexpr std::int32_t Damping = 18;
inline constexpr std::int32_t InputShift = 24;
inline constexpr std::int32_t OutputShift = 25;
inline constexpr std::int32_t UpperLimit = 43;
inline constexpr std::int32_t LowerLimit = 44;
inline constexpr std::int32_t InitialValue = 73;
inline constexpr std::int32_t InitialOutput = 93;  // Y0 of the second-order lags
inline constexpr std::int32_t InitialSlope = 94;
inline constexpr std::int32_t IntegralTime = 106;
inline constexpr std::int32_t DerivativeTime = 107;
}  // namespace LinearKey

// The choices of the integration rule (item 132) of time-discrete blocks.
namespace IntegrationRule {
inline constexpr std::int32_t Trapezoid = 10001;
inline constexpr std::int32_t Forward = 10002;
inline constexpr std::int32_t Backward = 10003;
inline constexpr std::int32_t All[] = {Trapezoid, Forward, Backward};
}  // namespace IntegrationRule

// Item 132 "Integration rule" of a block that offers `choices` (static storage), with
// `defaultRule` for new blocks.
constexpr TItemDecl IntegrationRuleItem(std::int32_t defaultRule,
                                        std::span<const std::int32_t> choices) {
  return {.Key = DataKey::IntegrationRule,
          .CaptionId = 1017,
          .PageId = DataPage::DiscreteTime,
          .Kind = DataKind::Choice,
          .Default = static_cast<Extended>(defaultRule),
          .Choices = choices};
}

// The input and output shift of the blocks derived from TShiftBlock, which list them in their
// tables after their own items.
inline constexpr TItemDecl kInputShiftItem{
    .Key = LinearKey::InputShift, .CaptionId = 1008, .HelpId = 8000, .Symbol = "dU0"};
inline constexpr TItemDecl kOutputShiftItem{
    .Key = LinearKey::OutputShift, .CaptionId = 1009, .HelpId = 8001, .Symbol = "dY0"};

// The anti-windup modes of rational blocks with output limits.
namespace LimitMode {
inline constexpr std::int32_t Off = 0;
inline constexpr std::int32_t Hold = 1;
inline constexpr std::int32_t Reset = 2;
}  // namespace LimitMode

// The base of the functions of shift blocks: the function sees u - InputShift and adds
// OutputShift to its result.
class TShiftFunction : public TSISOFunction {
 public:
  using TSISOFunction::TSISOFunction;
  const char* ClassName() const override { return "TShiftFunction"; }
  Extended InputShift = 0;
  Extended OutputShift = 0;
};

// One input at (0, 400), one output at (1000, 400); port 1 reads the input's net, port 2
// drives the output's.
class TSISOBlock : public TStandardBlock {
  CVX_ABSTRACT_STREAMABLE(TSISOBlock)
 public:
  void CreatePorts() override;
  void ConnectFunction() override { ConnectSISOFunction(); }
};

// A single-input single-output block with an input shift (key 24) and an output shift (key
// 25), handed to its TShiftFunction.  A concrete class puts kInputShiftItem and
// kOutputShiftItem (or rows of its own under those keys) in its table.
class TShiftBlock : public TSISOBlock {
  CVX_ABSTRACT_STREAMABLE(TShiftBlock)
 public:
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
};

// A block that shows its operator as a built-in picture inside the 1000 x 800 frame.  Stored
// after the common block data: integer operator selector, reference to the picture (a member;
// any other reference is dropped).
class TOperatorBlock : public TStandardBlock {
  CVX_ABSTRACT_STREAMABLE(TOperatorBlock)
 public:
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void ReferencesResolved() override;
  void ChildChanged(TCopyObject* child, bool removed) override;
  int RemoveMember(TDrawObject* obj) override;

  std::int32_t Operator() const { return m_operator; }
  void SetOperator(std::int32_t op);
  TResMetafileObject* Picture() const { return m_picture; }

 protected:
  // The standard symbol with the picture of resource number `resource` over the frame's
  // inner part (CreateSymbol of descendants).
  void AddOperatorPicture(std::int32_t resource);

  std::int32_t m_operator = 0;
  TResMetafileObject* m_picture = nullptr;  // a member

 private:
  void SetPicture(TResMetafileObject* picture);
  const TCopyObject* m_pictureObject = nullptr;  // m_picture, for recognising it while freed
  TResMetafileObject* m_readPicture = nullptr;
};

// A block defined by a rational transfer function.  Its coefficient data (what the user
// enters for G(s) and PTn) and its working transfer record, which ComputeRationalData fills
// from the parameters of one set before every run and every frequency analysis.
//
// Stored after the common block data (file version v): boolean MultipleSets (from 6), integer
// LimitMode 0 … 2 (from 9, older files 0), the coefficient data as an object of class 1318
// (files before 9 of the P, I and dead-time blocks carry none and get fresh data), the
// reference to the coefficient display.
class TRationalBlock : public TStandardBlock {
  CVX_ABSTRACT_STREAMABLE(TRationalBlock)
 public:
  ~TRationalBlock() override;

  // BlockKind 2; function TRationalFunction unless the declaration names another.
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  // Throws EReadError for a LimitMode outside 0 … 2 or an object that is not coefficient data.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void ReferencesResolved() override;
  void ChildChanged(TCopyObject* child, bool removed) override;
  int RemoveMember(TDrawObject* obj) override;
  void ReadLegacySetting(std::int32_t value) override { m_legacySetting = value; }

  // Numbering adds InternalVariableCount to the state counter.
  void NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) override;
  // Both passes go to the port nodes first, then the record goes in by FillRational (the form
  // of FrequencyForm, the sampling period of item 36).
  void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                          int pass) override;

  void CreatePorts() override;
  void ConnectFunction() override { ConnectSISOFunction(); }
  // The inherited settings, ComputeTransferRecord, then the record (unless NotRational), the
  // LimitMode and the limits of items 43/44 go to a TRationalFunction.  The function refuses
  // a record that is still improper (kind 3, code 40).
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  // The inherited step: degrees, coefficients, initial values, K and ParallelGain of the
  // coefficient data's set, InitMode 0.  Blocks overwrite what they compute.
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
  void PrepareFrequencyData(const TSimProps& props, std::int32_t paramSet) override {
    ComputeTransferRecord(props, paramSet);
  }

  // ComputeRationalData, then the one normalisation every consumer relies on: a zero gain
  // makes the numerator degree 0, and zero leading coefficients are trimmed.
  void ComputeTransferRecord(const TSimProps& props, std::int32_t paramSet);
  // What the block adds to the state counter for the current record.
  virtual int InternalVariableCount() const;
  // Files before version 9 store coefficient data for this class.
  virtual bool HasRationalDataBeforeVersion9() const { return true; }
  // Powers of z for a time-discrete block, else of s.
  TRationalForm FrequencyForm() const {
    return IsTimeDiscrete() ? TRationalForm::Discrete : TRationalForm::Continuous;
  }
  // The rows of the coefficient display: b(i), a(i) and Y0(i) up to the current degrees.
  virtual std::vector<std::pair<std::string, Extended>> CoefficientRows() const;

  const TTransferRecord& TransferRecord() const { return m_record; }
  TRationalData& RationalData() { return m_data; }
  const TRationalData& RationalData() const { return m_data; }
  TRationalDataDisplay* CoefficientDisplay() const { return m_coefficientDisplay; }
  // Creates the coefficient display below the symbol (below the parameter display when that
  // is shown), or lays it out again.
  void ShowCoefficientDisplay();
  void HideCoefficientDisplay();
  std::int32_t LegacySetting() const { return m_legacySetting; }

  bool MultipleSets = false;
  std::int32_t LimitMode = LimitMode::Reset;

 protected:
  // True while a frequency analysis is prepared (frequency settings): initial values are
  // skipped and the time step plays no part.
  static bool ForFrequency(const TSimProps& props) { return props.Kind == 1; }
  Extended Param(std::int32_t key, std::int32_t paramSet, Extended fallback = 0) const {
    return ParamByKey(key, paramSet, fallback);
  }
  // The integration rule of item 132 for the set, or fallback without the item.
  std::int32_t Rule(std::int32_t paramSet, std::int32_t fallback) const;
  // Sets degrees and coefficients (ascending powers) and the gain; the rest of b and a is 0.
  void SetTransfer(std::initializer_list<Extended> b, std::initializer_list<Extended> a,
                   Extended k);
  // m = n = 0, b0 = a0 = 1: the pure gain k.
  void SetGain(Extended k) { SetTransfer({1}, {1}, k); }
  // The Y0 rule: c0 := y0 and InitMode 2, or, when n = 0 or K = 0 while y0 != 0, warning
  // "ids_warn_initvalues" (2, 100) and InitMode 0.  Nothing during frequency preparation.
  void ApplyY0Rule(const TSimProps& props, Extended y0);
  // Records a message on the block: through its function during a run, else in the error log
  // of its window (nothing without one).
  void Report(TLogKind kind, int code, const char* messageId) const;

  TRationalData m_data;
  TTransferRecord m_record;
  TRationalDataDisplay* m_coefficientDisplay = nullptr;  // a member, optional
  std::int32_t m_legacySetting = 0;

 private:
  void SetCoefficientDisplay(TRationalDataDisplay* display);
  void PlaceCoefficientDisplay();
  const TCopyObject* m_coefficientDisplayObject = nullptr;  // for recognising it while freed
  TRationalDataDisplay* m_readDisplay = nullptr;
};

// The coefficient table of a rational block (class 1220): one row per coefficient, name and
// value.  It edits nothing; the block lays it out.
class TRationalDataDisplay : public TDataDisplay {
  CVX_STREAMABLE(TRationalDataDisplay)
 public:
  void InitDefaults() override;
  bool IsCellValid(std::int32_t col, std::int32_t row) const override;
  std::string CellText(std::int32_t col, std::int32_t row) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;
  // Sizes the table to the block's rows.
  void Layout();

  // Not owned, not stored: the block sets it and clears it before it goes away.
  const TRationalBlock* Block = nullptr;
};

// P: y = K·u (key 6, also when time-discrete).
class TP_Block : public TRationalBlock {
  CVX_STREAMABLE(TP_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
  bool HasRationalDataBeforeVersion9() const override { return false; }
};

// Output: y = K·u.  The compiler collects its output node as a result of the diagram, and the
// frequency model makes its output net a candidate for an output (both by its class name).
class TOutBlock : public TRationalBlock {
  CVX_STREAMABLE(TOutBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// I: 1/(Ti·s), time-discrete by the trapezoid, forward or backward rule; output limits, reset
// (port 3) and hold (port 4) inputs.  Files before version 6 store the gain K = 1/Ti under
// key 6; reading turns it into Ti (1e100 for K = 0).
class TI_Block : public TRationalBlock {
  CVX_STREAMABLE(TI_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void CreatePorts() override;
  // A 1000 x 1400 frame with the block arrow at (800, 1200).
  void CreateSymbol() override;
  // Ports 1 and 2 as any SISO block; 3 and 4 read the reset and hold nets, marked open when
  // their node has no signal link.
  void ConnectFunction() override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
  void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                          int pass) override;
  int InternalVariableCount() const override;
  bool HasRationalDataBeforeVersion9() const override { return false; }
  void ReadData(TExtReader& reader) override;
  void ReferencesResolved() override;

 private:
  bool m_convertGain = false;
};

// D: TD·s/(1 + h·s) in time simulation, TD·s/(1 + Tr·s) in frequency analysis, (TD/Ts)(z-1)/z
// when time-discrete.
class TD_Block : public TRationalBlock {
  CVX_STREAMABLE(TD_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// DT1: TD·s/(1 + T1·s).
class TDT1_Block : public TRationalBlock {
  CVX_STREAMABLE(TDT1_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// PT1: K/(1 + T·s).
class TPT1_Block : public TRationalBlock {
  CVX_STREAMABLE(TPT1_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// The initial output and slope of the second-order lags (keys 93, 94): c0 = Y0, c1 = Y0',
// InitMode 2, with the rules under which they cannot be applied.
class TSecondOrderBlock : public TRationalBlock {
  CVX_ABSTRACT_STREAMABLE(TSecondOrderBlock)
 protected:
  void ApplyInitialValues(const TSimProps& props, std::int32_t paramSet);
};

// PT2: K/(1 + 2dT·s + T²s²).
class TPT2_Block : public TSecondOrderBlock {
  CVX_STREAMABLE(TPT2_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// PT1T2: K/((1 + T1·s)(1 + T2·s)).
class TPT1T2_Block : public TSecondOrderBlock {
  CVX_STREAMABLE(TPT1T2_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// PTn: K/(1 + T·s)^n; the order n and the initial values Y0(0) … Y0(n-1) (the output and its
// derivatives at t = 0) live in the coefficient data.  Time-discrete by the forward rule, the
// output starts at Y0(0) and, for n ≥ 2, changes by Ts·Y0(1) over the first period.
class TPTn_Block : public TRationalBlock {
  CVX_STREAMABLE(TPTn_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void InitDefaults() override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
  std::vector<std::pair<std::string, Extended>> CoefficientRows() const override;
  int Order() const { return m_data.N; }
  // 0 … kMaxRationalDegree (else std::out_of_range); new initial values are 0.
  void SetOrder(int n);
};

// Lead/lag: K(1 + T1·s)/(1 + T2·s).  A lead without a lag (T2 = 0, T1 and K not 0) cannot be
// realised in continuous time nor by the forward rule: error "Lag time constant too small"
// (kind 3, code 40) on the block refuses the run and the frequency analysis.  The trapezoid
// rule makes it the gain K with that text as warning (2, 101); the backward rule realises it.
class TLeadLag_Block : public TRationalBlock {
  CVX_STREAMABLE(TLeadLag_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// G(s): K·b(s)/a(s) from the coefficient data, initial output and derivatives as initial
// values.
class TGs_Block : public TRationalBlock {
  CVX_STREAMABLE(TGs_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// Dead time: K·u(t - Tt) exactly (PadeMode 0, function TTt_Function with its delay line) or
// the Padé all-pass (1) or approximation (2) of order PadeOrder.  Writes PadeOrder, then
// PadeMode after the rational data; files before version 9 have neither (0 and 6).
class TPTt_Block : public TRationalBlock {
  CVX_STREAMABLE(TPTt_Block)
 public:
  static constexpr std::int32_t MinPadeOrder = 1;
  static constexpr std::int32_t MaxPadeOrder = 12;

  const TBlockDecl* Declaration() const override;
  void AssignData(const TCopyObject& source) override;
  // Throws EReadError for an order outside 1 … 12 or a mode outside 0 … 2.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
  void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                          int pass) override;
  int InternalVariableCount() const override;
  bool HasRationalDataBeforeVersion9() const override { return false; }

  std::int32_t PadeMode = 0;
  std::int32_t PadeOrder = 6;
};

// PTa1: K(1 - Ta·s)/(1 + Ta·s).
class TPTa1_Block : public TRationalBlock {
  CVX_STREAMABLE(TPTa1_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// PTa2: K(1 - T1·s)/(1 + 2dT2·s + T2²s²).
class TPTa2_Block : public TRationalBlock {
  CVX_STREAMABLE(TPTa2_Block)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// The algebraic loop compensator: 1/(1 + 2h·s) in time simulation, 1 in frequency analysis.
class TLoopDelayBlock : public TRationalBlock {
  CVX_STREAMABLE(TLoopDelayBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) override;
};

// The summing element: a circle (radius 200, 400 in drawings before version 6) with one input
// and one output sum node at its centre.  Every wire at the input is a summand with its own
// sign (the wire end's Negate), every wire at the output receives the sum.
class TSumBlock : public TStandardBlock {
  CVX_STREAMABLE(TSumBlock)
 public:
  static constexpr std::int32_t Radius = 200;
  static constexpr std::int32_t OldRadius = 400;

  const TBlockDecl* Declaration() const override;
  // BlockKind 2.
  void InitClassData() override;
  void ReadData(TExtReader& reader) override;
  void CreatePorts() override;
  void CreateSymbol() override;
  // One input port per signal link of the input node (weight -1 when the linked end is
  // negated), then one output port per signal link of the output node.
  void ConnectFunction() override;
  // After the inherited numbering, every node linked to the input or output node that still
  // has no number gets a new one.
  void NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) override;
  void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                          int pass) override;
  bool IsSumBlock() const override { return true; }
  // Half the width of the circle (the symbol frame).
  std::int32_t GetSumRadius() const override;
  std::int32_t DefaultLayoutVersion() const override { return 9; }

  TNode* InputNode() const;
  TNode* OutputNode() const;

 private:
  std::int32_t m_readRadius = Radius;
};

// The linear differential equation system x' = A·x + B·u, y = C·x + D·u with p inputs, q
// outputs and order n; System is [[A, B], [C, D]] of (n + q) × (n + p), InitialState has n
// entries.
//
// Stored after the common block data: integers p, q, rows, columns, the entries row by row
// (rows = 0 writes only that 0), integer length of x(0) and its entries.  Reading refuses
// (EReadError) counts outside 1 … 50 (p, q), an order outside 0 … 50, shapes that do not fit
// and an initial state of another length than n.
class TDglLin_Block : public TStandardBlock {
  CVX_STREAMABLE(TDglLin_Block)
 public:
  static constexpr int MaxPorts = 50;
  static constexpr int MaxOrder = 50;

  TDglLin_Block();
  const TBlockDecl* Declaration() const override;
  // BlockKind 2.
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void CreatePorts() override;
  // Ports 1 … p read the inputs, p+1 … p+q drive the outputs.
  void ConnectFunction() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  void NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) override;
  void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                          int pass) override;

  int Inputs() const { return m_inputs; }
  int Outputs() const { return m_outputs; }
  int Order() const { return m_system.Rows() - m_outputs; }
  const Mat& System() const { return m_system; }
  const Vec& InitialState() const { return m_x0; }
  // Takes a new system; the ports follow p and q.  Throws std::invalid_argument for counts
  // out of range or shapes that do not fit.
  void SetSystem(int inputs, int outputs, const Mat& system, const Vec& x0);

 private:
  std::vector<TNode*> PortsOf(std::int32_t direction) const;

  int m_inputs = 1;
  int m_outputs = 1;
  Mat m_system;
  Vec m_x0;
};

// Registers the linear block classes, the coefficient data and the coefficient display under
// their identifiers.  Idempotent.
void RegisterLinearBlockClasses();

}  // namespace cvx
