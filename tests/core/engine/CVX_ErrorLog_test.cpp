// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CVX_ErrorLog.h"

#include <gtest/gtest.h>

#include "base/CVX_Multilingual.h"

namespace cvx {
namespace {

struct TBlockStub : TLogObject {
  explicit TBlockStub(std::string label) : Label(std::move(label)) {}
  std::string ErrorLabelText() const override { return Label; }
  std::string Label;
};

// Adding the same kind, code and object a second time returns nullptr and stores nothing, while
// equal reports from other objects are each stored in the order they were added. Get past the last
// entry returns nullptr rather than throwing.
TEST(ErrorLog, SameEntryIsKeptOnceButDifferentObjectsKeepInsertionOrder) {
  TErrorLog log;
  TBlockStub a("A"), b("B"), c("C");
  EXPECT_NE(log.Add(TLogKind::Warning, 100, "w", &a), nullptr);
  EXPECT_EQ(log.Add(TLogKind::Warning, 100, "w", &a), nullptr);
  log.Add(TLogKind::Warning, 100, "w", &b);
  log.Add(TLogKind::Warning, 100, "w", &c);
  ASSERT_EQ(log.Count(), 3);
  EXPECT_EQ(log.Get(0)->Obj, &a);
  EXPECT_EQ(log.Get(1)->Obj, &b);
  EXPECT_EQ(log.Get(2)->Obj, &c);
  EXPECT_EQ(log.Get(3), nullptr);
}

// Unlike the warning in the previous test, error code 10 repeated for the same object is stored
// again, and the later text lands ahead of the earlier one. Find then returns the first of the
// two, index 0.
TEST(ErrorLog, LoopReportsAreAlwaysKeptAndRepeatsGoBeforeTheirTwins) {
  TErrorLog log;
  TBlockStub a("A"), b("B");
  log.Add(TLogKind::Error, 10, "first", &a);
  log.Add(TLogKind::Error, 10, "other", &b);
  log.Add(TLogKind::Error, 10, "second", &a);
  ASSERT_EQ(log.Count(), 3);
  EXPECT_EQ(log.Get(0)->Text, "second");
  EXPECT_EQ(log.Get(1)->Text, "first");
  EXPECT_EQ(log.Get(2)->Text, "other");
  // Every stored entry stays findable.
  EXPECT_EQ(log.Find(TLogKind::Error, 10, &a), 0);
  EXPECT_EQ(log.Find(TLogKind::Error, 10, &b), 2);
  EXPECT_EQ(log.Find(TLogKind::Error, 10, nullptr), -1);
}

// Errors come first, then warnings, then hints, and the warning added later (107) precedes 100.
// Clear also empties the index that Find uses, so the error is no longer found.
TEST(ErrorLog, SortsByKindThenCodeAndCounts) {
  TErrorLog log;
  log.Add(TLogKind::Warning, 100, "w1");
  log.Add(TLogKind::Hint, 201, "h");
  log.Add(TLogKind::Warning, 107, "w2");
  log.Add(TLogKind::Error, 11, "e");
  ASSERT_EQ(log.Count(), 4);
  EXPECT_EQ(log.Get(0)->Code, 11);
  EXPECT_EQ(log.Get(1)->Code, 107);
  EXPECT_EQ(log.Get(2)->Code, 100);
  EXPECT_EQ(log.Get(3)->Code, 201);
  EXPECT_EQ(log.ErrorCount(), 1);
  EXPECT_EQ(log.WarningCount(), 2);
  EXPECT_EQ(log.HintCount(), 1);
  EXPECT_TRUE(log.HasErrors());
  EXPECT_FALSE(log.HasFatal());
  log.Clear();
  EXPECT_EQ(log.Count(), 0);
  EXPECT_EQ(log.Find(TLogKind::Error, 11, nullptr), -1);
}

// A fatal report is stored before it throws, and it is stored as an error (kind 3). For that
// reason ErrorCount grows while FatalCount stays 0.
TEST(ErrorLog, FatalEntryIsStoredAsErrorAndRaises) {
  TErrorLog log;
  EXPECT_THROW(log.Add(TLogKind::Fatal, 22, "late"), TSimException);
  // A second fatal report is looked up as kind 4 and so never found: it is added again.
  EXPECT_THROW(log.Add(TLogKind::Fatal, 22, "late"), TSimException);
  EXPECT_EQ(log.Count(), 2);
  EXPECT_EQ(log.Get(0)->Kind, 3);
  EXPECT_EQ(log.ErrorCount(), 2);
  EXPECT_EQ(log.FatalCount(), 0);
  std::vector<std::string> lines;
  log.ToStrings(lines);
  // With no object, the code and the text are separated by a colon and two spaces.
  EXPECT_EQ(lines[0], Translate("ids_err_error") + " 22:  late");
}

// The line breaks in the block label collapse so each entry prints on one line. An empty label
// prints the same as an entry with no object at all, and errors print first.
TEST(ErrorLog, ListsLabelsOnOneLine) {
  TErrorLog log;
  TBlockStub block("  PT1\r\nplant \n");
  TBlockStub drawObject("");
  log.Add(TLogKind::Warning, 100, "warned", &block);
  log.Add(TLogKind::Error, 11, "Missing probes");
  log.Add(TLogKind::Hint, 201, "hinted", &drawObject);
  std::vector<std::string> lines;
  log.ToStrings(lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Translate("ids_err_error") + " 11:  Missing probes");
  EXPECT_EQ(lines[1], Translate("ids_err_warning") + " 100:   PT1 plant:  warned");
  EXPECT_EQ(lines[2], Translate("ids_err_hint") + " 201:  hinted");
}

}  // namespace
}  // namespace cvx
