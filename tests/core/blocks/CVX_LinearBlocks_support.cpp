// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVX_LinearBlocks_support.h"

#include <algorithm>

#include "functions/CVX_BlocksSource.h"
#include "core/engine/CVX_EngineFixtures.h"
#include "model/CVX_Compile.h"
#include "model/CVX_CopyObj.h"
#include "model/CVX_GenericBlocks.h"
#include "base/CVX_Stream.h"

namespace cvx::test {

// The base class fills its defaults first, so the block kind and the function factory set here
// override them. CreateFunction then makes a TStepFunction for this block.
void TTestStepSource::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.BlockKind = 1;
  m_class.FunctionClass = &MakeFunction<TStepFunction>;
}

void TTestStepSource::CreatePorts() {
  // The single port is an output at (1000, 400) in block coordinates. The tests wire other blocks
  // to it through OutputOf(source).
  CreatePortNode<TBlockNode>(*this, TPoint{1000, 400}, NodeDirection::Output);
}

void TTestStepSource::ConnectFunction() {
  // Nothing is wired when the function has not been created yet or the block has no port. The
  // port's number is read at this point, so node numbering must already have run.
  if (!SimFunction() || Ports().empty()) return;
  SimFunction()->SetPortCount(1);
  // Function ports count from 1. Port 1 gets the positive node number of the output.
  SimFunction()->SetPortRef(1, Ports()[0]->Number());
}

void TTestStepSource::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TStandardBlock::SetupFunction(props, paramSet);
  // The parameters are copied only when the function really is a TStepFunction. Any other function
  // keeps whatever the base set-up gave it.
  if (auto* fn = dynamic_cast<TStepFunction*>(SimFunction())) {
    fn->InitialValue = Initial;
    fn->Height = Height;
    fn->StartDelay = Delay;
  }
}

void RegisterLinearTestClasses() {
  RegisterDrawObjectClasses();
  RegisterLinearBlockClasses();
  // The stream class id 9301 must differ from the ids the test file registers for its own classes
  // (9302, 9303).
  RegisterCopyClass<TTestStepSource>(9301);
}

namespace {
// Only ports of the requested direction are counted. `index` is decremented on each match, so
// index 0 returns the first such port and index 2 the third. When there are fewer matches the
// result is nullptr.
TNode* PortOf(const TControlBlock& block, std::int32_t direction, int index) {
  for (TNode* n : block.Ports())
    if (n->Direction() == direction && index-- == 0) return n;
  return nullptr;
}
}  // namespace

TNode* InputOf(const TControlBlock& block, int index) {
  return PortOf(block, NodeDirection::Input, index);
}

TNode* OutputOf(const TControlBlock& block, int index) {
  return PortOf(block, NodeDirection::Output, index);
}

TWire* Connect(TGroupObject& drawing, TNode* from, TNode* to, bool negate) {
  auto* wire = NewObject<TWire>();
  // Both corners start at the node positions, so each wire end already lies on its node when
  // ConnectNodes links it.
  wire->SetCorners({from->GetPosition(), to->GetPosition()});
  drawing.AddMember(wire);
  ConnectNodes(wire->End(0), from, LinkKind::Signal);
  ConnectNodes(wire->End(1), to, LinkKind::Signal);
  // Negation is set on end 1, the end linked to `to`, which is the input side.
  if (negate) wire->End(1)->SetNegate(true);
  return wire;
}

TBytes WriteTree(const TCopyObject* root) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  WriteObjectTree(writer, root);
  // The writer buffers its output. Without the flush, Size() would miss the tail and the returned
  // bytes would be cut short.
  writer.FlushBuffer();
  TBytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), bytes.size());
  return bytes;
}

std::vector<std::unique_ptr<TCopyObject>> ReadList(const TBytes& bytes, std::int32_t version) {
  TMemoryStream stream;
  // An empty input still gives a valid stream of size 0; the reader then decides what an empty
  // list means.
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  TExtReader reader(stream);
  reader.SetFileVersion(version);
  std::vector<TCopyObject*> list;
  ReadObjectList(reader, list);
  std::vector<std::unique_ptr<TCopyObject>> owned;
  // Each raw pointer from ReadObjectList is wrapped at once, so the caller owns every object read.
  for (TCopyObject* obj : list) owned.emplace_back(obj);
  return owned;
}

bool TProbedRun::HasCode(int code) const {
  return std::find(Codes.begin(), Codes.end(), code) != Codes.end();
}

TProbedRun RunDrawing(TDrawing& drawing, TNode* probed, Extended h, Extended duration,
                       std::uint8_t method) {
  auto* probe = NewObject<TTimeProbe>();
  // The probe is placed 1000 right and 2000 below the probed node before it is wired to it.
  probe->MoveBy(probed->GetPosition().X + 1000, probed->GetPosition().Y + 2000);
  drawing.AddMember(probe);
  TWire* wire = Connect(drawing, probed, probe->Ports().at(0));
  TDrawingSim sim(drawing);
  TRun run([](TTimeSystem&) {});
  run.Context.Drawing = &sim;
  run.Context.Props.IntMethod = method;
  run.Context.Props.TimeStep = h;
  run.Context.Props.SimTime = duration;
  // The sampling time equals the step, so Values gets one sample per step after the extra first
  // entry.
  run.Context.Props.SamplingTime = h;
  run.Execute();
  TProbedRun result;
  result.Aborted = run.Thread->Aborted;
  for (int i = 0; i < run.Log.Count(); ++i) {
    const TError* entry = run.Log.Get(i);
    result.Codes.push_back(entry->Code);
    result.Texts.push_back(entry->Text);
    result.Objects.push_back(entry->Obj);
  }
  // Only the first curve is read. Values stays empty when the run produced no samples.
  if (!run.Curves.Samples.empty())
    for (const auto& s : run.Curves.Samples[0]) result.Values.push_back(s.Value);
  // The wire is removed before the probe it ends on, which leaves the drawing as it was for the
  // next run.
  drawing.DeleteMember(wire);
  drawing.DeleteMember(probe);
  return result;
}

}  // namespace cvx::test
