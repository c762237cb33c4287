// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVX_BlockDecl_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/CVX_Multilingual.h"
#include "base/CVX_Stream.h"
#include "model/CVX_BlockData.h"

namespace cvx::test {

// Helpers for block tests. EnglishMessageNumbers reads the numeric message ids from the English po
// file once. ExpectSoundDeclaration checks a block's declaration against its class data, its built
// data items, those ids and basic value rules, then creates its simulation function.
// ExpectStoredLayout writes a block with default settings and no catalogue source, then compares
// the byte count and an FNV-1a digest with a recorded layout. Renumbering in StoredBytes and the
// reset settings make the written bytes depend only on the block.
const std::set<std::int32_t>& EnglishMessageNumbers() {
  // The lambda runs on the first call only, and later calls return the same set.
  static const std::set<std::int32_t> numbers = [] {
    std::set<std::int32_t> set;
    // The po folder sits two levels above the test data folder.
    const auto path =
        std::filesystem::path(CORVIX_TEST_DATA_DIR).parent_path().parent_path() / "po" / "en.po";
    std::ifstream in(path);
    // A missing file is reported as a failure but still yields an empty set, so every later
    // InEnglish check fails too.
    EXPECT_TRUE(in) << path;
    const std::string prefix = "msgid \"";
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) != 0) continue;
      // Keeps the text between msgid " and the last character, the closing quote of a one-line
      // msgid. A msgid split over lines gives an empty id here and is skipped.
      const std::string id = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      // Only all-digit ids under ten digits are kept; nine digits at most stay below 2^31, so stoi
      // cannot overflow.
      if (!id.empty() && id.size() < 10 &&
          std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        set.insert(std::stoi(id));
    }
    return set;
  }();
  return numbers;
}

namespace {

bool InEnglish(std::int32_t number) { return EnglishMessageNumbers().count(number) > 0; }

// Items declared to take their default from the logic settings read the current BlockSettings
// value; every other item uses the literal Default.
Extended DeclaredDefault(const TItemDecl& decl) {
  switch (decl.DefaultFrom) {
    case TItemDefault::LogicHigh:
      return BlockSettings().LogicHigh;
    case TItemDefault::LogicThreshold:
      return BlockSettings().LogicThreshold;
    default:
      return decl.Default;
  }
}

// The item made of the declaration carries every field of it.
void ExpectItemOf(const TBlockData& item, const TItemDecl& decl, std::int32_t paramSets) {
  EXPECT_EQ(item.Key(), decl.Key);
  EXPECT_EQ(item.CaptionId(), decl.CaptionId);
  EXPECT_EQ(item.HelpId(), decl.HelpId);
  EXPECT_EQ(item.PageId(), decl.PageId);
  EXPECT_EQ(item.Kind(), decl.Kind);
  EXPECT_EQ(item.Symbol(), decl.Symbol);
  EXPECT_EQ(item.Unit(), decl.Unit);
  EXPECT_EQ(item.Default(), DeclaredDefault(decl));
  // Each parameter set starts with the declared default, so Values holds paramSets copies of it.
  EXPECT_EQ(item.Values(),
            std::vector<Extended>(static_cast<std::size_t>(paramSets), DeclaredDefault(decl)));
  EXPECT_EQ(item.Min(), decl.Min);
  EXPECT_EQ(item.Max(), decl.Max);
  // The editable range starts equal to the declared limits.
  EXPECT_EQ(item.RangeMin(), decl.Min);
  EXPECT_EQ(item.RangeMax(), decl.Max);
  EXPECT_EQ(item.AlwaysShow(), decl.AlwaysShow);
  EXPECT_EQ(item.Choices(), std::vector<std::int32_t>(decl.Choices.begin(), decl.Choices.end()));
  EXPECT_EQ(item.Formula(), "");
  EXPECT_FALSE(item.UseFormula());
}

// Checks a declaration row on its own. Its ids must exist in English and its page must be one of
// three. The default must be finite and within Min..Max when a range is given. Symbol, unit,
// choices and the form of the default must fit the kind.
void ExpectSoundItem(const TItemDecl& decl) {
  EXPECT_GT(decl.Key, 0);
  EXPECT_TRUE(InEnglish(decl.CaptionId)) << "caption " << decl.CaptionId;
  if (decl.HelpId != 0) {
    EXPECT_TRUE(InEnglish(decl.HelpId)) << "help " << decl.HelpId;
  }
  EXPECT_TRUE(decl.PageId == DataPage::Common || decl.PageId == DataPage::DiscreteTime ||
              decl.PageId == DataPage::Logic)
      << decl.PageId;
  EXPECT_TRUE(InEnglish(decl.PageId)) << "page " << decl.PageId;
  const Extended value = DeclaredDefault(decl);
  EXPECT_TRUE(std::isfinite(value));
  // Min and Max both zero means no range, so the bound check is skipped.
  if (decl.Min != 0 || decl.Max != 0) {
    EXPECT_LE(decl.Min, value);
    EXPECT_LE(value, decl.Max);
  }
  const bool numeric =
      decl.Kind == DataKind::Real || decl.Kind == DataKind::Integer || decl.Kind == DataKind::Hex;
  // Numeric kinds must have a symbol and other kinds must not; other kinds must also have no unit.
  EXPECT_EQ(std::strlen(decl.Symbol) > 0, numeric) << "symbol \"" << decl.Symbol << "\"";
  if (!numeric) {
    EXPECT_STREQ(decl.Unit, "");
  }
  EXPECT_EQ(decl.Kind == DataKind::Choice, !decl.Choices.empty());
  switch (decl.Kind) {
    case DataKind::Real:
      break;
    case DataKind::Integer:
    case DataKind::Hex:
      // Integer and hex defaults must be whole numbers, which trunc leaves unchanged.
      EXPECT_EQ(value, std::trunc(value));
      break;
    case DataKind::Boolean:
      EXPECT_TRUE(value == 0 || value == 1) << static_cast<double>(value);
      break;
    case DataKind::Choice: {
      const std::set<std::int32_t> choices(decl.Choices.begin(), decl.Choices.end());
      EXPECT_EQ(choices.size(), decl.Choices.size()) << "a choice offered twice";
      // The default, cast to an integer, must be one of the offered choice ids.
      EXPECT_EQ(choices.count(static_cast<std::int32_t>(value)), 1u) << "default not offered";
      for (std::int32_t choice : choices) EXPECT_TRUE(InEnglish(choice)) << "choice " << choice;
      break;
    }
    default:
      // Any kind other than the five handled here fails the test.
      ADD_FAILURE() << "kind " << int{decl.Kind};
  }
}

}  // namespace

void ExpectSoundDeclaration(TControlBlock& block, const char* functionClass) {
  const TBlockDecl* decl = block.Declaration();
  ASSERT_TRUE(decl);
  const TBlockClassData& data = block.ClassData();
  EXPECT_EQ(data.LabelTextId, decl->LabelTextId);
  EXPECT_EQ(block.CaptionId(), decl->CaptionId);
  EXPECT_EQ(data.HelpContext, decl->HelpContext);
  EXPECT_EQ(data.DialogImageId, decl->DialogImageId);
  // A null DialogClass in the declaration means the block uses TBaseBlockDialog.
  EXPECT_STREQ(data.DialogClass, decl->DialogClass ? decl->DialogClass : "TBaseBlockDialog");
  if (decl->FunctionClass) {
    EXPECT_EQ(data.FunctionClass, decl->FunctionClass);
  }
  // The declaration may leave FunctionClass out, but the class data must still name one.
  EXPECT_TRUE(data.FunctionClass) << "a block without a function";
  if (decl->LabelTextId != 0) {
    EXPECT_TRUE(InEnglish(decl->LabelTextId));
  }
  if (decl->CaptionId != 0) {
    EXPECT_TRUE(InEnglish(decl->CaptionId));
  }
  EXPECT_GT(decl->HelpContext, 0);
  EXPECT_FALSE(block.GetName().empty());

  std::set<std::int32_t> keys;
  const std::vector<TBlockData*>& items = block.DataItems();
  // Items are compared to declaration rows by index, so they must follow declaration order one to
  // one.
  ASSERT_EQ(items.size(), decl->Items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TItemDecl& row = decl->Items[i];
    SCOPED_TRACE("key " + std::to_string(row.Key));
    // insert reports false for a key already seen.
    EXPECT_TRUE(keys.insert(row.Key).second) << "a key declared twice";
    ExpectSoundItem(row);
    ExpectItemOf(*items[i], row, block.ParamSetCount());
  }

  TMultiFunction system;
  block.CreateFunction(system);
  ASSERT_TRUE(block.SimFunction());
  // The created function must be of the expected class and must point back at this block.
  EXPECT_STREQ(block.SimFunction()->ClassName(), functionClass);
  EXPECT_EQ(block.SimFunction()->Block, &block);
  // Clears the block's function pointer before the local TMultiFunction is destroyed at the end of
  // this scope.
  block.SetSimFunction(nullptr);
}

namespace {
// Gives the object and all its descendants consecutive ids depth-first, starting at next, and
// leaves next one past the last id used.
void Renumber(TCopyObject& obj, std::int32_t& next) {
  obj.Id = next++;
  for (int i = 0; i < obj.ChildCount(); ++i) Renumber(*obj.GetChild(i), next);
}
}  // namespace

// Renumbering from 1 makes the written ids independent of how many objects were created earlier,
// so the bytes repeat from run to run.
TBytes StoredBytes(TControlBlock& block) {
  std::int32_t next = 1;
  Renumber(block, next);
  TMemoryStream stream;
  TExtWriter writer(stream);
  WriteObjectList(writer, {&block});
  writer.FlushBuffer();
  return stream.Bytes();
}

// Each byte is XORed in before the multiply, the FNV-1a order. Changing the order or either
// constant changes every digest and every recorded TStoredLayout.
std::uint64_t Fnv1a64(const TBytes& bytes) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3u;
  }
  return h;
}

void ExpectStoredLayout(TControlBlock* (*make)(), const TStoredLayout& want) {
  const TBlockSettings settings = BlockSettings();
  BlockSettings() = TBlockSettings{};
  SetCatalogueSource(nullptr);
  std::unique_ptr<TControlBlock> block(make());
  const TBytes bytes = StoredBytes(*block);
  BlockSettings() = settings;
  char digest[24];
  // %016llX prints 16 upper-case hex digits after 0x, 18 characters plus the terminator, inside
  // the 24-byte buffer.
  std::snprintf(digest, sizeof digest, "0x%016llX",
                static_cast<unsigned long long>(Fnv1a64(bytes)));
  // Size and digest are checked together, and the message gives the actual size, digest and hex
  // dump to compare with the recorded layout.
  EXPECT_TRUE(bytes.size() == want.Size && Fnv1a64(bytes) == want.Digest)
      << block->ClassName() << " writes " << bytes.size() << " bytes, digest " << digest << ":\n"
      << ToHex(bytes);
}

}  // namespace cvx::test
