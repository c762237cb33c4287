// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CVX_BlockPlacement.h"

#include <gtest/gtest.h>

#include "CVX_EditorFixtures.h"
#include "base/CVX_Multilingual.h"
#include "model/CVX_Classes.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_TextObj.h"
#include "model/CVX_WindowContents.h"

namespace cvx {
namespace {

using namespace test;

class BlockPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterEditorTestClasses(); }
  ~BlockPlacement() override {
    TNoiseSource::TickCount = nullptr;
    BlockSettings() = TBlockSettings{};
  }

  // A view set of P elements: view k carries the caption "view k" and, so that a clone shows
  // where it came from, a frame k * 200 units wider.
  static std::unique_ptr<TBlockViewStore> PStore(int views) {
    std::unique_ptr<TBlockViewStore> store(NewObject<TBlockViewStore>());
    auto* set = NewObject<TBlockViews>();
    set->BlockClassName = "TP_Block";
    for (int k = 0; k < views; ++k) {
      auto* view = NewObject<TP_Block>();
      view->SetLabelText("view " + std::to_string(k));
      TRect frame = view->FrameRect();
      frame.Right += 200 * k;
      view->GetMember(0)->SetBounds(frame);
      set->AddMember(view);
    }
    store->AddViews(set);
    return store;
  }

  TEditorTestWindow m_window;
};

TEST_F(BlockPlacement, ToolsCloneThePreferredViewOrCreateTheClassAnew) {
  const auto store = PStore(2);
  // clang-format off
  const struct {
    const char* ClassName;
    std::int32_t ViewIndex;
    const char* Label;       // of a clone; nullptr: a new instance
  } cases[] = {
      {"TP_Block",  0, "view 0"},
      {"TP_Block",  1, "view 1"},
      {"tp_block",  1, "view 1"},    // class names compare without case
      {"TP_Block",  2, nullptr},     // no such view in the set
      {"TP_Block", -1, nullptr},
      {"TI_Block",  1, nullptr},     // no view set for the class
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ClassName << " " << c.ViewIndex);
    std::unique_ptr<TDrawObject> obj = NewObjectForPlacing(c.ClassName, *store, c.ViewIndex);
    auto* block = dynamic_cast<TControlBlock*>(obj.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block->ClassName()),
              std::string(FindRegisterRec(c.ClassName)->ClassName));
    EXPECT_GT(block->DataItemCount(), 0);
    EXPECT_EQ(block->Owner(), nullptr);
    if (c.Label) {
      EXPECT_EQ(block->GetLabelText(), c.Label);
      EXPECT_EQ(block->ViewIndex(), c.ViewIndex);
      EXPECT_EQ(block->FrameRect().Right, 1000 + 200 * c.ViewIndex);
    } else {
      EXPECT_EQ(block->GetLabelText(), TranslateNumber(block->LabelTextId()));
      EXPECT_EQ(block->FrameRect().Right, 1000) << "the symbol the class builds";
    }
  }
  EXPECT_EQ(NewObjectForPlacing("TNoSuchBlock", *store, 0), nullptr);
  EXPECT_EQ(NewObjectForPlacing("TBlockData", *store, 0), nullptr) << "not a draw object";
  auto rect = NewObjectForPlacing("TRectObject", *store, 0);
  ASSERT_NE(dynamic_cast<TRectObject*>(rect.get()), nullptr);
}

// A store read from a file may file a block of one class under another's name.
TEST_F(BlockPlacement, AViewOfAnotherClassIsNotCloned) {
  std::unique_ptr<TBlockViewStore> store(NewObject<TBlockViewStore>());
  auto* set = NewObject<TBlockViews>();
  set->BlockClassName = "TP_Block";
  set->AddMember(NewObject<TI_Block>());
  set->AddMember(NewObject<TRectObject>());
  store->AddViews(set);
  for (std::int32_t index : {0, 1}) {
    auto obj = NewObjectForPlacing("TP_Block", *store, index);
    ASSERT_NE(dynamic_cast<TP_Block*>(obj.get()), nullptr) << index;
  }
}

// The window's default sampling period and logic values reach every block that has the
// item, as default and as value of set 0; blocks without it are left alone.
TEST_F(BlockPlacement, PlacedBlocksTakeTheWindowsDefaults) {
  TWindowContents contents;
  contents.TimeProps.SamplingPeriod = 0.02L;
  contents.TimeProps.SamplingPeriodUnit = "ms";
  contents.LogicThreshold = 0.7L;
  const TPlacementDefaults defaults = PlacementDefaults(contents);

  const auto checkPeriod = [](const TControlBlock& b) {
    const TBlockData* period = b.FindDataItem(DataKey::SamplingPeriod);
    ASSERT_NE(period, nullptr) << b.ClassName();
    EXPECT_EQ(period->Default(), 0.02L);
    EXPECT_EQ(period->GetValue(0), 0.02L);
    EXPECT_EQ(period->Unit(), "ms");
  };
  const auto checkThreshold = [](const TControlBlock& b) {
    const TBlockData* threshold = b.FindDataItem(DataKey::LogicThreshold);
    ASSERT_NE(threshold, nullptr) << b.ClassName();
    EXPECT_EQ(threshold->Default(), 0.7L);
    EXPECT_EQ(threshold->GetValue(0), 0.7L);
  };

  auto integrator = NewObjectForPlacing("TI_Block", BlockViewStore(), 0);
  integrator->SetWindow(&m_window);
  PrepareForPlacing(*integrator, defaults);
  checkPeriod(dynamic_cast<TControlBlock&>(*integrator));
  checkThreshold(dynamic_cast<TControlBlock&>(*integrator));

  // A group template: every block inside it, also inside a custom block.
  std::unique_ptr<TGroupObject> group(NewObject<TGroupObject>());
  auto* p = NewObject<TP_Block>();
  auto* outer = NewObject<TStandardBlock>();
  auto* inner = NewObject<TI_Block>();
  outer->AddInnerObject(inner);
  auto* probe = NewObject<TTimeProbe>();
  group->AddMember(p);
  group->AddMember(outer);
  group->AddMember(probe);
  group->SetWindow(&m_window);
  PrepareForPlacing(*group, defaults);
  checkPeriod(*p);
  checkPeriod(*inner);
  checkThreshold(*inner);
  EXPECT_EQ(probe->DataItemCount(), 0);
}

// A clone from the store runs InitDataItems (a noise source draws its own seed) and puts its
// label and parameter table where they belong, wherever the stored view had them.
TEST_F(BlockPlacement, AClonedBlockIsInitialisedAndLaidOutAgain) {
  TNoiseSource::TickCount = [] { return std::uint32_t{4242}; };
  std::unique_ptr<TBlockViewStore> store(NewObject<TBlockViewStore>());
  auto* set = NewObject<TBlockViews>();
  set->BlockClassName = "TNoiseSource";
  auto* view = NewObject<TNoiseSource>();
  view->SetSeed(7);
  view->SetLabelText("Noise");
  ASSERT_NE(view->Label(), nullptr);
  ASSERT_NE(view->DataDisplay(), nullptr);
  view->Label()->MoveBy(3000, 50);
  view->DataDisplay()->MoveBy(-2000, 700);
  set->AddMember(view);
  store->AddViews(set);

  auto obj = NewObjectForPlacing("TNoiseSource", *store, 0);
  auto* block = dynamic_cast<TNoiseSource*>(obj.get());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Seed(), 7);
  block->SetWindow(&m_window);
  block->MoveCenterTo(TPoint{5000, 5000});
  PrepareForPlacing(*block, TPlacementDefaults{});
  EXPECT_EQ(block->Seed(), 4242);
  ASSERT_NE(block->Label(), nullptr);
  EXPECT_EQ(block->Label()->GetCenter(), block->GetLabelPosition());
  ASSERT_NE(block->DataDisplay(), nullptr);
  EXPECT_EQ(block->DataDisplay()->GetCenter(), block->GetParamDisplayPosition());
}

}  // namespace
}  // namespace cvx
