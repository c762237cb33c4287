// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency model: responses and poles of hand-built loops and chains against closed forms
// evaluated once with numpy/scipy (tests/data/frequency/make_freq_fixture.py), the checks of
// Analyse with their log entries, singular eliminations and evaluations on a pole, Reduce,
// the choice of input and outputs, and the building protocol.
#include "frequency/CVX_FreqSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CVX_FreqDiagram.h"
#include "base/CVX_Multilingual.h"
#include "engine/CVX_ErrorLog.h"

namespace cvx {
namespace {

using test::Record;
using test::TFreqDiagram;
using test::TNamedObject;
using test::kDiscrete;
using test::kFilter;

// One frequency of a case: omega and the expected complex response of each output, indexed by the
// output number written in the file.
struct TFixturePoint {
  Extended Omega = 0;
  std::vector<Complex> G;  // per output
};

// Everything expected of one named diagram: its sweep points, its poles, and whether the pole
// computation must report the indeterminable sentinel instead of values.
struct TFixtureCase {
  std::vector<TFixturePoint> Points;
  std::vector<Complex> Poles;
  bool Indeterminable = false;
};

// Parses the fixture file once, on first call, into a map from case name to case. Blank lines and
// lines starting with '#' are skipped. A "P name re im" line adds a pole, and "P name
// indeterminable" sets the flag. Any other line reads "kind name omega output re im". If the file
// cannot be opened, the map stays empty and every parameterised test fails at its lookup.
const std::map<std::string, TFixtureCase>& Fixture() {
  static const std::map<std::string, TFixtureCase> cases = [] {
    std::map<std::string, TFixtureCase> result;
    std::ifstream in(std::string(CORVIX_TEST_DATA_DIR) + "/frequency/freq_cases.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string kind, name, a, b, c, d;
      fields >> kind >> name >> a;
      // operator[] creates the entry on first mention, so pole lines and point lines of one name
      // may come in any order relative to each other.
      TFixtureCase& entry = result[name];
      if (kind == "P") {
        if (a == "indeterminable") {
          entry.Indeterminable = true;
        } else {
          fields >> b;
          entry.Poles.emplace_back(std::stold(a), std::stold(b));
        }
        continue;
      }
      fields >> b >> c >> d;
      const Extended omega = std::stold(a);
      // A line starts a new point only when its omega differs from the last point's. For example,
      // lines at 0.1 with outputs 0 and 1, then a line at 1 with output 0, give two points: the
      // first has two outputs and the second has one. Lines for one frequency must therefore be
      // adjacent.
      if (entry.Points.empty() || entry.Points.back().Omega != omega)
        entry.Points.push_back({omega, {}});
      // Each line sets G's size to its output index plus one, so within a point the outputs must
      // come in ascending order, ending with the highest.
      entry.Points.back().G.resize(std::size_t(std::stoi(b)) + 1);
      entry.Points.back().G[std::size_t(std::stoi(b))] = Complex(std::stold(c), std::stold(d));
    }
    return result;
  }();
  return cases;
}

// The diagrams of the fixture, block by block as the script describes them.
struct TCase {
  // Key into the fixture and also the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* Name;
  // Passed to TFreqDiagram::Build to pick which probe defines input and outputs; 0 is used by
  // every case except probe_open_loop.
  int ProbeIndex;
  std::function<void(TFreqDiagram&)> Build;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"pt1_loop", 0,
       [](TFreqDiagram& d) {
         // Record takes gain·numerator/denominator with coefficients in ascending powers of s (the
         // PT1 test below checks 2/(1+0.5s) at 2 rad/s). This loop closes 2/(1+0.5s) around the
         // sum.
         d.Loop([&](int e) { return d.Then(e, Record({1}, {1, 0.5L}, 2)); });
       }},
      {"pt2_loop", 0,
       [](TFreqDiagram& d) {
         // 4·25/(25+3s+s²) in the forward path.
         d.Loop([&](int e) { return d.Then(d.Gain(e, 4), Record({25}, {25, 3, 1})); });
       }},
      {"i_gain_loop", 0,
       [](TFreqDiagram& d) {
         d.Loop([&](int e) {
           // Record({1}, {0, 1}, 0.5) is 0.5/s, so the forward path is 4·0.5/s followed by
           // 1/(1+0.1s).
           const int i = d.Then(d.Gain(e, 4), Record({1}, {0, 1}, 0.5L));
           return d.Then(i, Record({1}, {1, 0.1L}));
         });
       }},
      {"deadtime_loop", 0,
       [](TFreqDiagram& d) {
         d.Loop([&](int e) { return d.Gain(d.Then(e, Record({1}, {1, 1}, 1.5L)), 1, 0.3L); });
       }},
      {"deadtime_chain", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         const int pt2 = d.Then(d.Gain(u, 1.2L, 0.4L), Record({25}, {25, 3, 1}));
         d.Open(d.Gain(d.Then(pt2, Record({1}, {1, 0.5L})), 1, 0.25L));
       }},
      {"zoh_loop", 0,
       [](TFreqDiagram& d) {
         d.Loop([&](int e) {
           return d.Then(d.Then(e, Record({1}, {1}), kDiscrete, 0.1L), Record({1}, {1, 0.5L}, 2));
         });
       }},
      {"discrete_loop", 0,
       [](TFreqDiagram& d) {
         d.Loop([&](int e) { return d.Then(e, Record({0.5L}, {-0.8L, 1}), kDiscrete, 0.2L); });
       }},
      {"pi_parallel_loop", 0,
       [](TFreqDiagram& d) {
         d.Loop([&](int e) {
           const int pi = d.Then(e, Record({1, 1}, {-10, 10}, 0.8L, 0.8L), kDiscrete, 0.1L);
           return d.Then(pi, Record({1}, {1, 0.5L}));
         });
       }},
      {"filter_chain", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         d.Open(d.Then(u, Record({0.2L, 0.3L, 0.1L}, {1, -0.5L}, 1.5L), kFilter, 0.05L));
       }},
      {"fir_chain", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         d.Open(d.Then(u, Record({0.5L, 0.25L, 0.25L}, {2}), kFilter, 0.1L));
       }},
      {"zoh_chain", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         d.Open(d.Then(d.Gain(u, 2), Record({1}, {1}, 1), kDiscrete, 1));
       }},
      {"discrete_chain", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         d.Open(d.Then(u, Record({1}, {-0.5L, 1}), kDiscrete, 1));
       }},
      {"ldes_default", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Open(u);
         d.Open(y);
         // x1' = x2, x2' = −x1 − x2 + u, y = x1 give y/u = 1/(s²+s+1).
         d.StateSpace(Mat{{0, 1}, {-1, -1}}, Mat{{0}, {1}}, Mat{{1, 0}}, Mat{{0}}, {u}, {y});
       }},
      {"lag_after_output", 0,
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         d.Open(d.Then(d.Output(u), Record({1}, {1, 0.5L})));
       }},
      {"probe_open_loop", 1,
       [](TFreqDiagram& d) {
         const int e = d.Loop([&](int e) { return d.Then(e, Record({1}, {1, 0.5L}, 2)); });
         // Probe's third list names the outputs and the fourth the input (compare the probe on the
         // integrated net below). This measures from the error net to the plant output, and Build
         // selects it with ProbeIndex 1.
         d.Probe(1, "Open loop", {d.LoopPlant}, {e});
       }},
      {"gain_loop", 0, [](TFreqDiagram& d) { d.Loop([&](int e) { return d.Gain(e, 3); }); }},
  };
  return cases;
}

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Relative error bound with a floor of 1e-3 on |expected|. Near zero the check becomes absolute:
// with expected 0 and relative 1e-12, up to 1e-15 is accepted.
void ExpectNear(const Complex& actual, const Complex& expected, Extended relative,
                const std::string& what) {
  const Extended error = std::abs(actual - expected);
  EXPECT_LE(error, relative * std::max<Extended>(std::abs(expected), 1e-3L))
      << what << ": got (" << static_cast<double>(actual.real()) << ", "
      << static_cast<double>(actual.imag()) << "), expected ("
      << static_cast<double>(expected.real()) << ", " << static_cast<double>(expected.imag())
      << ")";
}

// Every expected pole matched by a distinct computed one.
void ExpectPoles(std::vector<Complex> actual, const std::vector<Complex>& expected) {
  // Equal counts keep min_element off an empty range, because each expected pole erases one
  // computed pole.
  ASSERT_EQ(actual.size(), expected.size());
  for (const Complex& p : expected) {
    // Greedy matching: the nearest remaining computed pole is taken and then erased at the end of
    // the iteration, so no computed pole serves two expected ones. The actual poles are taken by
    // value to allow this.
    auto best = std::min_element(
        actual.begin(), actual.end(),
        [&](const Complex& a, const Complex& b) { return std::abs(a - p) < std::abs(b - p); });
    // Tolerance is relative for |p| > 1 and absolute 1e-11 below.
    EXPECT_LE(std::abs(*best - p), 1e-11L * std::max<Extended>(1, std::abs(p)))
        << "pole (" << static_cast<double>(p.real()) << ", " << static_cast<double>(p.imag())
        << ")";
    actual.erase(best);
  }
}

class TFreqFixture : public ::testing::TestWithParam<TCase> {};

TEST_P(TFreqFixture, ResponseAndPolesMatchClosedForms) {
  const TCase& c = GetParam();
  const auto found = Fixture().find(c.Name);
  ASSERT_NE(found, Fixture().end()) << "fixture lacks " << c.Name;
  const TFixtureCase& expected = found->second;
  ASSERT_FALSE(expected.Points.empty());

  TErrorLog log;
  TFreqDiagram diagram;
  c.Build(diagram);
  // A clean build is required; any log entry would mean a case was built wrongly.
  auto data = diagram.Build(log, c.ProbeIndex);
  ASSERT_EQ(log.Count(), 0);
  ASSERT_EQ(data->InputCount(), 1);
  // The number of outputs the model chose must equal the outputs the fixture lists at its first
  // frequency.
  ASSERT_EQ(data->OutputCount(), static_cast<int>(expected.Points[0].G.size()));

  // Omega must be set before the full preparation, and poles are computed only after it.
  data->SetOmega(expected.Points[0].Omega);
  data->PrepareFrequency(true);
  const std::vector<Complex> poles = data->ComputePoles();
  if (expected.Indeterminable) {
    ASSERT_EQ(poles.size(), 1u);
    // An indeterminable result is a single pole whose real and imaginary parts both equal the
    // sentinel.
    EXPECT_EQ(poles[0],
              Complex(TSystemData::IndeterminablePole(), TSystemData::IndeterminablePole()));
  } else {
    ExpectPoles(poles, expected.Poles);
  }

  // Ascending frequencies as a sweep goes (only the delay-dependent matrices are recomputed),
  // then the first point again through Evaluate's own re-preparation.
  for (std::size_t k = 0; k <= expected.Points.size(); ++k) {
    // k % size wraps the last pass to point 0. With 3 points, k = 0, 1, 2, 3 visit points 0, 1, 2,
    // 0, and only k = 1 and 2 call the partial preparation.
    const TFixturePoint& point = expected.Points[k % expected.Points.size()];
    data->SetOmega(point.Omega);
    if (k > 0 && k < expected.Points.size()) data->PrepareFrequency(false);
    const ZMat& g = data->Evaluate();
    // One input, so the response matrix has one column and rows are outputs.
    ASSERT_EQ(g.Cols(), 1);
    for (std::size_t o = 0; o < point.G.size(); ++o) {
      ExpectNear(g[int(o)][0], point.G[o], 1e-12L,
                 "w = " + std::to_string(static_cast<double>(point.Omega)) + ", output " +
                     std::to_string(o));
    }
  }
  // Exact equality: sweeping and re-preparing must leave the pole computation unchanged.
  EXPECT_EQ(data->ComputePoles(), poles);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, TFreqFixture, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           // The test name is the case name, which is why names avoid spaces.
                           return info.param.Name;
                         });

// Analyse's checks and the contributions' refusals: which entry, of which kind, and whether
// the build ends.
TEST(TSystemData, AnalyseAndContributionsReportTheirErrors) {
  // Static so the capture-less build lambdas below can take its address. The non-fatal cases
  // compare the log entry's object against this address.
  static const TNamedObject block("Plant");
  struct TErrorCase {
    const char* Name;
    std::function<void(TFreqDiagram&)> Build;
    int Code;
    const char* MessageId;
    // Fatal errors throw TSimException from Build after logging; non-fatal ones are logged and the
    // build completes.
    bool Fatal;
  };
  const std::vector<TErrorCase> cases = {
      {"two blocks drive one net",
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Open(u);
         d.Path(u, y, 1);
         // A second path into y makes two drivers for one net.
         d.Path(u, y, 2);
         d.Output(y);
       },
       15, "ids_errshortcircuit", true},
      {"every candidate is driven",
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Path(y, u, 0.5L);
         // u is driven through the path from y, and y by the transfer function, so no net is left
         // as an undriven input.
         d.Rational(Record({1}, {1, 1}), u, y);
         d.Open(y);
       },
       45, "ids_errmissinginputnode", true},
      {"no candidate output",
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         // The gain's output is neither opened nor marked as an output.
         d.Gain(u, 2);
       },
       46, "ids_errmissingoutputnode", true},
      {"two open inputs",
       [](TFreqDiagram& d) {
         const int a = d.Net(), b = d.Net(), y = d.Net();
         d.Open(a);
         d.Open(b);
         d.Sum({{a, false}, {b, true}}, {y});
         d.Open(y);
       },
       12, "ids_toomanyopeninputnodes", true},
      {"improper transfer function",
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Open(u);
         d.Open(y);
         // The numerator 1+2s has degree 1, while the denominator's s-coefficient is 0, leaving it
         // degree 0. The result is improper.
         d.Rational(Record({1, 2}, {1, 0}), u, y, TRationalForm::Continuous, 0, &block);
       },
       40, "ids_err_ngreaterm", false},
      {"zero denominator",
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Open(u);
         d.Open(y);
         d.Rational(Record({1}, {0, 0}), u, y, TRationalForm::Continuous, 0, &block);
       },
       40, "ids_err_denominatorzero", false},
      {"filter with a0 = 0",
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Open(u);
         d.Open(y);
         // In filter form the leading coefficient {0, …} counts as a zero denominator, although
         // the s-term is 1.
         d.Rational(Record({1}, {0, 1}), u, y, kFilter, 0.1L, &block);
       },
       40, "ids_err_denominatorzero", false},
      {"receiver without transmitter",
       [](TFreqDiagram& d) {
         const int u = d.Net(), w = d.Net();
         d.Open(u);
         d.Output(u);
         // A receiver with no transmitter data, attributed to the block.
         d.Add(0, [w](TSystemData& s) { FillReceiver(s, std::nullopt, w, &block); });
         d.Output(w);
       },
       18, "ids_drwobj_recnodata", false},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TErrorLog log;
    TFreqDiagram diagram;
    c.Build(diagram);
    if (c.Fatal) {
      EXPECT_THROW(diagram.Build(log), TSimException);
    } else {
      EXPECT_NO_THROW(diagram.Build(log));
    }
    ASSERT_EQ(log.Count(), 1);
    // Every error here is logged with Kind 3.
    EXPECT_EQ(log.Get(0)->Kind, 3);
    EXPECT_EQ(log.Get(0)->Code, c.Code);
    EXPECT_EQ(log.Get(0)->Text, Translate(c.MessageId));
    if (!c.Fatal) {
      // Only non-fatal entries carry the offending block; the fatal ones are structural.
      EXPECT_EQ(log.Get(0)->Obj, &block);
    }
  }
}

TEST(TSystemData, NonlinearBlocksAreListedAndTheLastIsFatal) {
  TErrorLog log;
  const TNamedObject first("Saturation"), second("Relay");
  const TLogObject* blocks[] = {&first, &second};
  // Logs one entry per block plus one summary entry without an object (three for two blocks), then
  // throws. The order of the entries is not checked.
  EXPECT_THROW(ReportNonlinearBlocks(log, blocks), TSimException);
  ASSERT_EQ(log.Count(), 3);
  int attributed = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log.Get(i)->Code, 43);
    if (log.Get(i)->Obj != nullptr) {
      ++attributed;
      EXPECT_EQ(log.Get(i)->Text, Translate("ids_bodefrm_nonlinearblock"));
    } else {
      EXPECT_EQ(log.Get(i)->Text, Translate("ids_bodefrm_nonlinearblocks"));
    }
  }
  EXPECT_EQ(attributed, 2);
  TErrorLog empty;
  // With no blocks it neither logs nor throws.
  EXPECT_NO_THROW(ReportNonlinearBlocks(empty, {}));
  EXPECT_EQ(empty.Count(), 0);
}

// Singular systems end in the linear-algebra error, never in infinite or meaningless values.
TEST(TSystemData, SingularEliminationAndPolesRaiseInsteadOfReturningValues) {
  {
    SCOPED_TRACE("gain 1 in positive feedback: I - Zz is singular");
    TErrorLog log;
    TFreqDiagram d;
    const int r = d.Net(), e = d.Net();
    d.Open(r);
    const int y = d.Gain(e, 1);
    d.Sum({{r, false}, {y, false}}, {e});
    // e = r + y with y = 1·e gives e = r + e, so the algebraic coefficient 1 − 1 is zero.
    d.Output(y);
    auto data = d.Build(log);
    data->SetOmega(1);
    try {
      // Build succeeds; the singularity only shows when the frequency matrices are eliminated.
      data->PrepareFrequency(true);
      FAIL() << "no error";
    } catch (const ELinMathError& error) {
      EXPECT_EQ(error.Fault(), TLinMathFault::ZeroDivide);
      EXPECT_TRUE(error.IsFloatingPoint());
    }
  }
  // Undamped loops with poles at ±jω0: off the pole the value is 1/(1 − (ω/ω0)²); on it the
  // evaluation fails, also when roundoff leaves the pivot tiny instead of zero, and the model
  // still evaluates afterwards.
  struct TUndamped {
    const char* Name;
    std::function<void(TFreqDiagram&)> Build;
    std::function<Complex(Extended)> Expected;
  };
  const std::vector<TUndamped> undamped = {
      {"I·I loop",
       [](TFreqDiagram& d) {
         // 1/s² under negative feedback gives 1/(s²+1). At ω = 0.5 that is 1/0.75 ≈ 1.333.
         d.Loop([&](int e) { return d.Then(d.Then(e, Record({1}, {0, 1})), Record({1}, {0, 1})); });
       },
       [](Extended w) { return Complex(1 / (1 - w * w), 0); }},
      // A = T·diag([[0, 1], [−1, 0]], −2)·T^-1 with an integer T of determinant 1, and
      // G = (s − 1)/(s² + 1): after the Hessenberg form the last pivot of jI − A is roundoff
      // (about 1e-19), not zero.
      {"rotation in disguise",
       [](TFreqDiagram& d) {
         const int u = d.Net(), y = d.Net();
         d.Open(u);
         d.Open(y);
         d.StateSpace(Mat{{-1, 2, -2}, {0, 3, -5}, {1, 2, -4}}, Mat{{1}, {0}, {0}}, Mat{{1, 0, 0}},
                      Mat{{0}}, {u}, {y});
       },
       [](Extended w) { return Complex(-1, w) / (1 - w * w); }},
  };
  for (const TUndamped& c : undamped) {
    SCOPED_TRACE(c.Name);
    TErrorLog log;
    TFreqDiagram d;
    c.Build(d);
    auto data = d.Build(log);
    data->SetOmega(0.5L);
    data->PrepareFrequency(true);
    ExpectNear(data->Evaluate()[0][0], c.Expected(0.5L), 1e-15L, "off the pole");
    data->SetOmega(1);
    try {
      // Evaluate re-prepares for the new omega by itself, so the failure appears here without an
      // explicit PrepareFrequency.
      data->Evaluate();
      FAIL() << "no error on the pole";
    } catch (const ELinMathError& error) {
      EXPECT_EQ(error.Fault(), TLinMathFault::ZeroDivide);
    }
    data->SetOmega(0);
    ExpectNear(data->Evaluate()[0][0], c.Expected(0), 1e-15L, "at 0 after the failure");
  }
  {
    SCOPED_TRACE("a non-finite gain");
    TErrorLog log;
    TFreqDiagram d;
    const int u = d.Net();
    d.Open(u);
    d.Output(d.Gain(u, std::numeric_limits<Extended>::infinity()));
    try {
      // A non-finite coefficient is refused while building, not later during evaluation.
      d.Build(log);
      FAIL() << "no error";
    } catch (const ELinMathError& error) {
      EXPECT_EQ(error.Fault(), TLinMathFault::NotFinite);
    }
  }
}

TEST(TSystemData, ChoosesTheOpenInputAndTheSingleDrivenOutputs) {
  TErrorLog log;
  TFreqDiagram d;
  const int spare = d.Net();  // a net nothing touches: neither candidate nor driven
  const int u = d.Net();
  d.Open(u);
  const int y = d.Then(u, Record({1}, {1, 0.5L}, 2));
  d.Open(y);
  auto data = d.Build(log);
  // Chosen is the net the diagram helper recorded as the selected input.
  EXPECT_EQ(d.Chosen, u);
  EXPECT_EQ(data->Inputs(), std::vector<int>{u});
  EXPECT_EQ(data->Outputs(), std::vector<int>{y});
  EXPECT_EQ(data->Title(), Translate("ids_bodefrm_alloutputs"));
  EXPECT_EQ(data->Class(u), TVarClass::Input);
  // Reduce dropped the spare net and the output net, which nothing reads.
  EXPECT_EQ(data->Class(spare), TVarClass::None);
  // Reduce eliminated every algebraic variable, leaving only the lag's state.
  EXPECT_EQ(data->AlgebraicCount(), 0);
  // Output indices are 1-based; 0 means not an output, as the integrator test relies on.
  EXPECT_EQ(data->OutputIndex(y), 1);
  EXPECT_EQ(data->StateCount(), 1);
  // Internal states are numbered after the nets, so the first one is NodeCount()+1.
  EXPECT_EQ(data->Class(data->NodeCount() + 1), TVarClass::State);
  data->SetOmega(2);
  data->PrepareFrequency(true);
  // 2/(1 + 0.5·2j) = 2/(1+j) = 1 − j.
  ExpectNear(data->Evaluate()[0][0], Complex(2) / Complex(1, 1), 1e-15L, "PT1 at 2 rad/s");
}

// States that take their derivative from another variable: a net made a state integrates the
// terms written into its source, with the factor, wherever those terms come from (a block, the
// excitation, a summing element in a loop), and the source stays readable by other blocks.
// Closed forms with s = jω.
TEST(TSystemData, NetStatesIntegrateTheTermsWrittenIntoTheirSource) {
  struct TIntegratorCase {
    const char* Name;
    // Builds the diagram; returns the nets observed, whose responses Expected gives in order.
    std::function<std::vector<int>(TFreqDiagram&)> Build;
    std::function<std::vector<Complex>(Complex)> Expected;
    std::vector<Complex> Poles;
  };
  const std::vector<TIntegratorCase> cases = {
      {"after a gain",
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         // Integrate(source, factor) makes a state with y' = factor·source: 3·0.5/s = 1.5/s.
         return std::vector<int>{d.Output(d.Integrate(d.Gain(u, 3), 0.5L))};
       },
       [](Complex s) { return std::vector<Complex>{Complex(1.5L) / s}; },
       {Complex(0)}},
      {"on the excitation itself",
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         const int y = d.Integrate(u, 2);
         d.Open(y);
         return std::vector<int>{y};
       },
       [](Complex s) { return std::vector<Complex>{Complex(2) / s}; },
       {Complex(0)}},
      {"in a loop behind the sum",
       [](TFreqDiagram& d) {
         // y' = 4e with e = r − y gives 4/(s+4), a single pole at −4.
         d.Loop([&](int e) { return d.Integrate(e, 4); });
         return std::vector<int>{d.LoopOutput};
       },
       [](Complex s) { return std::vector<Complex>{Complex(4) / (s + Complex(4))}; },
       {Complex(-4)}},
      {"source read by another block and by two integrators",
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         const int a = d.Gain(u, 2);
         const int y1 = d.Output(d.Integrate(a, 5));
         const int y2 = d.Output(d.Gain(a, 3));
         const int y3 = d.Output(d.Integrate(a, -1));
         // Two integrators on one source give two poles at 0, while the plain gain output y2 is
         // the static 2·3 = 6.
         return std::vector<int>{y1, y2, y3};
       },
       [](Complex s) {
         return std::vector<Complex>{Complex(10) / s, Complex(6), Complex(-2) / s};
       },
       {Complex(0), Complex(0)}},
      {"feeding a lag",
       [](TFreqDiagram& d) {
         const int u = d.Net();
         d.Open(u);
         // 0.25/s followed by 2/(1+0.5s) gives 0.5/(s(1+0.5s)), with poles at 0 and −2.
         return std::vector<int>{
             d.Output(d.Then(d.Integrate(u, 0.25L), Record({1}, {1, 0.5L}, 2)))};
       },
       [](Complex s) { return std::vector<Complex>{Complex(0.5L) / (s * (Complex(1) + 0.5L * s))}; },
       {Complex(0), Complex(-2)}},
  };
  for (const TIntegratorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TErrorLog log;
    TFreqDiagram d;
    const std::vector<int> observed = c.Build(d);
    auto data = d.Build(log);
    ASSERT_EQ(log.Count(), 0);
    ASSERT_EQ(data->InputCount(), 1);
    bool first = true;
    for (Extended w : {0.05L, 0.7L, 3.1L, 40.0L}) {
      data->SetOmega(w);
      // Full preparation only at the first frequency; later ones use the partial path a sweep
      // takes.
      data->PrepareFrequency(first);
      first = false;
      const ZMat& g = data->Evaluate();
      const std::vector<Complex> want = c.Expected(Complex(0, w));
      for (std::size_t k = 0; k < observed.size(); ++k) {
        // Output rows are looked up per net because the row order is the model's, not the order of
        // the nets here.
        const int row = data->OutputIndex(observed[k]);
        ASSERT_GT(row, 0) << "net " << observed[k] << " is not an output";
        ExpectNear(g[row - 1][0], want[k], 1e-15L,
                   "w = " + std::to_string(static_cast<double>(w)) + ", output " +
                       std::to_string(k));
      }
    }
    ExpectPoles(data->ComputePoles(), c.Poles);
  }
}

TEST(TSystemData, StatesKnowTheVariableTheirDerivativeComesFrom) {
  TErrorLog log;
  TFreqDiagram d;
  const int u = d.Net();
  d.Open(u);
  const int a = d.Gain(u, 2);
  const int y1 = d.Integrate(a, 0.5L);
  const int y2 = d.Integrate(a, -3);
  const int lag = d.Then(y1, Record({1}, {1, 1}));
  d.Open(d.Gain(y2, 1));
  d.Open(lag);
  auto data = d.Build(log);
  const int x = data->NodeCount() + 1;  // the lag's internal state
  EXPECT_EQ(data->DerivativeOf(y1), a);
  EXPECT_EQ(data->DerivativeFactor(y1), 0.5L);
  EXPECT_EQ(data->DerivativeOf(y2), a);
  EXPECT_EQ(data->DerivativeFactor(y2), -3);
  // a is the source of both y1 and y2, so it counts two derivatives.
  EXPECT_EQ(data->DerivativeCount(a), 2);
  // An internal state is its own derivative source with factor 1.
  EXPECT_EQ(data->DerivativeOf(x), x);
  EXPECT_EQ(data->DerivativeFactor(x), 1);
  EXPECT_EQ(data->DerivativeCount(x), 1);
  // A variable that is not a state has no source (0) and feeds no derivative.
  EXPECT_EQ(data->DerivativeOf(u), 0);
  EXPECT_EQ(data->DerivativeCount(u), 0);
  EXPECT_EQ(data->Class(y1), TVarClass::State);
  EXPECT_EQ(data->Class(y2), TVarClass::State);
  // Two net states plus the lag's internal one.
  EXPECT_EQ(data->StateCount(), 3);
  // Nets made states come before the internal ones.
  EXPECT_LT(data->StateIndex(y1), data->StateIndex(x));
  EXPECT_LT(data->StateIndex(y2), data->StateIndex(x));

  // A net that integrates an internal state declared after it: the state counts both.
  TSystemData model(0, log, 1, 2);
  model.BeginPass(1);
  // Net 2 integrates variable 3 with factor 7 before variable 3 is declared.
  model.DeclareNetState(2, 3, 7);
  model.AddDriver(2);
  // The later declaration adds its own self-derivative, giving a count of 2.
  EXPECT_EQ(model.DeclareState(), 3);
  EXPECT_EQ(model.DerivativeCount(3), 2);
  EXPECT_EQ(model.DerivativeOf(2), 3);
  EXPECT_EQ(model.DerivativeOf(3), 3);
  // A non-finite factor is rejected as a linear-algebra error.
  EXPECT_THROW(model.DeclareNetState(1, 3, std::numeric_limits<Extended>::infinity()),
               ELinMathError);
  EXPECT_THROW(model.DeclareNetState(3, 1, 1), std::out_of_range);  // not a net
}

// A probe that feeds the net an integrator drives cuts the integrator off: the net is the
// input, no state is left, and the sum in front sees only the excitation.
TEST(TSystemData, AProbeOnAnIntegratedNetCutsTheIntegrator) {
  TErrorLog log;
  TFreqDiagram d;
  const int e = d.Loop([&](int e) { return d.Integrate(e, 4); });
  // Outputs {e}, input {LoopPlant}. Making the integrator's output net the input removes its
  // state.
  d.Probe(1, "Cut", {e}, {d.LoopPlant});
  auto data = d.Build(log, 1);
  ASSERT_EQ(log.Count(), 0);
  EXPECT_EQ(data->Class(d.LoopPlant), TVarClass::Input);
  EXPECT_EQ(data->DerivativeOf(d.LoopPlant), 0);
  EXPECT_EQ(data->DerivativeCount(e), 0);
  EXPECT_EQ(data->StateCount(), 0);
  data->SetOmega(1);
  data->PrepareFrequency(true);
  // With y driven by the excitation, e = r − y responds −1 at every frequency.
  ExpectNear(data->Evaluate()[0][0], Complex(-1), 1e-18L, "e = r - y with y excited");
}

// A block whose states no output sees is removed; the response stays that of the rest.
TEST(TSystemData, ReduceDropsWhatNoOutputSees) {
  auto build = [](bool withSideBranch, TErrorLog& log) {
    TFreqDiagram d;
    const int u = d.Net();
    const int y = d.Then(u, Record({1}, {1, 0.5L}, 2));
    // A second-order branch that no probe output reads.
    if (withSideBranch) d.Open(d.Then(u, Record({1}, {1, 0.4L, 0.04L})));
    // The probe name's "\r\n" becomes a space and the trailing newline is dropped, giving the
    // title checked below.
    d.Probe(1, "Plant\r\noutput\n", {y}, {u});
    d.Probe(2, "Other", {u}, {y});
    return d.Build(log, 1);
  };
  TErrorLog log;
  auto full = build(true, log);
  auto plain = build(false, log);
  // Only the PT1 state survives; the side branch's states are removed.
  EXPECT_EQ(full->StateCount(), 1);
  EXPECT_EQ(full->AlgebraicCount(), plain->AlgebraicCount());
  EXPECT_EQ(full->Title(), "Plant output");
  for (Extended omega : {0.1L, 3.0L}) {
    full->SetOmega(omega);
    plain->SetOmega(omega);
    full->PrepareFrequency(true);
    plain->PrepareFrequency(true);
    ExpectNear(full->Evaluate()[0][0], plain->Evaluate()[0][0], 1e-17L, "same response");
  }
}

// The building protocol is checked: objects that declare differently in the two passes, write
// in the wrong pass or exceed their counted variables are programming errors.
TEST(TSystemData, ProtocolViolationsAreRefused) {
  TErrorLog log;
  {
    TSystemData data(0, log, 1, 2);
    data.BeginPass(1);
    // Terms may only be written in pass 2.
    EXPECT_THROW(data.AddTerm(1, 2, 1, 0), std::logic_error);
    data.MarkCandidate(1);
    data.DeclareState();
    // The constructor counted one state; a second declaration exceeds it.
    EXPECT_THROW(data.DeclareState(), std::out_of_range);  // one more than counted
    // Nets are numbered 1..2 here, so 3 and 4 are out of range.
    EXPECT_THROW(data.MarkOutput(3), std::out_of_range);
    EXPECT_THROW(data.AddDriver(4), std::out_of_range);
    data.AddDriver(2);
    data.MarkCandidate(2);
    // Pass 2 cannot begin before Analyse.
    EXPECT_THROW(data.BeginPass(2), std::logic_error);
    data.Analyse();
    data.BeginPass(2);
    // Candidates can be marked only in pass 1.
    EXPECT_THROW(data.MarkCandidate(1), std::logic_error);
    EXPECT_THROW(data.DeclareInternal(), std::logic_error);  // pass 1 declared a state here
  }
  {
    TSystemData data(0, log, 2, 2);
    data.BeginPass(1);
    data.MarkCandidate(1);
    data.MarkCandidate(2);
    data.AddDriver(2);
    data.DeclareState();
    data.Analyse();
    data.BeginPass(2);
    // Pass 1 declared a state and pass 2 none, so Reduce refuses the mismatch. Preparation and
    // evaluation likewise refuse to run.
    EXPECT_THROW(data.Reduce(), std::logic_error);  // pass 2 declared nothing
    EXPECT_THROW(data.PrepareFrequency(true), std::logic_error);
    EXPECT_THROW(data.Evaluate(), std::logic_error);
  }
  // A negative state count is rejected at construction.
  EXPECT_THROW(TSystemData(0, log, -1, 2), std::invalid_argument);
}

}  // namespace
}  // namespace cvx
