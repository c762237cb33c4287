// SPDX-License-Identifier: GPL-3.0-or-later
// JSON descriptions of drawings: reading and checking them, laying out and wiring the blocks,
// and describing a document again.
#include "app/CVX_DiagramJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "blocks/CVX_LinearBlocks.h"
#include "blocks/CVX_SourceBlocks.h"
#include "charts/CVX_ChartData.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"
#include "base/CVX_Tables.h"
#include "model/CVX_WindowContents.h"
#include "model/CVX_Wire.h"

namespace cvx {

namespace {

// Numbers are read as long double, so that a value written with all its digits comes back
// unchanged.
using TJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                   std::int64_t, std::uint64_t, long double>;

// The message is prefixed with the path of the offending value, such as "blocks[2].params.K: ...".
// An empty path gives the bare message.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw EDiagramJsonError(where.empty() ? what : where + ": " + what);
}

// ---------------------------------------------------------------------------------------------
// Reading values

Extended NumberAt(const TJson& v, const std::string& where) {
  // Booleans are accepted as 1 and 0. A number that reads as infinite in long double is rejected
  // here, so callers only ever get finite values.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number()) Fail(where, "a number is expected");
  const Extended x = v.get<Extended>();
  if (!std::isfinite(x)) Fail(where, "the number is out of range");
  return x;
}

// 2.5 fails the whole-number test. The bounds are compared in Extended before the cast, so a value
// outside low..high never reaches static_cast<long long>.
long long IntegerAt(const TJson& v, const std::string& where, long long low, long long high) {
  const Extended x = NumberAt(v, where);
  if (x != std::trunc(x)) Fail(where, "a whole number is expected");
  if (x < static_cast<Extended>(low) || x > static_cast<Extended>(high))
    Fail(where, "must lie between " + std::to_string(low) + " and " + std::to_string(high));
  return static_cast<long long>(x);
}

bool BoolAt(const TJson& v, const std::string& where) {
  if (!v.is_boolean()) Fail(where, "true or false is expected");
  return v.get<bool>();
}

std::string StringAt(const TJson& v, const std::string& where) {
  if (!v.is_string()) Fail(where, "a string is expected");
  return v.get<std::string>();
}

// A misspelt member fails instead of being silently ignored. A member with a known name is
// accepted whatever its value type; the callers check that.
void CheckMembers(const TJson& object, const std::string& where,
                  std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) Fail(where, "an object is expected");
  for (const auto& [key, value] : object.items()) {
    (void)value;
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      Fail(where, "unknown member \"" + key + "\"");
  }
}

// This builds error paths: "" and "time" give "time", while "blocks[0]" and "name" give
// "blocks[0].name".
std::string Member(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : where + "." + std::string(name);
}

std::string Index(const std::string& where, std::size_t i) {
  return where + "[" + std::to_string(i) + "]";
}

// ---------------------------------------------------------------------------------------------
// Time settings

using TExtField = Extended TSimProps::*;
using TUnitField = std::string TSimProps::*;
using TBoolField = bool TSimProps::*;

// ReadTime and DumpDiagram both walk these member-pointer tables, so a field listed here is read
// and written under the same name.
struct TTimeFields {
  std::vector<std::pair<const char*, TExtField>> Reals{
      {"SimTime", &TSimProps::SimTime},
      {"TimeStep", &TSimProps::TimeStep},
      {"SamplingTime", &TSimProps::SamplingTime},
      {"SamplingPeriod", &TSimProps::SamplingPeriod}};
  std::vector<std::pair<const char*, TUnitField>> Units{
      {"SimTimeUnit", &TSimProps::SimTimeUnit},
      {"TimeStepUnit", &TSimProps::TimeStepUnit},
      {"SamplingTimeUnit", &TSimProps::SamplingTimeUnit},
      {"SamplingPeriodUnit", &TSimProps::SamplingPeriodUnit}};
  std::vector<std::pair<const char*, TBoolField>> Bools{
      {"RealTime", &TSimProps::RealTime},
      {"AbortDialog", &TSimProps::AbortDialog},
      {"SamplingPeriodForAll", &TSimProps::SamplingPeriodForAll},
      {"ChartVisible", &TSimProps::ChartVisible},
      {"ParamVariation", &TSimProps::ParamVariation},
      {"SameDiagrams", &TSimProps::SameDiagrams}};
};

const TTimeFields& TimeFields() {
  static const TTimeFields fields;
  return fields;
}

void ReadTime(const TJson& time, const std::string& where, TSimProps& props) {
  if (!time.is_object()) Fail(where, "an object is expected");
  const TTimeFields& f = TimeFields();
  // Each key is matched against every table and the three integer fields. A key that matches none
  // of them fails with the object's path.
  for (const auto& [key, value] : time.items()) {
    const std::string at = Member(where, key);
    bool known = false;
    for (const auto& [name, field] : f.Reals) {
      if (key != name) continue;
      const Extended v = NumberAt(value, at);
      if (v < 0) Fail(at, "must not be negative");
      props.*field = v;
      known = true;
    }
    for (const auto& [name, field] : f.Units) {
      if (key != name) continue;
      const std::string unit = StringAt(value, at);
      if (!IsTimeUnit(unit)) Fail(at, "\"" + unit + "\" is not a time unit");
      props.*field = unit;
      known = true;
    }
    for (const auto& [name, field] : f.Bools) {
      if (key != name) continue;
      props.*field = BoolAt(value, at);
      known = true;
    }
    if (key == "IntMethod") {
      // Allowed ranges: IntMethod 0..4, ParamSetCount 0..100, ParamSetColorMode 0..1.
      props.IntMethod = static_cast<std::uint8_t>(IntegerAt(value, at, 0, 4));
      known = true;
    } else if (key == "ParamSetCount") {
      props.ParamSetCount = static_cast<std::int32_t>(IntegerAt(value, at, 0, 100));
      known = true;
    } else if (key == "ParamSetColorMode") {
      props.ParamSetColorMode = static_cast<std::uint8_t>(IntegerAt(value, at, 0, 1));
      known = true;
    }
    if (!known) Fail(where, "unknown member \"" + key + "\"");
  }
}

// ---------------------------------------------------------------------------------------------
// Blocks

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The item a description names: by its symbol (exactly, else without case when only one item
// matches), else by its key written in digits.
TBlockData* FindItem(const TControlBlock& block, const std::string& name) {
  // An exact symbol match wins first. A match ignoring case counts only when exactly one item has
  // it, so "k" finds "K" unless another item is also spelt "k" or "K" in some case. After that, up
  // to nine digits are read as the item's key, a length that std::stoi can always hold.
  for (TBlockData* item : block.DataItems())
    if (!item->Symbol().empty() && item->Symbol() == name) return item;
  TBlockData* found = nullptr;
  int matches = 0;
  for (TBlockData* item : block.DataItems()) {
    const std::string& s = item->Symbol();
    if (s.size() != name.size() || s.empty()) continue;
    if (std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      found = item;
      ++matches;
    }
  }
  if (matches == 1) return found;
  if (AllDigits(name) && name.size() <= 9) return block.FindDataItem(std::stoi(name));
  return nullptr;
}

// Boolean and Choice values return early, so the min/max check below never applies to them. An
// empty choice list accepts any value.
void CheckItemValue(const TBlockData& item, Extended v, const std::string& where) {
  switch (item.Kind()) {
    case DataKind::Boolean:
      if (v != 0 && v != 1) Fail(where, "must be 0 or 1");
      return;
    case DataKind::Choice: {
      const auto& choices = item.Choices();
      if (!choices.empty() &&
          std::none_of(choices.begin(), choices.end(), [v](std::int32_t c) { return c == v; }))
        Fail(where, "is not one of the item's choices");
      return;
    }
    case DataKind::Integer:
    case DataKind::Hex:
      if (v != std::trunc(v)) Fail(where, "a whole number is expected");
      break;
    default:
      break;
  }
  // A range of 0..0 means the item has no range, so any value passes. Otherwise the bounds are
  // inclusive.
  const bool ranged = item.Min() != 0 || item.Max() != 0;
  if (ranged && (v < item.Min() || v > item.Max())) Fail(where, "is out of the item's range");
}

// An array gives one value per parameter set, from 1 up to MaxParamSets values; a plain number
// gives one value. Each value is checked with its own path, for example "params.K[1]".
std::vector<Extended> ItemValues(const TJson& v, const TBlockData& item, const std::string& where) {
  std::vector<Extended> values;
  if (v.is_array()) {
    if (v.empty() || v.size() > static_cast<std::size_t>(TControlBlock::MaxParamSets))
      Fail(where, "one to " + std::to_string(TControlBlock::MaxParamSets) + " values are expected");
    for (std::size_t i = 0; i < v.size(); ++i) values.push_back(NumberAt(v[i], Index(where, i)));
  } else {
    values.push_back(NumberAt(v, where));
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    CheckItemValue(item, values[i], v.is_array() ? Index(where, i) : where);
  return values;
}

void ReadParams(TControlBlock& block, const TJson& params, const std::string& where) {
  if (!params.is_object()) Fail(where, "an object is expected");
  // The set count starts from the block's current count (at least 1) and only grows, up to the
  // longest array given.
  std::size_t sets = static_cast<std::size_t>(std::max(1, block.ParamSetCount()));
  for (const auto& [name, value] : params.items())
    if (value.is_array()) sets = std::max(sets, value.size());
  if (sets > static_cast<std::size_t>(TControlBlock::MaxParamSets))
    Fail(where, "too many parameter sets");
  if (static_cast<int>(sets) != block.ParamSetCount())
    block.SetParamSetCount(static_cast<std::int32_t>(sets));
  for (const auto& [name, value] : params.items()) {
    const std::string at = Member(where, name);
    TBlockData* item = FindItem(block, name);
    if (!item) Fail(at, "the block has no parameter of that symbol or key");
    std::vector<Extended> values = ItemValues(value, *item, at);
    // ItemValues never returns an empty list, so back() is valid. Short lists are padded with
    // their last value: with 3 sets, [1, 2] becomes [1, 2, 2] and 5 becomes [5, 5, 5].
    values.resize(sets, values.back());
    item->SetValues(values);
  }
}

// The degree is the length minus one, so at most kMaxRationalDegree + 1 coefficients are accepted.
std::vector<Extended> Coefficients(const TJson& v, const std::string& where, std::size_t least) {
  if (!v.is_array() || v.size() < least || v.size() > static_cast<std::size_t>(kMaxRationalDegree) + 1)
    Fail(where, "an array of " + std::to_string(least) + " to " +
                    std::to_string(kMaxRationalDegree + 1) + " numbers is expected");
  std::vector<Extended> c;
  for (std::size_t i = 0; i < v.size(); ++i) c.push_back(NumberAt(v[i], Index(where, i)));
  return c;
}

void ReadRational(TControlBlock& block, const TJson& desc, const std::string& where) {
  const bool any = desc.contains("numerator") || desc.contains("denominator") ||
                   desc.contains("initial") || desc.contains("order");
  // Blocks without any of these members are left untouched, including non-rational ones.
  if (!any) return;
  auto* rational = dynamic_cast<TRationalBlock*>(&block);
  if (!rational) Fail(where, "coefficients are only for rational blocks");
  TRationalData& data = rational->RationalData();
  if (desc.contains("order")) {
    auto* ptn = dynamic_cast<TPTn_Block*>(&block);
    if (!ptn) Fail(Member(where, "order"), "only the PTn block has an order");
    if (desc.contains("numerator") || desc.contains("denominator"))
      Fail(where, "give either the order or the coefficients");
    // SetOrder runs before data.M and data.N are read below, so with "order" the initial values
    // are checked against the new degree.
    ptn->SetOrder(static_cast<int>(IntegerAt(desc["order"], Member(where, "order"), 0, kMaxRationalDegree)));
  }
  std::optional<std::vector<Extended>> b, a;
  if (desc.contains("numerator")) b = Coefficients(desc["numerator"], Member(where, "numerator"), 1);
  if (desc.contains("denominator")) a = Coefficients(desc["denominator"], Member(where, "denominator"), 1);
  // For example, numerator [1, 2] gives m = 1. A missing array keeps the block's current degree.
  const int m = b ? static_cast<int>(b->size()) - 1 : data.M;
  const int n = a ? static_cast<int>(a->size()) - 1 : data.N;
  if (a && std::all_of(a->begin(), a->end(), [](Extended x) { return x == 0; }))
    Fail(Member(where, "denominator"), "must not be zero");
  std::optional<std::vector<Extended>> c;
  if (desc.contains("initial")) {
    c = Coefficients(desc["initial"], Member(where, "initial"), 0);
    // There are at most n initial values: denominator [1, 3, 2] gives n = 2, so up to two are
    // allowed.
    if (static_cast<int>(c->size()) > n)
      Fail(Member(where, "initial"), "at most " + std::to_string(n) + " initial values (the denominator degree)");
  }
  data.M = m;
  data.N = n;
  // Every parameter set gets the same coefficients, with zeros beyond the given ones. A new
  // denominator clears the initial values even when "initial" is absent.
  for (TRationalParamSet& set : data.Sets) {
    if (b) {
      set.B.fill(0);
      std::copy(b->begin(), b->end(), set.B.begin());
    }
    if (a) {
      set.A.fill(0);
      std::copy(a->begin(), a->end(), set.A.begin());
    }
    if (c || a) {
      set.C.fill(0);
      if (c) std::copy(c->begin(), c->end(), set.C.begin());
    }
  }
  // Changed and the modified flag are set only once every check has passed, so a failure leaves
  // the block's data as it was.
  data.Changed = true;
  block.SetModified(true);
}

// A new catalogue block of the class named (compared without case).
TControlBlock* NewCatalogueBlock(const std::string& className, const std::string& where) {
  // The bare pointer owns the object until the cast succeeds, so a non-block is freed when Fail
  // throws. The owned pointer then covers Construct, and the caller receives ownership.
  const TRegisterRec* rec = FindRegisterRec(className);
  if (!rec || !rec->ClassRef) Fail(where, "unknown class \"" + className + "\"");
  std::unique_ptr<TPersistent> bare(rec->ClassRef());
  auto* block = dynamic_cast<TStandardBlock*>(bare.get());
  if (!block) Fail(where, "\"" + className + "\" is not a catalogue block");
  bare.release();
  std::unique_ptr<TControlBlock> owned(block);
  block->Construct(nullptr, false);
  return owned.release();
}

// ---------------------------------------------------------------------------------------------
// Ports

struct TPortName {
  enum class TKind { In, Out, Any };
  TKind Kind = TKind::Any;
  int Number = 1;  // from 1
};

// "in" and "out" may carry a number, while "port" requires one. Numbers have one to six digits and
// no leading zero. So "in2" is the second input, "in" is the first, and "in0", "port" and "input"
// are rejected.
std::optional<TPortName> ParsePortName(std::string_view s) {
  TPortName p;
  std::string_view digits;
  if (s.substr(0, 3) == "out") {
    p.Kind = TPortName::TKind::Out;
    digits = s.substr(3);
  } else if (s.substr(0, 2) == "in") {
    p.Kind = TPortName::TKind::In;
    digits = s.substr(2);
  } else if (s.substr(0, 4) == "port") {
    p.Kind = TPortName::TKind::Any;
    digits = s.substr(4);
    if (digits.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!digits.empty()) {
    if (!AllDigits(digits) || digits.size() > 6 || digits[0] == '0') return std::nullopt;
    p.Number = std::stoi(std::string(digits));
  }
  return p;
}

// The order is that of block.Ports(), and Any takes every port. This numbering is the one
// ParsePortName's K refers to.
std::vector<TNode*> PortsOfKind(const TControlBlock& block, TPortName::TKind kind) {
  std::vector<TNode*> ports;
  for (TNode* node : block.Ports()) {
    if (kind == TPortName::TKind::Any || (kind == TPortName::TKind::In && node->IsInput()) ||
        (kind == TPortName::TKind::Out && node->IsOutput()))
      ports.push_back(node);
  }
  return ports;
}

// This is the inverse of ParsePortName: the port's position among ports of its kind. A port that
// is neither input nor output is counted among all ports and becomes "portK".
std::string PortText(const TControlBlock& block, const TNode* node) {
  const TPortName::TKind kind = node->IsInput()    ? TPortName::TKind::In
                                : node->IsOutput() ? TPortName::TKind::Out
                                                   : TPortName::TKind::Any;
  const std::vector<TNode*> ports = PortsOfKind(block, kind);
  const auto it = std::find(ports.begin(), ports.end(), node);
  const int number = static_cast<int>(it - ports.begin()) + 1;
  switch (kind) {
    case TPortName::TKind::In:
      return number == 1 ? "in" : "in" + std::to_string(number);
    case TPortName::TKind::Out:
      return number == 1 ? "out" : "out" + std::to_string(number);
    default:
      return "port" + std::to_string(number);
  }
}

bool IsSumPoint(const TNode* node) {
  return dynamic_cast<const TSumNode*>(node) || dynamic_cast<const TArithmeticNode*>(node);
}

// ---------------------------------------------------------------------------------------------
// Layout and wire routes

constexpr std::int32_t kColumnPitch = 3000;
constexpr std::int32_t kRowPitch = 2400;
constexpr std::int32_t kOrigin = 2000;
// Lanes start kFeedbackGap beyond the outermost block edge, and each further lane lies
// kFeedbackPitch farther out.
constexpr std::int32_t kFeedbackGap = 800;
constexpr std::int32_t kFeedbackPitch = 400;
constexpr std::int32_t kStub = 400;

// Via is set only when the description gives corners. Without it, the router chooses the path.
struct TWirePlan {
  std::size_t From = 0, To = 0;  // block indexes
  TNode* FromPort = nullptr;
  TNode* ToPort = nullptr;
  bool Negate = false;
  std::optional<std::vector<TPoint>> Via;
};

// Columns along the signal flow: the longest path from a block without inputs, ignoring the
// wires that close loops (found by a depth-first search that starts at the sources).
std::vector<int> Columns(std::size_t count, const std::vector<TWirePlan>& wires) {
  // Self-wires are left out, so they neither create an edge nor count as an input.
  std::vector<std::vector<std::size_t>> next(count);
  std::vector<int> incoming(count, 0);
  for (const TWirePlan& w : wires) {
    if (w.From == w.To) continue;
    next[w.From].push_back(w.To);
    ++incoming[w.To];
  }
  // A node is Active while it is on the stack. An edge to an Active node is therefore a back edge,
  // which closes a loop.
  enum class TMark { New, Active, Done };
  std::vector<TMark> mark(count, TMark::New);
  std::vector<std::size_t> finished;
  std::set<std::pair<std::size_t, std::size_t>> loopEdges;
  auto visit = [&](std::size_t root) {
    // Iterative, so that a long chain cannot exhaust the stack.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
    mark[root] = TMark::Active;
    while (!stack.empty()) {
      auto& [node, edge] = stack.back();
      if (edge < next[node].size()) {
        const std::size_t to = next[node][edge++];
        if (mark[to] == TMark::Active) {
          loopEdges.insert({node, to});
        } else if (mark[to] == TMark::New) {
          mark[to] = TMark::Active;
          stack.push_back({to, 0});
        }
      } else {
        mark[node] = TMark::Done;
        finished.push_back(node);
        stack.pop_back();
      }
    }
  };
  // Starting from blocks without inputs makes loop edges point against the signal flow. Blocks
  // reachable only inside an input-free cycle are visited in the second pass.
  for (std::size_t i = 0; i < count; ++i)
    if (incoming[i] == 0 && mark[i] == TMark::New) visit(i);
  for (std::size_t i = 0; i < count; ++i)
    if (mark[i] == TMark::New) visit(i);
  std::vector<int> column(count, 0);
  // Reversed finishing order is a topological order once loop edges are dropped, so a block's
  // column is final before its successors are relaxed. For A→B→C with C→B, C→B is the loop edge,
  // giving columns 0, 1, 2.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    for (std::size_t to : next[*it]) {
      if (loopEdges.count({*it, to})) continue;
      column[to] = std::max(column[to], column[*it] + 1);
    }
  }
  return column;
}

void PlaceFrameCentre(TControlBlock& block, TPoint centre) {
  const TRect f = block.FrameRect();
  block.MoveBy(centre.X - (f.Left + f.Right) / 2, centre.Y - (f.Top + f.Bottom) / 2);
}

void PlaceFrameTopLeft(TControlBlock& block, TPoint topLeft) {
  const TRect f = block.FrameRect();
  block.MoveBy(topLeft.X - f.Left, topLeft.Y - f.Top);
}

// Routes wires between ports in the order they are built.  A wire to a port further right
// goes straight, or with one vertical leg half-way, unless that path would cross a block;
// then, like every wire that runs back to the left, it takes a lane of its own above
// (forwards) or below (backwards) all blocks.  A backward wire enters a summing point from
// below and any other port from the left.
class TRouter {
 public:
  // top and bottom start at kOrigin, so the lanes lie beyond every block frame and beyond kOrigin.
  explicit TRouter(const std::vector<const TControlBlock*>& blocks) {
    std::int32_t top = kOrigin, bottom = kOrigin;
    for (const TControlBlock* block : blocks) {
      const TRect f = block->FrameRect();
      m_frames.push_back(f);
      top = std::min(top, f.Top);
      bottom = std::max(bottom, f.Bottom);
    }
    m_topLane = top - kFeedbackGap;
    m_bottomLane = bottom + kFeedbackGap;
  }

  std::vector<TPoint> Route(TPoint a, TPoint b, const TRect& fromFrame, const TRect& toFrame,
                            bool intoSum) {
    const std::int32_t right = a.X + kStub;
    const std::int32_t left = b.X - kStub;
    // A forward wire at a different height bends at the half-way x: a = (1000, 500) and b = (4000,
    // 900) give corners at (2500, 500) and (2500, 900).
    if (b.X > a.X) {
      std::vector<TPoint> direct{a, b};
      if (a.Y != b.Y) {
        const std::int32_t mid = a.X + (b.X - a.X) / 2;
        direct = {a, {mid, a.Y}, {mid, b.Y}, b};
      }
      if (!Crosses(direct, fromFrame, toFrame)) return direct;
      const std::int32_t lane = m_topLane;
      // Each lane taken moves the next one outwards, so the lanes depend on the order of Route
      // calls. DumpDiagram relies on replaying that order.
      m_topLane -= kFeedbackPitch;
      return {a, {right, a.Y}, {right, lane}, {left, lane}, {left, b.Y}, b};
    }
    // When b.X <= a.X, including equal x, the wire always takes a bottom lane.
    const std::int32_t lane = m_bottomLane;
    m_bottomLane += kFeedbackPitch;
    if (intoSum) return {a, {right, a.Y}, {right, lane}, {b.X, lane}, b};
    return {a, {right, a.Y}, {right, lane}, {left, lane}, {left, b.Y}, b};
  }

 private:
  // Whether a segment of the path passes through a block other than the two it joins.
  bool Crosses(const std::vector<TPoint>& path, const TRect& fromFrame, const TRect& toFrame) const {
    // Each segment's bounding box is tested against every frame with inclusive edges. Frames are
    // compared by value, so a different block with an identical frame is skipped too.
    for (const TRect& f : m_frames) {
      if (f == fromFrame || f == toFrame) continue;
      for (std::size_t i = 1; i < path.size(); ++i) {
        const TPoint p = path[i - 1], q = path[i];
        const std::int32_t x0 = std::min(p.X, q.X), x1 = std::max(p.X, q.X);
        const std::int32_t y0 = std::min(p.Y, q.Y), y1 = std::max(p.Y, q.Y);
        if (x0 <= f.Right && x1 >= f.Left && y0 <= f.Bottom && y1 >= f.Top) return true;
      }
    }
    return false;
  }

  std::vector<TRect> m_frames;
  std::int32_t m_topLane = 0;
  std::int32_t m_bottomLane = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing JSON

std::string NumberText(Extended v) {
  // Unlike ExactNumberText, -0 is written as "0". Other values use the shortest text that reads
  // back exactly.
  if (v == 0) return "0";  // also for -0
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// Objects and arrays down to `expandDepth` take one line per member; deeper ones stay on one
// line, so that every block and wire reads as one line.
void WriteJson(std::string& out, const TJson& v, int depth, int expandDepth) {
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  const std::string inner(static_cast<std::size_t>(2 * (depth + 1)), ' ');
  // With DumpDiagram's expandDepth of 2, the root object and its "blocks" and "wires" arrays are
  // expanded, while each block and wire object at depth 2 stays on one line.
  const bool expand = depth < expandDepth;
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += expand ? "{\n" : "{";
    bool first = true;
    for (const auto& [key, value] : v.items()) {
      if (!first) out += expand ? ",\n" : ", ";
      first = false;
      if (expand) out += inner;
      out += Quoted(key) + ": ";
      WriteJson(out, value, depth + 1, expandDepth);
    }
    out += expand ? "\n" + indent + "}" : "}";
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += expand ? "[\n" : "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += expand ? ",\n" : ", ";
      if (expand) out += inner;
      WriteJson(out, v[i], depth + 1, expandDepth);
    }
    out += expand ? "\n" + indent + "]" : "]";
  } else if (v.is_string()) {
    out += Quoted(v.get<std::string>());
  } else if (v.is_boolean()) {
    out += v.get<bool>() ? "true" : "false";
  } else if (v.is_number_integer()) {
    out += v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                  : std::to_string(v.get<std::int64_t>());
  } else if (v.is_number()) {
    out += NumberText(v.get<Extended>());
  } else {
    out += "null";
  }
}

TJson NumberJson(Extended v) {
  // Whole numbers below 9e15 in magnitude fit in int64 and convert exactly, so they are stored as
  // integers: 2.0 becomes 2. A value like 2.5 stays a floating number.
  if (v == std::trunc(v) && std::fabs(v) < 9e15L) return TJson(static_cast<std::int64_t>(v));
  return TJson(v);
}

// ---------------------------------------------------------------------------------------------
// Describing a document

std::string SingleLineName(const std::string& label) {
  std::string s;
  for (char c : label) {
    if (c == '\n') continue;
    s += c == '\r' ? ' ' : (c == '.' ? '_' : c);
  }
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  s = s.substr(first, s.find_last_not_of(' ') - first + 1);
  if (s.size() > DiagramLimits::MaxNameLength) s.resize(DiagramLimits::MaxNameLength);
  return s;
}

// The values an item is described with: one number when all sets agree.
TJson ItemJson(const TBlockData& item) {
  // values.front() is read, so the item needs at least one value. Equal values are written as a
  // single entry, which ReadParams expands back to every set.
  const auto& values = item.Values();
  const bool same = std::all_of(values.begin(), values.end(),
                                [&](Extended v) { return SameExtended(v, values.front()); });
  auto one = [&](Extended v) { return item.Kind() == DataKind::Boolean ? TJson(v != 0) : NumberJson(v); };
  if (same) return one(values.front());
  TJson list = TJson::array();
  for (Extended v : values) list.push_back(one(v));
  return list;
}

bool SameValues(const TBlockData& a, const TBlockData& b) {
  const auto& x = a.Values();
  const auto& y = b.Values();
  // This is true only when the fresh item has exactly one value and every value of a equals it.
  // Otherwise the item is written out.
  const bool allSame = std::all_of(x.begin(), x.end(), [&](Extended v) { return SameExtended(v, y.front()); });
  return y.size() == 1 && allSame;
}

std::string ItemName(const TControlBlock& block, const TBlockData& item) {
  const std::string& s = item.Symbol();
  // The symbol is written only when it is not all digits, is unique in the block and FindItem
  // resolves it back to this item. Anything else is written as its key, so the name always reads
  // back to the same item: a symbol "12", for example, would be read as key 12.
  if (!s.empty() && !AllDigits(s)) {
    int same = 0;
    for (const TBlockData* other : block.DataItems()) same += other->Symbol() == s ? 1 : 0;
    if (same == 1 && FindItem(block, s) == &item) return s;
  }
  return std::to_string(item.Key());
}

template <std::size_t N>
TJson CoefficientJson(const std::array<Extended, N>& c, int count) {
  TJson list = TJson::array();
  for (int i = 0; i < count; ++i) list.push_back(NumberJson(c[static_cast<std::size_t>(i)]));
  return list;
}

void DescribeRational(const TRationalBlock& block, const TRationalBlock& fresh, TJson& out) {
  const TRationalData& d = block.RationalData();
  const TRationalData& f = fresh.RationalData();
  const TRationalParamSet& s = d.Set(0);
  const TRationalParamSet& fs = f.Set(0);
  // The clamp keeps the index within the coefficient arrays whatever N holds.
  const bool anyInitial = std::any_of(s.C.begin(), s.C.begin() + std::clamp(d.N, 0, kMaxRationalDegree),
                                      [](Extended v) { return v != 0; });
  // A PTn block is described by its order alone, and only when that differs from a fresh block.
  if (dynamic_cast<const TPTn_Block*>(&block)) {
    if (d.N != f.N) out["order"] = d.N;
  } else {
    // Only set 0 is compared and written. When any part differs, numerator and denominator are
    // both written, since each fixes its own degree on reading.
    const bool same = d.M == f.M && d.N == f.N && s.B == fs.B && s.A == fs.A;
    if (!same) {
      out["numerator"] = CoefficientJson(s.B, std::clamp(d.M, 0, kMaxRationalDegree) + 1);
      out["denominator"] = CoefficientJson(s.A, std::clamp(d.N, 0, kMaxRationalDegree) + 1);
    }
  }
  if (anyInitial) out["initial"] = CoefficientJson(s.C, std::clamp(d.N, 0, kMaxRationalDegree));
}

// The ports that the description can name, with their block's index.
struct TPortOwner {
  std::size_t Block = 0;
  const TControlBlock* Owner = nullptr;
};

// The driving output port of the net that a wire's signal end belongs to, searched through
// the wires and junctions of the net.
const TNode* DrivingPort(const TWireNode* start, const std::unordered_map<const TNode*, TPortOwner>& ports) {
  // This is a breadth-first search through wire nodes. seen stops junction loops from being
  // revisited. It returns the first output port met, or nullptr when the net has none.
  std::vector<const TNode*> queue{start};
  std::unordered_set<const TNode*> seen{start};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const TNode* node = queue[i];
    for (const TNodeLink& link : node->Links()) {
      if (link.Kind != LinkKind::Signal || !link.Node) continue;
      if (ports.count(link.Node)) {
        if (link.Node->IsOutput()) return link.Node;
        continue;
      }
      const auto* wireNode = dynamic_cast<const TWireNode*>(link.Node);
      if (!wireNode) continue;
      // Queueing the wire's other end as well lets the search cross each wire to the junctions
      // beyond it.
      for (const TNode* next : {static_cast<const TNode*>(wireNode), static_cast<const TNode*>(wireNode->OtherEnd())}) {
        if (next && seen.insert(next).second) queue.push_back(next);
      }
    }
  }
  return nullptr;
}

// Only ports linked directly to this wire end count. The first such port that is not an output is
// taken.
const TNode* TargetPort(const TWireNode* end, const std::unordered_map<const TNode*, TPortOwner>& ports) {
  for (const TNodeLink& link : end->Links())
    if (link.Kind == LinkKind::Signal && link.Node && ports.count(link.Node) && !link.Node->IsOutput())
      return link.Node;
  return nullptr;
}

}  // namespace

void RegisterDiagramClasses() {
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  RegisterLinearBlockClasses();
  RegisterSourceBlockClasses();
  RegisterChartClasses();
}

std::unique_ptr<TWindowContents> BuildDiagram(std::string_view json) {
  RegisterDiagramClasses();
  TJson root;
  try {
    // Parse errors become EDiagramJsonError, like every other failure in this function.
    root = TJson::parse(json.begin(), json.end());
  } catch (const TJson::parse_error& e) {
    Fail("", std::string("malformed JSON (") + e.what() + ")");
  }
  CheckMembers(root, "", {"time", "blocks", "wires"});
  auto document = std::make_unique<TWindowContents>();
  TDrawing& drawing = document->Drawing();
  if (root.contains("time")) ReadTime(root["time"], "time", document->TimeProps);

  const TJson noBlocks = TJson::array();
  const TJson& blocks = root.contains("blocks") ? root["blocks"] : noBlocks;
  if (!blocks.is_array()) Fail("blocks", "an array is expected");
  if (blocks.size() > DiagramLimits::MaxBlocks)
    Fail("blocks", "more than " + std::to_string(DiagramLimits::MaxBlocks) + " blocks");
  std::vector<TControlBlock*> created;
  std::vector<std::optional<TPoint>> positions;
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string where = Index("blocks", i);
    const TJson& desc = blocks[i];
    CheckMembers(desc, where,
                 {"name", "class", "label", "pos", "params", "paramSets", "numerator", "denominator",
                  "initial", "order"});
    if (!desc.contains("name")) Fail(where, "the block has no \"name\"");
    if (!desc.contains("class")) Fail(where, "the block has no \"class\"");
    const std::string name = StringAt(desc["name"], Member(where, "name"));
    // Names may not contain '.', because wire ends split "block.port" at the last dot.
    if (name.empty() || name.size() > DiagramLimits::MaxNameLength ||
        name.find_first_of(".\r\n") != std::string::npos)
      Fail(Member(where, "name"), "a name of 1 to " + std::to_string(DiagramLimits::MaxNameLength) +
                                      " characters without '.' or line breaks is expected");
    if (!byName.emplace(name, i).second) Fail(Member(where, "name"), "\"" + name + "\" is used twice");
    TControlBlock* block = NewCatalogueBlock(StringAt(desc["class"], Member(where, "class")), Member(where, "class"));
    drawing.AddMember(block);
    created.push_back(block);
    // The label defaults to the name and may be up to four times the name limit.
    const std::string label = desc.contains("label") ? StringAt(desc["label"], Member(where, "label")) : name;
    if (label.size() > 4 * DiagramLimits::MaxNameLength) Fail(Member(where, "label"), "too long");
    block->SetLabelText(label);
    // "paramSets" is applied before "params", so ReadParams starts from this count; longer arrays
    // there can raise it further.
    if (desc.contains("paramSets")) {
      const auto n = IntegerAt(desc["paramSets"], Member(where, "paramSets"), 1, TControlBlock::MaxParamSets);
      block->SetParamSetCount(static_cast<std::int32_t>(n));
    }
    if (desc.contains("params")) ReadParams(*block, desc["params"], Member(where, "params"));
    // Coefficients are read after the parameters, from the same block description.
    ReadRational(*block, desc, where);
    std::optional<TPoint> pos;
    if (desc.contains("pos")) {
      const TJson& p = desc["pos"];
      const std::string at = Member(where, "pos");
      if (!p.is_array() || p.size() != 2) Fail(at, "[x, y] is expected");
      const long long lim = DiagramLimits::MaxCoordinate;
      pos = TPoint{static_cast<std::int32_t>(IntegerAt(p[0], Index(at, 0), -lim, lim)),
                   static_cast<std::int32_t>(IntegerAt(p[1], Index(at, 1), -lim, lim))};
    }
    positions.push_back(pos);
  }

  const TJson& wires = root.contains("wires") ? root["wires"] : noBlocks;
  if (!wires.is_array()) Fail("wires", "an array is expected");
  if (wires.size() > DiagramLimits::MaxWires)
    Fail("wires", "more than " + std::to_string(DiagramLimits::MaxWires) + " wires");
  std::vector<TWirePlan> plans;
  // "Sum.in2" gives block Sum and its second input. A "from" end must not be an input and a "to"
  // end must not be an output, so an undirected "portK" port passes either check.
  auto port = [&](const TJson& v, const std::string& at, bool output, std::size_t& blockIndex) {
    const std::string text = StringAt(v, at);
    const auto dot = text.rfind('.');
    if (dot == std::string::npos) Fail(at, "\"block.port\" is expected");
    const auto it = byName.find(text.substr(0, dot));
    if (it == byName.end()) Fail(at, "no block is named \"" + text.substr(0, dot) + "\"");
    const auto name = ParsePortName(std::string_view(text).substr(dot + 1));
    if (!name) Fail(at, "a port is \"in\", \"inK\", \"out\", \"outK\" or \"portK\"");
    blockIndex = it->second;
    const std::vector<TNode*> ports = PortsOfKind(*created[blockIndex], name->Kind);
    // If K exceeds the number of ports of that kind, the call fails and the message names that
    // count.
    if (name->Number > static_cast<int>(ports.size()))
      Fail(at, "the block has " + std::to_string(ports.size()) + " such ports");
    TNode* node = ports[static_cast<std::size_t>(name->Number - 1)];
    if (output ? node->IsInput() : node->IsOutput())
      Fail(at, output ? "an input cannot drive a wire" : "an output cannot take a wire's signal");
    return node;
  };
  for (std::size_t i = 0; i < wires.size(); ++i) {
    const std::string where = Index("wires", i);
    const TJson& desc = wires[i];
    CheckMembers(desc, where, {"from", "to", "sign", "via"});
    if (!desc.contains("from") || !desc.contains("to")) Fail(where, "\"from\" and \"to\" are expected");
    TWirePlan plan;
    plan.FromPort = port(desc["from"], Member(where, "from"), true, plan.From);
    plan.ToPort = port(desc["to"], Member(where, "to"), false, plan.To);
    if (desc.contains("sign")) {
      const std::string sign = StringAt(desc["sign"], Member(where, "sign"));
      if (sign != "+" && sign != "-") Fail(Member(where, "sign"), "\"+\" or \"-\" is expected");
      // A sign is accepted only on a summing or arithmetic node.
      if (!IsSumPoint(plan.ToPort)) Fail(Member(where, "sign"), "only a summing input takes a sign");
      plan.Negate = sign == "-";
    }
    if (desc.contains("via")) {
      const TJson& via = desc["via"];
      const std::string at = Member(where, "via");
      // At most 1000 corners are allowed, each with coordinates within MaxCoordinate.
      if (!via.is_array() || via.size() > 1000) Fail(at, "an array of at most 1000 [x, y] corners is expected");
      std::vector<TPoint> corners;
      const long long lim = DiagramLimits::MaxCoordinate;
      for (std::size_t k = 0; k < via.size(); ++k) {
        const std::string c = Index(at, k);
        if (!via[k].is_array() || via[k].size() != 2) Fail(c, "[x, y] is expected");
        corners.push_back(TPoint{static_cast<std::int32_t>(IntegerAt(via[k][0], Index(c, 0), -lim, lim)),
                                 static_cast<std::int32_t>(IntegerAt(via[k][1], Index(c, 1), -lim, lim))});
      }
      plan.Via = std::move(corners);
    }
    plans.push_back(std::move(plan));
  }

  // Blocks without a position go into columns along the signal flow, rows in description
  // order.
  const std::vector<int> column = Columns(created.size(), plans);
  // Each column keeps its own row counter, so blocks without a position stack downward in
  // description order, and positioned blocks take no row. Blocks A (column 0), B and C (column 1)
  // get centres (2000, 2000), (5000, 2000) and (5000, 4400).
  std::map<int, int> rows;
  for (std::size_t i = 0; i < created.size(); ++i) {
    if (positions[i]) {
      // A given position is the frame's top-left corner, which is what DumpDiagram writes;
      // computed positions place the frame's centre instead.
      PlaceFrameTopLeft(*created[i], *positions[i]);
    } else {
      const int row = rows[column[i]]++;
      PlaceFrameCentre(*created[i], TPoint{kOrigin + column[i] * kColumnPitch, kOrigin + row * kRowPitch});
    }
  }
  // The router is built only after every block is placed, so its lanes clear all of them.
  TRouter router(std::vector<const TControlBlock*>(created.begin(), created.end()));
  for (const TWirePlan& plan : plans) {
    // Wires are built in description order, which also decides which lanes Route hands out.
    auto* wire = NewObject<TWire>();
    drawing.AddMember(wire);
    const TPoint a = plan.FromPort->GetPosition();
    const TPoint b = plan.ToPort->GetPosition();
    std::vector<TPoint> corners;
    if (plan.Via) {
      corners.push_back(a);
      corners.insert(corners.end(), plan.Via->begin(), plan.Via->end());
      corners.push_back(b);
    } else {
      corners = router.Route(a, b, created[plan.From]->FrameRect(), created[plan.To]->FrameRect(),
                             IsSumPoint(plan.ToPort));
    }
    // Summing points and multi-input nodes take wires on their circle.
    corners.front() = plan.FromPort->AttachPoint(*wire->End(0), corners[1]);
    // corners always holds at least the two port positions, so corners[1] and the second-to-last
    // corner exist. Each end is moved onto its port's attach point, taken toward the neighbouring
    // corner.
    corners.back() = plan.ToPort->AttachPoint(*wire->End(1), corners[corners.size() - 2]);
    wire->SetCorners(corners);
    // Each end is linked to its port after its corners are set.
    ConnectNodes(wire->End(0), plan.FromPort, LinkKind::Signal);
    ConnectNodes(wire->End(1), plan.ToPort, LinkKind::Signal);
    if (plan.Negate) wire->SetSign(true);
  }
  // ApplyChanges is called once, after every block and wire has been added.
  drawing.ApplyChanges();
  return document;
}

std::string DumpDiagram(const TWindowContents& document) {
  RegisterDiagramClasses();
  const TDrawing& drawing = document.Drawing();
  TJson root = TJson::object();

  // SimTime, TimeStep, SamplingTime and IntMethod are always written. Every other setting is
  // written only when it differs from a fresh TSimProps.
  const TSimProps defaults(0);
  const TSimProps& p = document.TimeProps;
  TJson time = TJson::object();
  const TTimeFields& f = TimeFields();
  for (const auto& [name, field] : f.Reals) {
    const bool always = std::string_view(name) != "SamplingPeriod";
    if (always || p.*field != defaults.*field) time[name] = NumberJson(p.*field);
  }
  time["IntMethod"] = p.IntMethod;
  for (const auto& [name, field] : f.Units)
    if (p.*field != defaults.*field) time[name] = p.*field;
  for (const auto& [name, field] : f.Bools)
    if (p.*field != defaults.*field) time[name] = p.*field;
  if (p.ParamSetCount != defaults.ParamSetCount) time["ParamSetCount"] = p.ParamSetCount;
  if (p.ParamSetColorMode != defaults.ParamSetColorMode) time["ParamSetColorMode"] = p.ParamSetColorMode;
  root["time"] = std::move(time);

  std::vector<const TControlBlock*> blocks;
  // Only standard blocks are described. Other members, and wires leading to them, are left out.
  for (const TDrawObject* m : drawing.GetMemberList())
    if (const auto* block = dynamic_cast<const TStandardBlock*>(m)) blocks.push_back(block);
  std::unordered_map<const TNode*, TPortOwner> ports;
  std::set<std::string> used;
  TJson blockList = TJson::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TControlBlock& block = *blocks[i];
    // Every port is mapped to its block's index, so wire ends can be named in the second pass.
    for (const TNode* node : block.Ports()) ports[node] = TPortOwner{i, &block};
    const std::string label = block.GetLabelText();
    std::string name = SingleLineName(label);
    if (name.empty()) name = "B" + std::to_string(i + 1);
    // Duplicates get "_2", "_3" and so on: two blocks labelled "PT1" become "PT1" and "PT1_2". The
    // label is written only when it differs from the name.
    if (used.count(name)) {
      const std::string stem = name + '_';
      int k = 2;
      while (used.count(stem + std::to_string(k))) ++k;
      name = stem + std::to_string(k);
    }
    used.insert(name);
    TJson desc = TJson::object();
    desc["name"] = name;
    desc["class"] = block.ClassName();
    if (label != name) desc["label"] = label;
    const TRect frame = block.FrameRect();
    desc["pos"] = TJson::array({frame.Left, frame.Top});
    const TRegisterRec* rec = FindRegisterRec(block.ClassName());
    // The fresh catalogue block supplies the default values, and parameters equal to its single
    // value are skipped. Without a class record there is no fresh block, so every item is written.
    std::unique_ptr<TControlBlock> fresh(rec ? NewCatalogueBlock(block.ClassName(), "") : nullptr);
    if (block.ParamSetCount() > 1) desc["paramSets"] = block.ParamSetCount();
    TJson params = TJson::object();
    for (const TBlockData* item : block.DataItems()) {
      const TBlockData* base = fresh ? fresh->FindDataItem(item->Key()) : nullptr;
      if (base && SameValues(*item, *base)) continue;
      params[ItemName(block, *item)] = ItemJson(*item);
    }
    if (!params.empty()) desc["params"] = std::move(params);
    if (const auto* rational = dynamic_cast<const TRationalBlock*>(&block)) {
      if (const auto* freshRational = dynamic_cast<const TRationalBlock*>(fresh.get()))
        DescribeRational(*rational, *freshRational, desc);
    }
    blockList.push_back(std::move(desc));
  }
  root["blocks"] = std::move(blockList);

  // Wires whose corners are not the ones building would route keep them as "via".
  TRouter router(blocks);
  TJson wireList = TJson::array();
  const TJson& described = root["blocks"];
  for (const TDrawObject* m : drawing.GetMemberList()) {
    const auto* wire = dynamic_cast<const TWire*>(m);
    // Wires without both ends are skipped, as are wires with no input port at their end or no
    // output port driving their net.
    if (!wire || !wire->End(0) || !wire->End(1)) continue;
    const TNode* to = TargetPort(wire->End(1), ports);
    if (!to) continue;
    const TNode* from = DrivingPort(wire->End(0), ports);
    if (!from) continue;
    const TPortOwner& src = ports.at(from);
    const TPortOwner& dst = ports.at(to);
    TJson desc = TJson::object();
    // The names come from the block descriptions by index, so renamed duplicates are written as
    // renamed.
    desc["from"] = described[src.Block]["name"].get<std::string>() + "." + PortText(*src.Owner, from);
    desc["to"] = described[dst.Block]["name"].get<std::string>() + "." + PortText(*dst.Owner, to);
    // As in BuildDiagram, a negative sign is written only for a summing target.
    if (wire->GetSign() && IsSumPoint(to)) desc["sign"] = "-";
    const std::vector<TPoint> corners = wire->CornerPoints();
    // The route is compared only for wires whose start is linked directly to the driving port. A
    // wire that starts at a junction is written without "via".
    if (wire->End(0)->IsLinkedTo(from) && corners.size() >= 2) {
      const TPoint a = from->GetPosition();
      const TPoint b = to->GetPosition();
      // A copy of the router decides; the wire takes its lane only when it keeps the route.
      TRouter trial = router;
      // The copy replays the route BuildDiagram would compute, in the same wire order. The real
      // router takes the lane only on a match, just as building never calls Route for a wire with
      // "via".
      std::vector<TPoint> routed =
          trial.Route(a, b, src.Owner->FrameRect(), dst.Owner->FrameRect(), IsSumPoint(to));
      routed.front() = from->AttachPoint(*wire->End(0), routed[1]);
      routed.back() = to->AttachPoint(*wire->End(1), routed[routed.size() - 2]);
      // The comparison is exact, attach points included; any moved corner makes the wire keep its
      // corners.
      if (routed == corners) {
        router = std::move(trial);
      } else {
        TJson via = TJson::array();
        // The end corners are left out of "via", because building replaces them with attach points
        // anyway.
        for (std::size_t k = 1; k + 1 < corners.size(); ++k)
          via.push_back(TJson::array({corners[k].X, corners[k].Y}));
        desc["via"] = std::move(via);
      }
    }
    wireList.push_back(std::move(desc));
  }
  root["wires"] = std::move(wireList);

  std::string out;
  // Depth 2 puts every block and wire on a line of its own.
  WriteJson(out, root, 0, 2);
  out += "\n";
  return out;
}

}  // namespace cvx
