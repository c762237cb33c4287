// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged drawing files made from the example drawings: control blocks, their parameter data,
// ports, wires and sum points, as a user saves them.  Every prefix and thousands of seeded
// random mutations either end in a clean error or give a consistent document: members belong
// to their groups, links are symmetric and stay among the drawing's nodes, the document saves
// and loads back to the same bytes, and a short time simulation of it runs to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/CVX_DiagramJson.h"
#include "core/CVX_TestBytes.h"
#include "editor/CVX_TimeSimCommand.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_WindowContents.h"

namespace cvx {
namespace {

using test::TBytes;

const std::string kExamples = std::string(CORVIX_TEST_DATA_DIR) + "/../../examples/";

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
    try {
      LoadFromBytes(bytes, doc);
    } catch (const EFileFormatError&) {
      return false;
    } catch (const EStreamError&) {
      return false;
    } catch (const EClassNotFound&) {
      return false;
    }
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
