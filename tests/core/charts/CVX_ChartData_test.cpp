// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/CVX_ChartData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <set>

#include "CVX_Charts_support.h"
#include "base/CVX_Multilingual.h"
#include "charts/CVX_Chart.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using test::NaN;

using test::AddValues;
using test::ChartFixture;
using test::ReadObjectBytes;
using test::WriteObjectBytes;


// Registers the chart classes once, before the first test of this suite runs, so that every test
// starts with them in place, including the tests that read objects back from bytes.
class ChartData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterChartClasses(); }
};

// Builds a line over the two series and uses x as its tag series as well. Extra3 is the key that
// TChartData::AddLine sorts by: keys 20, 10, 20 end up as 10, 20, 20, and equal keys keep the
// order they were added in.
std::unique_ptr<TChartLine> NewLine(TExtSeries* x, TExtSeries* y, std::int32_t extra3 = 0) {
  auto line = std::make_unique<TChartLine>();
  line->XSeries = x;
  line->YSeries = y;
  line->TagSeries = x;
  line->Extra3 = extra3;
  return line;
}

// Runs f and returns the message of the ESeriesError it throws, or "no error" if it returns
// normally. Any other exception type passes through and fails the calling test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ESeriesError& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(ChartData, StoredSeriesGrowsGeometricallyAndFinishTrimsCapacity) {
  TChartData data;
  TExtSeries* s = data.AddSeries("y", SeriesQuantity::TimeValue);
  std::set<std::int32_t> capacities;
  constexpr int n = 1000000;
  for (int i = 0; i < n; ++i) {
    // Dividing by 7 gives inexact values, so the checks below test the stored value at a given
    // index and not just the count.
    s->Append(static_cast<Extended>(i) / 7);
    // Each distinct capacity goes into the set, so the set's size is one more than the number of
    // times the series grew.
    capacities.insert(s->Capacity());
  }
  // The first steps keep the old increments; afterwards each growth adds half the capacity,
  // so a million values need a few dozen reallocations rather than thousands.
  EXPECT_TRUE(capacities.count(50) && capacities.count(100) && capacities.count(200));
  // Growing by a fixed 50 values, a million values would need about 20000 distinct capacities.
  // With geometric growth they stay under 40.
  EXPECT_LT(capacities.size(), 40u);
  EXPECT_GE(s->Capacity(), n);
  // Finish trims the capacity down to the count. The next assertion shows exactly n slots left.
  s->Finish();
  EXPECT_EQ(s->Capacity(), n);
  EXPECT_EQ(s->Count(), n);
  // Each stored extended value takes 10 bytes, so a million values come to 10,000,000 bytes.
  EXPECT_EQ(s->MemorySize(), std::int64_t{n} * 10);
  EXPECT_EQ(s->Value(n - 1), static_cast<Extended>(n - 1) / 7);
  EXPECT_EQ(s->Value(12345), Extended{12345} / 7);
  // MaxValue and MinValue follow each appended value: the last value is the largest and the first,
  // 0, is the smallest.
  EXPECT_EQ(s->MaxValue, static_cast<Extended>(n - 1) / 7);
  EXPECT_EQ(s->MinValue, 0);
}

TEST_F(ChartData, CapacityGivenAtCreationIsUsedBeforeGrowing) {
  TChartData data;
  TExtSeries* s = data.AddSeries("y", SeriesQuantity::TimeValue, TSeriesStorage::Stored, 12);
  for (int i = 0; i < 12; ++i) s->Append(i);
  EXPECT_EQ(s->Capacity(), 12);
  s->Append(12);
  // The 13th value finds all 12 given slots full, so the series grows by one fixed step of 50, to
  // 62.
  EXPECT_EQ(s->Capacity(), 62);
  s->Finish();
  // Finish gives back the 49 slots that were never used, leaving 13.
  EXPECT_EQ(s->Capacity(), 13);
  s->Append(13);  // a finished series still takes values
  EXPECT_EQ(s->Value(13), 13);
}

// A long run announces its whole count, but memory follows the values that arrive: 2e6 s at
// 10 ms between plotted points would otherwise zero 2 GB per curve before the first step.
TEST_F(ChartData, AnnouncedCountReservesABoundedAmountAndGrowsToIt) {
  TChartData data;
  TExtSeries* longRun =
      data.AddSeries("y", SeriesQuantity::TimeValue, TSeriesStorage::Stored, 200000002);
  // The announced count of about 200 million reserves only InitialReserve values. Growth then
  // follows the values as they arrive.
  EXPECT_EQ(longRun->Capacity(), TSeries::InitialReserve);
  EXPECT_LE(longRun->Data.capacity(), std::size_t{TSeries::InitialReserve} * 10);
  // The announced count is still kept, and later growth steps aim at it.
  EXPECT_EQ(longRun->ExpectedCount(), 200000002);

  // Growth aims at the announced count and stops there, allocating exactly what it says.
  constexpr std::int32_t expected = 3 * TSeries::InitialReserve;
  // A count three times the reserve lets growth reach it in only a few steps.
  TExtSeries* s = data.AddSeries("y", SeriesQuantity::TimeValue, TSeriesStorage::Stored, expected);
  std::set<std::int32_t> capacities;
  for (std::int32_t i = 0; i < expected; ++i) {
    s->Append(i);
    capacities.insert(s->Capacity());
    // At every single append, the byte vector holds exactly Capacity() × 10 bytes, so no step ever
    // over-allocates behind the reported capacity.
    ASSERT_EQ(s->Data.capacity(), static_cast<std::size_t>(s->Capacity()) * 10) << "at " << i;
  }
  EXPECT_EQ(s->Capacity(), expected);
  EXPECT_EQ(*capacities.begin(), TSeries::InitialReserve);
  // With at most four distinct capacities, the series grows from the reserve to the announced
  // count in no more than three steps.
  EXPECT_LE(capacities.size(), 4u);
  // These indexes check the values on both sides of the first growth boundary, and the very last
  // one.
  for (std::int32_t i : {0, TSeries::InitialReserve - 1, TSeries::InitialReserve, expected - 1})
    EXPECT_EQ(s->Value(i), i);
  // Beyond the announced count the series keeps growing as any other.
  s->Append(expected);
  // Past the announced count there is no target left, so the series grows geometrically again.
  EXPECT_GT(s->Capacity(), expected);
  EXPECT_EQ(s->Value(expected), expected);
  s->Finish();
  // Finish trims to the count, expected + 1, and the byte capacity shrinks to match.
  EXPECT_EQ(s->Capacity(), expected + 1);
  EXPECT_EQ(s->Data.capacity(), static_cast<std::size_t>(expected + 1) * 10);
}

TEST_F(ChartData, CountsASeriesCannotHoldAreRefusedWithTheUsersText) {
  TChartData data;
  // The limit plus one is computed in 64 bits so that the refused count itself does not overflow
  // int32.
  const std::int64_t over = std::int64_t{MaxExtSeriesValues} + 1;
  const std::string text =
      TranslateFormat("ids_chart_toomanyvalues_%d_%d", {over, MaxExtSeriesValues});
  try {
    data.AddSeries("y", SeriesQuantity::TimeValue, TSeriesStorage::Stored, over);
    ADD_FAILURE() << "no refusal";
  } catch (const ESeriesCapacityError& e) {
    EXPECT_EQ(e.what(), text);
  }
  // A refused count adds no series to the data.
  EXPECT_TRUE(data.Series().empty());
  // SeriesCapacityProblem gives the same text without throwing, and an empty string for a count
  // that fits.
  EXPECT_EQ(SeriesCapacityProblem(over), text);
  // A count of 2^40, far beyond 32 bits, still appears in full in the text.
  EXPECT_EQ(SeriesCapacityProblem(std::int64_t{1} << 40),
            TranslateFormat("ids_chart_toomanyvalues_%d_%d",
                            {std::int64_t{1} << 40, MaxExtSeriesValues}));
  EXPECT_EQ(SeriesCapacityProblem(MaxExtSeriesValues), "");

  // The largest count that fits is taken, and costs no more than the reserve.
  TExtSeries* s =
      data.AddSeries("y", SeriesQuantity::TimeValue, TSeriesStorage::Stored, MaxExtSeriesValues);
  EXPECT_EQ(s->MaxValueCount(), MaxExtSeriesValues);
  // Even the largest count the series can hold reserves only InitialReserve values up front.
  EXPECT_EQ(s->Capacity(), TSeries::InitialReserve);
}

// A series that counts more values than its array may hold (one switched from computed to
// stored) and has reached the largest count: the next value is refused with the user's text,
// and what it holds stays readable.
TEST_F(ChartData, ASeriesAtItsLimitRefusesMoreAndKeepsItsValues) {
  // This subclass can set the protected m_count directly. That produces a count far beyond the
  // three values the array actually holds.
  struct TFullSeries : TExtSeries {
    void CountUpTo(std::int32_t n) { m_count = n; }
  } s;
  s.Reserve(3);
  for (int i = 0; i < 3; ++i) s.Append(i + 0.5L);
  // With the count set at the limit, the next Append has to be refused before it writes anything.
  s.CountUpTo(s.MaxValueCount());
  try {
    s.Append(1);
    ADD_FAILURE() << "no refusal";
  } catch (const ESeriesCapacityError& e) {
    // The text reports the count the append would have needed, which is the limit plus one.
    EXPECT_EQ(e.what(), TranslateFormat("ids_chart_toomanyvalues_%d_%d",
                                        {std::int64_t{MaxExtSeriesValues} + 1, MaxExtSeriesValues}));
  }
  // The refusal leaves both the array and its stored values unchanged.
  EXPECT_EQ(s.Capacity(), 3);
  EXPECT_EQ(s.Value(2), 2.5L);
}

// Complex series hold records of 24 bytes laid out as the model's complex arrays: each part
// an extended value padded to 12 bytes.
TEST_F(ChartData, ComplexSeriesKeepTwentyFourByteRecords) {
  TCpxSeries s;
  // Kind 3 and an element size of 24 bytes set complex series apart from extended series, which
  // use 10 bytes per value.
  EXPECT_EQ(s.Kind, 3);
  EXPECT_EQ(s.ElementSize, 24);
  // These values include a NaN real part, and magnitudes of 1e4000 and 1e-4000 that a double
  // cannot hold, so any narrowing to double would show.
  const std::vector<Complex> values = {{1.5L, -2.25L}, {-0.1L, 1e-300L}, {0, 0},
                                       {1e4000L, -1e-4000L}, {NaN, 3}};
  // A reserve of 2 for six values makes the appends below grow the array.
  s.Reserve(2);
  for (const Complex& v : values) s.Append(v);
  // An extended value is stored as a complex value with an imaginary part of 0, as the check of
  // Value(5) confirms.
  s.Append(Extended{7});
  ASSERT_EQ(s.Count(), 6);
  EXPECT_EQ(s.MemorySize(), 6 * 24);
  // Copying the raw bytes into the model's complex array and reading them back through its own
  // accessor shows that the two use the same record layout.
  TCpxArray array;
  array.SetCount(6);
  ASSERT_GE(s.Data.size(), array.Data.size());
  std::copy(s.Data.begin(), s.Data.begin() + static_cast<std::ptrdiff_t>(array.Data.size()),
            array.Data.begin());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Complex got = s.Value(static_cast<std::int64_t>(i));
    const TComplexValue raw = array.GetData(static_cast<std::int32_t>(i));
    // NaN never compares equal to itself, so the NaN case is checked with isnan on both reads.
    if (std::isnan(values[i].real())) {
      EXPECT_TRUE(std::isnan(got.real()) && std::isnan(raw.Re));
    } else {
      EXPECT_EQ(got.real(), values[i].real());
      EXPECT_EQ(raw.Re, values[i].real());
    }
    EXPECT_EQ(got.imag(), values[i].imag());
    EXPECT_EQ(raw.Im, values[i].imag());
    // Bytes 10–11 and 22–23 are the padding after each 10-byte part, and they must stay zero.
    for (std::size_t pad : {10u, 11u, 22u, 23u}) EXPECT_EQ(s.Data[i * 24 + pad], 0) << i;
  }
  EXPECT_EQ(s.Value(5), Complex(7, 0));
  s.SetValue(1, Complex(4, 5));
  EXPECT_EQ(s.Value(1), Complex(4, 5));

  // The complex series' errors carry only the method name, with no condition text.
  const struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { s.Value(-1); }, "TCpxSeries.GetValue"},
      {[&] { s.Value(6); }, "TCpxSeries.GetValue"},
      {[&] { s.SetValue(-1, 0); }, "TCpxSeries.SetValue"},
      {[&] { s.SetValue(s.Capacity(), 0); }, "TCpxSeries.SetValue"},
  };
  // Value is bounded by the count (6), while SetValue is bounded by the capacity. That is why
  // index 6 fails for Value, and index Capacity() fails for SetValue.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.text);
  s.Finish();
  // After Finish the capacity equals the count, and the largest value survives the trim.
  EXPECT_EQ(s.Capacity(), 6);
  EXPECT_EQ(s.Value(3).real(), 1e4000L);

  TCpxSeries huge;
  const std::int64_t over = std::int64_t{huge.MaxValueCount()} + 1;
  // The limit keeps the byte size within int32: 0x7FFFFFFF / 24 = 89478485 values, which take
  // 2147483640 bytes.
  EXPECT_EQ(huge.MaxValueCount(), 0x7FFFFFFF / 24);
  // Reserving one value more than the limit throws and leaves the empty series empty.
  EXPECT_THROW(huge.Reserve(over), ESeriesCapacityError);
  EXPECT_EQ(huge.Capacity(), 0);
}

TEST_F(ChartData, ComputedSeriesValuesAreExactOnTheRunsTimeAxis) {
  TChartData data;
  TExtSeries* t = data.AddSeries("Time", SeriesQuantity::Time, TSeriesStorage::Computed);
  t->Start = -0.1L;
  t->Step = 0.1L;
  // The kernel extends the axis through its sampled-series interface.
  TSampledSeries& sink = *t;
  // A computed series ignores the appended value and only counts it. Its values come from Start
  // and Step.
  for (int i = 0; i < 12; ++i) sink.Append(0);
  EXPECT_EQ(sink.Count(), 12);
  EXPECT_EQ(t->Value(0), -0.1L);
  EXPECT_EQ(t->Value(1), 0);
  // (i - 1) * Step, not i * Step - Step: index 11 is 1.0 s to the last bit.
  EXPECT_EQ(t->Value(11), 10 * 0.1L);
  // On a computed series MaxValue is Count × Step, here 12 × 0.1. That differs from MaxOf, which
  // is the last value, 1.0.
  EXPECT_EQ(t->MaxValue, 12 * 0.1L);
  // Computed values take no storage.
  EXPECT_EQ(t->MemorySize(), 0);
  // Index 2.5 lies halfway between Value(2) = 0.1 and Value(3) = 0.2, which gives 0.15.
  EXPECT_NEAR(t->InterpolatedValue(2.5L), 0.15L, 1e-18L);
  EXPECT_EQ(t->InterpolatedValue(0), -0.1L);
  EXPECT_EQ(t->MaxOf(), t->Value(11));
  EXPECT_EQ(t->MinOf(), -0.1L);
  ASSERT_TRUE(t->IndexOf(0.5L).has_value());
  // Value(6) = 5 × 0.1 = 0.5, so the real index of 0.5 is 6.
  EXPECT_NEAR(*t->IndexOf(0.5L), 6, 1e-15L);
  // -0.2 lies below the first value, -0.1, and 1.2 lies above the last, 1.0, so neither has an
  // index.
  EXPECT_FALSE(t->IndexOf(-0.2L).has_value());
  EXPECT_FALSE(t->IndexOf(1.2L).has_value());
  t->Finish();
  // Finish keeps the capacity of a computed series at 0, and the count stays unchanged.
  EXPECT_EQ(t->Capacity(), 0);
  EXPECT_EQ(t->Count(), 12);

  TExtSeries* falling = data.AddSeries("", 0, TSeriesStorage::Computed);
  falling->Start = 5;
  falling->Step = -1;
  // With Start 5 and Step -1, the four values are 5, 4, 3, 2.
  for (int i = 0; i < 4; ++i) falling->Append(0);
  EXPECT_EQ(falling->MaxOf(), 5);
  EXPECT_EQ(falling->MinOf(), 2);
  // As with the time axis, MinValue is Count × Step, that is 4 × -1 = -4, and not the smallest
  // value 2.
  EXPECT_EQ(falling->MinValue, -4);
}

TEST_F(ChartData, IndexErrorsCarryTheirTexts) {
  TChartData data;
  TExtSeries* s = AddValues(data, {1, 2, 4});
  // A computed series with a single value shows that both the Value and SetValue limits also hold
  // there.
  TExtSeries* c = data.AddSeries("", 0, TSeriesStorage::Computed);
  c->Step = 1;
  c->Append(0);
  const struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { s->Value(-1); }, "TExtSeries.GetValue: Index < 0"},
      {[&] { s->Value(3); }, "TExtSeries.GetValue: Index >= FCount"},
      {[&] { c->Value(1); }, "TExtSeries.GetValue: Index >= FCount"},
      {[&] { s->SetValue(s->Capacity(), 1); }, "TExtSeries.SetValue"},
      {[&] { s->SetValue(-1, 1); }, "TExtSeries.SetValue"},
      {[&] { c->SetValue(0, 1); }, "TExtSeries.SetValue"},
      {[&] { s->InterpolatedValue(3); }, "TExtSeries.GetExtValue: Index out of bounds"},
      {[&] { s->InterpolatedValue(-0.5L); }, "TExtSeries.GetExtValue: Index out of bounds"},
      {[&] { s->InterpolatedValue(NaN); }, "TExtSeries.GetExtValue: Index out of bounds"},
  };
  // The last three cases show that InterpolatedValue refuses an index of 3 on a three-value
  // series, a negative index, and a NaN index.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.text);
  // Index 1.25 lies a quarter of the way from Value(1) = 2 to Value(2) = 4, which gives 2.5.
  EXPECT_EQ(s->InterpolatedValue(1.25L), 2.5L);
  // The last index, 2, is inside the range and gives the stored value exactly.
  EXPECT_EQ(s->InterpolatedValue(2), 4);
}

TEST_F(ChartData, CrossingIsTheFirstFallToTheQuantitysThreshold) {
  const struct {
    std::int32_t quantity;
    std::vector<Extended> values;
    Extended crossing;
  } cases[] = {
      {SeriesQuantity::MagnitudeLin, {2, 1.5L, 0.9L, 2, 0.5L}, 2},
      {SeriesQuantity::MagnitudeLin, {2, 1.0000005L}, 1},  // within the tolerance of 1
      {SeriesQuantity::MagnitudeDb, {3, 1e-7L}, 1},
      {SeriesQuantity::MagnitudeDb, {-1, -2, 3, -3}, 3},  // must come from above
      {SeriesQuantity::PhaseDeg, {-170, -180}, 1},
      {SeriesQuantity::PhaseDeg, {-190, -200}, -1},
      {SeriesQuantity::PhaseDeg, {-170, NaN, -200}, -1},
      {SeriesQuantity::TimeValue, {5, -5}, -1},
  };
  for (const auto& c : cases) {
    TChartData data;
    TExtSeries* s = AddValues(data, c.values, c.quantity);
    EXPECT_EQ(s->Crossing, c.crossing) << "quantity " << c.quantity;
  }
}

TEST_F(ChartData, NaNValuesLeaveTheExtremesAlone) {
  TChartData data;
  // NaN values count toward the length but are skipped when the extremes are updated.
  TExtSeries* s = AddValues(data, {NaN, 3, NaN, -2, 7, NaN});
  EXPECT_EQ(s->Count(), 6);
  EXPECT_EQ(s->MaxValue, 7);
  EXPECT_EQ(s->MinValue, -2);
  EXPECT_TRUE(std::isnan(s->Value(0)));
}

TEST_F(ChartData, IndexOfFindsRealIndexesInAscendingSeries) {
  const struct {
    std::vector<Extended> values;
    Extended v;
    std::optional<Extended> index;
  } cases[] = {
      {{1, 2, 4}, 3, 1.5L},
      {{1, 2, 4}, 4.00001L, 2},
      {{1, 2, 4}, 5, std::nullopt},
      {{1, 2, 4}, 1, 0},
      {{1, 2, 4}, 0.9999995L, 0},  // inside the band below the first value: clamped
      {{1, 2, 4}, 0.5L, std::nullopt},
      {{1, 2, 4}, NaN, std::nullopt},
      {{1, 2, 2, 4}, 3, 2.5L},
      {{-4, -2, -1}, -3, 0.5L},
      {{-4, -2, -1}, -1, 2},  // the last value of a negative series is inside the range
      {{-4, -2, -1}, -4, 0},
      {{}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    TChartData data;
    TExtSeries* s = AddValues(data, c.values);
    const std::optional<Extended> r = s->IndexOf(c.v);
    ASSERT_EQ(r.has_value(), c.index.has_value()) << "v = " << static_cast<double>(c.v);
    if (r) {
      EXPECT_NEAR(*r, *c.index, 1e-12L) << "v = " << static_cast<double>(c.v);
    }
    // IntegerIndexOf truncates the real index, so 1.5 gives 1. When there is no index it returns
    // INT32_MIN.
    EXPECT_EQ(s->IntegerIndexOf(c.v), c.index ? static_cast<std::int32_t>(std::trunc(*c.index))
                                              : std::numeric_limits<std::int32_t>::min());
  }
}

TEST_F(ChartData, LinesStaySortedByCurveKeyAndRefuseForeignSeries) {
  TChartData data, other;
  TExtSeries* x = AddValues(data, {0, 1});
  TExtSeries* y = AddValues(data, {0, 1});
  TChartLine* b1 = data.AddLine(NewLine(x, y, 20));
  TChartLine* a = data.AddLine(NewLine(x, y, 10));
  TChartLine* b2 = data.AddLine(NewLine(x, y, 20));
  ASSERT_EQ(data.Lines().size(), 3u);
  // a, with key 10, comes first. b1 and b2 share key 20 and keep the order they were added in.
  EXPECT_EQ(data.Lines()[0].get(), a);
  EXPECT_EQ(data.Lines()[1].get(), b1);
  EXPECT_EQ(data.Lines()[2].get(), b2);
  // AddLine makes the data the owner of the line.
  EXPECT_EQ(a->Data(), &data);
  TExtSeries* foreign = AddValues(other, {0});
  // A line that refers to a series owned by other data is refused, and the line list stays
  // unchanged.
  EXPECT_THROW(data.AddLine(NewLine(x, foreign)), std::invalid_argument);
  EXPECT_EQ(data.Lines().size(), 3u);
}

TEST_F(ChartData, RemovingARunTakesItsLinesLegendEntriesAndThenUnusedSeries) {
  TChartData data;
  TExtSeries* t = data.AddSeries("Time", SeriesQuantity::Time, TSeriesStorage::Computed);
  TExtSeries* y1 = AddValues(data, {1, 2, 3});
  TExtSeries* y2 = AddValues(data, {4, 5});
  auto group = std::make_unique<TLegendItemDesc>();
  // A legend entry with Extra -1 stands for a group and has no run. The removal below keeps it.
  group->Extra = -1;
  data.AddLegendItem(std::move(group));
  for (int run = 1; run <= 2; ++run) {
    auto line = NewLine(t, run == 1 ? y1 : y2);
    line->SimulationNumber = run;
    line->RunNumber = 10 + run;
    // Extra2 carries each line's data group, which gives the groups {3, 6} checked below.
    line->Extra2 = run * 3;
    data.AddLine(std::move(line));
    auto desc = std::make_unique<TLegendItemDesc>();
    desc->Extra = 10 + run;
    data.AddLegendItem(std::move(desc));
  }
  EXPECT_EQ(data.DataGroups(), (std::vector<std::int32_t>{3, 6}));
  // Only the five stored values (3 + 2) count, at 10 bytes each. The computed time axis adds
  // nothing.
  EXPECT_EQ(data.MemorySize(), 5 * 10);
  // RemoveRun matches SimulationNumber and returns how many lines it removed: one here.
  EXPECT_EQ(data.RemoveRun(1), 1);
  ASSERT_EQ(data.Lines().size(), 1u);
  EXPECT_EQ(data.Lines()[0]->YSeries, y2);
  ASSERT_EQ(data.LegendItems().size(), 2u);
  EXPECT_EQ(data.LegendItems()[0]->Extra, -1);
  // Run 1's entry (Extra 11) is gone. The group entry and run 2's entry (12) remain.
  EXPECT_EQ(data.LegendItems()[1]->Extra, 12);
  EXPECT_TRUE(data.SeriesInUse(t));
  EXPECT_FALSE(data.SeriesInUse(y1));
  // t is still used by the remaining line, and y2 too, so only y1 is removed. That moves y2 to
  // index 1.
  EXPECT_EQ(data.RemoveUnusedSeries(), 1);
  EXPECT_EQ(data.Series().size(), 2u);
  EXPECT_EQ(data.IndexOfSeries(y2), 1);
  EXPECT_EQ(data.DataGroupCount(), 1);
}

TEST_F(ChartData, LineSettersFollowSignalTypeAndColourTheLegend) {
  TChartData data;
  TExtSeries* x = AddValues(data, {0});
  TChartLine* line = data.AddLine(NewLine(x, x));
  // SetColour reaches the legend entry whose Value1 equals this line's Extra1, which is 7 on both.
  line->Extra1 = 7;
  auto desc = std::make_unique<TLegendItemDesc>();
  desc->Value1 = 7;
  TLegendItemDesc* item = data.AddLegendItem(std::move(desc));
  line->SetColour(0x00FF00);
  EXPECT_EQ(item->Colour, 0x00FF00);
  // Signal type 1 switches the line to interpolation 1.
  line->SetSignalType(1);
  EXPECT_EQ(line->Interpolation, 1);
  // The width is kept between 1 and MaxLineWidth: 1000 is lowered to the maximum, and 0 is raised
  // to 1.
  line->SetLineWidth(1000);
  EXPECT_EQ(line->LineWidth, TChartLine::MaxLineWidth);
  line->SetLineWidth(0);
  EXPECT_EQ(line->LineWidth, 1);
  line->Caption = "x1: a%*%y1: b";
  // DisplayCaption shows each "%*%" separator as " / ".
  EXPECT_EQ(line->DisplayCaption(), "x1: a / y1: b");
}

TEST_F(ChartData, NewLinesTakeTheirLookFromTheOptions) {
  ChartOptions().Interpolation = 1;
  ChartOptions().LineWidth = 4;
  // The line copies the options when it is constructed. The changes made afterwards do not reach
  // it.
  TChartLine stepped;
  ChartOptions().Interpolation = 0;
  ChartOptions().LineWidth = 2;
  EXPECT_EQ(stepped.Interpolation, 1);
  EXPECT_EQ(stepped.LineWidth, 4);
}

TEST_F(ChartData, CursorValueIsInterpolatedAlongTheTagSeries) {
  TChartData data;
  TExtSeries* t = data.AddSeries("Time", SeriesQuantity::Time, TSeriesStorage::Computed);
  t->Start = -0.1L;
  t->Step = 0.1L;
  // The time axis values are -0.1, 0, 0.1 and 0.2.
  for (int i = 0; i < 4; ++i) t->Append(0);
  TExtSeries* y = AddValues(data, {5, 5, 7, 11});
  TChartLine* line = data.AddLine(NewLine(t, y));
  // Time 0.15 lies at index 2.5, halfway between y values 7 and 11, which gives 9.
  ASSERT_TRUE(line->SetCursorValue(0.15L));
  EXPECT_NEAR(line->CursorX, 0.15L, 1e-15L);
  EXPECT_NEAR(line->CursorY, 9, 1e-12L);
  line->SetInterpolation(1);
  ASSERT_TRUE(line->SetCursorValue(0.15L));
  // With interpolation 1 the value steps instead of sloping, so index 2.5 takes the value at index
  // 2, which is 7.
  EXPECT_EQ(line->CursorY, 7);
  // 0.25 lies past the last time, 0.2, so no cursor is set and HasCursor is cleared.
  EXPECT_FALSE(line->SetCursorValue(0.25L));
  EXPECT_FALSE(line->HasCursor);
}

TEST_F(ChartData, BodeFinishRecordsTheMarginsOfEachPair) {
  TBodeData data;
  TExtSeries* w = AddValues(data, {1, 2, 3, 4, 5, 6}, SeriesQuantity::Frequency);
  TExtSeries* mag = AddValues(data, {10, 5, 1, -2, -6, -9}, SeriesQuantity::MagnitudeDb);
  TExtSeries* phase =
      AddValues(data, {-90, -120, -150, -170, -185, -200}, SeriesQuantity::PhaseDeg);
  TExtSeries* mag2 = AddValues(data, {10, 9, 8, 7, 6, 5}, SeriesQuantity::MagnitudeDb);
  TExtSeries* phase2 = AddValues(data, {-10, -20, -30, -40, -50, -60}, SeriesQuantity::PhaseDeg);
  TChartLine* m = data.AddLine(NewLine(w, mag, 1));
  TChartLine* p = data.AddLine(NewLine(w, phase, 2));
  TChartLine* m2 = data.AddLine(NewLine(w, mag2, 3));
  TChartLine* p2 = data.AddLine(NewLine(w, phase2, 4));
  data.Finish();
  // The magnitude first reaches 0 dB or below at index 3 (-2 dB), and the phase first reaches
  // -180° or below at index 4 (-185°). Finish stores each index on both lines of the pair, so the
  // magnitude line and the phase line get crosswise fields.
  EXPECT_EQ(m->GainMarginIndex, 3);
  EXPECT_EQ(p->PhaseMarginIndex, 3);
  EXPECT_EQ(p->GainMarginIndex, 4);
  EXPECT_EQ(m->PhaseMarginIndex, 4);
  // The second pair never falls below 0 dB or reaches -180°, so both of its margins stay at -1.
  for (TChartLine* l : {m2, p2}) {
    EXPECT_EQ(l->GainMarginIndex, -1);
    EXPECT_EQ(l->PhaseMarginIndex, -1);
  }
  // Finish on the data also trims each stored series to its count.
  EXPECT_EQ(mag->Capacity(), 6);
}

TEST_F(ChartData, ChartLetsGoOfLinesThatAreFreedAndViceVersa) {
  auto data = std::make_unique<TChartData>();
  TExtSeries* x = AddValues(*data, {0, 1});
  TChartLine* a = data->AddLine(NewLine(x, x, 1));
  TChartLine* b = data->AddLine(NewLine(x, x, 2));
  {
    TChart chart(TChartKind::XY);
    chart.AddLine(a);
    chart.AddLine(b);
    // BringToFront moves a to the end of the chart's list.
    a->BringToFront();
    EXPECT_EQ(chart.Lines(), (std::vector<TChartLine*>{b, a}));
    // When a run is removed, its lines leave every chart that shows them, so the chart keeps no
    // pointers to freed lines.
    data->RemoveRun(0);  // both lines have simulation number 0
    EXPECT_TRUE(chart.Lines().empty());
    TChartLine* c = data->AddLine(NewLine(x, x, 3));
    chart.AddLine(c);
    EXPECT_EQ(c->Chart(), &chart);
  }
  // When the chart is destroyed, the lines it showed are released and point to no chart.
  EXPECT_EQ(data->Lines()[0]->Chart(), nullptr);
}

// Chart data with every stored field away from its default.
std::unique_ptr<TChartData> RichData(bool bode) {
  std::unique_ptr<TChartData> data =
      bode ? std::make_unique<TBodeData>() : std::make_unique<TChartData>();
  data->Title = "Probe \xC3\xA4";  // a non-ASCII title takes the UTF-8 form
  TExtSeries* t = data->AddSeries("Time", SeriesQuantity::Time, TSeriesStorage::Computed);
  t->Start = -0.25L;
  t->Step = 0.25L;
  for (int i = 0; i < 5; ++i) t->Append(0);
  // A capacity of 8 with only 5 values checks that unused capacity is stored and read back.
  TExtSeries* y = data->AddSeries("y", SeriesQuantity::MagnitudeLin, TSeriesStorage::Stored, 8);
  // NaN and infinity have to survive storage unchanged.
  for (Extended v : {2.0L, 1.5L, 0.5L, NaN, std::numeric_limits<Extended>::infinity()})
    y->Append(v);
  auto desc = std::make_unique<TLegendItemDesc>();
  desc->Caption = "y";
  desc->Colour = 0x123456;
  desc->Checked = true;
  desc->ImageIndex = 3;
  desc->Identifier = 4;
  desc->Expanded = true;
  desc->ParentIdentifier = 2;
  desc->Value1 = 300000;
  desc->Value2 = -7;
  desc->Extra = 9;
  data->AddLegendItem(std::move(desc));
  // A key near the int32 maximum tests the full width of Extra3.
  auto line = NewLine(t, y, 2000000000);
  // Clearing the tag series checks that a missing reference is stored as none.
  line->TagSeries = nullptr;
  line->Tag = 3;
  line->Kind = LineKind::XY;
  line->SignalType = 2;
  line->Visible = false;
  line->DisplayFlag = true;
  line->Extra1 = -5;
  line->Extra2 = 6;
  line->ParameterSet = 7;
  line->SimulationNumber = 8;
  // The high bit of the colour has to survive as unsigned.
  line->Colour = 0x80000005;
  line->Interpolation = 1;
  line->LineWidth = 9;
  line->Caption = "x1: a%*%y1: b";
  line->ShowLabel = true;
  // DisplayData is 40 bytes long, so its last byte is 239.
  for (std::size_t i = 0; i < line->DisplayData.size(); ++i)
    line->DisplayData[i] = static_cast<std::uint8_t>(200 + i);
  // A fractional margin index checks that the field is stored as a real number.
  line->GainMarginIndex = 3.5L;
  line->PhaseMarginIndex = 4;
  line->RunNumber = 11;
  data->AddLine(std::move(line));
  // With key -1 this line sorts first, which puts the rich line at index 1 in the copy.
  data->AddLine(NewLine(y, y, -1));
  return data;
}

TEST_F(ChartData, StoredFieldsRoundTripByteForByte) {
  for (bool bode : {false, true}) {
    const std::unique_ptr<TChartData> original = RichData(bode);
    const std::vector<std::uint8_t> first = WriteObjectBytes(*original);
    std::unique_ptr<TPersistent> read(ReadObjectBytes(first));
    auto* copy = dynamic_cast<TChartData*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(dynamic_cast<TBodeData*>(copy) != nullptr, bode);
    // Writing the copy again must give exactly the same bytes as the first write.
    EXPECT_EQ(WriteObjectBytes(*copy), first);

    EXPECT_EQ(copy->Title, original->Title);
    ASSERT_EQ(copy->Series().size(), 2u);
    const TExtSeries& y = *copy->Series()[1];
    // Series and lines read from bytes point to their new owner, not to the original.
    EXPECT_EQ(y.ChartData(), copy);
    EXPECT_EQ(y.Count(), 5);
    EXPECT_EQ(y.Capacity(), 8);
    EXPECT_TRUE(std::isnan(y.Value(3)));
    // The values 2, 1.5, 0.5 first fall below 1 at index 2.
    EXPECT_EQ(y.Crossing, 2);
    EXPECT_EQ(y.Quantity, SeriesQuantity::MagnitudeLin);
    ASSERT_EQ(copy->Lines().size(), 2u);
    const TChartLine& line = *copy->Lines()[1];
    EXPECT_EQ(line.Data(), copy);
    // Series references are restored as pointers into the copy's own series list.
    EXPECT_EQ(line.XSeries, copy->Series()[0].get());
    EXPECT_EQ(line.YSeries, &y);
    EXPECT_EQ(line.TagSeries, nullptr);
    EXPECT_EQ(line.Caption, "x1: a%*%y1: b");
    EXPECT_EQ(line.Colour, 0x80000005u);
    EXPECT_EQ(line.GainMarginIndex, 3.5L);
    EXPECT_EQ(line.RunNumber, 11);
    EXPECT_EQ(line.DisplayData[39], 239);
    EXPECT_EQ(copy->LegendItems()[0]->Value2, -7);
  }
}

TEST_F(ChartData, CurrentLayoutMatchesTheIndependentEncoding) {
  const std::vector<std::uint8_t> fixture = ChartFixture("chart_data_v10.bin");
  std::unique_ptr<TPersistent> read(ReadObjectBytes(fixture));
  auto* data = dynamic_cast<TChartData*>(read.get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Title, "Probe 1");
  ASSERT_EQ(data->Series().size(), 2u);
  const TExtSeries& t = *data->Series()[0];
  EXPECT_EQ(t.Storage, TSeriesStorage::Computed);
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Value(0), -0.1L);
  // The four computed values are -0.1, 0, 0.1 and 0.2, so index 3 is 2 × 0.1.
  EXPECT_EQ(t.Value(3), 2 * 0.1L);
  const TExtSeries& y = *data->Series()[1];
  EXPECT_EQ(y.Capacity(), 5);
  EXPECT_EQ(y.Value(3), 4);
  EXPECT_EQ(y.Quantity, SeriesQuantity::TimeValue);
  ASSERT_EQ(data->Lines().size(), 1u);
  EXPECT_EQ(data->Lines()[0]->YSeries, &y);
  EXPECT_EQ(data->Lines()[0]->RunNumber, 1);
  EXPECT_EQ(data->Lines()[0]->DisplayData[39], 39);
  ASSERT_EQ(data->LegendItems().size(), 2u);
  EXPECT_EQ(data->LegendItems()[1]->Extra, 1);
  // Writing the data read from the fixture reproduces the fixture byte for byte.
  EXPECT_EQ(WriteObjectBytes(*data), fixture);
}

// Stored values come from files: an 80-bit pattern that is no number (here an unnormal, the
// integer bit cleared) is read as NaN and saved as the default NaN, never kept as it was.
TEST_F(ChartData, StoredValuesThatAreNoNumberAreReadAsNaN) {
  TChartData data;
  AddValues(data, {1.5L, 2.5L, 3.5L});
  std::vector<std::uint8_t> bytes = WriteObjectBytes(data);
  std::uint8_t pattern[ExtendedBytes];
  EncodeExtended(2.5L, pattern);
  // The encoded form of 2.5 is searched for in the saved bytes to find where the middle value is
  // stored.
  const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + ExtendedBytes);
  ASSERT_NE(at, bytes.end());
  at[7] &= 0x7F;  // the explicit integer bit of the mantissa

  std::unique_ptr<TPersistent> read(ReadObjectBytes(bytes));
  auto* copy = dynamic_cast<TChartData*>(read.get());
  ASSERT_NE(copy, nullptr);
  const TExtSeries& y = *copy->Series().back();
  EXPECT_EQ(y.Value(0), 1.5L);
  EXPECT_TRUE(std::isnan(y.Value(1)));
  EXPECT_EQ(y.Value(2), 3.5L);

  std::uint8_t nan[ExtendedBytes];
  // Encoding what the decoder made of the altered bytes gives the default NaN pattern.
  EncodeExtended(DecodeExtended(&*at), nan);
  const std::vector<std::uint8_t> saved = WriteObjectBytes(*copy);
  // The saved bytes no longer contain the altered pattern, and they do contain the default NaN.
  EXPECT_EQ(std::search(saved.begin(), saved.end(), at, at + ExtendedBytes), saved.end());
  EXPECT_NE(std::search(saved.begin(), saved.end(), nan, nan + ExtendedBytes), saved.end());
}

TEST_F(ChartData, OlderLayoutsReadWithTheirDefaultsAndConversions) {
  // The second argument reads the bytes as layout 7.
  std::unique_ptr<TPersistent> read(ReadObjectBytes(ChartFixture("chart_data_v7.bin"), 7));
  auto* data = dynamic_cast<TChartData*>(read.get());
  ASSERT_NE(data, nullptr);
  const TExtSeries& t = *data->Series()[0];
  // The time axis gains the sample before 0.
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Start, -0.1L);
  EXPECT_EQ(t.Value(0), -0.1L);
  EXPECT_EQ(t.Value(1), 0);
  // Layout 7 carries no quantity, so the series gets None and a Crossing of -1.
  EXPECT_EQ(t.Quantity, SeriesQuantity::None);
  EXPECT_EQ(t.Crossing, -1);
  // The separately stored first sample goes in front of the values.
  const TExtSeries& y = *data->Series()[1];
  ASSERT_EQ(y.Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(y.Value(i), i + 1);
  // MinValue and MaxValue are computed from the merged values 1 to 4.
  EXPECT_EQ(y.MinValue, 1);
  EXPECT_EQ(y.MaxValue, 4);
  const TChartLine& line = *data->Lines()[0];
  // Fields missing from layout 7 are read with their defaults: margins -1, run number 0, legend
  // Extra 0.
  EXPECT_EQ(line.GainMarginIndex, -1);
  EXPECT_EQ(line.PhaseMarginIndex, -1);
  EXPECT_EQ(line.RunNumber, 0);
  EXPECT_EQ(data->LegendItems()[1]->Extra, 0);
  EXPECT_EQ(data->LegendItems()[1]->Caption, "y");
}

TEST_F(ChartData, EveryTruncationEndsInAReadError) {
  const std::vector<std::uint8_t> fixture = ChartFixture("chart_data_v10.bin");
  // Every prefix shorter than the whole fixture, from 0 bytes on, must fail with EReadError. The
  // delete frees the object if a read ever succeeds.
  for (std::size_t n = 0; n < fixture.size(); ++n) {
    const std::vector<std::uint8_t> cut(fixture.begin(),
                                        fixture.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(delete ReadObjectBytes(cut), EReadError) << "length " << n;
  }
}

TEST_F(ChartData, MutatedFilesEndCleanlyAndWhatTheyReadPaints) {
  const std::vector<std::uint8_t> fixture = ChartFixture("chart_data_v10.bin");
  const char* text = std::getenv("CORVIX_SEED");
  // strtoull with base 0 also accepts hex and octal seeds.
  const std::uint64_t seed = text != nullptr ? std::strtoull(text, nullptr, 0) : 20240611;
  std::cout << "seed " << seed << " (set CORVIX_SEED to repeat another)\n";
  std::mt19937_64 random(seed);
  int readable = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = fixture;
    // Each round overwrites 1 to 4 randomly chosen bytes with random values.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < flips; ++k)
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    std::unique_ptr<TPersistent> read;
    try {
      read.reset(ReadObjectBytes(bytes));
    } catch (const std::exception&) {
      // Any standard exception counts as a clean end for a damaged file.
      continue;
    }
    auto* data = dynamic_cast<TChartData*>(read.get());
    if (!data) continue;
    ++readable;
    TChart chart(TChartKind::Time);
    chart.Layout(TRect{0, 0, 300, 200});
    for (const auto& line : data->Lines()) {
      // Lines with more than 100000 points are not shown, which keeps each round's painting
      // bounded.
      if (line->PointCount() <= 100000) chart.AddLine(line.get());
    }
    TRecordingCanvas canvas;
    chart.Paint(canvas);
    // Whatever was read must also finish, paint and write without throwing.
    data->Finish();
    EXPECT_NO_THROW(WriteObjectBytes(*data));
  }
  // At least one damaged file has to read successfully, or the painting path would never run.
  EXPECT_GT(readable, 0);
}

TEST_F(ChartData, CraftedCountsAndReferencesAreRefused) {
  // Each case writes a chart data whose stored form is then damaged in one field.
  auto build = [](const std::function<void(TExtWriter&)>& series, std::int32_t lineCount,
                  const std::function<void(TExtWriter&)>& line) {
    // The stored form is written field by field, so that each case can damage exactly one field.
    TMemoryStream stream;
    TExtWriter w(stream);
    w.WriteInteger(std::int32_t{1007});
    w.WriteString("t");
    w.WriteInteger(std::int32_t{0});  // no legend list
    w.WriteInteger(std::int32_t{1});
    w.WriteInteger(std::int32_t{1});
    w.WriteInteger(std::int32_t{-1});
    series(w);
    w.WriteInteger(lineCount);
    line(w);
    w.FlushBuffer();
    return stream.Bytes();
  };
  // The class id defaults to 1005. The "item of another class" case swaps in 1203.
  auto series = [](std::int32_t storage, std::int32_t capacity, std::int32_t count,
                   std::int32_t classId = 1005) {
    return [=](TExtWriter& w) {
      w.WriteInteger(classId);
      w.WriteInteger(std::int32_t{2});
      w.WriteInteger(std::int32_t{10});
      w.WriteInteger(capacity);
      w.WriteString("");
      // Capacity × 10 zero bytes stand in for the stored values, 10 bytes each.
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(capacity) * 10);
      if (!zeros.empty()) w.Write(zeros.data(), zeros.size());
      w.WriteInteger(storage);
      w.WriteInteger(count);
      w.WriteInteger(std::int32_t{0});
      // Five floats follow the count in the series record.
      for (int i = 0; i < 5; ++i) w.WriteFloat(0);
    };
  };
  auto line = [](std::int32_t xIndex) {
    return [=](TExtWriter& w) {
      w.WriteInteger(std::int32_t{0});
      // xIndex is the position of the line's X series in the series list, which holds only index 0
      // here.
      w.WriteInteger(xIndex);
      w.WriteInteger(std::int32_t{0});
      w.WriteInteger(std::int32_t{-1});
      w.WriteInteger(std::int32_t{5});
      w.WriteInteger(std::int32_t{0});
      w.WriteBoolean(true);
      w.WriteBoolean(false);
      for (int i = 0; i < 8; ++i) w.WriteInteger(std::int32_t{1});
      w.WriteString("c");
      w.WriteBoolean(false);
      // A block of 40 bytes fills DisplayData.
      std::uint8_t block[40] = {};
      w.Write(block, 40);
      w.WriteFloat(-1);
      w.WriteFloat(-1);
      w.WriteInteger(std::int32_t{0});
    };
  };
  auto none = [](TExtWriter&) {};
  // The sound form reads, so that each refusal below is the damaged field's doing.
  EXPECT_NO_THROW(delete ReadObjectBytes(build(series(0, 2, 2), 1, line(0))));
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"count above capacity", build(series(0, 2, 3), 0, none)},
      {"negative count", build(series(0, 2, -1), 0, none)},
      {"computed count beyond any series", build(series(1, 0, 0x7FFFFFFF), 0, none)},
      {"storage kind", build(series(7, 2, 2), 0, none)},
      {"item of another class", build(series(0, 2, 2, 1203), 0, none)},
      {"series index past the list", build(series(0, 2, 2), 1, line(1))},
      {"negative series index", build(series(0, 2, 2), 1, line(-2))},
      {"line count beyond the data", build(series(0, 2, 2), 1000000000, none)},
      {"negative line count", build(series(0, 2, 2), -1, none)},
  };
  for (const auto& c : cases) EXPECT_THROW(delete ReadObjectBytes(c.bytes), EReadError) << c.what;
}

TEST_F(ChartData, AFailedReadLeavesTheContentsAlone) {
  std::unique_ptr<TChartData> data = RichData(false);
  // The bytes come from a second copy of the same data. The last 3 bytes are cut off, so the read
  // fails near the end.
  std::vector<std::uint8_t> bytes = WriteObjectBytes(*RichData(false));
  bytes.resize(bytes.size() - 3);
  TMemoryStream stream(
      std::vector<std::uint8_t>(bytes.begin() + 3, bytes.end()));  // past the class id
  TExtReader reader(stream);
  const std::vector<std::uint8_t> before = WriteObjectBytes(*data);
  // ReadData on a living object must fail with EReadError and leave its contents exactly as they
  // were, as the identical bytes show.
  EXPECT_THROW(data->ReadData(reader), EReadError);
  EXPECT_EQ(WriteObjectBytes(*data), before);
}

}  // namespace
}  // namespace cvx
