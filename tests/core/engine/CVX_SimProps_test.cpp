// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CVX_SimProps.h"

#include <gtest/gtest.h>

#include "base/CVX_ExtStream.h"
#include "base/CVX_Tables.h"
#include "base/CVX_Settings.h"

namespace cvx {
namespace {

// Rewinding with Seek(0) is needed because writing leaves the position at the end. Read is skipped
// for an empty stream, so data() of an empty vector never reaches it.
std::vector<std::uint8_t> Bytes(TMemoryStream& s) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(s.Size()));
  s.Seek(0);
  if (!b.empty()) s.Read(b.data(), b.size());
  return b;
}

// FlushBuffer must come before Bytes; without it, data still held in the writer would be missing
// from the stream and the returned bytes would be short.
std::vector<std::uint8_t> Written(const TSimProps& p) {
  TMemoryStream s;
  TExtWriter w(s);
  p.WriteData(w);
  w.FlushBuffer();
  return Bytes(s);
}

// Reads props of `kind` from what `write` puts into a stream of file version `version`.
TSimProps ReadWith(std::uint8_t kind, int version, const std::function<void(TExtWriter&)>& write) {
  TMemoryStream s;
  TExtWriter w(s);
  write(w);
  w.FlushBuffer();
  // The writer leaves the position at the end of the data, so the reader must start from the
  // beginning.
  s.Seek(0);
  TExtReader r(s);
  // The file version chooses which field layout ReadData expects, and so which fields it reads at
  // all.
  r.SetFileVersion(version);
  TSimProps p(kind);
  p.ReadData(r);
  // A zero remainder proves the layout read exactly the fields the lambda wrote: reading one too
  // few or one too many fails here.
  EXPECT_EQ(r.Remaining(), 0);
  return p;
}

// Writes a time and a frequency object with several fields away from their defaults, reads each
// stream back into an object constructed with the other kind, and requires the same kind and
// byte-identical output on rewriting.
TEST(SimProps, CurrentLayoutRoundTripsForBothKinds) {
  TSimProps time(0);
  time.SimTime = 2.5L;
  time.SimTimeUnit = "min";
  time.TimeStep = 0.1L;
  time.IntMethod = 3;
  time.RealTime = true;
  time.SamplingPeriodUnit = "ms";
  time.ParamSetCount = 12;
  TSimProps freq(1);
  freq.StartFreq = 0.01L;
  freq.StopUnit = "Hz";
  freq.YLinear = true;
  freq.SameDiagrams = true;
  for (const TSimProps* p : {&time, &freq}) {
    const auto bytes = Written(*p);
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.Seek(0);
    // No file version is set, so the reader keeps its default, which this case relies on for the
    // current layout.
    TExtReader r(s);
    // 1 - Kind turns 0 into 1 and 1 into 0. The check below can only pass if ReadData takes the
    // kind from the stream, not from the constructor.
    TSimProps back(static_cast<std::uint8_t>(1 - p->Kind));  // the stored kind decides
    back.ReadData(r);
    EXPECT_EQ(back.Kind, p->Kind);
    // Comparing the rewritten bytes checks every field, including those left at their defaults,
    // not only the ones set above.
    EXPECT_EQ(Written(back), bytes);
  }
}

TEST(SimProps, OlderLayoutsAreRead) {
  // Version 7, time settings: values first, then the four unit strings.
  TSimProps t = ReadWith(0, 7, [](TExtWriter& w) {
    w.WriteFloat(120.0L);
    w.WriteFloat(0.01L);
    w.WriteInteger(std::int32_t{2});
    w.WriteFloat(0.05L);
    w.WriteBoolean(false);
    w.WriteBoolean(true);
    w.WriteFloat(0.2L);
    w.WriteString("ms");
    w.WriteString("ms");
    w.WriteString("min");
    w.WriteString("s");
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteBoolean(true);
    w.WriteInteger(std::int32_t{3});
    w.WriteInteger(std::int32_t{0});
    w.WriteBoolean(true);
  });
  // In version 7 the time value 120.0 is taken as it stands: no unit conversion happens in this
  // layout.
  EXPECT_EQ(t.SimTime, 120.0L);
  EXPECT_EQ(t.SimTimeUnit, "min");
  EXPECT_EQ(t.IntMethod, 2);
  EXPECT_FALSE(t.ChartVisible);
  EXPECT_TRUE(t.SamplingPeriodForAll);
  EXPECT_TRUE(t.RealTime);
  // ParamSetCount and ParamSetColorMode come from the two integers near the end of the stream (3
  // and 0).
  EXPECT_EQ(t.ParamSetCount, 3);
  EXPECT_EQ(t.ParamSetColorMode, 0);

  // Version 7, frequency settings: YLinear appears only from version 8.
  TSimProps f = ReadWith(1, 7, [](TExtWriter& w) {
    w.WriteFloat(1.0L);
    w.WriteString("Hz");
    w.WriteFloat(1000.0L);
    w.WriteString("kHz");
    w.WriteInteger(std::int32_t{50});
    w.WriteFloat(2.0L);
    w.WriteFloat(3.0L);
    w.WriteInteger(std::int32_t{4});
    w.WriteBoolean(true);
    w.WriteBoolean(true);
    w.WriteInteger(std::int32_t{7});
    w.WriteInteger(std::int32_t{1});
    w.WriteBoolean(false);
  });
  EXPECT_EQ(f.StartUnit, "Hz");
  EXPECT_EQ(f.PtsPerDecade, 50);
  EXPECT_TRUE(f.ParamVariation);
  EXPECT_EQ(f.ParamSetCount, 7);
  // A version 7 stream holds no YLinear field, so the default false stays; the remainder check in
  // ReadWith shows nothing was skipped.
  EXPECT_FALSE(f.YLinear);

  // Version 5: a time value is followed by the index of its unit and stored in that unit.
  TSimProps old = ReadWith(0, 5, [](TExtWriter& w) {
    w.WriteFloat(2.0L);
    w.WriteInteger(std::int32_t{5});  // min
    w.WriteFloat(1.0L);
    w.WriteInteger(std::int32_t{3});  // ms
    w.WriteInteger(std::int32_t{4});
    w.WriteFloat(10.0L);
    w.WriteInteger(std::int32_t{3});
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteFloat(0.5L);
    w.WriteInteger(std::int32_t{4});  // s
  });
  // The value 2.0 is scaled by the factor of the unit with index 5, a minute: 2 × 60 = 120
  // seconds, and the unit name is kept.
  EXPECT_EQ(old.SimTime, 120.0L);
  EXPECT_EQ(old.SimTimeUnit, "min");
  // 1.0 in milliseconds becomes 0.001 s; likewise 10.0 ms below becomes 0.01 s.
  EXPECT_EQ(old.TimeStep, 0.001L);
  EXPECT_EQ(old.SamplingTime, 0.01L);
  EXPECT_EQ(old.IntMethod, 4);
  EXPECT_EQ(old.ParamSetCount, 5);  // absent: default kept
}

TEST(SimProps, ValuesOutOfRangeAreReadErrorsAndChangeNothing) {
  // The first stream holds kind 2, outside 0 and 1. The second is a full time layout up to an
  // integration method of 9.
  const std::function<void(TExtWriter&)> bad[] = {
      [](TExtWriter& w) { w.WriteInteger(std::int32_t{2}); },  // kind
      [](TExtWriter& w) {
        w.WriteInteger(std::int32_t{0});
        w.WriteFloat(1.0L);
        w.WriteString("s");
        w.WriteFloat(0.1L);
        w.WriteString("s");
        w.WriteBoolean(false);
        w.WriteBoolean(false);
        w.WriteInteger(std::int32_t{9});  // integration method
      },
  };
  for (const auto& write : bad) {
    TMemoryStream s;
    TExtWriter w(s);
    write(w);
    w.FlushBuffer();
    s.Seek(0);
    TExtReader r(s);
    TSimProps p(0);
    // SimTime 33 serves as a marker: after the throw it must still be 33, so a failed read leaves
    // the object as it was, not half filled.
    p.SimTime = 33;
    EXPECT_THROW(p.ReadData(r), EReadError);
    EXPECT_EQ(p.SimTime, 33);
  }
}

TEST(SimProps, SettingsStoreSections) {
  TMemorySettingsStore store;
  TSimProps untouched(0);
  // An empty store has no "Time Params" section, so the default SimTime of 10 stays.
  untouched.LoadFromRegistry(store);  // no section: nothing read
  EXPECT_EQ(untouched.SimTime, 10);

  TSimProps t(0);
  t.SimTime = 0.1L;
  t.TimeStepUnit = "us";
  t.RealTime = true;
  t.SaveToRegistry(store);
  EXPECT_TRUE(store.SectionExists("Time Params"));
  TSimProps back(0);
  back.LoadFromRegistry(store);
  EXPECT_EQ(back.SimTime, 0.1L);
  EXPECT_EQ(back.TimeStepUnit, "us");
  EXPECT_TRUE(back.RealTime);

  // An unparsable number, an unknown unit and an integration method out of range are each ignored.
  // The values held before loading survive, and SimTimeUnit stays "s".
  store.WriteString("Time Params", "TimeStep", "fast");
  store.WriteString("Time Params", "SimTimeUnit", "fortnight");
  store.WriteString("Time Params", "IntMethod", "9");
  TSimProps keep(0);
  keep.TimeStep = 0.5L;
  keep.IntMethod = 1;
  keep.LoadFromRegistry(store);
  EXPECT_EQ(keep.TimeStep, 0.5L);
  EXPECT_EQ(keep.IntMethod, 1);
  EXPECT_EQ(keep.SimTimeUnit, "s");

  // The unit of the plotted-point time is also found under its other name.
  TMemorySettingsStore older;
  // Only the alternative key name is present in this store, yet LoadFromRegistry still fills
  // SamplingTimeUnit from it.
  older.WriteString("Time Params", "SamplingTimeDisplayUnit", "ms");
  TSimProps fromOlder(0);
  fromOlder.LoadFromRegistry(older);
  EXPECT_EQ(fromOlder.SamplingTimeUnit, "ms");

  TSimProps f(1);
  f.StopUnit = "MHz";
  // The frequency object is saved into the same store that already holds the time section, and
  // still reads back its own StopUnit.
  f.SaveToRegistry(store);
  TSimProps fb(1);
  fb.LoadFromRegistry(store);
  EXPECT_EQ(fb.StopUnit, "MHz");
}

TEST(SimProps, TimeDialogChecksAndSnapping) {
  struct TCase {
    Extended Sampling, Expected;
  };
  // 1.5 steps round to 2, 2.5 steps to even 2.
  for (const TCase& c : {TCase{0.375L, 0.5L}, TCase{0.625L, 0.5L}, TCase{0.25L, 0.25L}}) {
    TSimProps p(0);
    p.TimeStep = 0.25L;
    p.SamplingTime = c.Sampling;
    p.SamplingPeriod = 0.1L;
    ASSERT_TRUE(CheckTimeProps(p).Ok);
    EXPECT_EQ(p.SamplingTime, c.Expected);
    // A sampling period of 0.1, shorter than the step of 0.25, is raised to the step.
    EXPECT_EQ(p.SamplingPeriod, 0.25L);  // below the step: becomes the step
  }
  TSimProps tooFine(0);
  tooFine.SamplingTime = 0.0001L;
  // With the default step, 0.0001 is too fine. The check fails, names the field to focus and
  // leaves the value unsnapped, as the next lines require.
  TTimeCheck c = CheckTimeProps(tooFine);
  EXPECT_FALSE(c.Ok);
  EXPECT_EQ(c.MessageId, "ids_timedlg_plotrestoosmall");
  EXPECT_EQ(c.Focus, TTimeCheck::TField::SamplingTime);
  EXPECT_EQ(tooFine.SamplingTime, 0.0001L);
  TSimProps tooShort(0);
  tooShort.SimTime = 0.0005L;
  c = CheckTimeProps(tooShort);
  EXPECT_EQ(c.MessageId, "ids_timedlg_durationgreaterinterval");
  EXPECT_EQ(c.Focus, TTimeCheck::TField::SimTime);
}

TEST(SimProps, SettingsFromOutsideAreCheckedAtTheStart) {
  struct TCase {
    std::function<void(TSimProps&)> Change;
    const char* MessageId;
  };
  const TCase cases[] = {
      {[](TSimProps&) {}, ""},
      {[](TSimProps& p) { p.TimeStep = 0; }, "ids_err_invalidstepsize"},
      {[](TSimProps& p) { p.TimeStep = std::numeric_limits<Extended>::quiet_NaN(); }, "ids_err_invalidstepsize"},
      {[](TSimProps& p) { p.SamplingTime = p.TimeStep / 2; }, "ids_timedlg_plotrestoosmall"},
      {[](TSimProps& p) { p.SimTime = p.TimeStep / 2; }, "ids_timedlg_durationgreaterinterval"},
      // Every value within its range, but 1e200 steps: no run can count them.
      {[](TSimProps& p) { p.SimTime = 1e100L, p.TimeStep = p.SamplingTime = 1e-100L; }, "ids_err_toomanysteps"},
      {[](TSimProps& p) { p.SimTime = 1e17L, p.TimeStep = p.SamplingTime = 1; }, ""},
      {[](TSimProps& p) { p.SimTime = 1.0000001e17L, p.TimeStep = p.SamplingTime = 1; }, "ids_err_toomanysteps"},
  };
  for (const TCase& c : cases) {
    TSimProps p(0);
    c.Change(p);
    const TTimeCheck check = CheckStartProps(p);
    // An empty message id marks a case that must pass; any other id is the exact rejection
    // expected.
    EXPECT_EQ(check.Ok, *c.MessageId == 0) << c.MessageId;
    EXPECT_EQ(check.MessageId, c.MessageId);
  }
}

TEST(UnitTables, FactorsAndStepping) {
  // A minute is 60 s, so 2 min is 120. An unknown unit has the factor 1. kHz maps to 2π·1000, so
  // frequencies are held in rad/s.
  EXPECT_EQ(UnitFactor("min") * 2, 120);
  EXPECT_EQ(UnitFactor("furlong"), 1);
  EXPECT_NEAR(static_cast<double>(UnitFactor("kHz")), 6283.185307179586, 1e-9);
  // NextUnit and PreviousUnit step through an ordered list and stay put at its ends ("a" has no
  // next, "urad/s" no previous). After rad/s the list continues with Hz.
  EXPECT_EQ(NextUnit("s"), "min");
  EXPECT_EQ(PreviousUnit("s"), "ms");
  EXPECT_EQ(NextUnit("a"), "a");
  EXPECT_EQ(PreviousUnit("urad/s"), "urad/s");
  EXPECT_EQ(NextUnit("rad/s"), "Hz");
  EXPECT_EQ(NextUnit("s-1"), "min-1");
  EXPECT_TRUE(IsFrequencyUnit("GHz"));
  EXPECT_FALSE(IsFrequencyUnit("s"));
}

}  // namespace
}  // namespace cvx
