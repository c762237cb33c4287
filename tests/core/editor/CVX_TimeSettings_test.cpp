// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CVX_TimeSettings.h"

#include <gtest/gtest.h>

#include <map>

#include "CVX_EditorFixtures.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_WindowContents.h"

namespace cvx {
namespace {

using namespace test;

// A drawing window's contents with a P element, an integrator inside a custom block and a
// time probe.
class TimeSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterEditorTestClasses(); }
  TimeSettings() {
    TDrawing& d = m_contents.Drawing();
    d.SetWindow(&m_window);
    m_p = NewObject<TP_Block>();
    d.AddMember(m_p);
    m_integrator = NewObject<TI_Block>();
    d.AddMember(m_integrator);
    auto* custom = NewObject<TStandardBlock>();
    m_inner = NewObject<TI_Block>();
    custom->AddInnerObject(m_inner);
    d.AddMember(custom);
    d.AddMember(NewObject<TTimeProbe>());
  }
  std::vector<TControlBlock*> PeriodBlocks() const { return {m_p, m_integrator, m_inner}; }
  static const TBlockData& Item(const TControlBlock* b, std::int32_t key) {
    return *b->FindDataItem(key);
  }

  // OK in a block's dialog after the user changed rows: key -> value of set 0 (values of
  // real rows in base units, "apply to all" rows 0 or 1).
  static void DialogOk(TControlBlock& block, const std::map<std::int32_t, Extended>& rows,
                       const std::string& periodUnit = "") {
    TBlockDialogData data;
    block.ExchangeDialog(data, true);
    for (TBlockDialogDataItem& row : data.Items) {
      if (auto it = rows.find(row.Key); it != rows.end()) row.Values = {it->second};
      if (row.Key == DataKey::SamplingPeriod && !periodUnit.empty()) row.Unit = periodUnit;
    }
    block.ExchangeDialog(data, false);
  }

  TEditorTestWindow m_window;
  TWindowContents m_contents;
  TP_Block* m_p = nullptr;
  TI_Block* m_integrator = nullptr;
  TI_Block* m_inner = nullptr;
};

// Without "apply to all" only the default of every sampling period changes; with it also the
// value of set 0 and the unit.
TEST_F(TimeSettings, TheDefaultSamplingPeriodReachesEveryBlock) {
  for (const bool forAll : {false, true}) {
    SCOPED_TRACE(forAll);
    for (TControlBlock* b : PeriodBlocks()) {
      b->FindDataItem(DataKey::SamplingPeriod)->SetValue(0, 0.5L);
      b->FindDataItem(DataKey::SamplingPeriod)->SetUnit("s");
    }
    TSimProps props;
    props.SamplingPeriod = 0.002L;
    props.SamplingPeriodUnit = "ms";
    props.SamplingPeriodForAll = forAll;
    PassSamplingPeriod(m_contents.Drawing(), props);
    for (TControlBlock* b : PeriodBlocks()) {
      const TBlockData& period = Item(b, DataKey::SamplingPeriod);
      EXPECT_EQ(period.Default(), 0.002L) << b->ClassName();
      EXPECT_EQ(period.GetValue(0), forAll ? 0.002L : 0.5L) << b->ClassName();
      EXPECT_EQ(period.Unit(), forAll ? "ms" : "s") << b->ClassName();
    }
  }
}

TEST_F(TimeSettings, TheCommandStoresTheSettingsAndPassesThePeriodOn) {
  TSimProps edited;
  edited.SimTime = 3;
  edited.ParamSetCount = 7;
  edited.SamplingPeriod = 0.25L;
  edited.SamplingPeriodForAll = true;
  TSimProps defaults;
  ApplyTimeSettings(edited, false, m_contents, &defaults);
  EXPECT_EQ(m_contents.TimeProps.SimTime, 3);
  EXPECT_EQ(m_contents.TimeProps.SamplingPeriod, 0.25L);
  EXPECT_EQ(m_contents.Drawing().ParamSetCount, 7);
  EXPECT_EQ(defaults.SimTime, TSimProps{}.SimTime) << "not saved as defaults";
  for (TControlBlock* b : PeriodBlocks())
    EXPECT_EQ(Item(b, DataKey::SamplingPeriod).GetValue(0), 0.25L) << b->ClassName();

  edited.ParamSetCount = 2;
  ApplyTimeSettings(edited, true, m_contents, &defaults);
  EXPECT_EQ(defaults.SimTime, 3);
  EXPECT_EQ(defaults.ParamSetCount, 2);
  EXPECT_EQ(m_contents.Drawing().ParamSetCount, 2);
}

// OK in a block's dialog with "... apply to all" checked hands the block's value and unit to
// the window and to the same item of every block, whose defaults stay as they were.
TEST_F(TimeSettings, ApplyToAllFromABlockDialog) {
  DialogOk(*m_integrator,
           {{DataKey::SamplingPeriod, 0.05L},
            {ApplyToAllKey::SamplingPeriod, 1},
            {DataKey::LogicThreshold, 0.3L}},
           "ms");
  ASSERT_TRUE(Item(m_integrator, DataKey::SamplingPeriod).ApplyToAll());
  ASSERT_FALSE(Item(m_integrator, DataKey::LogicThreshold).ApplyToAll());
  EXPECT_TRUE(ApplyBlockValuesToAll(*m_integrator, m_contents));
  EXPECT_EQ(m_contents.TimeProps.SamplingPeriod, 0.05L);
  EXPECT_EQ(m_contents.TimeProps.SamplingPeriodUnit, "ms");
  EXPECT_TRUE(m_contents.TimeProps.SamplingPeriodForAll);
  EXPECT_EQ(m_contents.LogicThreshold, 0.5L) << "its box was not checked";
  for (TControlBlock* b : PeriodBlocks()) {
    const TBlockData& period = Item(b, DataKey::SamplingPeriod);
    EXPECT_EQ(period.GetValue(0), 0.05L) << b->ClassName();
    EXPECT_EQ(period.Unit(), "ms");
    EXPECT_EQ(period.Default(), 0.1L) << "defaults stay";
  }
  EXPECT_EQ(Item(m_inner, DataKey::LogicThreshold).GetValue(0), 0.5L);

  DialogOk(*m_inner, {{ApplyToAllKey::SamplingPeriod, 0},
                      {ApplyToAllKey::LogicThreshold, 1},
                      {DataKey::LogicThreshold, 0.8L}});
  EXPECT_TRUE(ApplyBlockValuesToAll(*m_inner, m_contents));
  EXPECT_EQ(m_contents.LogicThreshold, 0.8L);
  EXPECT_EQ(Item(m_integrator, DataKey::LogicThreshold).GetValue(0), 0.8L);
  EXPECT_EQ(Item(m_integrator, DataKey::LogicThreshold).Default(), 0.5L);

  DialogOk(*m_p, {});
  EXPECT_FALSE(ApplyBlockValuesToAll(*m_p, m_contents)) << "nothing checked";
}

}  // namespace
}  // namespace cvx
