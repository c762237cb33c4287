// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and loading a drawing document of 10,000 blocks and 10,000 wires, in memory (the tagged encoding, the
// object table and the two-pass reading of references) and through a file (with the atomic
// save and its backup).  MakeDocument decides what the drawing holds: catalogue blocks and
// the wires between them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "blocks/CVX_LinearBlocks.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_WindowContents.h"
#include "model/CVX_Wire.h"

namespace {

using namespace cvx;

constexpr int kBlocks = 10000;

// The benchmark drawing: kBlocks catalogue blocks (with their ports, labels and parameters) on
// a grid of 50 columns, each wired to the next in a chain, and a last wire from the end of the
// chain back to its start: as many wires as blocks.
TControlBlock* MakeBlock(int i) {
  TControlBlock* block = nullptr;
  switch (i % 5) {
    case 0: block = NewObject<TP_Block>(); break;
    case 1: block = NewObject<TPT1_Block>(); break;
    case 2: block = NewObject<TI_Block>(); break;
    case 3: block = NewObject<TPT2_Block>(); break;
    default: block = NewObject<TGs_Block>(); break;
  }
  block->MoveBy((i % 50) * 3000, (i / 50) * 2400);
  block->SetLabelText("Block " + std::to_string(i));
  return block;
}

TNode* PortOf(const TControlBlock& block, std::int32_t direction) {
  for (TNode* n : block.Ports())
    if (n->Direction() == direction) return n;
  return nullptr;
}

void Wire(TDrawing& drawing, TNode* from, TNode* to) {
  auto* wire = NewObject<TWire>();
  drawing.AddMember(wire);
  wire->SetCorners({from->GetPosition(), to->GetPosition()});
  ConnectNodes(wire->End(0), from, LinkKind::Signal);
  ConnectNodes(wire->End(1), to, LinkKind::Signal);
}

std::unique_ptr<TWindowContents> MakeDocument() {
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  RegisterLinearBlockClasses();
  auto doc = std::make_unique<TWindowContents>();
  TDrawing& drawing = doc->Drawing();
  std::vector<TControlBlock*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(MakeBlock(i));
    drawing.AddMember(blocks.back());
  }
  for (std::size_t i = 1; i < blocks.size(); ++i)
    Wire(drawing, PortOf(*blocks[i - 1], NodeDirection::Output), PortOf(*blocks[i], NodeDirection::Input));
  Wire(drawing, PortOf(*blocks.back(), NodeDirection::Output), PortOf(*blocks.front(), NodeDirection::Input));
  drawing.ApplyChanges();
  return doc;
}

std::vector<std::uint8_t> Save(const TWindowContents& doc) {
  TMemoryStream s;
  TExtWriter w(s);
  WriteDocument(w, doc);
  w.FlushBuffer();
  return s.TakeBytes();
}

void SaveDocumentToMemory(benchmark::State& state) {
  const auto doc = MakeDocument();
  std::size_t size = 0;
  for (auto _ : state) {
    const auto bytes = Save(*doc);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(SaveDocumentToMemory)->Unit(benchmark::kMillisecond);

void LoadDocumentFromMemory(benchmark::State& state) {
  const auto bytes = Save(*MakeDocument());
  for (auto _ : state) {
    auto doc = std::make_unique<TWindowContents>();
    TMemoryStream s(bytes);
    TExtReader r(s);
    ReadDocument(r, *doc);
    benchmark::DoNotOptimize(doc->Drawing().MemberCount());
    // Closing the document is not part of loading it.
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LoadDocumentFromMemory)->Unit(benchmark::kMillisecond);

// A folder of its own under the system's temporary folder, removed afterwards.
class TScratchFolder {
 public:
  TScratchFolder() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() / ("corvix-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~TScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

void SaveDocumentFileBench(benchmark::State& state) {
  const auto doc = MakeDocument();
  TScratchFolder folder;
  const auto file = folder.Path() / "bench.cvx";
  for (auto _ : state) SaveDocumentFile(file, *doc);
}
BENCHMARK(SaveDocumentFileBench)->Name("SaveDocumentFile")->Unit(benchmark::kMillisecond);

void LoadDocumentFileBench(benchmark::State& state) {
  TScratchFolder folder;
  const auto file = folder.Path() / "bench.cvx";
  SaveDocumentFile(file, *MakeDocument());
  for (auto _ : state) {
    auto doc = std::make_unique<TWindowContents>();
    LoadDocumentFile(file, *doc);
    benchmark::DoNotOptimize(doc->Drawing().MemberCount());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(LoadDocumentFileBench)->Name("LoadDocumentFile")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
