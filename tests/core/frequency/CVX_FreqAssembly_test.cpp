// SPDX-License-Identifier: GPL-3.0-or-later
#include "frequency/CVX_FreqAssembly.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/CVX_Multilingual.h"
#include "blocks/CVX_LinearBlocks.h"
#include "core/model/CVX_Compile_support.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_GenericBlocks.h"

namespace cvx {
namespace {

using namespace test;
using TCx = std::complex<long double>;
using TTransfer = std::function<TCx(TCx)>;

// b(s)/a(s) with coefficients in ascending powers.
TCx Ratio(std::initializer_list<long double> b, std::initializer_list<long double> a, TCx s) {
  // Sums the coefficients against rising powers of s, so {1, 0.5} at s = j2 gives 1 + 0.5·j2 = 1 +
  // j.
  const auto eval = [s](std::initializer_list<long double> c) {
    TCx sum = 0, power = 1;
    for (long double x : c) {
      sum += x * power;
      power *= s;
    }
    return sum;
  };
  return eval(b) / eval(a);
}

// First-order lag k/(1 + t·s), as a TPT1_Block with the same gain and time constant should
// respond; k = 2, t = 0.5 at s = j2 gives 2/(1 + j) = 1 − j.
TTransfer Lag(long double k, long double t) {
  return [=](TCx s) { return Ratio({k}, {1, t}, s); };
}

// Unity negative feedback around the open-loop function: L/(1 + L), matching the negated return
// wire that Loop draws.
TTransfer Closed(TTransfer open) {
  return [=](TCx s) {
    const TCx l = open(s);
    return l / (1.0L + l);
  };
}

// With ProbeIndex 0 the model picks its single open input itself (ChosenInput is then non-zero); a
// positive value selects that frequency probe, counted from 1, as the excitation instead.
struct TExpectation {
  int ProbeIndex = 0;
  std::vector<std::pair<TNode*, TTransfer>> Outputs;  // the net of each node and its G(s)
};

// Name becomes the gtest parameter name, so it has to be unique and made of letters, digits and
// underscores only.
struct TModelCase {
  const char* Name;
  std::function<void(TDrawing&, TExpectation&)> Build;
};

TPT1_Block* PlaceLag(TDrawing& d, std::int32_t x, std::int32_t y, Extended k, Extended t) {
  auto* lag = Place<TPT1_Block>(d, x, y);
  SetParam(lag, LinearKey::Gain, k);
  SetParam(lag, LinearKey::TimeConstant, t);
  return lag;
}

// Unity negative feedback around the forward blocks (first input, last output): a free
// reference wire into a sum, the sum into the first block, the last block's output back
// negated, and an output block on it.
void Loop(TDrawing& d, TControlBlock* first, TControlBlock* last, TExpectation& e, TTransfer open) {
  // The sum sits left of the forward blocks; its input node collects both the free reference wire
  // and the negated feedback.
  auto* sum = Place<TSumBlock>(d, -3000, 0);
  // A wire with no source leaves a free end on the sum's input: the single open input the model
  // must find.
  Connect(d, nullptr, sum->InputNode());
  Connect(d, sum->OutputNode(), In(first));
  // SetSign(true) makes this connection subtract, which is what gives the 1 + L denominator of
  // Closed.
  Connect(d, Out(last), sum->InputNode())->SetSign(true);
  auto* out = Place<TOutBlock>(d, 12000, 0);
  Connect(d, Out(last), In(out));
  // Only the output block's net is measured, so the expectation holds exactly one output.
  e.Outputs = {{Out(out), Closed(std::move(open))}};
}

const TModelCase kCases[] = {
    {"ChainOfLags",
     [](TDrawing& d, TExpectation& e) {
       auto* a = PlaceLag(d, 0, 0, 2, 0.5L);
       auto* b = PlaceLag(d, 3000, 0, 3, 0.1L);
       Connect(d, Out(a), In(b));
       // The response of two lags in series is the product of their transfer functions.
       e.Outputs = {{Out(b), [](TCx s) { return Lag(2, 0.5L)(s) * Lag(3, 0.1L)(s); }}};
     }},
    {"ProbeCutsTheDrivenNet",
     [](TDrawing& d, TExpectation& e) {
       // The P block drives a's input, so that net is not open; the probe is what defines the
       // excitation.
       auto* driver = Place<TP_Block>(d, -3000, 0);
       SetParam(driver, LinearKey::Gain, 5);
       auto* a = PlaceLag(d, 0, 0, 2, 0.5L);
       auto* b = PlaceLag(d, 3000, 0, 1, 2);
       Connect(d, Out(driver), In(a));
       Connect(d, Out(a), In(b));
       auto* probe = Place<TBodeProbe>(d, 0, 4000);
       // Probe output and driver both feed a's input; with ProbeIndex 1 the probe cuts this net,
       // so the driver's gain of 5 is absent from the expected response.
       Connect(d, Out(probe), In(a));
       Connect(d, Out(b), In(probe));
       e.ProbeIndex = 1;
       e.Outputs = {{Out(b), [](TCx s) { return Lag(2, 0.5L)(s) * Lag(1, 2)(s); }}};
     }},
    {"Loop",
     [](TDrawing& d, TExpectation& e) {
       auto* lag = PlaceLag(d, 0, 0, 4, 0.2L);
       auto* gain = Place<TP_Block>(d, 3000, 0);
       SetParam(gain, LinearKey::Gain, 0.5L);
       Connect(d, Out(lag), In(gain));
       // L = 0.5·4/(1 + 0.2s); at s = 0 L = 2 and the closed loop gives 2/3.
       Loop(d, lag, gain, e, [](TCx s) { return 0.5L * Lag(4, 0.2L)(s); });
     }},
    {"DeadTimeLoop",
     [](TDrawing& d, TExpectation& e) {
       auto* delay = Place<TPTt_Block>(d, 0, 0);
       SetParam(delay, LinearKey::Gain, 1.5L);
       SetParam(delay, LinearKey::Delay, 0.3L);
       auto* lag = PlaceLag(d, 3000, 0, 1, 0.7L);
       Connect(d, Out(delay), In(lag));
       // The dead-time block contributes the gain times e^(−0.3s) without any rational
       // approximation, so the expectation uses the exact exponential.
       Loop(d, delay, lag, e, [](TCx s) { return 1.5L * std::exp(-0.3L * s) * Lag(1, 0.7L)(s); });
     }},
    {"OutputBlockThenLag",
     [](TDrawing& d, TExpectation& e) {
       auto* out = Place<TOutBlock>(d, 0, 0);
       auto* lag = PlaceLag(d, 3000, 0, 2, 0.5L);
       Connect(d, Out(out), In(lag));
       // The output block's input is the free open input and its output is a unit path, so its net
       // responds with 1, while the lag's open output is a second output carrying the lag alone.
       e.Outputs = {{Out(out), [](TCx) { return TCx(1); }}, {Out(lag), Lag(2, 0.5L)}};
     }},
};

class FreqAssembly : public ::testing::TestWithParam<TModelCase> {
 protected:
  // Runs once before the parameterised cases, so the classes that NewObject and Place create are
  // registered before any drawing is built.
  static void SetUpTestSuite() {
    RegisterDrawObjectClasses();
    RegisterControlBlockClasses();
  }
};

TEST_P(FreqAssembly, ResponseMatchesTheBlockPolynomials) {
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  TExpectation expected;
  GetParam().Build(*drawing, expected);
  TErrorLog log;
  TFreqAssembly model = BuildFrequencyModel(*drawing, TSimProps(1), expected.ProbeIndex, 0, log);
  // A purely linear drawing must build without a single log entry.
  ASSERT_EQ(log.Count(), 0);
  TSystemData& data = *model.Data;
  ASSERT_EQ(data.InputCount(), 1);
  ASSERT_EQ(data.OutputCount(), static_cast<int>(expected.Outputs.size()));
  // An input is chosen by the model exactly when no probe was requested.
  EXPECT_EQ(model.ChosenInput != 0, expected.ProbeIndex == 0);
  bool first = true;
  for (long double w : {0.05L, 0.7L, 3.1L, 40.0L}) {
    data.SetOmega(w);
    // The argument is true only for the first frequency of the sweep.
    data.PrepareFrequency(first);
    first = false;
    const ZMat& g = data.Evaluate();
    for (const auto& [node, transfer] : expected.Outputs) {
      // OutputIndex counts from 1 and returns 0 for a net that is not an output, hence the check
      // and the row − 1 below.
      const int row = data.OutputIndex(node->Number());
      ASSERT_GT(row, 0) << "net " << node->Number() << " is not an output";
      // The expected transfer function is evaluated on the imaginary axis, s = jω.
      const TCx want = transfer(TCx(0, w));
      const TCx got = g[row - 1][0];
      // The error is measured relative to the expected magnitude, so large and small responses get
      // the same 1e-12 precision.
      EXPECT_LE(std::abs(got - want), 1e-12L * std::abs(want))
          << "w = " << static_cast<double>(w) << ": got " << static_cast<double>(got.real()) << " "
          << static_cast<double>(got.imag()) << ", want " << static_cast<double>(want.real()) << " "
          << static_cast<double>(want.imag());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, FreqAssembly, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TModelCase>& info) {
                           return std::string(info.param.Name);
                         });

// Two slide objects, one wired into a lag and one free, must both be refused.
TEST(FreqAssemblyChecks, NonlinearBlocksAreRefused) {
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  auto* first = Place<TSlideObject>(*drawing, 0, 0);
  auto* second = Place<TSlideObject>(*drawing, 0, 3000);
  auto* lag = Place<TPT1_Block>(*drawing, 3000, 0);
  Connect(*drawing, Out(first), In(lag));
  TErrorLog log;
  EXPECT_THROW(BuildFrequencyModel(*drawing, TSimProps(1), 0, 0, log), TSimException);
  // Three entries, all with code 43: a general one with no object and one for each slide object,
  // logged before the exception is thrown.
  ASSERT_EQ(log.Count(), 3);
  for (int i = 0; i < log.Count(); ++i) EXPECT_EQ(log.Get(i)->Code, 43);
  EXPECT_GE(log.Find(TLogKind::Error, 43, nullptr), 0);
  EXPECT_GE(log.Find(TLogKind::Error, 43, first), 0);
  EXPECT_GE(log.Find(TLogKind::Error, 43, second), 0);
  // The general entry and the per-block entries carry different message texts.
  EXPECT_EQ(log.Get(log.Find(TLogKind::Error, 43, nullptr))->Text, Translate("ids_bodefrm_nonlinearblocks"));
  EXPECT_EQ(log.Get(log.Find(TLogKind::Error, 43, second))->Text, Translate("ids_bodefrm_nonlinearblock"));
}

// Blocks of the wireless link by name: a transmitter with one input, a receiver with one
// output, and nothing of their own in the frequency model.
class TTestTransmitter : public TStandardBlock {
  CVX_STREAMABLE(TTestTransmitter)
 public:
  // The transmitter's only port is an input; it creates no output of its own.
  void CreatePorts() override {
    CreatePortNode<TBlockNode>(*this, TPoint{0, 0}, NodeDirection::Input);
  }
  bool IsTransmitter() const override { return true; }
};

class TTestReceiver : public TStandardBlock {
  CVX_STREAMABLE(TTestReceiver)
 public:
  void CreatePorts() override {
    // The receiver's only port is an output, which takes the signal of the matching transmitter.
    CreatePortNode<TBlockNode>(*this, TPoint{1200, 0}, NodeDirection::Output);
  }
  bool IsReceiver() const override { return true; }
};

// A lag sends its output by name; the receiver of the same name (other letter case) feeds a
// second lag, so the chain responds as if wired, and a loop closed through a transmitter
// responds as the wired loop.  The first transmitter of a name wins.
TEST(FreqAssemblyLinks, ReceiversCarryTheirTransmittersSignal) {
  // These tests do not use the fixture, so each one registers the classes itself.
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  {
    SCOPED_TRACE("chain");
    std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
    auto* a = PlaceLag(*drawing, 0, 0, 2, 0.5L);
    auto* sender = Place<TTestTransmitter>(*drawing, 3000, 0);
    sender->SetLabelText("Speed");
    // The decoy's name differs from the sender's only in letter case and it comes second, so the
    // receiver must still resolve to the sender.
    auto* decoy = Place<TTestTransmitter>(*drawing, 3000, 3000);
    decoy->SetLabelText("speed");
    auto* b = PlaceLag(*drawing, 3000, 0, 3, 0.1L);
    Connect(*drawing, Out(b), In(decoy));
    auto* receiver = Place<TTestReceiver>(*drawing, 6000, 0);
    receiver->SetLabelText("SPEED");
    auto* c = PlaceLag(*drawing, 9000, 0, 0.5L, 2);
    Connect(*drawing, Out(a), In(sender));
    Connect(*drawing, Out(receiver), In(c));
    auto* out = Place<TOutBlock>(*drawing, 12000, 0);
    Connect(*drawing, Out(c), In(out));
    // b's input is a second open input: a probe fixes the excitation at a's input instead.
    auto* probe = Place<TBodeProbe>(*drawing, 0, 6000);
    Connect(*drawing, Out(probe), In(a));
    Connect(*drawing, Out(out), In(probe));
    TErrorLog log;
    TFreqAssembly model = BuildFrequencyModel(*drawing, TSimProps(1), 1, 0, log);
    ASSERT_EQ(log.Count(), 0);
    // Transmitters are listed in placement order, which decides which one of a name wins.
    EXPECT_EQ(model.Transmitters, (std::vector<TControlBlock*>{sender, decoy}));
    EXPECT_EQ(TransmitterOf(*receiver, model.Transmitters), sender);
    TSystemData& data = *model.Data;
    ASSERT_EQ(data.OutputCount(), 1);
    // The receiver's output net gets exactly one driver, from the transmitter's source net.
    EXPECT_EQ(data.DriverCount(Out(receiver)->Number()), 1);
    bool first = true;
    for (long double w : {0.05L, 0.7L, 3.1L, 40.0L}) {
      data.SetOmega(w);
      data.PrepareFrequency(first);
      first = false;
      const TCx s(0, w);
      // b and the decoy sit off the measured path, so only lags a and c enter the expected
      // response.
      const TCx want = Lag(2, 0.5L)(s) * Lag(0.5L, 2)(s);
      const TCx got = data.Evaluate()[data.OutputIndex(Out(out)->Number()) - 1][0];
      EXPECT_LE(std::abs(got - want), 1e-15L * std::abs(want)) << static_cast<double>(w);
    }
  }
  {
    SCOPED_TRACE("loop through the link");
    std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
    TExpectation e;
    auto* lag = PlaceLag(*drawing, 0, 0, 4, 0.2L);
    auto* sender = Place<TTestTransmitter>(*drawing, 3000, 0);
    sender->SetLabelText("Back");
    Connect(*drawing, Out(lag), In(sender));
    auto* receiver = Place<TTestReceiver>(*drawing, 6000, 0);
    // Receiver and transmitter again differ only in case; the link closes the forward path from
    // the lag into the gain.
    receiver->SetLabelText("back");
    auto* gain = Place<TP_Block>(*drawing, 3000, 3000);
    SetParam(gain, LinearKey::Gain, 0.5L);
    Connect(*drawing, Out(receiver), In(gain));
    // The expectation equals the wired "Loop" case, so the link must behave exactly like a wire
    // inside a loop.
    Loop(*drawing, lag, gain, e, [](TCx s) { return 0.5L * Lag(4, 0.2L)(s); });
    TErrorLog log;
    TFreqAssembly model = BuildFrequencyModel(*drawing, TSimProps(1), 0, 0, log);
    ASSERT_EQ(log.Count(), 0);
    TSystemData& data = *model.Data;
    data.SetOmega(1.3L);
    data.PrepareFrequency(true);
    const TCx want = e.Outputs[0].second(TCx(0, 1.3L));
    const TCx got = data.Evaluate()[data.OutputIndex(e.Outputs[0].first->Number()) - 1][0];
    EXPECT_LE(std::abs(got - want), 1e-15L * std::abs(want));
  }
}

TEST(FreqAssemblyLinks, AReceiverWithoutTransmitterIsLoggedForItself) {
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  auto* sender = Place<TTestTransmitter>(*drawing, 0, 0);
  // "Speedy" is not "Speed": a name matches only as a whole, not by prefix.
  sender->SetLabelText("Speedy");
  auto* receiver = Place<TTestReceiver>(*drawing, 3000, 0);
  receiver->SetLabelText("Speed");
  auto* lag = PlaceLag(*drawing, 6000, 0, 2, 0.5L);
  Connect(*drawing, Out(receiver), In(lag));
  // The free wire gives the transmitter an open input, so the model still has one input to choose.
  Connect(*drawing, nullptr, In(sender));
  TErrorLog log;
  // An unmatched receiver is logged but does not stop the build; the model is still returned.
  TFreqAssembly model = BuildFrequencyModel(*drawing, TSimProps(1), 0, 0, log);
  EXPECT_EQ(TransmitterOf(*receiver, model.Transmitters), nullptr);
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Get(0)->Kind, 3);
  EXPECT_EQ(log.Get(0)->Code, 18);
  EXPECT_EQ(log.Get(0)->Text, Translate("ids_drwobj_recnodata"));
  // The single entry is attributed to the receiver itself rather than to the transmitter.
  EXPECT_EQ(log.Get(0)->Obj, receiver);
  // Without a transmitter the receiver's output net has no driver at all.
  EXPECT_EQ(model.Data->DriverCount(Out(receiver)->Number()), 0);
}

TEST(FreqAssemblyChecks, ProbesAreNumberedInMemberOrder) {
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  auto* a = Place<TBodeProbe>(*drawing, 0, 0);
  auto* group = NewObject<TGroupObject>();
  auto* inner = NewObject<TBodeProbe>();
  group->AddMember(inner);
  drawing->AddMember(group);
  Place<TTimeProbe>(*drawing, 0, 3000);
  auto* b = Place<TSOMIProbe>(*drawing, 0, 6000);
  // Only Bode and SOMI probes count; the time probe is skipped, and the probe inside the group is
  // numbered at the group's place among the members.
  EXPECT_EQ(FrequencyProbes(*drawing), (std::vector<TControlBlock*>{a, inner, b}));
}

}  // namespace
}  // namespace cvx
