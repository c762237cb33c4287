// SPDX-License-Identifier: GPL-3.0-or-later
// The source blocks of the catalogue: constants, steps, ramps, pulses, timers, driving curves,
// oscillators, pulse-width modulators, trigger pulses, noise, user-defined point lists and data
// files.  Each block declares its parameters, ports and symbol, stores its own fields and hands
// the parameters of a run's set to its function (CVX_BlocksSource).  Sources belong to source
// groups: the time command runs once per group and silences the sources of other groups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "functions/CVX_BlocksSource.h"
#include "engine/CVX_TimeSystem.h"
#include "model/CVX_Classes.h"
#include "model/CVX_ControlBlock.h"

namespace cvx {

class TResMetafileObject;

// The keys of the source parameters.
namespace SourceKey {
inline constexpr std::int32_t Value = 1;  // constant, step size, amplitude
inline constexpr std::int32_t Phase = 2;
inline constexpr std::int32_t Frequency = 3;
inline constexpr std::int32_t StartDelay = 4;
inline constexpr std::int32_t Offset = 5;
inline constexpr std::int32_t Slope = 8;
inline constexpr std::int32_t LegacyInitialValue = 11;  // Y0 of old drawings
inline constexpr std::int32_t Period = 26;
inline constexpr std::int32_t PulseWidth = 27;
inline constexpr std::int32_t RiseTime = 28;
inline constexpr std::int32_t FallTime = 29;
inline constexpr std::int32_t NumberOfPulses = 30;
inline constexpr std::int32_t OnTime = 31;
inline constexpr std::int32_t OffTime = 32;
inline constexpr std::int32_t TransitionTime = 35;
inline constexpr std::int32_t RunUpTime = 38;
inline constexpr std::int32_t SourceGroup = 42;
inline constexpr std::int32_t Limit = 43;
inline constexpr std::int32_t LowerLimit = 51;
inline constexpr std::int32_t UpperLimit = 52;
inline constexpr std::int32_t Mean = 62;
inline constexpr std::int32_t StdDeviation = 63;
inline constexpr std::int32_t InitialValue = 73;
inline constexpr std::int32_t ExponentialModulation = 83;
inline constexpr std::int32_t Reproducible = 87;
inline constexpr std::int32_t Iterative = 92;  // own item of the old file source only
}  // namespace SourceKey

// The longest data-file path a drawing may store (bytes of UTF-8).
inline constexpr std::size_t MaxSourcePathLength = 32767;
// The most points a stored time or value list may hold.
inline constexpr std::int32_t MaxSourceListPoints = 1 << 20;

// The rows shared by the source tables (see TSourceBlock).
inline constexpr TItemDecl kSourceGroupItem{.Key = SourceKey::SourceGroup,
                                            .CaptionId = 1089,
                                            .HelpId = 8004,
                                            .Kind = DataKind::Integer,
                                            .Symbol = "Grp",
                                            .Max = 2147483647.0L};
inline constexpr TItemDecl kSourceOffsetItem{
    .Key = SourceKey::Offset, .CaptionId = 1086, .Symbol = "OS"};
inline constexpr TItemDecl kStartDelayItem = TimeItem(SourceKey::StartDelay, 1087, "TD", 0);
inline constexpr TItemDecl kSourceInitialValueItem{
    .Key = SourceKey::InitialValue, .CaptionId = 1088, .HelpId = 8003, .Symbol = "Y0"};

// The base of the source blocks (all but TOldConstBlock).  The tables hold item 42 "Source
// group" (kSourceGroupItem) first, then the block's own items, then 5 offset, 4 start delay
// and 73 initial value as far as the block has them.  One output at (1000, 400), port 1 of
// the function; inputs follow the outputs as negative ports and are marked open when nothing
// is wired to them.
//
// Stored after the common block data: the reference of the symbol picture (a built-in picture
// that is a member, or none), the switched-off flag, then the block's own fields.
class TSourceBlock : public TStandardBlock, public TRunSource {
  CVX_ABSTRACT_STREAMABLE(TSourceBlock)
 public:
  // BlockKind 1.
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  // Throws EReadError for a value a block of this class cannot hold; the object read is then
  // discarded as a whole.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Keeps the picture only when it is a built-in picture among the members.
  void ReferencesResolved() override;
  void ChildChanged(TCopyObject* child, bool removed) override;

  void CreatePorts() override;
  // The standard frame and arrow, the symbol picture (when the class has one) and a sketch
  // of the signal.
  void CreateSymbol() override;
  void ConnectFunction() override;
  // The inherited part, then TD (item 4), OS (item 5), Y0 (item 73, else an item 11 of old
  // drawings, else 0) and the switched-off flag.  Subclasses add their own items after it.
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

  // TRunSource (worker thread, while the drawing is write-protected).
  // Item 42 of set 0 rounded halves-to-even and clamped to 0 ... 2147483647 (NaN gives 0);
  // never throws.
  std::int32_t SourceGroup() const override;
  // Only the flag: the run's SetupFunction hands it to the function.
  void SetSwitchedOff(bool off) override { m_switchedOff = off; }

  bool SwitchedOff() const { return m_switchedOff; }
  TResMetafileObject* Picture() const { return m_picture; }

  // The fields after the common block data, for the file version of the reader: picture
  // reference, switched-off flag, then ReadOwnFields.  Exposed so that older layouts can be
  // read on their own.
  void ReadSourceFields(TExtReader& reader);
  void WriteSourceFields(TExtWriter& writer) const;

 protected:
  // The built-in picture of the symbol, 0 for none.
  virtual std::int32_t SymbolPictureNumber() const { return 0; }
  // The corners of the signal sketch drawn inside the frame (none: no sketch).
  virtual std::vector<TPoint> SymbolSketch() const { return {}; }
  virtual void ReadOwnFields(TExtReader& reader) { (void)reader; }
  virtual void WriteOwnFields(TExtWriter& writer) const { (void)writer; }
  // Shows the picture of SymbolPictureNumber (after the class's selector changed).
  void UpdateSymbolPicture();
  // Older drawings kept the iterative flag as item 92: its value (nothing without one); the
  // item is taken off the block together with a stored item 11.
  std::optional<bool> TakeLegacyIterativeItem();

 private:
  TResMetafileObject* m_picture = nullptr;  // a member
  TCopyObject* m_readPicture = nullptr;
  bool m_switchedOff = false;
  // Items taken off while a file was read: other objects of the same file may still refer
  // to them until reading ends, so they are freed with the block.
  std::vector<std::unique_ptr<TBlockData>> m_retiredItems;
};

// The constant: y = C (item 1).  Items 42 and 1 only; output at (1000, 200).
class TConstBlock : public TSourceBlock {
  CVX_STREAMABLE(TConstBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void CreatePorts() override;
  void CreateSymbol() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
};

// The constant of old drawings: item 1 (default 10) and no source group.
class TOldConstBlock : public TStandardBlock {
  CVX_STREAMABLE(TOldConstBlock)
 public:
  const TBlockDecl* Declaration() const override;
  // BlockKind 1.
  void InitClassData() override;
  void CreatePorts() override;
  void CreateSymbol() override;
  void ConnectFunction() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  bool IsSuperseded() const override { return true; }
};

class TStepBlock : public TSourceBlock {
  CVX_STREAMABLE(TStepBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
};

class TRampBlock : public TSourceBlock {
  CVX_STREAMABLE(TRampBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
};

// Item 30 "Number of pulses" is an integer; a value beyond 32 bits or NaN fails the setup.
class TPulseBlock : public TSourceBlock {
  CVX_STREAMABLE(TPulseBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
};

class TTimerBlock : public TSourceBlock {
  CVX_STREAMABLE(TTimerBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
};

// The driving curve; its setup also hands over c = A / (2·TV·(TH + TV)).
class TFahrkurveBlock : public TSourceBlock {
  CVX_STREAMABLE(TFahrkurveBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
};

// The oscillator: sine, square or triangle (stored integer 0 ... 2).  The long name and the
// symbol picture (101 + waveform) follow the waveform.  A frequency-modulation input at
// (0, 400).
class TSinusBlock : public TSourceBlock {
  CVX_STREAMABLE(TSinusBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void AssignData(const TCopyObject& source) override;
  void CreatePorts() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  std::string GetDefaultName() const override;

  TWaveform Waveform() const { return m_waveform; }
  void SetWaveform(TWaveform waveform);

 protected:
  std::int32_t SymbolPictureNumber() const override;
  // Throws EReadError for a waveform outside 0 ... 2.
  void ReadOwnFields(TExtReader& reader) override;
  void WriteOwnFields(TExtWriter& writer) const override;

 private:
  TWaveform m_waveform = TWaveform::Sine;
};

// The pulse-width modulator: a duty input at (0, 400).
class TPulseWidthModulator : public TSourceBlock {
  CVX_STREAMABLE(TPulseWidthModulator)
 public:
  const TBlockDecl* Declaration() const override;
  void CreatePorts() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
};

// One-step pulses of "Logic high" (item 99) at the listed times.  Stored: iterative flag
// (from file version 6), then the time list as a stored extended array (or none).  A new
// block fires once at 1 s.
class TTriggerSource : public TSourceBlock {
  CVX_STREAMABLE(TTriggerSource)
 public:
  const TBlockDecl* Declaration() const override;
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  // Converts item 92 of older drawings into the iterative flag.
  void ReferencesResolved() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

  bool Iterative() const { return m_iterative; }
  void SetIterative(bool on);
  // Seconds, in stored order.
  std::vector<Extended> Times() const;
  void SetTimes(const std::vector<Extended>& times);

 protected:
  std::vector<TPoint> SymbolSketch() const override;
  void ReadOwnFields(TExtReader& reader) override;
  void WriteOwnFields(TExtWriter& writer) const override;

 private:
  bool m_iterative = false;
  std::unique_ptr<TExtArray> m_times;  // none when a file stored none
};

// Random noise of four distributions (stored integer 0 ... 3) with a stored seed.  The long
// name and the picture (147 + distribution) follow the distribution.
class TNoiseSource : public TSourceBlock {
  CVX_STREAMABLE(TNoiseSource)
 public:
  // The tick counter that seeds new blocks (milliseconds; the monotonic clock when null).
  // Tests fix it.
  static std::uint32_t (*TickCount)();

  const TBlockDecl* Declaration() const override;
  void InitDefaults() override;
  // Draws a new seed, as for a block placed from the palette.
  void InitDataItems() override;
  void AssignData(const TCopyObject& source) override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  std::string GetDefaultName() const override;

  TNoiseDistribution Distribution() const { return m_distribution; }
  void SetDistribution(TNoiseDistribution distribution);
  std::int32_t Seed() const { return m_seed; }
  void SetSeed(std::int32_t seed);
  // The tick counter, or 100 when it reads 0.
  static std::int32_t NewSeed();

 protected:
  std::int32_t SymbolPictureNumber() const override;
  // Files before version 3 store no seed: a new one is drawn.  Throws EReadError for a
  // distribution outside 0 ... 3.
  void ReadOwnFields(TExtReader& reader) override;
  void WriteOwnFields(TExtWriter& writer) const override;

 private:
  TNoiseDistribution m_distribution = TNoiseDistribution::Uniform;
  std::int32_t m_seed = 100;
};

// The user-defined point list.  Item 5 is named "Offset"; no item 73.  Stored: interpolation
// (0 linear, 1 rectangle), iterative flag (from version 6), time list, value list.  A new block
// rises from 0 to 1 within the first second.
class TKLSourceBlock : public TSourceBlock {
  CVX_STREAMABLE(TKLSourceBlock)
 public:
  const TBlockDecl* Declaration() const override;
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReferencesResolved() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

  TInterpolation Interpolation() const { return m_interpolation; }
  void SetInterpolation(TInterpolation mode);
  bool Iterative() const { return m_iterative; }
  void SetIterative(bool on);
  std::vector<Extended> Times() const;
  std::vector<Extended> Values() const;
  // Replaces both lists (surplus entries of the longer one are kept and ignored by runs).
  void SetPoints(const std::vector<Extended>& times, const std::vector<Extended>& values);

 protected:
  std::vector<TPoint> SymbolSketch() const override;
  void ReadOwnFields(TExtReader& reader) override;
  void WriteOwnFields(TExtWriter& writer) const override;

 private:
  TInterpolation m_interpolation = TInterpolation::Linear;
  bool m_iterative = false;
  std::unique_ptr<TExtArray> m_times;
  std::unique_ptr<TExtArray> m_values;
};

// The data file source with one output per data column (1 ... 50, variable ports, stored
// through the ports themselves).  Item 5 is named "Offset"; no item 73.  Stored:
// interpolation, iterative flag (from version 6), path.  The path is outside input: runs only
// open it for reading.
class TFileSource : public TSourceBlock {
  CVX_STREAMABLE(TFileSource)
 public:
  static constexpr int MaxOutputs = 50;

  const TBlockDecl* Declaration() const override;
  void AssignData(const TCopyObject& source) override;
  void ReferencesResolved() override;
  void CreatePorts() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;

  TInterpolation Interpolation() const { return m_interpolation; }
  void SetInterpolation(TInterpolation mode);
  bool Iterative() const { return m_iterative; }
  void SetIterative(bool on);
  const std::string& Path() const { return m_path; }
  void SetPath(const std::string& path);
  // The number of output ports.
  int OutputCount() const;
  // Clamped to 1 ... MaxOutputs; rebuilds the output ports (surplus ports lose their wires).
  void SetOutputCount(int n);

  // Where a relative path is resolved (the drawing file's folder; empty: the current
  // folder).  Not stored; see SetSourceDataFolder.
  std::filesystem::path DataFolder;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
  void ReadOwnFields(TExtReader& reader) override;
  void WriteOwnFields(TExtWriter& writer) const override;

 private:
  TInterpolation m_interpolation = TInterpolation::Linear;
  bool m_iterative = false;
  std::string m_path;
};

// The single-output data file source of older drawings: item 92 "Iterative" is its own
// item.  Stored: interpolation, path.
class FileSourceOld : public TSourceBlock {
  CVX_STREAMABLE(FileSourceOld)
 public:
  const TBlockDecl* Declaration() const override;
  void AssignData(const TCopyObject& source) override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  bool IsSuperseded() const override { return true; }

  TInterpolation Interpolation() const { return m_interpolation; }
  void SetInterpolation(TInterpolation mode);
  const std::string& Path() const { return m_path; }
  void SetPath(const std::string& path);

  std::filesystem::path DataFolder;

 protected:
  std::vector<TPoint> SymbolSketch() const override;
  void ReadOwnFields(TExtReader& reader) override;
  void WriteOwnFields(TExtWriter& writer) const override;

 private:
  TInterpolation m_interpolation = TInterpolation::Linear;
  std::string m_path;
};

// Every source block below root, the inner objects of custom blocks included, in member
// order.
std::vector<TSourceBlock*> CollectSourceBlocks(TGroupObject& root);
// The same as the run plan's list (TTimeRunContext::SourceBlocks).
std::vector<TRunSource*> CollectRunSources(TGroupObject& root);
// Gives every file source below root the folder against which its relative path is
// resolved (the folder of the drawing file; empty: the current folder).
void SetSourceDataFolder(TGroupObject& root, const std::filesystem::path& folder);

// Registers the source block classes.  Idempotent.
void RegisterSourceBlockClasses();

}  // namespace cvx
