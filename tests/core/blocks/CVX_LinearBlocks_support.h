// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the linear block tests: a window with an error log, a test source block, wiring
// blocks in a drawing, memory round trips of object trees, and time runs of a drawing through
// the kernel with a probe on one net.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blocks/CVX_LinearBlocks.h"
#include "engine/CVX_ErrorLog.h"
#include "engine/CVX_TimeSystem.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"
#include "platform/CVX_Ruler.h"

namespace cvx::test {

// A window at 2540 dots per inch that keeps an error log.
class TLinearTestWindow : public TModelWindow {
 public:
  TLinearTestWindow() : m_ruler(2540, 2540) {}
  TRuler& Ruler() override { return m_ruler; }
  void InvalidateModelRect(const TRect&, int, bool) override {}
  TErrorLog* ErrorLog() override { return &Log; }
  TErrorLog Log;

 private:
  TScaledRuler m_ruler;
};

// A source for the tests: one output at (1000, 400); Y0 until the delay has elapsed, then the
// height (a step function of the catalogue's kind).
class TTestStepSource : public TStandardBlock {
  CVX_STREAMABLE(TTestStepSource)
 public:
  void InitClassData() override;
  void CreatePorts() override;
  void ConnectFunction() override;
  void SetupFunction(const TSimProps& props, std::int32_t paramSet) override;
  Extended Initial = 0;
  Extended Height = 1;
  Extended Delay = 0;
};

// Registers the draw object classes, the linear blocks and the test source.
void RegisterLinearTestClasses();

// The first input and the first output port of a block.
TNode* InputOf(const TControlBlock& block, int index = 0);
TNode* OutputOf(const TControlBlock& block, int index = 0);
// A wire from an output (or a sum output) to an input (or a sum input), a member of the
// drawing; negate marks the end at the input.
TWire* Connect(TGroupObject& drawing, TNode* from, TNode* to, bool negate = false);

using TBytes = std::vector<std::uint8_t>;
TBytes WriteTree(const TCopyObject* root);
// ReadObjectList at the given file version; the caller owns the objects.
std::vector<std::unique_ptr<TCopyObject>> ReadList(const TBytes& bytes, std::int32_t version);
template <class T>
std::unique_ptr<T> ReadTreeAs(const TBytes& bytes, std::int32_t version = 10) {
  auto list = ReadList(bytes, version);
  if (list.empty()) return nullptr;
  auto* typed = dynamic_cast<T*>(list[0].get());
  if (!typed) return nullptr;
  list[0].release();
  return std::unique_ptr<T>(typed);
}

// What a time run of a drawing delivered on the probed net.
struct TProbedRun {
  std::vector<Extended> Values;  // [0]: step index -1, [1 + i]: step i
  std::vector<int> Codes;        // codes of the log entries
  std::vector<std::string> Texts;          // their texts
  std::vector<const TLogObject*> Objects;  // and their objects, in log order
  bool Aborted = false;
  Extended AtStep(std::int64_t i) const { return Values.at(static_cast<std::size_t>(i + 1)); }
  bool HasCode(int code) const;
};

// Runs the drawing through the compiler and the kernel (build, configure, steps) with a time
// probe wired to `probed` for the run.  Every control block of the drawing takes part; open
// inputs read 0.
TProbedRun RunDrawing(TDrawing& drawing, TNode* probed, Extended h, Extended duration,
                       std::uint8_t method);

}  // namespace cvx::test
