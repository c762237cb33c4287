// SPDX-License-Identifier: GPL-3.0-or-later
// Control blocks: TControlBlock, the group that stands for one transfer element (its symbol,
// ports, caption label, parameters and parameter display, and the hooks through which the
// compiler creates, connects and configures its simulation function), TStandardBlock, the
// base of every catalogue block, the alternative symbols (TBlockViews, TBlockViewStore), the
// neutral record the block dialog edits, and the settings blocks consult.  User-interface
// thread only, except the simulation hooks, which the run calls on its worker thread while
// the drawing is write-protected.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/CVX_FuncBase.h"
#include "engine/CVX_SimProps.h"
#include "model/CVX_BlockData.h"
#include "model/CVX_GridObj.h"
#include "model/CVX_GroupObj.h"

namespace cvx {

class TBlockArrow;
class TControlBlock;
class TNode;

// The settings that blocks consult.  The program fills them from its stored options at
// start-up and when the options dialog closes; user-interface thread.  (The parameter font
// size is ParamFontSize of TextSettings, which the data display reads.)
struct TBlockSettings {
  Extended LogicHigh = 1.0L;        // default of the logic-high items of new blocks
  Extended LogicThreshold = 0.5L;   // default threshold, also for functions without an item
  bool ShowChangedParams = true;    // parameters that differ from their default are shown
  std::int32_t BlockViewIndex = 0;  // preferred symbol of the view sets
};
TBlockSettings& BlockSettings();

// The class of a block's simulation function: creates a function owned by system.
using TFunctionClass = TSimFunction* (*)(TMultiFunction& system);
template <class F>
TSimFunction* MakeFunction(TMultiFunction& system) {
  return new F(&system);
}
// The class of a block's parameter display: a new, unowned display.
using TDataDisplayClass = TDataDisplay* (*)();
TDataDisplay* MakeStdDataDisplay();

// The class constants of a block kind, set by InitClassData (run on construction and before
// reading), from the class's TBlockDecl where it has one.
struct TBlockClassData {
  std::int32_t LabelTextId = 0;   // message number of the default caption
  std::uint8_t DialogPages = 3;   // 1 the Parameters page, 2 the Options page
  bool HasDisplayOptions = true;  // the dialog offers the display columns
  const char* DialogClass = "TBaseBlockDialog";
  std::int32_t DialogImageId = 0;          // picture of the dialog (0 none)
  std::int32_t HelpContext = 0;            // help topic (0 none)
  TFunctionClass FunctionClass = nullptr;  // none: the block builds its functions itself
  std::uint8_t BlockKind = 0;              // 1 source, 2 linear, 3 non-linear, 0 other
  TDataDisplayClass DataDisplayClass = &MakeStdDataDisplay;
};

// Where a declared parameter takes its default from.
enum class TItemDefault : std::uint8_t {
  Declared,        // TItemDecl::Default
  LogicHigh,       // BlockSettings().LogicHigh, read when the item is added
  LogicThreshold,  // BlockSettings().LogicThreshold, read when the item is added
};

// One parameter of a block class, declared as data: a row of the class's item table
// (TBlockDecl::Items).  Rows are written with designated initializers in the order of the
// fields below; a field left out keeps its default here.  The fields become those of the
// TBlockData that AddItem creates:
//   Key          unique within the block; files, formulas and the block's code find the item by it
//   CaptionId    message number of the caption (the row name in the dialog and the display)
//   HelpId       message number of the explanation the dialog shows; 0 for none
//   PageId       the dialog page (DataPage)
//   Kind         DataKind: Real, Integer, Hex, Boolean (Default 0 or 1) or Choice (Default is
//                one of Choices)
//   Symbol       the short name the display and the dialog show ("K", "Ts"); needed by the
//                numeric kinds, empty for boolean and choice items
//   Unit         the unit of display and entry ("s", "Hz"); empty for none
//   Default      the value of every parameter set of a new block, in the stored unit (seconds,
//                1/s, rad/s: a frequency shown in "Hz" is declared in rad/s)
//   Min, Max     the accepted values, stored unit; both 0 means unbounded, Max = 1e100 stands for
//                an open upper end
//   AlwaysShow   the parameter display lists the item even while it equals its default
//   Choices      the message numbers of a choice item's entries, a view of static storage
//   DefaultFrom  a default that follows a program setting instead of Default
// A block that must react to changes of a parameter overrides TBlockDataOwner::DataItemChanged
// (an OnChange handler would be lost on copying and reading).
struct TItemDecl {
  std::int32_t Key = 0;
  std::int32_t CaptionId = 0;
  std::int32_t HelpId = 0;
  std::int32_t PageId = DataPage::Common;
  std::uint8_t Kind = DataKind::Real;
  const char* Symbol = "";
  const char* Unit = "";
  Extended Default = 0;
  Extended Min = 0;
  Extended Max = 0;
  bool AlwaysShow = false;
  std::span<const std::int32_t> Choices = {};
  TItemDefault DefaultFrom = TItemDefault::Declared;
};

// The upper end of a range without bound, and the lower end of one that excludes 0.
inline constexpr Extended kOpenEnd = ParamBound::None;
inline constexpr Extended kSmallestPositive = ParamBound::Smallest;

// A time in seconds from `min` on, without an upper bound (the common page).
constexpr TItemDecl TimeItem(std::int32_t key, std::int32_t captionId, const char* symbol,
                             Extended defaultValue, Extended min = 0) {
  return {.Key = key,
          .CaptionId = captionId,
          .Symbol = symbol,
          .Unit = "s",
          .Default = defaultValue,
          .Min = min,
          .Max = kOpenEnd};
}

// The items that blocks of many families share, to be placed in their tables.
inline constexpr TItemDecl kSamplingPeriodItem{.Key = DataKey::SamplingPeriod,
                                               .CaptionId = 1015,
                                               .HelpId = 8002,
                                               .PageId = DataPage::DiscreteTime,
                                               .Symbol = "Ts",
                                               .Unit = "s",
                                               .Default = 0.1L,
                                               .Min = kSmallestPositive,
                                               .Max = kOpenEnd,
                                               .AlwaysShow = true};
inline constexpr TItemDecl kDiscreteTimeItem{.Key = DataKey::DiscreteTime,
                                             .CaptionId = 1016,
                                             .PageId = DataPage::DiscreteTime,
                                             .Kind = DataKind::Boolean};
inline constexpr TItemDecl kLogicThresholdItem{.Key = DataKey::LogicThreshold,
                                               .CaptionId = 1105,
                                               .HelpId = 8007,
                                               .PageId = DataPage::Logic,
                                               .Symbol = "Vth",
                                               .DefaultFrom = TItemDefault::LogicThreshold};
inline constexpr TItemDecl kLogicHighItem{.Key = DataKey::LogicHigh,
                                          .CaptionId = 1106,
                                          .HelpId = 8006,
                                          .PageId = DataPage::Logic,
                                          .Symbol = "VO",
                                          .DefaultFrom = TItemDefault::LogicHigh};

// A block class declared as data: its class constants and its item table.  A concrete class
// returns one from Declaration (static storage, so that the views stay valid); InitClassData
// and CreateDataItems of TControlBlock apply it.  What the declaration leaves open stays as
// the family's InitClassData sets it (BlockKind always comes from there).  A concrete class is
// then its tables plus what is truly its own (ports, symbol, set-up, stored fields):
//   constexpr TItemDecl kPT1Items[] = {
//       {.Key = LinearKey::Gain, .CaptionId = 1000, .Symbol = "K", .Default = 1,
//        .AlwaysShow = true},
//       {.Key = LinearKey::TimeConstant, .CaptionId = 1011, .Symbol = "T", .Unit = "s",
//        .Default = 1, .Max = 1e100L},
//       kInitialValueItem, kDiscreteTimeItem, kSamplingPeriodItem,
//       IntegrationRuleItem(IntegrationRule::Trapezoid, IntegrationRule::All)};
//   constexpr TBlockDecl kPT1{.LabelTextId = 1330, .CaptionId = 1331, .HelpContext = 1223,
//                             .DialogImageId = 347, .Items = kPT1Items};
//   const TBlockDecl* TPT1_Block::Declaration() const { return &kPT1; }
struct TBlockDecl {
  std::int32_t LabelTextId = 0;    // message number of the short name (palette, caption label)
  std::int32_t CaptionId = 0;      // of the long name; 0 when GetDefaultName chooses it
  std::int32_t HelpContext = 0;    // help topic
  std::int32_t DialogImageId = 0;  // picture of the dialog, 0 none
  TFunctionClass FunctionClass = nullptr;  // nullptr: the family's function
  const char* DialogClass = nullptr;       // nullptr: the common block dialog
  std::span<const TItemDecl> Items = {};   // the parameters, in dialog order
};

// The columns of the parameter display (DisplayColumns bits).
namespace DisplayColumn {
inline constexpr std::uint32_t Caption = 1;
inline constexpr std::uint32_t Symbol = 2;
inline constexpr std::uint32_t Value = 4;
inline constexpr std::uint32_t Unit = 8;
inline constexpr std::uint32_t InitialValues = 16;
inline constexpr std::uint32_t Default = 14;
}  // namespace DisplayColumn

// One parameter as the block dialog edits it (a copy of the item's fields).  Rows with the
// keys 98, 100 and 102 follow the sampling period, logic high and logic threshold: boolean
// rows holding their ApplyToAll flag.
struct TBlockDialogDataItem {
  std::uint8_t Kind = DataKind::Real;
  std::int32_t Index = 0;
  std::int32_t Key = 0;
  std::int32_t PageId = DataPage::Unknown;
  std::int32_t CaptionId = 0;
  std::string DefaultCaption;  // the catalogue caption
  std::string Caption;         // as shown
  std::string Symbol;
  std::string Unit;
  std::vector<Extended> Values;
  Extended RangeMin = 0, RangeMax = 0, Min = 0, Max = 0;
  bool AlwaysShow = false;
  std::int32_t HelpId = 0;
  std::string Formula;
  bool UseFormula = false;
  std::vector<std::int32_t> Choices;
  bool Multiple = false;  // the values differ between parameter sets
};

// What the block and its dialog exchange (ExchangeDialog).
struct TBlockDialogData {
  std::string Caption;      // the label text with its line breaks
  bool OldVersion = false;  // the block is a superseded class
  std::vector<std::string> NoteLines;
  std::int32_t DialogImageId = 0;
  std::int32_t HelpContext = 0;
  std::int32_t ParamSetCount = 0;  // the number of parameter sets - 1 (0 .. 100)
  std::int32_t LayoutVersion = 10;
  std::vector<TBlockDialogDataItem> Items;
  std::uint32_t DisplayColumns = DisplayColumn::Default;
  bool DataDisplaySelfPositioning = true;
  bool LabelSelfPositioning = true;
  bool HasDisplayOptions = true;
};

// The keys of the dialog's "apply to all" rows.
namespace ApplyToAllKey {
inline constexpr std::int32_t SamplingPeriod = 98;
inline constexpr std::int32_t LogicHigh = 100;
inline constexpr std::int32_t LogicThreshold = 102;
}  // namespace ApplyToAllKey

// The grey fill of block symbols.
inline constexpr TColor kSymbolFill = 0xE0E0E0;

// Adds the frame of a block symbol to the block: a rectangle (rounded or not) in logical
// units, black pen 0.6 mm wide, grey fill, marked as the symbol frame.  Returns it (owned
// by the block).
TRectObject* AddSymbolFrame(TGroupObject& block, const TRect& r, bool rounded = false);

// A control block: a group of its symbol, its ports (nodes), its caption label and its
// parameter display, owning its parameters (TBlockData children, in DataItems order) and, for
// custom blocks, the inner objects of its structure (children that are not members).
//
// Simulation: the compiler calls CreateFunction then ConnectFunction per block, Configure
// calls UpdateFunction (SetupFunction) per parameter set; the function refers to the block
// through TSimBlock only during a run.  These hooks run on the worker thread while the drawing
// is write-protected; they read the parameters and the nodes and change nothing else.
class TControlBlock : public TBlockObject,
                      public TSimBlock,
                      public TDataDisplaySource,
                      public TBlockDataOwner {
  CVX_STREAMABLE(TControlBlock)
 public:
  // What a file may give one block; more is refused.
  static constexpr std::int32_t MaxDataItems = 10000;
  static constexpr std::int32_t MaxInnerObjects = 1 << 20;
  static constexpr std::int32_t MaxParamSets = 101;
  // The layout version of new blocks.
  static constexpr std::int32_t CurrentLayoutVersion = 10;

  ~TControlBlock() override;

  // Construction and streaming.
  void InitDefaults() override;
  // Fresh class data, then what the declaration names (labels, help, picture, function and
  // dialog classes) and its caption id.
  void InitClassData() override;
  // Data items are copied as children; DataItems, DataDisplay and InnerObjects point to the
  // copies.
  void AssignData(const TCopyObject& source) override;
  // See the stored layout in the .cpp.  Throws EReadError for counts out of range.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Keeps only references that fit: items and inner objects that are this block's own
  // children (inner objects not members), a display that is a member.
  void ReferencesResolved() override;
  void ChildChanged(TCopyObject* child, bool removed) override;
  int RemoveMember(TDrawObject* obj) override;

  // Kinds and settings.
  bool IsControlBlock() const override { return true; }
  bool IsTimeDiscrete() const override;
  int GetParamSetCount() const override { return m_paramSetCount; }
  const std::vector<TDrawObject*>* InnerObjects() const override { return &m_innerObjects; }
  // Copies DisplayColumns, ViewSet, LayoutVersion, ParamSetCount, DataDisplaySelfPositioning
  // and the data items one by one (as many as both have), and the caption text.
  void AssignSettings(const TDrawObject& other) override;
  void StateChanged(std::uint32_t mask) override;
  // A window that measures text lays the parameter display out again.
  void WindowChanged() override;
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override;
  void SimulationStarting() override;
  void SimulationFinished() override;
  void AfterLoad() override;
  // Links from the nodes of a new member to nodes outside it become ports of the block
  // (nothing while the block is created, read or copied, and nothing for nodes).
  void MemberAdded(TDrawObject* member) override;
  // Expands a custom block into its parent (see the .cpp); the block leaves the parent and
  // the caller frees it.  Nothing without a parent that holds it or without inner objects.
  void Ungroup(std::vector<TDrawObject*>* list) override;
  // Leaves the parent and puts the members (symbol, ports, label) there; the parameter
  // display is freed.  The caller frees the block.
  void Dissolve(std::vector<TDrawObject*>* list) override;

  // The label text: what the error log shows for the block (made single-line there).
  std::string ErrorLabelText() const override { return GetLabelText(); }

  // TSimBlock (worker thread during a run).
  std::string SimBlockName() const override;
  // The block itself, or the outermost custom block around it.
  const TLogObject* SimErrorObject() const override;
  void SetSimFunction(TSimFunction* fn) override { m_simFunction = fn; }

  // TDataDisplaySource: the rows are the shown items, the columns those of DisplayColumns.
  std::int32_t ItemCount() const override;
  std::string CellText(std::int32_t col, std::int32_t row) const override;
  // Only the value column: the number times the unit factor becomes the value of set 0
  // (refused when it is no number or lies outside the item's DisplayRange).
  void SetCellText(std::int32_t col, std::int32_t row, const std::string& text) override;
  TEditorKind EditorOf(std::int32_t col, std::int32_t row) const override;
  // The limits of the cell's edit control, in the unit shown: the item's DisplayRange divided
  // by the unit factor (open ends stay open); none for a cell that cannot be edited.
  TValueRange EditorRange(std::int32_t col, std::int32_t row) const;
  // Values and units are right-aligned; a row whose item holds values for more than one
  // parameter set is highlighted.
  bool RightAligned(std::int32_t col, std::int32_t row) const override;
  bool Highlighted(std::int32_t row) const override;

  // TBlockDataOwner: nothing here; blocks that derive values from their parameters react.
  void DataItemChanged(TBlockData& item) override { (void)item; }

  // The virtual operations of control blocks.
  // The class as data (static storage), or nullptr for a class that sets its class data in
  // InitClassData and adds its items in CreateDataItems by hand.
  virtual const TBlockDecl* Declaration() const { return nullptr; }
  virtual void BeforeCreateItems() {}
  // Adds the items of the declaration's table in order; nothing without a declaration.
  virtual void CreateDataItems();
  // Sets SimFunction's ports from the node numbers; nothing here (see ConnectSISOFunction).
  virtual void ConnectFunction() {}
  // CreateSymbol, nodes to the end of the member list, the label from LabelTextId.
  virtual void BuildSymbol();
  // Creates the block's nodes; nothing here.
  virtual void CreatePorts() {}
  virtual void AfterCreate() {}
  // A frame (0, 0)-(1000, 800), pen width 60, black, fill 0xE0E0E0, option 0x20000, and a
  // block arrow at (800, 600).
  virtual void CreateSymbol();
  // Lays the display out again, or creates it; then PlaceParamDisplay.
  virtual void RefreshParamDisplay();
  // toDialog: fills data from the block; else stores the differing values back through the
  // setters and answers whether anything changed.
  virtual bool ExchangeDialog(TBlockDialogData& data, bool toDialog);
  // With a display: (frame centre x, frame bottom + half the display height + 100); without
  // one the frame centre.
  virtual TPoint GetParamDisplayPosition() const;
  // SetDiscrete, SetSamplePeriod (item 36), Threshold (item 101, else the LogicThreshold
  // setting, which the options dialog does not change while a run is under way) on
  // SimFunction for the parameter set.  Nothing without a function.
  virtual void SetupFunction(const TSimProps& props, std::int32_t paramSet);
  // Derives internal coefficients for the parameter set; nothing here.
  virtual void ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
    (void)props, (void)paramSet;
  }
  // Creates the display when there is none (else lays it out again).
  virtual void ShowParamDisplay();
  virtual void HideParamDisplay();
  // Reuses SimFunction (reset to 0 ports and moved into system) or creates one of
  // FunctionClass owned by system, and tells it its block.
  virtual void CreateFunction(TMultiFunction& system);
  // SetupFunction when SimFunction exists.
  virtual void UpdateFunction(const TSimProps& props, std::int32_t paramSet);
  // Run when a block is placed from the palette or a tool; nothing here.
  virtual void InitDataItems() {}
  // Centres the display on GetParamDisplayPosition when the block is being created or
  // DataDisplaySelfPositioning is on.
  virtual void PlaceParamDisplay();
  virtual void PrepareFrequencyData(const TSimProps& props, std::int32_t paramSet) {
    ComputeRationalData(props, paramSet);
  }
  // Whether the parameter display shows the item (see the rules in the .cpp).
  virtual bool ShownInDisplay(const TBlockData& item) const;
  // Drawing-wide parameters: an item with the key takes value (mode 0: set 0 and unit; mode
  // 1: Default; mode 2: both), each only when different.
  virtual void ApplyParameter(std::int32_t key, const std::string& unit, std::int32_t mode,
                              Extended value);
  // Sets bit BlockKind, lists non-linear blocks (kind 3) and transmitters, and recurses into
  // member groups and inner objects.  Either list may be nullptr.
  virtual void CollectBlockKinds(std::uint32_t& kinds, std::vector<TControlBlock*>* transmitters,
                                 std::vector<TControlBlock*>* nonLinear);
  // A transmitter of custom-block links (the plug).
  virtual bool IsTransmitter() const { return false; }
  // A receiver of custom-block links (the socket): the frequency model feeds its first output
  // port from the first input port of the transmitter with the same label text.
  virtual bool IsReceiver() const { return false; }
  // A superseded class (the dialog marks it "older version!").
  virtual bool IsSuperseded() const { return false; }
  // LayoutVersion of files before version 9 (the summing block answers 9).
  virtual std::int32_t DefaultLayoutVersion() const { return 0; }
  // The integer that files before version 6 store after the display; ignored here.
  virtual void ReadLegacySetting(std::int32_t value) { (void)value; }

  // Parameters.  AddItem makes a new item of the declaration, owned by the block as a child
  // and listed last in DataItems, holding its default for every parameter set (the range of
  // the dialog's entry is Min .. Max as well).
  TBlockData* AddItem(const TItemDecl& decl);
  void AddItems(std::span<const TItemDecl> decls);
  TBlockData* FindDataItem(std::int32_t key) const;
  // nullptr when out of range.
  TBlockData* DataItem(int index) const;
  int DataItemCount() const { return static_cast<int>(m_dataItems.size()); }
  const std::vector<TBlockData*>& DataItems() const { return m_dataItems; }
  // The value of the item whose Index matches, or 0.
  Extended ParamByIndex(std::int32_t index, std::int32_t set) const;
  // The value of the item with the key for the set, or fallback without one.
  Extended ParamByKey(std::int32_t key, std::int32_t set, Extended fallback) const;
  // The n-th item for which ShownInDisplay holds, or nullptr.
  TBlockData* ShownDataItem(int n) const;
  // Sets ParamSetCount (1 .. MaxParamSets) and the value count of every item.
  void SetParamSetCount(std::int32_t n);

  // Symbol and ports.
  TBlockArrow* GetArrow() const;
  // The block's own ports (nodes that are members), in member order.
  std::vector<TNode*> Ports() const;
  // The frame rectangle: the frame bounds of the first member (the symbol frame), or the
  // block's frame bounds without members.
  TRect FrameRect() const;
  // Sets the number of variable input and output ports (option 0x80000); false when nothing
  // changed.
  bool SetVariablePorts(int inputs, int outputs);
  // Labels the variable ports: "<prefix><first + k>", or the prefix alone for a single one.
  void NameVariablePorts(const std::string& inPrefix, const std::string& outPrefix, int firstOut,
                         int firstIn);
  // The node class of new variable ports: TBlockNode here.
  virtual TNode* NewVariablePort();
  // Connects a single-input single-output function: port 1 := -number of the first port,
  // port 2 := number of the second.  Nothing without a function or ports.
  void ConnectSISOFunction();

  // Alternative symbols.  Replaces the block by a copy of view `index` of its view set; on
  // true this block has been freed.  Do not call it while iterating the parent's members
  // (RequestView defers it; see ApplyPendingViews).
  bool SetView(std::int32_t index);
  bool NextView();
  // Marks the block for SetView(index) by ApplyPendingViews.
  void RequestView(std::int32_t index) { m_pendingView = index; }
  std::int32_t PendingView() const { return m_pendingView; }

  // Fields.
  const TBlockClassData& ClassData() const { return m_class; }
  std::int32_t LabelTextId() const { return m_class.LabelTextId; }
  std::uint8_t BlockKind() const { return m_class.BlockKind; }
  std::int32_t HelpContext() const { return m_class.HelpContext; }
  std::int32_t LayoutVersion() const { return m_layoutVersion; }
  void SetLayoutVersion(std::int32_t v) { m_layoutVersion = v; }
  std::int32_t ViewIndex() const { return m_viewIndex; }
  std::int32_t ViewSet() const { return m_viewSet; }
  void SetViewSet(std::int32_t set) { m_viewSet = set; }
  // The index of the view of its set that the block shows (a block cloned from a view).
  void SetViewIndex(std::int32_t index) { m_viewIndex = index; }
  std::int32_t ParamSetCount() const { return m_paramSetCount; }
  std::uint32_t DisplayColumns() const { return m_displayColumns; }
  void SetDisplayColumns(std::uint32_t columns);
  bool DataDisplaySelfPositioning() const { return m_dataDisplaySelfPositioning; }
  void SetDataDisplaySelfPositioning(bool on) { m_dataDisplaySelfPositioning = on; }
  TDataDisplay* DataDisplay() const { return m_dataDisplay; }
  TSimFunction* SimFunction() const { return m_simFunction; }
  // Takes an inner object of a custom block (a child that is not a member).
  void AddInnerObject(TDrawObject* obj);

 protected:
  // Every shown item with its column layout.
  std::vector<std::uint32_t> ShownColumns() const;
  // Bypasses the outer nodes (Ungroup, Dissolve); answers the inner ends.
  std::vector<TNode*> BypassOuterNodes();
  // Lays the display out: rows, columns and their widths (measured only in a window).
  void LayoutParamDisplay();

  TBlockClassData m_class;
  std::int32_t m_layoutVersion = CurrentLayoutVersion;
  std::vector<TDrawObject*> m_innerObjects;  // children, not members
  std::vector<TBlockData*> m_dataItems;      // children
  std::int32_t m_viewIndex = 0;
  std::int32_t m_viewSet = 0;
  std::int32_t m_paramSetCount = 1;
  TSimFunction* m_simFunction = nullptr;  // owned by the run's system
  TDataDisplay* m_dataDisplay = nullptr;  // a member
  bool m_dataDisplaySelfPositioning = true;
  std::uint32_t m_displayColumns = DisplayColumn::Default;
  std::int32_t m_pendingView = -1;

 private:
  struct TReadBlockRefs {
    std::vector<TCopyObject*> Inner;
    std::vector<TCopyObject*> Items;
    TCopyObject* Display = nullptr;
  };
  std::unique_ptr<TReadBlockRefs> m_blockRefs;
};

// The base of every catalogue block: not decomposable.
class TStandardBlock : public TControlBlock {
  CVX_STREAMABLE(TStandardBlock)
 public:
  void InitDefaults() override;
  // Flag 1: RequestView(BlockViewIndex) (applied by ApplyPendingViews); else flag 2 refreshes
  // the parameter display.
  void OptionsChanged(std::uint32_t flags) override;
};

// Alternative symbols of one block class: its members are ready-made blocks of that class.
class TBlockViews : public TGroupObject {
  CVX_STREAMABLE(TBlockViews)
 public:
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;

  std::string BlockClassName;
  std::int32_t ViewSet = 0;
};

// The process-wide collection of alternative symbols, read from the block-symbol file.
class TBlockViewStore : public TGroupObject {
  CVX_STREAMABLE(TBlockViewStore)
 public:
  void InitDefaults() override;
  // Takes views; a TBlockViews of the same class and view set is replaced (freed).
  void AddViews(TBlockViews* views);
  // Class names compare without case; nullptr when there is none.
  TBlockViews* FindViews(std::string_view className, std::int32_t viewSet) const;
};

// The store of the process (created on first use, freed by ResetBlockViewStore).
TBlockViewStore& BlockViewStore();
// Replaces the store (nullptr: an empty one).
void ResetBlockViewStore(std::unique_ptr<TBlockViewStore> store = nullptr);

// The options command: OptionsChanged on root, then the views the blocks requested.
void ApplyOptionsChanged(TGroupObject& root, std::uint32_t flags);
// SetView for every block below root that requested one (collected first, so that no member
// list is changed while it is walked).
void ApplyPendingViews(TGroupObject& root);
// Every control block in obj: obj itself when it is one, the blocks among the members of a
// group (nodes aside), and the inner blocks of custom blocks, collected before the caller
// walks them (so that it may change member lists).
std::vector<TControlBlock*> CollectControlBlocks(TDrawObject& obj);
// ApplyParameter on every control block below root (custom blocks' inner objects included).
void ApplyParameterToAll(TGroupObject& root, std::int32_t key, const std::string& unit,
                         std::int32_t mode, Extended value);
// CollectBlockKinds over root's members.
void CollectBlockKinds(TGroupObject& root, std::uint32_t& kinds,
                       std::vector<TControlBlock*>* transmitters,
                       std::vector<TControlBlock*>* nonLinear);

// Registers the classes of this module and of CVX_BlockData and CVX_GenericBlocks.
// Idempotent.
void RegisterControlBlockClasses();

}  // namespace cvx
