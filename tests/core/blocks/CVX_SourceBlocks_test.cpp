// SPDX-License-Identifier: GPL-3.0-or-later
#include "blocks/CVX_SourceBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "CVX_BlockDecl_support.h"
#include "base/CVX_Multilingual.h"
#include "base/CVX_Stream.h"
#include "core/CVX_TestBytes.h"
#include "core/model/CVX_Compile_support.h"
#include "model/CVX_BlockData.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"

namespace cvx {
namespace {

using test::Hex;
using test::TBytes;
using test::ToHex;
// Tests the source blocks: their declared items and stored layout, renaming and repicturing by
// selectors, and the port numbers handed to their simulation functions. Further tests cover
// parameters copied in SetupFunction, source groups, and the byte layout of each block's own
// fields in the current and older file versions. Truncated or crafted input must be refused, and
// step blocks are run through compilation into probes. Helpers write an object tree to bytes and
// read it back at a file version, write or read only a block's own fields, and find where those
// fields begin. The fixture registers the class families once, and after each test it clears the
// noise tick-count hook, which several tests replace to fix the seed.
constexpr Extended kTwoPi = 2 * std::numbers::pi_v<Extended>;

TBytes WriteTree(const TCopyObject* root) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  // The root is written as a one-element object list, so the bytes hold the whole tree followed by
  // the list end.
  WriteObjectList(writer, {const_cast<TCopyObject*>(root)});
  writer.FlushBuffer();
  return stream.Bytes();
}

// Reads a tree at the given version and returns it only if its root is a T. Otherwise obj frees
// the root and the result is null, which the tests check with ASSERT_TRUE.
template <class T>
std::unique_ptr<T> ReadTree(const TBytes& bytes, std::int32_t version = CurrentFileVersion) {
  TMemoryStream stream(bytes);
  TExtReader reader(stream);
  reader.SetFileVersion(version);
  std::unique_ptr<TCopyObject> obj(ReadObjectTree(reader));
  auto* typed = dynamic_cast<T*>(obj.get());
  // Ownership passes to the typed pointer only after a successful cast, so the root is freed
  // exactly once on either path.
  if (typed) obj.release();
  return std::unique_ptr<T>(typed);
}

// The fields after the common block data, as a block writes them.
std::string SourceFieldsHex(const TSourceBlock& block) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  block.WriteSourceFields(writer);
  writer.FlushBuffer();
  return ToHex(stream.Bytes());
}

// A fresh block of class T that read the fields from hand-made bytes at a file version.
template <class T>
std::unique_ptr<T> ReadFields(const std::string& hex, std::int32_t version) {
  std::unique_ptr<T> block(NewObject<T>());
  TMemoryStream stream(Hex(hex));
  TExtReader reader(stream);
  reader.SetFileVersion(version);
  block->ReadSourceFields(reader);
  // Each hand-made input must be consumed exactly. Bytes left over mean the fields read at that
  // version differ from those the input holds.
  EXPECT_EQ(reader.Remaining(), 0) << hex;
  return block;
}

// Where a block's own stored data begins in a written tree: after the control block's closing
// "++" mark.
std::size_t TailStart(const TBytes& bytes) {
  const TBytes mark{6, 2, '+', '+'};
  // find_end takes the last occurrence of the mark, so an earlier match inside the control block's
  // data does not count. A result of 0 means no mark was found, and the truncation test asserts
  // against it.
  auto it = std::find_end(bytes.begin(), bytes.end(), mark.begin(), mark.end());
  return it == bytes.end() ? 0 : static_cast<std::size_t>(it - bytes.begin()) + mark.size();
}

class SourceBlocks : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. The draw-object, control-block and source-block classes
  // must all be registered before trees can be read back.
  static void SetUpTestSuite() {
    RegisterDrawObjectClasses();
    RegisterControlBlockClasses();
    RegisterSourceBlockClasses();
  }
  // Several tests install a fixed tick count. Clearing the hook after each test keeps a stale
  // lambda from deciding the seeds of later tests.
  void TearDown() override { TNoiseSource::TickCount = nullptr; }
};

// ---------------------------------------------------------------------------------------------
// Class data, parameters, ports

template <class T>
std::function<TControlBlock*()> Maker() {
  // Wraps NewObject<T> as a factory, so that each setup case can make its own block.
  return [] { return NewObject<T>(); };
}

// Every source class with the bytes a new block wrote before its items became a declaration
// table, and the function it runs.
// clang-format off
const test::TDeclaredClass kSourceClasses[] = {
    {test::New<TConstBlock>,          { 908, 0x2A078B78B1EBE0A2}, "TConstFunction"},
    {test::New<TOldConstBlock>,       { 796, 0x0847536355851B05}, "TConstFunction"},
    {test::New<TStepBlock>,           {1339, 0xB49CB6EECAECA215}, "TStepFunction"},
    {test::New<TRampBlock>,           {1442, 0x4D319536C632DEF4}, "TRampFunction"},
    {test::New<TPulseBlock>,          {1895, 0x836D3A4F526FD55A}, "TPulseFunction"},
    {test::New<TTimerBlock>,          {1576, 0xF4A035AC0003CF96}, "TTimerFunction"},
    {test::New<TFahrkurveBlock>,      {1573, 0x730830A54619D183}, "TFKFunction"},
    {test::New<TSinusBlock>,          {1748, 0xF145DE5F9BF180AC}, "TOscillatorFunction"},
    {test::New<TPulseWidthModulator>, {1859, 0x41D8393881C2161A}, "TPWMFunction"},
    {test::New<TTriggerSource>,       {1307, 0xF82FE23D39A6754A}, "TTriggerFunction"},
    {test::New<TNoiseSource>,         {1601, 0xE566DBDD7A744C47}, "TNoiseFunction"},
    {test::New<TKLSourceBlock>,       {1187, 0xCCC3EFCC2E9205AF}, "TKLSourceFunction"},
    {test::New<TFileSource>,          {1138, 0xA85B593515F89D80}, "TFileSourceFunction"},
    {test::New<FileSourceOld>,        {1350, 0x4191F25AE9DD9E17}, "TFileSourceFunctionOld"},
};
// clang-format on

TEST_F(SourceBlocks, DeclarationsAreSound) {
  // Every declared source class must pass the shared soundness check against its function class,
  // and report block kind 1.
  for (const test::TDeclaredClass& c : kSourceClasses) {
    std::unique_ptr<TControlBlock> block(c.Make());
    SCOPED_TRACE(block->ClassName());
    test::ExpectSoundDeclaration(*block, c.FunctionClass);
    EXPECT_EQ(block->BlockKind(), 1);
    const bool superseded = block->IsSuperseded();
    // Only the old constant block and the old file source count as superseded.
    EXPECT_EQ(superseded, dynamic_cast<TOldConstBlock*>(block.get()) != nullptr ||
                              dynamic_cast<FileSourceOld*>(block.get()) != nullptr);
    // The source group first, the start items last and in this order, as far as there are
    // any; the constant of old drawings belongs to no group.
    std::vector<std::int32_t> keys;
    for (const TBlockData* item : block->DataItems()) keys.push_back(item->Key());
    const bool runSource = dynamic_cast<TRunSource*>(block.get()) != nullptr;
    // Every class except the old constant block is a run source, and only run sources put the
    // source-group item first.
    EXPECT_EQ(runSource, dynamic_cast<TOldConstBlock*>(block.get()) == nullptr);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front() == SourceKey::SourceGroup, runSource);
    std::vector<std::int32_t> tail;
    for (std::int32_t key : keys)
      if (key == SourceKey::Offset || key == SourceKey::StartDelay ||
          key == SourceKey::InitialValue)
        tail.push_back(key);
    const std::vector<std::int32_t> order = {SourceKey::Offset, SourceKey::StartDelay,
                                             SourceKey::InitialValue};
    // The start items found must form a prefix of this order. Offset alone or Offset then
    // StartDelay passes, but StartDelay alone does not.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), order.begin())) << "start items out of order";
    // Comparing the start items backwards with the keys backwards checks that they are the block's
    // last items.
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), keys.rbegin())) << "start items not last";
  }
}

// Keys, defaults, limits, units, symbols and their order, the ports, the symbol and the picture
// of every new block, as stored.
TEST_F(SourceBlocks, NewBlocksKeepTheirStoredLayout) {
  // With the tick count fixed, a new noise block always gets the same seed, so its stored bytes
  // can match the recorded size and value.
  TNoiseSource::TickCount = [] { return std::uint32_t{4242}; };
  for (const test::TDeclaredClass& c : kSourceClasses) test::ExpectStoredLayout(c.Make, c.Stored);
}

TEST_F(SourceBlocks, SelectorsRenameAndRepictureTheBlock) {
  std::unique_ptr<TSinusBlock> osc(NewObject<TSinusBlock>());
  const std::pair<TWaveform, const char*> waves[] = {{TWaveform::Square, "ids_drwobj_oscirect"},
                                                     {TWaveform::Triangle, "ids_drwobj_oscitria"},
                                                     {TWaveform::Sine, "ids_drwobj_oscisine"}};
  for (const auto& [wave, name] : waves) {
    osc->SetWaveform(wave);
    EXPECT_EQ(osc->GetName(), Translate(name));
    // The picture's resource number follows the selector: 101 plus the waveform's enum value.
    EXPECT_EQ(osc->Picture()->ResourceNumber(), 101 + static_cast<int>(wave));
  }
  std::unique_ptr<TNoiseSource> noise(NewObject<TNoiseSource>());
  const std::pair<TNoiseDistribution, const char*> kinds[] = {
      {TNoiseDistribution::Exponential, "ids_drwobj_noiseexp"},
      {TNoiseDistribution::Normal, "ids_drwobj_noisegauss"},
      {TNoiseDistribution::Poisson, "ids_drwobj_noisepoisson"},
      {TNoiseDistribution::Uniform, "ids_drwobj_noiseuniform"}};
  for (const auto& [kind, name] : kinds) {
    noise->SetDistribution(kind);
    EXPECT_EQ(noise->GetName(), Translate(name));
    // The noise pictures are numbered the same way, as 147 plus the distribution's enum value.
    EXPECT_EQ(noise->Picture()->ResourceNumber(), 147 + static_cast<int>(kind));
  }
  // A picture taken out of the symbol is forgotten.
  osc->DeleteMember(osc->Picture());
  EXPECT_EQ(osc->Picture(), nullptr);
  osc->SetWaveform(TWaveform::Square);
  EXPECT_EQ(osc->GetName(), Translate("ids_drwobj_oscirect"));
}

TEST_F(SourceBlocks, NoiseSeedComesFromTheTickCounter) {
  TNoiseSource::TickCount = [] { return std::uint32_t{4242}; };
  std::unique_ptr<TNoiseSource> noise(NewObject<TNoiseSource>());
  // The seed is drawn from the tick count when the block is made.
  EXPECT_EQ(noise->Seed(), 4242);
  TNoiseSource::TickCount = [] { return std::uint32_t{0}; };
  // InitDataItems draws the seed again, and a tick count of 0 gives the fixed seed 100.
  noise->InitDataItems();
  EXPECT_EQ(noise->Seed(), 100) << "a zero tick count gives 100";
  TNoiseSource::TickCount = [] { return std::uint32_t{0xFFFFFFF0u}; };
  // The tick count is read as a signed 32-bit value, so 0xFFFFFFF0 gives -16.
  EXPECT_EQ(TNoiseSource::NewSeed(), -16);
}

TEST_F(SourceBlocks, FileSourceOutputsFollowTheirCount) {
  std::unique_ptr<TFileSource> block(NewObject<TFileSource>());
  const struct {
    int Requested;
    std::vector<std::int32_t> Ys;
  } cases[] = {{3, {200, 400, 600}},
               {2, {200, 600}},
               {0, {400}},
               {5, {200, 400, 600, 800, 1000}},
               {99, {}},
               {1, {400}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Requested);
    block->SetOutputCount(c.Requested);
    const std::vector<TNode*> ports = block->Ports();
    // A requested count is clamped to 1 to MaxOutputs: 0 gives one output at y = 400, and 99 gives
    // MaxOutputs, whose positions are not checked.
    const int expected = std::clamp(c.Requested, 1, TFileSource::MaxOutputs);
    ASSERT_EQ(block->OutputCount(), expected);
    ASSERT_EQ(static_cast<int>(ports.size()), expected);
    for (std::size_t i = 0; i < c.Ys.size(); ++i) {
      // Every output sits at x = 1000. The y values depend on the count: 200, 400, 600 for three,
      // 200 and 600 for two, and 400 for one.
      EXPECT_EQ(ports[i]->GetPosition(), (TPoint{1000, c.Ys[i]}));
      EXPECT_TRUE(ports[i]->IsOutput());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ports of the functions

TEST_F(SourceBlocks, ConnectFunctionNumbersOutputsThenInputs) {
  TMultiFunction system;
  std::unique_ptr<TSinusBlock> osc(NewObject<TSinusBlock>());
  std::unique_ptr<TStepBlock> step(NewObject<TStepBlock>());
  osc->CreateFunction(system);
  // The output is port 0 and the modulation input is port 1. They get the node numbers 7 and 3.
  osc->Ports()[0]->ResetNumber(7);
  osc->Ports()[1]->ResetNumber(3);
  // ConnectFunction copies the node numbers and their links into the function, so it must run
  // after the numbers are set.
  osc->ConnectFunction();
  TSimFunction* fn = osc->SimFunction();
  ASSERT_EQ(fn->GetPortCount(), 2);
  EXPECT_EQ(fn->GetPortRef(1), 7);
  // The output comes first as reference 7, and the input follows as -3, the negated number of node
  // 3.
  EXPECT_EQ(fn->GetPortRef(2), -3);
  EXPECT_TRUE(fn->GetPortOpen(2)) << "nothing is wired to the modulation input";
  EXPECT_EQ(fn->OutNode, 7);
  EXPECT_EQ(fn->InNode, 3);

  ASSERT_TRUE(step->Ports()[0]->LinkWith(osc->Ports()[1], LinkKind::Signal));
  // ConnectFunction is called again because the function only sees the new link after that call.
  osc->ConnectFunction();
  EXPECT_FALSE(fn->GetPortOpen(2));

  std::unique_ptr<TFileSource> file(NewObject<TFileSource>());
  file->SetOutputCount(3);
  file->CreateFunction(system);
  std::int32_t number = 10;
  for (TNode* port : file->Ports()) port->ResetNumber(number++);
  file->ConnectFunction();
  ASSERT_EQ(file->SimFunction()->GetPortCount(), 3);
  // All three outputs keep the port order, so node numbers 10, 11 and 12 become references 1 to 3.
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(file->SimFunction()->GetPortRef(p), 9 + p);

  std::unique_ptr<TOldConstBlock> old(NewObject<TOldConstBlock>());
  old->CreateFunction(system);
  old->Ports()[0]->ResetNumber(4);
  old->ConnectFunction();
  ASSERT_EQ(old->SimFunction()->GetPortCount(), 1);
  EXPECT_EQ(old->SimFunction()->GetPortRef(1), 4);
}

// ---------------------------------------------------------------------------------------------
// Parameters handed to the functions

struct TSetupCase {
  std::function<TControlBlock*()> Make;
  // The values go into parameter set 1, while set 0 keeps the defaults. Prepare is optional, and
  // Check inspects the resulting function.
  std::map<std::int32_t, Extended> Values;  // of parameter set 1
  std::function<void(TControlBlock&)> Prepare;
  std::function<void(TSimFunction&)> Check;
};

template <class F>
F& As(TSimFunction& fn) {
  // On a class mismatch the expectation reports the function's actual class name.
  auto* typed = dynamic_cast<F*>(&fn);
  EXPECT_TRUE(typed) << fn.ClassName();
  return *typed;
}

TEST_F(SourceBlocks, SetupFunctionHandsOverTheParameterSet) {
  // These are the start items: key 5 is Offset (0.25), key 4 is StartDelay (1.5) and key 73 is
  // InitialValue (-1), as the checks after each setup use them.
  const std::map<std::int32_t, Extended> start{{5, 0.25L}, {4, 1.5L}, {73, -1}};
  const auto with = [&start](std::map<std::int32_t, Extended> own) {
    // map::insert leaves keys already present, so a case's own values are never overwritten by the
    // start items.
    own.insert(start.begin(), start.end());
    return own;
  };
  const TSetupCase cases[] = {
      {Maker<TConstBlock>(),
       {{1, 3.5L}},
       nullptr,
       [](TSimFunction& f) { EXPECT_EQ(As<TConstFunction>(f).Value, 3.5L); }},
      {Maker<TOldConstBlock>(),
       {{1, 7}},
       nullptr,
       [](TSimFunction& f) { EXPECT_EQ(As<TConstFunction>(f).Value, 7); }},
      {Maker<TStepBlock>(), with({{1, 2.5L}}), nullptr,
       [](TSimFunction& f) { EXPECT_EQ(As<TStepFunction>(f).Height, 2.5L); }},
      {Maker<TRampBlock>(), with({{8, -2}, {43, 7}}), nullptr,
       [](TSimFunction& f) {
         auto& r = As<TRampFunction>(f);
         EXPECT_EQ(r.Slope, -2);
         EXPECT_EQ(r.Limit, 7);
       }},
      {Maker<TPulseBlock>(),
       with({{1, 3}, {27, 0.4L}, {26, 1.25L}, {28, 0.1L}, {29, 0.05L}, {30, -1}}), nullptr,
       [](TSimFunction& f) {
         auto& p = As<TPulseFunction>(f);
         EXPECT_EQ(p.Amplitude, 3);
         EXPECT_EQ(p.PulseWidth, 0.4L);
         EXPECT_EQ(p.Period, 1.25L);
         EXPECT_EQ(p.RiseTime, 0.1L);
         EXPECT_EQ(p.FallTime, 0.05L);
         EXPECT_EQ(p.NumberOfPulses, -1);
       }},
      {Maker<TTimerBlock>(), with({{1, 4}, {31, 0.5L}, {32, 2.5L}}), nullptr,
       [](TSimFunction& f) {
         auto& t = As<TTimerFunction>(f);
         EXPECT_EQ(t.Amplitude, 4);
         EXPECT_EQ(t.OnTime, 0.5L);
         EXPECT_EQ(t.OffTime, 2.5L);
       }},
      {Maker<TFahrkurveBlock>(), with({{1, 6}, {35, 2}, {38, 4}}), nullptr,
       [](TSimFunction& f) {
         auto& d = As<TFKFunction>(f);
         EXPECT_EQ(d.Amplitude, 6);
         EXPECT_EQ(d.TransitionTime, 2);
         EXPECT_EQ(d.RunUpTime, 4);
         EXPECT_EQ(d.GetCurveConstant(), 0.25L) << "6 / (2·2·(4 + 2))";
       }},
      {Maker<TSinusBlock>(), with({{3, 10}, {1, 2}, {2, 45}, {83, 1}}),
       [](TControlBlock& b) { dynamic_cast<TSinusBlock&>(b).SetWaveform(TWaveform::Triangle); },
       [](TSimFunction& f) {
         auto& o = As<TOscillatorFunction>(f);
         EXPECT_EQ(o.Frequency, 10);
         EXPECT_EQ(o.Amplitude, 2);
         EXPECT_EQ(o.Phase, 45);
         EXPECT_TRUE(o.ExponentialModulation);
         EXPECT_EQ(o.Waveform, TWaveform::Triangle);
       }},
      {Maker<TPulseWidthModulator>(), with({{3, 20}, {1, 3}, {52, 5}, {51, -5}}), nullptr,
       [](TSimFunction& f) {
         auto& p = As<TPWMFunction>(f);
         EXPECT_EQ(p.Frequency, 20);
         EXPECT_EQ(p.Amplitude, 3);
         EXPECT_EQ(p.UpperLimit, 5);
         EXPECT_EQ(p.LowerLimit, -5);
       }},
      {Maker<TTriggerSource>(),
       {{99, 4}, {5, 0.25L}, {4, 1.5L}},
       [](TControlBlock& b) {
         auto& t = dynamic_cast<TTriggerSource&>(b);
         t.SetTimes({0.37L, 1});
         t.SetIterative(true);
       },
       [](TSimFunction& f) {
         auto& t = As<TTriggerFunction>(f);
         EXPECT_EQ(t.HighOutput, 4);
         EXPECT_EQ(t.Times, (std::vector<Extended>{0.37L, 1}));
         EXPECT_TRUE(t.Iterative);
         EXPECT_EQ(t.InitialValue, 0) << "no item 73";
       }},
      {Maker<TNoiseSource>(), with({{87, 0}, {62, 2}, {63, 0.7L}, {1, 3}}),
       [](TControlBlock& b) {
         auto& n = dynamic_cast<TNoiseSource&>(b);
         n.SetDistribution(TNoiseDistribution::Normal);
         n.SetSeed(777);
       },
       [](TSimFunction& f) {
         auto& n = As<TNoiseFunction>(f);
         EXPECT_FALSE(n.Reproducible);
         EXPECT_EQ(n.Mean, 2);
         EXPECT_EQ(n.StdDeviation, 0.7L);
         EXPECT_EQ(n.Amplitude, 3);
         EXPECT_EQ(n.Distribution, TNoiseDistribution::Normal);
         EXPECT_EQ(n.Seed, 777);
       }},
      {Maker<TKLSourceBlock>(),
       {{5, 0.25L}, {4, 1.5L}},
       [](TControlBlock& b) {
         auto& k = dynamic_cast<TKLSourceBlock&>(b);
         k.SetPoints({0, 1, 2}, {1, 3, 2});
         k.SetInterpolation(TInterpolation::Rectangle);
         k.SetIterative(true);
       },
       [](TSimFunction& f) {
         auto& k = As<TKLSourceFunction>(f);
         EXPECT_EQ(k.Times, (std::vector<Extended>{0, 1, 2}));
         EXPECT_EQ(k.Values, (std::vector<Extended>{1, 3, 2}));
         EXPECT_EQ(k.Interpolation, TInterpolation::Rectangle);
         EXPECT_TRUE(k.Iterative);
       }},
      {Maker<TFileSource>(),
       {{5, 0.25L}, {4, 1.5L}},
       [](TControlBlock& b) {
         auto& s = dynamic_cast<TFileSource&>(b);
         s.SetPath("data/in.txt");
         s.SetOutputCount(3);
         s.SetInterpolation(TInterpolation::Rectangle);
         s.SetIterative(true);
         s.DataFolder = "/drawings/plant";
       },
       [](TSimFunction& f) {
         auto& s = As<TFileSourceFunction>(f);
         EXPECT_STREQ(s.ClassName(), "TFileSourceFunction");
         EXPECT_EQ(s.Path, "data/in.txt");
         EXPECT_EQ(s.BaseFolder, std::filesystem::path("/drawings/plant"));
         EXPECT_EQ(s.OutputCount, 3);
         EXPECT_EQ(s.Interpolation, TInterpolation::Rectangle);
         EXPECT_TRUE(s.Iterative);
       }},
      {Maker<FileSourceOld>(), with({{92, 1}}),
       [](TControlBlock& b) { dynamic_cast<FileSourceOld&>(b).SetPath("old.dat"); },
       [](TSimFunction& f) {
         auto& s = As<TFileSourceFunctionOld>(f);
         EXPECT_EQ(s.Path, "old.dat");
         EXPECT_TRUE(s.Iterative);
         EXPECT_EQ(s.OutputCount, 1);
       }},
  };
  TSimProps props;
  for (const TSetupCase& c : cases) {
    std::unique_ptr<TControlBlock> block(c.Make());
    SCOPED_TRACE(block->ClassName());
    // Two parameter sets are needed so that setting up from set 1 can be told apart from the
    // defaults in set 0.
    block->SetParamSetCount(2);
    for (const auto& [key, value] : c.Values) {
      TBlockData* item = block->FindDataItem(key);
      ASSERT_TRUE(item) << key;
      item->SetValue(1, value);
    }
    if (c.Prepare) c.Prepare(*block);
    auto* source = dynamic_cast<TSourceBlock*>(block.get());
    // Only source blocks have the switch. The check below expects the function's flag to be set
    // exactly for them.
    if (source) source->SetSwitchedOff(true);
    TMultiFunction system;
    block->CreateFunction(system);
    // SetupFunction copies the chosen set's values and the block's fields into the function made
    // just before.
    block->SetupFunction(props, 1);
    auto* fn = dynamic_cast<TSourceFunction*>(block->SimFunction());
    ASSERT_TRUE(fn);
    c.Check(*fn);
    const auto expected = [&c](std::int32_t key) {
      const auto it = c.Values.find(key);
      // A key the case does not set is expected to be 0. So the constant blocks get all three
      // start values at 0, and the trigger's InitialValue is 0.
      return it == c.Values.end() ? Extended{0} : it->second;
    };
    EXPECT_EQ(fn->StartDelay, expected(4));
    EXPECT_EQ(fn->Offset, expected(5));
    EXPECT_EQ(fn->InitialValue, expected(73));
    EXPECT_EQ(fn->SwitchedOff, source != nullptr);

    // Set 0 still holds the defaults.
    block->SetupFunction(props, 0);
    EXPECT_EQ(fn->StartDelay, 0);
  }
}

// Takes the item off the block (leaving the owner first, so that the block unlists it) and
// frees it.
void RemoveItem(TControlBlock& block, std::int32_t key) {
  TBlockData* item = block.FindDataItem(key);
  ASSERT_TRUE(item);
  item->SetOwner(nullptr);
  delete item;
}

TEST_F(SourceBlocks, InitialValueFallsBackToTheItemOfOldDrawings) {
  std::unique_ptr<TStepBlock> step(NewObject<TStepBlock>());
  RemoveItem(*step, SourceKey::InitialValue);
  ASSERT_FALSE(step->FindDataItem(SourceKey::InitialValue));
  // With InitialValue removed, SetupFunction falls back to the legacy item, here with a default of
  // -4.
  step->AddItem({.Key = SourceKey::LegacyInitialValue, .Default = -4});
  TMultiFunction system;
  step->CreateFunction(system);
  step->SetupFunction(TSimProps{}, 0);
  EXPECT_EQ(dynamic_cast<TStepFunction*>(step->SimFunction())->InitialValue, -4);

  RemoveItem(*step, SourceKey::LegacyInitialValue);
  step->SetupFunction(TSimProps{}, 0);
  // Once neither item exists, the initial value is 0.
  EXPECT_EQ(dynamic_cast<TStepFunction*>(step->SimFunction())->InitialValue, 0);
}

TEST_F(SourceBlocks, AnUnusableNumberOfPulsesFailsTheSetup) {
  std::unique_ptr<TPulseBlock> pulse(NewObject<TPulseBlock>());
  TMultiFunction system;
  pulse->CreateFunction(system);
  // Both NaN and 1e10 are unusable pulse counts, and setup must throw EBlockDataError for each.
  for (Extended bad : {std::numeric_limits<Extended>::quiet_NaN(), Extended{1e10L}}) {
    pulse->FindDataItem(SourceKey::NumberOfPulses)->SetValue(0, bad);
    EXPECT_THROW(pulse->SetupFunction(TSimProps{}, 0), EBlockDataError);
  }
}

// ---------------------------------------------------------------------------------------------
// Source groups

TEST_F(SourceBlocks, SourceGroupIsRoundedAndNeverNegative) {
  std::unique_ptr<TStepBlock> step(NewObject<TStepBlock>());
  TRunSource& run = *step;
  const struct {
    Extended Value;
    std::int32_t Group;
  } cases[] = {{0, 0},
               {3, 3},
               {2.5L, 2},
               {3.5L, 4},
               {7.49L, 7},
               {-3, 0},
               {-0.4L, 0},
               {1e12L, 2147483647},
               {std::numeric_limits<Extended>::quiet_NaN(), 0},
               {std::numeric_limits<Extended>::infinity(), 2147483647}};
  for (const auto& c : cases) {
    step->FindDataItem(SourceKey::SourceGroup)->SetValue(0, c.Value);
    // The group is rounded half to even (2.5 gives 2, 3.5 gives 4). Negative values and NaN give
    // 0, while 1e12 and infinity give 2147483647.
    EXPECT_EQ(run.SourceGroup(), c.Group) << static_cast<double>(c.Value);
  }
  // Only set 0 counts.
  step->SetParamSetCount(2);
  // SetValues gives one value per set. Only set 0's value of 2 decides the group.
  step->FindDataItem(SourceKey::SourceGroup)->SetValues({2, 9});
  EXPECT_EQ(run.SourceGroup(), 2);

  TMultiFunction system;
  step->CreateFunction(system);
  // The switch set through the run-source interface shows on the block. Each SetupFunction call
  // copies its current state into the function.
  run.SetSwitchedOff(true);
  EXPECT_TRUE(step->SwitchedOff());
  step->SetupFunction(TSimProps{}, 0);
  EXPECT_TRUE(dynamic_cast<TSourceFunction*>(step->SimFunction())->SwitchedOff);
  run.SetSwitchedOff(false);
  step->SetupFunction(TSimProps{}, 0);
  EXPECT_FALSE(dynamic_cast<TSourceFunction*>(step->SimFunction())->SwitchedOff);
}

TEST_F(SourceBlocks, RunSourcesAreCollectedThroughGroups) {
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  auto* step = NewObject<TStepBlock>();
  step->FindDataItem(SourceKey::SourceGroup)->SetValue(0, 2);
  drawing->AddMember(step);
  auto* group = NewObject<TGroupObject>();
  auto* noise = NewObject<TNoiseSource>();
  noise->FindDataItem(SourceKey::SourceGroup)->SetValue(0, 5);
  group->AddMember(noise);
  auto* file = NewObject<TFileSource>();
  group->AddMember(file);
  drawing->AddMember(group);
  drawing->AddMember(NewObject<TOldConstBlock>());

  // Sources are collected in member order, descending into groups. The old constant block is not a
  // run source, so it is left out.
  const std::vector<TRunSource*> sources = CollectRunSources(*drawing);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0], static_cast<TRunSource*>(step));
  EXPECT_EQ(sources[1], static_cast<TRunSource*>(noise));
  EXPECT_EQ(sources[2], static_cast<TRunSource*>(file));

  TTimeRunContext context;
  context.SourceBlocks = sources;
  TTimeThread thread(context);
  // The thread lists each distinct group once in ascending order. Its 0 comes from the file
  // source, whose group is left at its default.
  EXPECT_EQ(thread.SourceGroups(), (std::vector<std::int32_t>{0, 2, 5}));

  // The data folder also reaches a file source that sits inside a group.
  SetSourceDataFolder(*drawing, "/home/user/models");
  EXPECT_EQ(file->DataFolder, std::filesystem::path("/home/user/models"));
}

// ---------------------------------------------------------------------------------------------
// Stored fields

// Blocks whose own fields differ from a new block's.
std::vector<std::function<TSourceBlock*()>> ChangedBlocks() {
  return {
      [] { return NewObject<TConstBlock>(); },
      [] { return NewObject<TStepBlock>(); },
      [] { return NewObject<TRampBlock>(); },
      [] { return NewObject<TPulseBlock>(); },
      [] { return NewObject<TTimerBlock>(); },
      [] { return NewObject<TFahrkurveBlock>(); },
      [] {
        auto* b = NewObject<TSinusBlock>();
        b->SetWaveform(TWaveform::Square);
        return b;
      },
      [] { return NewObject<TPulseWidthModulator>(); },
      [] {
        auto* b = NewObject<TTriggerSource>();
        // The times include a repeated 1, so the byte-for-byte round trip also shows that
        // duplicates survive.
        b->SetTimes({0.5L, 1, 1, 2.25L});
        b->SetIterative(true);
        return b;
      },
      [] {
        auto* b = NewObject<TNoiseSource>();
        b->SetDistribution(TNoiseDistribution::Poisson);
        b->SetSeed(-123456);
        return b;
      },
      [] {
        auto* b = NewObject<TKLSourceBlock>();
        b->SetPoints({-1, 0, 3}, {2, 4, 8});
        b->SetInterpolation(TInterpolation::Rectangle);
        b->SetIterative(true);
        return b;
      },
      [] {
        auto* b = NewObject<TFileSource>();
        // Backslashes and a non-ASCII character must come back from the stored path unchanged.
        b->SetPath("C:\\data\\m\u00E9sure.txt");
        b->SetOutputCount(4);
        b->SetIterative(true);
        return b;
      },
      [] {
        auto* b = NewObject<FileSourceOld>();
        b->SetPath("../old.dat");
        b->SetInterpolation(TInterpolation::Rectangle);
        return b;
      },
  };
}

TEST_F(SourceBlocks, StoredFieldsRoundTripByteForByte) {
  for (const auto& make : ChangedBlocks()) {
    std::unique_ptr<TSourceBlock> block(make());
    SCOPED_TRACE(block->ClassName());
    // Switching the block off and setting group 3 put the common flag and the group item into the
    // compared bytes.
    block->SetSwitchedOff(true);
    block->FindDataItem(SourceKey::SourceGroup)->SetValue(0, 3);
    const TBytes first = WriteTree(block.get());
    auto back = ReadTree<TSourceBlock>(first);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->ClassName(), block->ClassName());
    // Writing the tree that was read back must reproduce the first bytes exactly.
    EXPECT_EQ(ToHex(WriteTree(back.get())), ToHex(first));
    EXPECT_EQ(SourceFieldsHex(*back), SourceFieldsHex(*block));
    EXPECT_TRUE(back->SwitchedOff());
    EXPECT_EQ(back->SourceGroup(), 3);
    EXPECT_EQ(back->Ports().size(), block->Ports().size());
    if (block->Picture()) {
      ASSERT_TRUE(back->Picture());
      EXPECT_EQ(back->Picture()->ResourceNumber(), block->Picture()->ResourceNumber());
      // The picture must come back as a real member of the read block, not only as a pointer.
      EXPECT_GE(back->IndexOfMember(back->Picture()), 0);
    }
    // A copy carries the same fields.
    std::unique_ptr<TCopyObject> copy(CloneObject(*block));
    // A clone must write the same bytes as the original.
    EXPECT_EQ(ToHex(WriteTree(copy.get())), ToHex(first));
  }
  std::unique_ptr<TOldConstBlock> old(NewObject<TOldConstBlock>());
  const TBytes bytes = WriteTree(old.get());
  auto back = ReadTree<TOldConstBlock>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(ToHex(WriteTree(back.get())), ToHex(bytes));
  EXPECT_EQ(TailStart(bytes), bytes.size() - 1) << "no fields of its own, then the list end";
}

// 0.5, 1 and 2 in the stored 10-byte form.
const std::string kHalf = "00 00 00 00 00 00 00 80 FE 3F";
const std::string kOne = "00 00 00 00 00 00 00 80 FF 3F";
const std::string kTwo = "00 00 00 00 00 00 00 80 00 40";
// No picture, then the switched-off flag off / on.
const std::string kNoPictureOff = "02 FF 08 ";
const std::string kNoPictureOn = "02 FF 09 ";
// A stored extended array of (0.5, 1), and of (1, 2).
const std::string kTimes = "02 05 02 00 02 0A 02 02 06 00 " + kHalf + " " + kOne;
const std::string kValues = "02 05 02 00 02 0A 02 02 06 00 " + kOne + " " + kTwo;

TEST_F(SourceBlocks, CurrentLayoutOfTheStoredFields) {
  std::unique_ptr<TTriggerSource> trigger(NewObject<TTriggerSource>());
  trigger->SetTimes({0.5L, 1});
  trigger->SetIterative(true);
  // Each layout starts with the no-picture mark and the switched-off flag. The trigger then stores
  // its iterative flag and its times list.
  EXPECT_EQ(SourceFieldsHex(*trigger), kNoPictureOff + "09 " + kTimes);
  std::unique_ptr<TKLSourceBlock> user(NewObject<TKLSourceBlock>());
  user->SetPoints({0.5L, 1}, {1, 2});
  // The user-table source stores its interpolation, then its iterative flag, then the times list
  // and the values list.
  EXPECT_EQ(SourceFieldsHex(*user), kNoPictureOff + "02 00 08 " + kTimes + " " + kValues);
  std::unique_ptr<TFileSource> file(NewObject<TFileSource>());
  file->SetPath("a.txt");
  file->SetInterpolation(TInterpolation::Rectangle);
  // The file source stores its interpolation, then its iterative flag, then its path as a
  // length-prefixed string.
  EXPECT_EQ(SourceFieldsHex(*file), kNoPictureOff + "02 01 08 06 05 61 2E 74 78 74");
  std::unique_ptr<FileSourceOld> old(NewObject<FileSourceOld>());
  old->SetPath("a.txt");
  EXPECT_EQ(SourceFieldsHex(*old), kNoPictureOff + "02 00 06 05 61 2E 74 78 74");
  std::unique_ptr<TNoiseSource> noise(NewObject<TNoiseSource>());
  noise->SetDistribution(TNoiseDistribution::Normal);
  noise->SetSeed(12345);
  // The noise source stores its distribution and then its 32-bit seed.
  EXPECT_EQ(SourceFieldsHex(*noise), kNoPictureOff + "02 02 03 39 30");
  std::unique_ptr<TSinusBlock> osc(NewObject<TSinusBlock>());
  osc->SetWaveform(TWaveform::Triangle);
  EXPECT_EQ(SourceFieldsHex(*osc), kNoPictureOff + "02 02");
  std::unique_ptr<TStepBlock> step(NewObject<TStepBlock>());
  step->SetSwitchedOff(true);
  // The step block stores no fields of its own, only the common prefix, here with the block
  // switched on.
  EXPECT_EQ(SourceFieldsHex(*step), "02 FF 09");
}

TEST_F(SourceBlocks, OlderLayoutsOfTheStoredFields) {
  // Before version 6 the iterative flags were not stored.
  auto trigger = ReadFields<TTriggerSource>(kNoPictureOn + kTimes, 5);
  EXPECT_TRUE(trigger->SwitchedOff());
  EXPECT_FALSE(trigger->Iterative());
  EXPECT_EQ(trigger->Times(), (std::vector<Extended>{0.5L, 1}));
  trigger = ReadFields<TTriggerSource>(kNoPictureOff + "09 " + kTimes, 6);
  EXPECT_TRUE(trigger->Iterative());
  trigger = ReadFields<TTriggerSource>(kNoPictureOff + "09 02 00", 6);
  EXPECT_TRUE(trigger->Times().empty()) << "no list stored";

  // At version 5 the user-table source reads its interpolation and both lists, with no iterative
  // flag.
  auto user = ReadFields<TKLSourceBlock>(kNoPictureOff + "02 01 " + kTimes + " " + kValues, 5);
  EXPECT_EQ(user->Interpolation(), TInterpolation::Rectangle);
  EXPECT_FALSE(user->Iterative());
  EXPECT_EQ(user->Times(), (std::vector<Extended>{0.5L, 1}));
  EXPECT_EQ(user->Values(), (std::vector<Extended>{1, 2}));

  auto file = ReadFields<TFileSource>(kNoPictureOff + "02 01 06 05 61 2E 74 78 74", 5);
  EXPECT_EQ(file->Interpolation(), TInterpolation::Rectangle);
  EXPECT_FALSE(file->Iterative());
  EXPECT_EQ(file->Path(), "a.txt");
  // From version 6 on, the file source reads an iterative flag between its interpolation and its
  // path.
  file = ReadFields<TFileSource>(kNoPictureOff + "02 00 09 06 01 62", 6);
  EXPECT_TRUE(file->Iterative());
  EXPECT_EQ(file->Path(), "b");

  // At version 2 the old file source reads only its interpolation and its path.
  auto old = ReadFields<FileSourceOld>(kNoPictureOff + "02 01 06 01 62", 2);
  EXPECT_EQ(old->Interpolation(), TInterpolation::Rectangle);
  EXPECT_EQ(old->Path(), "b");

  // Before version 3 the noise source had no seed: a new one is drawn.
  TNoiseSource::TickCount = [] { return std::uint32_t{9876}; };
  // At version 2 only the distribution is read, so the seed is the tick count, 9876.
  auto noise = ReadFields<TNoiseSource>(kNoPictureOff + "02 03", 2);
  EXPECT_EQ(noise->Distribution(), TNoiseDistribution::Poisson);
  EXPECT_EQ(noise->Seed(), 9876);
  // From version 3 on, the seed is read after the distribution.
  noise = ReadFields<TNoiseSource>(kNoPictureOff + "02 01 03 39 30", 3);
  EXPECT_EQ(noise->Distribution(), TNoiseDistribution::Exponential);
  EXPECT_EQ(noise->Seed(), 12345);

  auto osc = ReadFields<TSinusBlock>(kNoPictureOff + "02 01", 2);
  EXPECT_EQ(osc->Waveform(), TWaveform::Square);
}

TEST_F(SourceBlocks, IterativeItemOfOlderDrawingsIsConverted) {
  const std::vector<std::function<TSourceBlock*()>> makers = {
      [] { return NewObject<TTriggerSource>(); },
      [] { return NewObject<TKLSourceBlock>(); },
      [] { return NewObject<TFileSource>(); },
  };
  // Iterative has no shared base across these classes here, so the flag is read by casting to each
  // class in turn.
  const auto iterativeOf = [](const TSourceBlock& b) {
    if (auto* t = dynamic_cast<const TTriggerSource*>(&b)) return t->Iterative();
    if (auto* k = dynamic_cast<const TKLSourceBlock*>(&b)) return k->Iterative();
    return dynamic_cast<const TFileSource&>(b).Iterative();
  };
  for (const auto& make : makers) {
    for (const bool stored : {false, true}) {
      std::unique_ptr<TSourceBlock> block(make());
      SCOPED_TRACE(std::string(block->ClassName()) + (stored ? " on" : " off"));
      // These two items are the ones older drawings held. Reading the tree turns item 92 into the
      // block's own iterative flag and removes both items.
      block->AddItem({.Key = SourceKey::Iterative,
                      .CaptionId = 1090,
                      .Kind = DataKind::Boolean,
                      .Default = stored ? 1.0L : 0.0L});
      block->AddItem({.Key = SourceKey::LegacyInitialValue, .Default = 5});
      const int items = block->DataItemCount();
      auto back = ReadTree<TSourceBlock>(WriteTree(block.get()));
      ASSERT_TRUE(back);
      EXPECT_EQ(iterativeOf(*back), stored);
      EXPECT_FALSE(back->FindDataItem(SourceKey::Iterative));
      EXPECT_FALSE(back->FindDataItem(SourceKey::LegacyInitialValue));
      EXPECT_EQ(back->DataItemCount(), items - 2);
      // What is written again no longer holds them.
      auto again = ReadTree<TSourceBlock>(WriteTree(back.get()));
      ASSERT_TRUE(again);
      EXPECT_EQ(again->DataItemCount(), items - 2);
      EXPECT_EQ(iterativeOf(*again), stored);
    }
  }
  // The old file source keeps item 92 as its own parameter.
  std::unique_ptr<FileSourceOld> old(NewObject<FileSourceOld>());
  // The old file source keeps item 92 as a parameter, and reading must leave the item in place
  // with its value.
  old->FindDataItem(SourceKey::Iterative)->SetBoolean(true);
  auto back = ReadTree<FileSourceOld>(WriteTree(old.get()));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->FindDataItem(SourceKey::Iterative));
  EXPECT_TRUE(back->FindDataItem(SourceKey::Iterative)->AsBoolean());
}

TEST_F(SourceBlocks, TruncatedFieldsAreRefused) {
  for (const auto& make : ChangedBlocks()) {
    std::unique_ptr<TSourceBlock> block(make());
    SCOPED_TRACE(block->ClassName());
    const TBytes bytes = WriteTree(block.get());
    const std::size_t tail = TailStart(bytes);
    ASSERT_GT(tail, 0u);
    // Every cut from the start of the block's own fields up to one byte short of the full tree
    // must throw EReadError.
    for (std::size_t n = tail; n < bytes.size(); ++n) {
      const TBytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_THROW(ReadTree<TSourceBlock>(cut), EReadError) << n;
    }
  }
}

TEST_F(SourceBlocks, CraftedFieldsAreRefusedOrIgnored) {
  const auto replaceTail = [](const TSourceBlock& block, const std::string& fields) {
    TBytes bytes = WriteTree(&block);
    // Keeps the written tree up to the block's own fields, then appends the given fields and one
    // closing byte.
    bytes.resize(TailStart(bytes));
    const TBytes extra = Hex(fields + " 00");
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    return bytes;
  };
  std::unique_ptr<TSinusBlock> osc(NewObject<TSinusBlock>());
  std::unique_ptr<TNoiseSource> noise(NewObject<TNoiseSource>());
  std::unique_ptr<TKLSourceBlock> user(NewObject<TKLSourceBlock>());
  std::unique_ptr<TFileSource> file(NewObject<TFileSource>());
  std::unique_ptr<TTriggerSource> trigger(NewObject<TTriggerSource>());
  // Longer than the path limit, so reading must refuse it rather than accept a huge path.
  std::string longPath = "0C 00 80 00 00";  // 32768 bytes
  for (int i = 0; i < 32768; ++i) longPath += " 61";
  const struct {
    const char* Name;
    const TSourceBlock* Block;
    std::string Fields;
  } refused[] = {
      {"waveform 3", osc.get(), kNoPictureOff + "02 03"},
      {"negative waveform", osc.get(), kNoPictureOff + "02 FF"},
      {"distribution 4", noise.get(), kNoPictureOff + "02 04 02 01"},
      {"interpolation 2", user.get(), kNoPictureOff + "02 02 08 02 00 02 00"},
      {"interpolation -1", file.get(), kNoPictureOff + "02 FF 08 06 00"},
      {"path beyond the limit", file.get(), kNoPictureOff + "02 00 08 " + longPath},
      {"list of another class", trigger.get(), kNoPictureOff + "08 02 03 02 00 02 04 02 00 06 00"},
      {"list with another element size", trigger.get(),
       kNoPictureOff + "08 02 05 02 00 02 08 02 01 06 00 00 00 00 00 00 00 00 00"},
      {"list longer than the data", trigger.get(),
       kNoPictureOff + "08 02 05 02 00 02 0A 04 FF FF FF 7F 06 00"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    // Each entry must throw EReadError. The refused cases are out-of-range selectors, an overlong
    // path, and lists whose class, element size or count do not fit.
    EXPECT_THROW(ReadTree<TSourceBlock>(replaceTail(*c.Block, c.Fields)), EReadError);
  }
  {
    SCOPED_TRACE("list beyond the point limit, its bytes present");
    TBytes bytes =
        replaceTail(*trigger, kNoPictureOff + "08 02 05 02 00 02 0A 04 01 00 10 00 06 00");
    // The closing byte is removed and put back after the zeros. The zeros are enough for 2^20 + 1
    // ten-byte elements, so the refusal comes from the point limit, not from running out of data.
    bytes.pop_back();
    bytes.resize(bytes.size() + ((std::size_t{1} << 20) + 1) * 10, 0);
    bytes.push_back(0);
    EXPECT_THROW(ReadTree<TSourceBlock>(bytes), EReadError);
  }

  // A picture reference that names no picture of the block is dropped.
  const TBytes good = WriteTree(osc.get());
  // A picture reference that resolves to the block itself is dropped, and the read still succeeds.
  auto back = ReadTree<TSinusBlock>(replaceTail(*osc, "02 00 08 02 00"));
  ASSERT_TRUE(back) << "a reference to the block itself";
  EXPECT_EQ(back->Picture(), nullptr);
  back = ReadTree<TSinusBlock>(replaceTail(*osc, "04 FF FF FF 7F 08 02 00"));
  ASSERT_TRUE(back) << "a reference beyond the table";
  EXPECT_EQ(back->Picture(), nullptr);
  // The unmodified bytes read back with their picture, so the drops above come from the crafted
  // references alone.
  ASSERT_TRUE(ReadTree<TSinusBlock>(good));
  EXPECT_TRUE(ReadTree<TSinusBlock>(good)->Picture());
}

// ---------------------------------------------------------------------------------------------
// Through compilation and the kernel

// The values a recorded probe port saw, from the evaluation before the start on.
std::vector<Extended> Timeline(const std::vector<test::TRecordingCurves::TSample>& samples) {
  std::vector<Extended> values;
  // One value per recorded sample, in recording order.
  for (const auto& s : samples) values.push_back(s.Value);
  return values;
}

// Y0 = -1 while t + h/20 <= TD = 0.05, then H + OS = 2.5; h = 0.01 over 0.1 s.
std::vector<Extended> StepTimeline() {
  std::vector<Extended> expected(2, -1);  // step indexes -1 and 0
  // For i = 4, t + h/20 = 0.0405 is at most 0.05, so the value stays -1. For i = 5 it is 0.0505,
  // so the step gives 2 + 0.5 = 2.5.
  for (int i = 1; i <= 10; ++i) expected.push_back(i < 5 ? -1 : 2.5L);
  return expected;
}

TStepBlock* PlaceStep(TDrawing& drawing, std::int32_t y, std::int32_t group) {
  auto* step = test::Place<TStepBlock>(drawing, 0, y);
  // Height 2, offset 0.5, delay 0.05 and initial value -1 give the expected timeline, and group
  // sets the block's source group.
  test::SetParam(step, SourceKey::Value, 2);
  test::SetParam(step, SourceKey::Offset, 0.5L);
  test::SetParam(step, SourceKey::StartDelay, 0.05L);
  test::SetParam(step, SourceKey::InitialValue, -1);
  test::SetParam(step, SourceKey::SourceGroup, group);
  auto* probe = test::Place<TTimeProbe>(drawing, 3000, y);
  // The step's output is wired into a probe 3000 units to the right, on the same row.
  test::Connect(drawing, test::Out(step), test::In(probe));
  return step;
}

TEST_F(SourceBlocks, StepThroughAWireIntoAProbe) {
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  PlaceStep(*drawing, 0, 0);
  test::TDrawingRun run(*drawing);
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(run.Log.Count(), 0);
  // One probe gives exactly one recorded curve.
  ASSERT_EQ(run.Curves.Samples.size(), 1u);
  EXPECT_EQ(Timeline(run.Curves.Samples[0]), StepTimeline());
}

TEST_F(SourceBlocks, EachSourceGroupRunsWithTheOthersSwitchedOff) {
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  TStepBlock* second = PlaceStep(*drawing, 0, 2);
  TStepBlock* third = PlaceStep(*drawing, 3000, 3);
  TStepBlock* always = PlaceStep(*drawing, 6000, 0);
  test::TDrawingRun run(*drawing);
  // With the run sources given to the context, the drawing runs once per group, and in each run
  // the other groups' sources are switched off.
  run.Context.SourceBlocks = CollectRunSources(*drawing);
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(run.Log.Count(), 0);
  // The curves of the last run, that of group 3.
  ASSERT_EQ(run.Curves.Samples.size(), 3u);
  // In the last run, that of group 3, the group-2 step is switched off and gives 0 at all 12
  // samples. The group-3 step and the group-0 step both give the full step.
  EXPECT_EQ(Timeline(run.Curves.Samples[0]), std::vector<Extended>(12, 0));
  EXPECT_EQ(Timeline(run.Curves.Samples[1]), StepTimeline());
  EXPECT_EQ(Timeline(run.Curves.Samples[2]), StepTimeline());
  // The run leaves each block's switch as the last group's run set it.
  EXPECT_TRUE(second->SwitchedOff());
  EXPECT_FALSE(third->SwitchedOff());
  EXPECT_FALSE(always->SwitchedOff());
}

}  // namespace
}  // namespace cvx
