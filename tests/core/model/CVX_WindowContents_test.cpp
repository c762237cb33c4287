// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_WindowContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CVX_DrawTest_support.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_TextObj.h"

namespace cvx {
namespace {

using test::TBytes;

TBytes Bytes(TMemoryStream& s) { return s.Bytes(); }

// A document file in memory.  The small buffers keep the many loads of the hostile-file
// tests quick under the sanitizers, and make the reader refill often.
constexpr std::size_t kBuffer = 256;

TBytes SaveToBytes(const TWindowContents& doc) {
  TMemoryStream s;
  TExtWriter w(s, kBuffer);
  WriteDocument(w, doc);
  w.FlushBuffer();
  return Bytes(s);
}

void LoadFromBytes(const TBytes& bytes, TWindowContents& doc) {
  TMemoryStream s(bytes);
  TExtReader r(s, kBuffer);
  ReadDocument(r, doc);
}

TBytes ContentsBytes(const TWindowContents& doc, bool forUndo) {
  TMemoryStream s;
  TExtWriter w(s);
  doc.WriteContents(w, forUndo);
  w.FlushBuffer();
  return Bytes(s);
}

void ReadContentsFrom(const TBytes& bytes, TWindowContents& doc, bool forUndo,
                      std::int32_t version = CurrentFileVersion) {
  TMemoryStream s(bytes);
  TExtReader r(s);
  r.SetFileVersion(version);
  doc.ReadContents(r, forUndo);
}

// The draw-object classes of the program that can stand on their own: every registered class
// below the test classes' identifiers but the drawing itself.  A new object of such a class
// with its defaults, or nullptr for other classes and for those whose construction throws.
std::unique_ptr<TDrawObject> NewDefaultObject(std::int32_t classId) {
  const TRegisterRec* rec = classId < test::TestNodeId ? FindRegisterRecById(classId) : nullptr;
  if (!rec || !rec->ClassRef) return nullptr;
  std::unique_ptr<TPersistent> instance(rec->ClassRef());
  auto* obj = dynamic_cast<TDrawObject*>(instance.get());
  if (!obj || dynamic_cast<TDrawing*>(obj)) return nullptr;
  instance.release();
  std::unique_ptr<TDrawObject> owned(obj);
  try {
    owned->Construct(nullptr, false);
  } catch (const std::exception&) {
    return nullptr;
  }
  return owned;
}

// One object of every such class, placed in a row; their class names in member order.
std::vector<std::string> AddOneOfEveryClass(TDrawing& drawing) {
  std::vector<std::string> names;
  std::int32_t x = 0;
  for (std::int32_t id = 1; id < test::TestNodeId; ++id) {
    std::unique_ptr<TDrawObject> obj = NewDefaultObject(id);
    if (!obj) continue;
    if (obj->GetBounds() == TRect{})
      obj->SetBounds(TRect{x, 0, x + 1200, 800});
    else
      obj->MoveBy(x - obj->GetBounds().Left, 0);
    x += 2000;
    names.push_back(obj->ClassName());
    drawing.AddMember(obj.release());
  }
  return names;
}

// Settings that differ from every default, so that a round trip shows each one.
void SetUnusualSettings(TWindowContents& doc) {
  doc.Ruler.GridSize = 250;
  doc.Ruler.ViewScale = 0.4L;
  doc.Ruler.ScrollMargins = TRect{100, 200, 300, 400};
  doc.Ruler.PagesAcross = 3;
  doc.Ruler.PagesDown = 2;
  doc.Margins = TRect{1000, 1100, 1200, 1300};
  doc.ViewCenter = TPoint{-4000, 7000};
  doc.Orientation = 0;
  doc.ReadOnly = true;
  doc.LogicHighValue = 5.0L;
  doc.LogicThreshold = 2.5L;
  doc.TimeProps.SimTime = 42;
  doc.TimeProps.IntMethod = 3;
  doc.FreqProps.StopFreq = 1000;
  doc.FreqProps.YLinear = true;
}

// Members belong to their group, once each, and name it as their group.
void ExpectConsistent(const TGroupObject& group) {
  std::set<const TDrawObject*> seen;
  for (const TDrawObject* m : group.GetMemberList()) {
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(seen.insert(m).second);
    EXPECT_EQ(m->Owner(), &group);
    EXPECT_EQ(m->Group(), &group);
    if (auto* inner = dynamic_cast<const TGroupObject*>(m)) ExpectConsistent(*inner);
  }
  for (int i = 0; i < group.NodeCount(); ++i) EXPECT_NE(group.GetNode(i), nullptr);
}

class WindowContents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDrawObjectClasses(); }
};

TEST_F(WindowContents, EveryClassSurvivesSaveLoadSaveByteForByte) {
  // Each class alone first, so that a failure names the class.
  for (std::int32_t id = 1; id < test::TestNodeId; ++id) {
    std::unique_ptr<TDrawObject> obj = NewDefaultObject(id);
    if (!obj) continue;
    SCOPED_TRACE(obj->ClassName());
    TWindowContents single;
    single.Drawing().AddMember(obj.release());
    const TBytes first = SaveToBytes(single);
    TWindowContents back;
    ASSERT_NO_THROW(LoadFromBytes(first, back));
    EXPECT_EQ(test::ToHex(SaveToBytes(back)), test::ToHex(first));
  }

  TWindowContents doc;
  SetUnusualSettings(doc);
  const std::vector<std::string> names = AddOneOfEveryClass(doc.Drawing());
  // At least the primitives, groups, texts and tables of the model are there.
  EXPECT_GE(names.size(), 12u);
  const TBytes first = SaveToBytes(doc);
  TWindowContents back;
  LoadFromBytes(first, back);
  ASSERT_EQ(back.Drawing().MemberCount(), static_cast<int>(names.size()));
  for (int i = 0; i < back.Drawing().MemberCount(); ++i)
    EXPECT_EQ(back.Drawing().GetMember(i)->ClassName(), names[static_cast<std::size_t>(i)]);
  EXPECT_EQ(back.Ruler.GridSize, 250);
  EXPECT_EQ(back.Ruler.ViewScale, 0.4L);
  EXPECT_EQ(back.Ruler.ScrollMargins, (TRect{100, 200, 300, 400}));
  EXPECT_EQ(back.Ruler.PagesAcross, 3);
  EXPECT_EQ(back.Ruler.PagesDown, 2);
  EXPECT_EQ(back.Margins, (TRect{1000, 1100, 1200, 1300}));
  EXPECT_EQ(back.ViewCenter, (TPoint{-4000, 7000}));
  EXPECT_EQ(back.Orientation, 0);
  EXPECT_TRUE(back.ReadOnly);
  EXPECT_EQ(back.LogicHighValue, 5.0L);
  EXPECT_EQ(back.LogicThreshold, 2.5L);
  EXPECT_EQ(back.TimeProps.SimTime, 42);
  EXPECT_EQ(back.TimeProps.IntMethod, 3);
  EXPECT_EQ(back.FreqProps.StopFreq, 1000);
  EXPECT_TRUE(back.FreqProps.YLinear);
  EXPECT_EQ(test::ToHex(SaveToBytes(back)), test::ToHex(first));
}

TEST_F(WindowContents, UndoSnapshotsHoldTheFirstPartOnly) {
  TWindowContents doc;
  SetUnusualSettings(doc);
  doc.Drawing().AddMember(NewObject<TRectObject>());
  const TBytes snapshot = ContentsBytes(doc, true);
  // The snapshot ends with ReadOnly: the logic values and settings are not in it.
  EXPECT_EQ(snapshot.back(), static_cast<std::uint8_t>(TValueTag::True));

  TWindowContents target;
  target.LogicHighValue = 7;
  target.TimeProps.SimTime = 99;
  bool changed = false;
  target.Drawing().OnChange = [&](TDrawing&) { changed = true; };
  ReadContentsFrom(snapshot, target, true);
  EXPECT_EQ(target.Drawing().MemberCount(), 1);
  EXPECT_EQ(target.Ruler.PagesAcross, 3);
  EXPECT_TRUE(target.ReadOnly);
  EXPECT_EQ(target.LogicHighValue, 7);
  EXPECT_EQ(target.TimeProps.SimTime, 99);
  // The window's change handler moves to the new drawing.
  ASSERT_TRUE(target.Drawing().OnChange);
  target.Drawing().OnChange(target.Drawing());
  EXPECT_TRUE(changed);
  EXPECT_EQ(test::ToHex(ContentsBytes(target, true)), test::ToHex(snapshot));
}

TEST_F(WindowContents, StoredResultWindowsAreKeptAsTheyWereRead) {
  TWindowContents doc;
  TBytes contents = ContentsBytes(doc, false);
  // Replace the trailing count 0 by two windows of some data, the count in a wide encoding.
  ASSERT_EQ(contents.back(), 0);
  ASSERT_EQ(contents[contents.size() - 2], static_cast<std::uint8_t>(TValueTag::Int8));
  contents.resize(contents.size() - 2);
  const TBytes results =
      test::Hex("04 02 00 00 00  02 01 06 03 61 62 63  02 02 05 00 00 00 00 00 00 00 80 FF 3F");
  contents.insert(contents.end(), results.begin(), results.end());
  TWindowContents back;
  ReadContentsFrom(contents, back, false);
  EXPECT_EQ(back.StoredResultWindowCount(), 2);
  EXPECT_EQ(test::ToHex(back.StoredResultWindows()), test::ToHex(results));
  EXPECT_EQ(test::ToHex(ContentsBytes(back, false)), test::ToHex(contents));

  // A negative count, or a count that the data cannot hold, is refused.
  for (const char* bad : {"02 FF", "02 7F 02 01"}) {
    TBytes broken(contents.begin(), contents.end() - static_cast<std::ptrdiff_t>(results.size()));
    const TBytes tail = test::Hex(bad);
    broken.insert(broken.end(), tail.begin(), tail.end());
    TWindowContents target;
    EXPECT_THROW(ReadContentsFrom(broken, target, false), EReadError) << bad;
    EXPECT_EQ(target.StoredResultWindowCount(), 0);
  }
}

// Hand-made window contents of a given file version, as the program wrote them then: an empty
// drawing, then the fields each version has.
struct TStoredView {
  std::int32_t GridSize = 500;
  Extended ViewScale = 0.25L;
  TRect ScrollMargins{10, 20, 30, 40};
  TPoint ViewCenter{123, -456};
  Extended LogicHigh = 3.0L;
  Extended LogicThreshold = 1.5L;
};

TBytes HandMadeContents(std::int32_t version, const TStoredView& v, bool withResultCount) {
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  drawing->AddMember(NewObject<TLineObject>());
  TMemoryStream s;
  TExtWriter w(s);
  WriteObjectTree(w, drawing.get());
  if (version > 3) w.WriteInteger(v.GridSize);
  if (version >= 6) {
    w.WriteFloat(v.ViewScale);
    w.WriteRect(v.ScrollMargins);
  }
  w.WriteInteger(std::int32_t{2});  // PagesAcross
  w.WriteInteger(std::int32_t{1});  // PagesDown
  w.WriteRect(TRect{900, 800, 700, 600});
  if (version >= 6) w.WritePoint(v.ViewCenter);
  w.WriteInteger(std::int32_t{0});  // Orientation
  w.WriteBoolean(false);
  if (version >= 6) {
    w.WriteFloat(v.LogicHigh);
    w.WriteFloat(v.LogicThreshold);
  }
  if (version < 6) {
    // Time settings: values with the index of their unit (4 = s, 3 = ms).
    w.WriteFloat(20);
    w.WriteInteger(std::int32_t{4});
    w.WriteFloat(2);
    w.WriteInteger(std::int32_t{3});
    w.WriteInteger(std::int32_t{1});
    w.WriteFloat(10);
    w.WriteInteger(std::int32_t{3});
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteFloat(0.5L);
    w.WriteInteger(std::int32_t{4});
    // Frequency settings.
    w.WriteFloat(0.01L);
    w.WriteFloat(500);
    w.WriteInteger(std::int32_t{50});
    w.WriteFloat(2);
    w.WriteFloat(3);
    w.WriteInteger(std::int32_t{4});
    w.WriteBoolean(true);
  } else {
    TSimProps time(0), freq(1);
    time.SimTime = 20;
    freq.StopFreq = 500;
    time.WriteData(w);
    freq.WriteData(w);
  }
  if (withResultCount) w.WriteInteger(std::int32_t{0});
  w.FlushBuffer();
  return s.Bytes();
}

TEST_F(WindowContents, OlderFilesFollowTheRulesOfTheirVersion) {
  TDocumentDefaults defaults;
  defaults.GridSize = 300;
  defaults.LogicHighValue = 10;
  defaults.LogicThreshold = 4;
  const TStoredView stored;
  struct TCase {
    std::int32_t Version;
    std::int32_t Grid;
    Extended Scale;
    bool ViewRead;
  };
  const TCase cases[] = {
      {3, 300, 2.0L / 3.0L, false},
      {5, 300, 2.0L / 3.0L, false},
      {10, 500, 0.25L, true},
  };
  for (const TCase& c : cases) {
    for (bool withCount : {false, true}) {
      if (c.Version < 6 && withCount) continue;
      SCOPED_TRACE("version " + std::to_string(c.Version) + (withCount ? " with count" : ""));
      TWindowContents doc(defaults);
      ReadContentsFrom(HandMadeContents(c.Version, stored, withCount), doc, false, c.Version);
      EXPECT_EQ(doc.Drawing().MemberCount(), 1);
      EXPECT_EQ(doc.Ruler.GridSize, c.Grid);
      EXPECT_EQ(doc.Ruler.ViewScale, c.Scale);
      EXPECT_EQ(doc.Ruler.PagesAcross, 2);
      EXPECT_EQ(doc.Margins, (TRect{900, 800, 700, 600}));
      EXPECT_EQ(doc.Orientation, 0);
      EXPECT_EQ(doc.TimeProps.SimTime, 20);
      EXPECT_EQ(doc.FreqProps.StopFreq, 500);
      EXPECT_EQ(doc.StoredResultWindowCount(), 0);
      if (c.ViewRead) {
        EXPECT_EQ(doc.Ruler.ScrollMargins, stored.ScrollMargins);
        EXPECT_EQ(doc.ViewCenter, stored.ViewCenter);
        EXPECT_EQ(doc.LogicHighValue, stored.LogicHigh);
        EXPECT_EQ(doc.LogicThreshold, stored.LogicThreshold);
      } else {
        EXPECT_EQ(doc.Ruler.ScrollMargins, TRect{});
        EXPECT_FALSE(doc.ViewCenter.has_value());
        EXPECT_EQ(doc.LogicHighValue, 10);
        EXPECT_EQ(doc.LogicThreshold, 4);
        // The older time layout stored milliseconds for the step.
        EXPECT_NEAR(static_cast<double>(doc.TimeProps.TimeStep), 0.002, 1e-15);
        EXPECT_EQ(doc.TimeProps.TimeStepUnit, "ms");
      }
      // Whatever was read is written in the current layout and reads back the same.
      const TBytes current = ContentsBytes(doc, false);
      TWindowContents again(defaults);
      ReadContentsFrom(current, again, false);
      EXPECT_EQ(test::ToHex(ContentsBytes(again, false)), test::ToHex(current));
    }
  }
}

TEST_F(WindowContents, ValuesOutOfRangeAreBroughtIntoRangeOrRefused) {
  TWindowContents doc;
  doc.Ruler.GridSize = -5;
  doc.Ruler.ViewScale = 1000;
  doc.Ruler.ScrollMargins = TRect{-10, 2000000000, 5, 5};
  doc.Ruler.PagesAcross = 0;
  doc.Ruler.PagesDown = 100000;
  doc.Margins = TRect{-1, 0, 0, 2000000000};
  doc.ViewCenter = TPoint{2147483647, -2147483647 - 1};
  TWindowContents back;
  ReadContentsFrom(ContentsBytes(doc, false), back, false);
  EXPECT_EQ(back.Ruler.GridSize, 1);
  EXPECT_EQ(back.Ruler.ViewScale, 10);
  EXPECT_EQ(back.Ruler.ScrollMargins, (TRect{0, TWindowContents::MaxMargin, 5, 5}));
  EXPECT_EQ(back.Ruler.PagesAcross, 1);
  EXPECT_EQ(back.Ruler.PagesDown, TWindowContents::MaxPages);
  EXPECT_EQ(back.Margins, (TRect{0, 0, 0, TWindowContents::MaxMargin}));
  EXPECT_EQ(back.ViewCenter,
            (TPoint{TWindowContents::MaxCoordinate, -TWindowContents::MaxCoordinate}));

  struct TRefused {
    const char* Name;
    void (*Spoil)(TWindowContents&);
  };
  const TRefused refused[] = {
      {"orientation 2", [](TWindowContents& d) { d.Orientation = 2; }},
      {"logic high NaN", [](TWindowContents& d) { d.LogicHighValue = std::nanl(""); }},
      {"threshold infinite", [](TWindowContents& d) { d.LogicThreshold = HUGE_VALL; }},
      {"frequency settings as time settings", [](TWindowContents& d) { d.TimeProps.Kind = 1; }},
  };
  for (const TRefused& r : refused) {
    TWindowContents bad;
    r.Spoil(bad);
    TWindowContents target;
    TDrawing* before = &target.Drawing();
    EXPECT_THROW(ReadContentsFrom(ContentsBytes(bad, false), target, false), EReadError) << r.Name;
    EXPECT_EQ(&target.Drawing(), before) << r.Name;
    EXPECT_EQ(target.Orientation, 1) << r.Name;
  }
}

TEST_F(WindowContents, AFailedReadLeavesEverythingAsItWas) {
  TWindowContents source;
  SetUnusualSettings(source);
  source.Drawing().AddMember(NewObject<TEllipseObject>());
  const TBytes whole = ContentsBytes(source, false);

  TWindowContents target;
  target.Drawing().AddMember(NewObject<TLineObject>());
  target.Drawing().AddMember(NewObject<TLineObject>());
  TDrawing* before = &target.Drawing();
  const TBytes original = ContentsBytes(target, false);
  // Cut inside the drawing, inside the view settings and inside the simulation settings.
  for (std::size_t cut : {whole.size() / 4, whole.size() - 120, whole.size() - 20}) {
    TBytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(ReadContentsFrom(part, target, false), EReadError) << cut;
    EXPECT_EQ(&target.Drawing(), before);
    EXPECT_EQ(test::ToHex(ContentsBytes(target, false)), test::ToHex(original)) << cut;
  }
}

// The seed of the random mutations: CORVIX_TEST_SEED when set, a fixed one otherwise.
std::uint32_t MutationSeed() {
  if (const char* text = std::getenv("CORVIX_TEST_SEED"))
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
  return 20240601u;
}

// Loads bytes that may be anything: either a clean error, or a consistent document that saves
// and loads back to the same bytes.  False when the document was refused.
bool LoadHostile(const TBytes& bytes) {
  TWindowContents doc;
  try {
    LoadFromBytes(bytes, doc);
  } catch (const EFileFormatError&) {
    return false;
  } catch (const EStreamError&) {
    return false;
  } catch (const EClassNotFound&) {
    return false;
  }
  ExpectConsistent(doc.Drawing());
  const TBytes saved = SaveToBytes(doc);
  TWindowContents again;
  LoadFromBytes(saved, again);
  EXPECT_TRUE(SaveToBytes(again) == saved) << "saved again: " << test::ToHex(saved);
  return true;
}

// Identifiers from 1 in tree order, so that a document's bytes do not depend on how many
// objects earlier tests created (a seed then repeats a run whatever ran before).
void NumberFromOne(TCopyObject& obj, std::int32_t& next) {
  obj.Id = next++;
  for (int i = 0; i < obj.ChildCount(); ++i) NumberFromOne(*obj.GetChild(i), next);
}

TBytes SaveNumbered(TWindowContents& doc) {
  std::int32_t next = 1;
  NumberFromOne(doc.Drawing(), next);
  return SaveToBytes(doc);
}

// The documents the hostile-file tests damage: a mixed drawing of the model's everyday objects
// (every prefix of it is tried), and one small document per registered class, so that each
// class meets random damage while every load stays short.
class HostileDocuments : public WindowContents {
 protected:
  static TBytes MixedDocument() {
    TWindowContents doc;
    SetUnusualSettings(doc);
    auto* group = NewObject<TGroupObject>();
    auto* line = NewObject<TLineObject>();
    line->SetPoints({0, 5000}, {3000, 6000});
    group->AddMember(line);
    group->AddMember(NewObject<TRectObject>());
    group->UpdateContents();
    doc.Drawing().AddMember(group);
    auto* polygon = NewObject<TPolygonObject>();
    polygon->SetCorners({{0, 0}, {1000, 2000}, {3000, 500}});
    doc.Drawing().AddMember(polygon);
    doc.Drawing().AddMember(NewObject<TEllipseObject>());
    auto* text = NewObject<TTextObject>();
    text->SetText("Gain");
    doc.Drawing().AddMember(text);
    // A comment box refers to its subject from elsewhere in the tree.
    auto* hint = NewObject<THintBox>();
    hint->SetSubject(polygon);
    doc.Drawing().AddMember(hint);
    return SaveNumbered(doc);
  }

  static std::vector<TBytes> SeedDocuments() {
    std::vector<TBytes> seeds{MixedDocument()};
    TWindowContents all;
    AddOneOfEveryClass(all.Drawing());
    while (all.Drawing().MemberCount() > 0) {
      TDrawObject* obj = all.Drawing().GetMember(0);
      all.Drawing().RemoveMember(obj);
      TWindowContents single;
      single.Drawing().AddMember(obj);
      seeds.push_back(SaveNumbered(single));
    }
    return seeds;
  }
};

TEST_F(HostileDocuments, EveryPrefixEndsInACleanError) {
  const TBytes whole = MixedDocument();
  ASSERT_TRUE(LoadHostile(whole));
  int loaded = 0;
  for (std::size_t n = 0; n < whole.size(); ++n) {
    if (LoadHostile(TBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))))
      ++loaded;
    if (HasFailure()) {
      ADD_FAILURE() << "prefix of " << n << " bytes";
      break;
    }
  }
  // Only the prefix that lacks just the result-window count may load (older files end there).
  EXPECT_LE(loaded, 1);
}

// CORVIX_TEST_SEED repeats a run (in a process of its own, as ctest runs it: classes that other
// tests register join the seed documents); CORVIX_TEST_MUTATION=<n> loads only mutation n of
// that run and prints it first, for a failure that ends the process.
TEST_F(HostileDocuments, RandomMutationsEndInACleanErrorOrAConsistentDocument) {
  const std::uint32_t seed = MutationSeed();
  std::printf("mutation seed %u (set CORVIX_TEST_SEED to repeat)\n", seed);
  const char* onlyText = std::getenv("CORVIX_TEST_MUTATION");
  const long only = onlyText ? std::strtol(onlyText, nullptr, 10) : -1;
  std::mt19937 random(seed);
  const std::vector<TBytes> seeds = SeedDocuments();
  for (const TBytes& s : seeds) ASSERT_TRUE(LoadHostile(s));
  constexpr int kMutations = 10000;
  int loaded = 0;
  for (int i = 0; i < kMutations; ++i) {
    TBytes m = seeds[random() % seeds.size()];
    test::Mutate(m, random);
    if (only >= 0 && i != only) continue;
    if (only >= 0) std::printf("mutation %d: %s\n", i, test::ToHex(m).c_str());
    std::fflush(stdout);
    if (LoadHostile(m)) ++loaded;
    if (HasFailure()) {
      ADD_FAILURE() << "mutation " << i << " of seed " << seed << ": " << test::ToHex(m);
      break;
    }
  }
  std::printf("%d of %d mutations loaded\n", loaded, kMutations);
}

}  // namespace
}  // namespace cvx
