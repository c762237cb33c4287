// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged drawing files made from the example drawings: control blocks, their parameter data,
// ports, wires and sum points, as a user saves them.  Every prefix and thousands of seeded
// random mutations either end in a clean error or give a consistent document: members belong
// to their groups, links are symmetric and stay among the drawing's nodes, the document saves
// and loads back to the same bytes, and a short time simulation of it runs to its end.  Files
// crafted against the reader (tests/data/stream, README.md there) end in the read error they
// must.  Reading any of them holds no more memory than a small multiple of the file's size:
// this program counts its allocations (below) to check it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/CVX_DiagramJson.h"
#include "blocks/CVX_RationalData.h"
#include "core/CVX_TestBytes.h"
#include "editor/CVX_TimeSimCommand.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_WindowContents.h"

// Every allocation of this program through new is counted (by the size that the allocator
// reports for the block, on allocation and on release alike), so that a test can see the most
// memory that reading a file held at once.  Over-aligned allocations keep the library's own
// functions: they come in pairs of their own, and the reader makes none.
namespace {

std::atomic<std::int64_t> g_liveBytes{0};
std::atomic<std::int64_t> g_peakBytes{0};

void* CountedAllocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const auto block = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t live = g_liveBytes.fetch_add(block) + block;
  std::int64_t peak = g_peakBytes.load();
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void CountedRelease(void* p) noexcept {
  if (!p) return;
  g_liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

void* CountedAllocateNoThrow(std::size_t size) noexcept {
  try {
    return CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocateNoThrow(size);
}
void operator delete(void* p) noexcept { CountedRelease(p); }
void operator delete[](void* p) noexcept { CountedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedRelease(p); }

namespace cvx {
namespace {

using test::Hex;
using test::TBytes;

// The most bytes held at once while it lives, beyond those held when it began.  One at a time.
class TPeakScope {
 public:
  TPeakScope() : m_start(g_liveBytes.load()) { g_peakBytes.store(m_start); }
  std::int64_t Peak() const { return g_peakBytes.load() - m_start; }

 private:
  std::int64_t m_start;
};

using test::kExamples;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TBytes SaveToBytes(const TWindowContents& doc) {
  TMemoryStream s;
  TExtWriter w(s, 512);
  WriteDocument(w, doc);
  w.FlushBuffer();
  return s.Bytes();
}

void LoadFromBytes(const TBytes& bytes, TWindowContents& doc) {
  TMemoryStream s(bytes);
  TExtReader r(s, 512);
  ReadDocument(r, doc);
}

// An empty string when the tree is sound, else what is wrong.
std::string CheckGroup(const TGroupObject& group) {
  std::set<const TDrawObject*> seen;
  for (const TDrawObject* m : group.GetMemberList()) {
    if (!m) return "a null member";
    if (!seen.insert(m).second) return "a member listed twice";
    if (m->Group() != &group || m->Owner() != &group) return "a member that names another group";
    if (auto* inner = dynamic_cast<const TGroupObject*>(m)) {
      std::string inside = CheckGroup(*inner);
      if (!inside.empty()) return inside;
    }
  }
  return {};
}

std::string Describe(const TNode* node) {
  std::string text = node->ClassName();
  for (const TCopyObject* o = node->Owner(); o; o = o->Owner()) text += std::string(" in ") + o->ClassName();
  return text;
}

std::string CheckLinks(const TDrawing& drawing) {
  const std::vector<TNodeBase*>& nodes = drawing.GetNodeList();
  const std::set<const TNodeBase*> listed(nodes.begin(), nodes.end());
  for (TNodeBase* base : nodes) {
    if (!base) return "a null node";
    auto* node = dynamic_cast<TNode*>(base);
    if (!node) continue;
    for (const TNodeLink& link : node->Links()) {
      if (!listed.count(link.Node))
        return "a link from " + Describe(node) + " to " + Describe(link.Node) + " outside the drawing";
      const int back = link.Node->IndexOfLink(node);
      if (back < 0) return "a one-sided link";
      if (link.Node->Link(back).Kind != link.Kind) return "a link of two kinds";
    }
  }
  return {};
}

// The most memory that reading a file may hold at once.  The example drawings take about ten
// times their size; before the reader bounded its counts, a file of 119 bytes took 290 MB.
std::int64_t ReadingAllowance(std::size_t fileBytes) {
  return 32 * static_cast<std::int64_t>(fileBytes) + 64 * 1024;
}

TBytes CraftedFile(const std::string& name) { return test::DataFile("stream/" + name); }

class HostileDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDiagramClasses(); }

  static TBytes Example(const std::string& name) {
    std::unique_ptr<TWindowContents> doc = BuildDiagram(ReadText(kExamples + name + ".json"));
    return SaveToBytes(*doc);
  }

  // False when the bytes were refused.  `simulate` runs ten steps of a loaded document.
  static bool Load(const TBytes& bytes, bool simulate) {
    TWindowContents doc;
    bool loaded = false;
    {
      TPeakScope peak;
      try {
        LoadFromBytes(bytes, doc);
        loaded = true;
      } catch (const EFileFormatError&) {
      } catch (const EStreamError&) {
      } catch (const EClassNotFound&) {
      }
      EXPECT_LE(peak.Peak(), ReadingAllowance(bytes.size())) << "bytes held while reading";
    }
    if (!loaded) return false;
    EXPECT_EQ(CheckGroup(doc.Drawing()), "");
    EXPECT_EQ(CheckLinks(doc.Drawing()), "");
    const TBytes saved = SaveToBytes(doc);
    TWindowContents again;
    LoadFromBytes(saved, again);
    const TBytes twice = SaveToBytes(again);
    EXPECT_TRUE(twice == saved) << "a loaded document saves differently twice";
    if (twice != saved && std::getenv("CORVIX_TEST_DUMP")) {
      std::ofstream(std::string(std::getenv("CORVIX_TEST_DUMP")) + ".1", std::ios::binary)
          .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
      std::ofstream(std::string(std::getenv("CORVIX_TEST_DUMP")) + ".2", std::ios::binary)
          .write(reinterpret_cast<const char*>(twice.data()), static_cast<std::streamsize>(twice.size()));
    }
    if (simulate) {
      TSimProps& props = doc.TimeProps;
      props.TimeStep = 0.01L;
      props.SimTime = 0.1L;
      props.SamplingTime = 0.01L;
      props.ParamVariation = false;
      props.RealTime = false;
      TErrorLog log;
      TTimeSimCommand command(doc, log);
      std::string refusal;
      command.Run(refusal);
      EXPECT_FALSE(command.Running());
      EXPECT_FALSE(doc.ReadOnly) << "the end handler lifts the protection";
    }
    return true;
  }
};

TEST_F(HostileDrawing, EveryPrefixOfAnExampleEndsInACleanError) {
  const TBytes whole = Example("RapidStart");
  ASSERT_TRUE(Load(whole, true));
  int loaded = 0;
  for (std::size_t n = 0; n < whole.size(); ++n) {
    if (Load(TBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), false)) ++loaded;
    if (HasFailure()) {
      ADD_FAILURE() << "prefix of " << n << " bytes";
      break;
    }
  }
  // Only the prefix that lacks just the result-window count may load (older files end there).
  EXPECT_LE(loaded, 1);
}

// Files made to bring the reader down (tests/data/stream/README.md) end in the read error, at
// the value that it refuses, within the memory allowed.
TEST_F(HostileDrawing, CraftedFilesEndInTheirReadErrors) {
  // Each is a drawing file: the header (25 bytes), the object table's size and the list begin
  // (3), the drawing with its children list (10): the first child starts at byte 38.
  constexpr std::int64_t kFirstChild = 38;
  // The drawing and its list are levels 1 and 2, group k and its list 2k + 3 and 2k + 4: the
  // first group beyond the reader's limit is (MaxNesting - 2) / 2, each group 10 bytes.
  constexpr std::int64_t kFirstTooDeep = kFirstChild + (TExtReader::MaxNesting - 2) / 2 * 10;
  struct TCase {
    const char* File;
    std::int64_t Position;
  };
  const TCase cases[] = {
      {"deep_nesting_50000.cvx", kFirstTooDeep},
      {"empty_lists_as_children_9.cvx", kFirstChild},
      {"empty_lists_as_children_99.cvx", kFirstChild},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const TBytes bytes = CraftedFile(c.File);
    TWindowContents doc;
    TPeakScope peak;
    try {
      LoadFromBytes(bytes, doc);
      ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Invalid property value");
      EXPECT_EQ(e.Position(), c.Position);
    }
    EXPECT_LE(peak.Peak(), ReadingAllowance(bytes.size()));
  }
}

// Groups in groups as deep as the reader allows load and save unchanged; one more level is the
// read error.  (The line inside the innermost group is a level of its own.)
TEST_F(HostileDrawing, GroupsNestedAsDeepAsFilesMayLoadAndSaveUnchanged) {
  const auto nested = [](int groups) {
    TWindowContents doc;
    TDrawObject* inner = NewObject<TLineObject>();
    dynamic_cast<TLineObject*>(inner)->SetPoints(TPoint{0, 0}, TPoint{1000, 500});
    for (int i = 0; i < groups; ++i) {
      auto* group = NewObject<TGroupObject>();
      group->AddMember(inner);
      group->ApplyChanges();
      inner = group;
    }
    doc.Drawing().AddMember(inner);
    return SaveToBytes(doc);
  };
  constexpr int kDeepest = (TExtReader::MaxNesting - 3) / 2;
  const TBytes deepest = nested(kDeepest);
  TWindowContents doc;
  LoadFromBytes(deepest, doc);
  EXPECT_EQ(CheckGroup(doc.Drawing()), "");
  EXPECT_TRUE(SaveToBytes(doc) == deepest) << "a deep drawing saves as it was read";
  TWindowContents refused;
  EXPECT_THROW(LoadFromBytes(nested(kDeepest + 1), refused), EReadError);
}

// A pasted object whose identity is the largest there is gets a fresh one: the identity counter
// goes on rather than starting again at 1 and giving out those of existing objects.
TEST_F(HostileDrawing, AnIdentityAtTheCounterEndIsRenumbered) {
  const TBytes bytes = CraftedFile("identity_at_max.cvx");
  const std::int32_t before = NextObjectId();
  std::vector<TCopyObject*> objects;
  {
    TMemoryStream s(bytes);
    TExtReader r(s);
    ReadSelection(r, objects);
  }
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<TCopyObject> line(objects.front());
  EXPECT_GT(line->Id, before);
  EXPECT_LT(line->Id, MaxStoredObjectId);
  EXPECT_GT(NextObjectId(), line->Id);
  // The rest of the line reads as stored (the worked example of the file format).
  auto* l = dynamic_cast<TLineObject*>(line.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->GetBounds(), (TRect{0, 0, 1000, 0}));
}

// Coefficients, initial values and gains of rational blocks are numbers: a stored infinity or
// NaN, or a pattern that is no number of the 10-byte form, is refused at the value, in the
// layout of current files and in that of files before version 6.
TEST_F(HostileDrawing, RationalDataRefusesValuesThatAreNoNumbers) {
  ASSERT_NE(FindRegisterRecById(1318), nullptr);
  TRationalData data;
  data.M = 1;
  data.N = 2;
  // Distinct values, to find each one's bytes in the stream.
  TRationalParamSet& set = data.Sets[0];
  set.B = {1.25L, 2.25L};
  set.A = {3.25L, 4.25L, 5.25L};
  set.C = {6.25L, 7.25L, 8.25L};
  set.K = 9.25L;
  set.ParallelGain = 10.25L;
  TMemoryStream s;
  {
    TExtWriter w(s);
    WriteObject(w, &data);
    w.FlushBuffer();
  }
  const TBytes good = s.Bytes();
  const auto offsetOf = [](const TBytes& bytes, Extended v) {
    std::uint8_t pattern[ExtendedBytes];
    EncodeExtended(v, pattern);
    const auto it = std::search(bytes.begin(), bytes.end(), pattern, pattern + ExtendedBytes);
    EXPECT_NE(it, bytes.end());
    return it - bytes.begin();
  };
  // An infinity, a NaN of each sign and an unnormal (exponent of 1.0, integer bit clear).
  const TBytes notNumbers[] = {
      Hex("00 00 00 00 00 00 00 80 FF 7F"), Hex("00 00 00 00 00 00 00 C0 FF FF"),
      Hex("00 00 00 00 00 00 00 C0 FF 7F"), Hex("00 00 00 00 00 00 00 40 FF 3F")};
  const auto readAt = [](const TBytes& bytes, std::int32_t version) {
    TMemoryStream m(bytes);
    TExtReader r(m);
    r.SetFileVersion(version);
    std::unique_ptr<TPersistent> obj(ReadObject(r));
  };
  for (const Extended value : {1.25L, 2.25L, 3.25L, 5.25L, 6.25L, 8.25L, 9.25L, 10.25L}) {
    const std::ptrdiff_t at = offsetOf(good, value);
    // K and ParallelGain are tagged reals: the error names the tag.
    const std::int64_t valueAt = value >= 9.25L ? at - 1 : at;
    for (const TBytes& bad : notNumbers) {
      SCOPED_TRACE(static_cast<double>(value));
      TBytes bytes = good;
      std::copy(bad.begin(), bad.end(), bytes.begin() + at);
      try {
        readAt(bytes, CurrentFileVersion);
        ADD_FAILURE() << "read " << test::ToHex(bad);
      } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Invalid property value");
        EXPECT_EQ(e.Position(), valueAt);
      }
    }
  }
  EXPECT_NO_THROW(readAt(good, CurrentFileVersion));

  // Before version 6: class identifier, then the record of the degrees and all 97 values.
  TBytes old = Hex("03 26 05 01 00 00 00 02 00 00 00");
  old.resize(3 + 980);
  for (int i = 0; i < 97; ++i) EncodeExtended(0.5L, old.data() + 3 + 8 + 10 * i);
  EXPECT_NO_THROW(readAt(old, 5));
  for (const int index : {0, 40, 96}) {  // B[0], A[8], K
    TBytes bytes = old;
    const std::size_t at = 3 + 8 + 10 * static_cast<std::size_t>(index);
    std::copy(notNumbers[1].begin(), notNumbers[1].end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(at));
    try {
      readAt(bytes, 5);
      ADD_FAILURE() << "read a NaN at value " << index;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Position(), static_cast<std::int64_t>(at));
    }
  }
}

// CORVIX_TEST_SEED repeats a run with another seed.
TEST_F(HostileDrawing, RandomMutationsOfTheExamplesEndInACleanErrorOrASoundDocument) {
  std::uint32_t seed = 20261214u;
  if (const char* text = std::getenv("CORVIX_TEST_SEED"))
    seed = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
  std::printf("mutation seed %u (set CORVIX_TEST_SEED to repeat)\n", seed);
  std::mt19937 random(seed);
  std::vector<TBytes> seeds;
  for (const char* name : {"RapidStart", "Lags", "IntegratorLimits", "AllPass"}) {
    seeds.push_back(Example(name));
    ASSERT_TRUE(Load(seeds.back(), true)) << name;
  }
  constexpr int kMutations = 10000;
  // Every loaded mutation is checked; the first few hundred are also simulated, which keeps
  // the test short under the sanitizers.
  constexpr int kSimulated = 300;
  int loaded = 0;
  for (int i = 0; i < kMutations; ++i) {
    TBytes m = seeds[random() % seeds.size()];
    // One in ten gets a shape made against the reader: deep nesting, a huge empty list, an
    // identity at the counter's end.
    if (i % 10 == 9)
      test::InsertHostileShape(m, random);
    else
      test::Mutate(m, random, false);
    if (Load(m, loaded < kSimulated)) ++loaded;
    if (HasFailure()) {
      ADD_FAILURE() << "mutation " << i << " of seed " << seed;
      break;
    }
  }
  std::printf("%d of %d mutations loaded\n", loaded, kMutations);
  EXPECT_GT(loaded, 0) << "the mutations never reach past the first bytes";
}

}  // namespace
}  // namespace cvx
