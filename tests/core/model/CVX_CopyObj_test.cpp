// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_CopyObj.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>

namespace cvx {
namespace {

// A node with a reference to another node, as wires and nodes of drawings have.
class TTestNode : public TCopyObject {
  CVX_STREAMABLE(TTestNode)
 public:
  void ReadData(TExtReader& r) override {
    TCopyObject::ReadData(r);
    ReadReference(r, Peer);
    Label = r.ReadString();
  }
  void WriteData(TExtWriter& w) const override {
    TCopyObject::WriteData(w);
    WriteReference(w, Peer);
    w.WriteString(Label);
  }
  void AssignData(const TCopyObject& source) override {
    const auto& s = dynamic_cast<const TTestNode&>(source);
    Peer = s.Peer;
    Label = s.Label;
  }
  void RemapToCopies() override {
    TCopyObject::RemapToCopies();
    RemapRef(Peer);
  }
  TTestNode* Peer = nullptr;
  std::string Label;
};

class TOtherObject : public TCopyObject {
  CVX_STREAMABLE(TOtherObject)
};

class CopyObj : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterContainerClasses();
    RegisterCopyClass<TTestNode>(9001);
    RegisterCopyClass<TOtherObject>(9002);
  }

  static TTestNode* Node(TCopyObject* owner, const std::string& label) {
    auto* n = NewObject<TTestNode>(owner);
    n->Label = label;
    return n;
  }

  static std::vector<std::uint8_t> Write(const std::vector<TCopyObject*>& list) {
    TMemoryStream stream;
    TExtWriter writer(stream);
    WriteObjectList(writer, list);
    writer.FlushBuffer();
    return Bytes(stream);
  }

  static std::vector<std::uint8_t> Bytes(TMemoryStream& s) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(s.Size()));
    s.Seek(0);
    if (!b.empty()) s.Read(b.data(), b.size());
    return b;
  }

  static std::vector<TCopyObject*> Read(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
    stream.Seek(0);
    TExtReader reader(stream);
    std::vector<TCopyObject*> list;
    ReadObjectList(reader, list);
    return list;
  }
};

// root ─ a ─ b      a.Peer = b (forward), b.Peer = root (backward), root.Peer = outside
TEST_F(CopyObj, TreeRoundTripRestoresReferencesAndIdentifiers) {
  auto* root = Node(nullptr, "root");
  auto* a = Node(root, "a");
  auto* b = Node(a, "b");
  std::unique_ptr<TTestNode> outside(Node(nullptr, "outside"));
  a->Peer = b;
  b->Peer = root;
  root->Peer = outside.get();
  const auto bytes = Write({root});

  auto list = Read(bytes);
  ASSERT_EQ(list.size(), 1u);
  auto* r = dynamic_cast<TTestNode*>(list[0]);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->ChildCount(), 1);
  auto* ra = dynamic_cast<TTestNode*>(r->GetChild(0));
  auto* rb = dynamic_cast<TTestNode*>(ra->GetChild(0));
  EXPECT_EQ(ra->Owner(), r);
  EXPECT_EQ(ra->Peer, rb);
  EXPECT_EQ(rb->Peer, r);
  EXPECT_EQ(r->Peer, nullptr);
  EXPECT_EQ(r->Id, root->Id);
  EXPECT_EQ(rb->Id, b->Id);
  EXPECT_EQ(rb->Label, "b");
  // Identifiers given out later never collide with those read.
  EXPECT_GT(NextObjectId(), b->Id);
  // Written again, the copy gives the same bytes.
  EXPECT_EQ(Write({r}), bytes);
  delete r;
  delete root;
}

// (The counter is shared by every test of the program: none may bring it near
// MaxStoredObjectId, or the objects that later tests create would have identifiers that reading
// renumbers.)
TEST_F(CopyObj, ReadIdentifiersAdvanceTheCounter) {
  auto* n = Node(nullptr, "n");
  n->Id = MaxStoredObjectId / 2;
  auto bytes = Write({n});
  delete n;
  auto list = Read(bytes);
  EXPECT_EQ(list[0]->Id, MaxStoredObjectId / 2);
  EXPECT_GT(NextObjectId(), MaxStoredObjectId / 2);
  EXPECT_EQ(Write(list), bytes) << "a file of kept identifiers reads and writes unchanged";
  delete list[0];
}

// Identifiers near the end of the counter would make it start again at 1 and give out those of
// objects that exist: above MaxStoredObjectId a file's identifiers are renumbered, one fresh
// identifier per stored one, none of them taken by an object of the list.
TEST_F(CopyObj, IdentifiersBeyondTheCounterAreRenumbered) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  const std::int32_t before = NextObjectId();
  auto* root = Node(nullptr, "root");
  auto* twin = Node(root, "twin");    // shares the root's identifier, as a terminal its node
  auto* other = Node(root, "other");  // another large one
  auto* next = Node(root, "next");    // the identifier the counter gives out next
  root->Id = twin->Id = kLargest;
  other->Id = MaxStoredObjectId + 1;
  next->Id = before + 1;
  const auto bytes = Write({root});
  delete root;

  auto list = Read(bytes);
  ASSERT_EQ(list.size(), 1u);
  const TCopyObject* r = list[0];
  const std::int32_t after = NextObjectId();
  EXPECT_GT(after, before) << "the counter did not start again";
  EXPECT_EQ(r->GetChild(2)->Id, before + 1) << "identifiers in range are kept";
  EXPECT_EQ(r->GetChild(0)->Id, r->Id) << "objects that shared an identifier still do";
  for (const TCopyObject* o : {r, static_cast<const TCopyObject*>(r->GetChild(1))}) {
    EXPECT_GT(o->Id, before + 1);
    EXPECT_LT(o->Id, after);
  }
  EXPECT_NE(r->Id, r->GetChild(1)->Id);
  delete r;
}

TEST_F(CopyObj, CloneOfAGroupRefersToItsOwnCopies) {
  auto* group = Node(nullptr, "group");
  auto* a = Node(group, "a");
  auto* b = Node(group, "b");
  std::unique_ptr<TTestNode> outside(Node(nullptr, "outside"));
  a->Peer = b;
  b->Peer = outside.get();
  std::unique_ptr<TCopyObject> copy(CloneObject(*group));
  auto* ca = dynamic_cast<TTestNode*>(copy->GetChild(0));
  auto* cb = dynamic_cast<TTestNode*>(copy->GetChild(1));
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->Peer, cb);
  EXPECT_EQ(cb->Peer, outside.get());
  EXPECT_EQ(ca->Id, a->Id);
  EXPECT_EQ(a->Twin, nullptr);
  EXPECT_EQ(ca->Twin, nullptr);
  EXPECT_FALSE(IsCloning());
  copy->RenewIdentifiers();
  EXPECT_NE(ca->Id, a->Id);
  // A plain copy keeps references to the source objects.
  std::unique_ptr<TCopyObject> plain(CopyObject(*group));
  EXPECT_EQ(dynamic_cast<TTestNode*>(plain->GetChild(0))->Peer, b);
  delete group;
}

class TFailing : public TCopyObject {
  CVX_STREAMABLE(TFailing)
 public:
  void AssignData(const TCopyObject&) override { throw std::runtime_error("no copy"); }
};

TEST_F(CopyObj, CloningStateIsRestoredWhenACopyFails) {
  auto* parent = Node(nullptr, "p");
  auto* child = NewObject<TFailing>(parent);
  (void)child;
  EXPECT_THROW(CloneObject(*parent), std::runtime_error);
  EXPECT_FALSE(IsCloning());
  EXPECT_EQ(parent->Twin, nullptr);
  delete parent;
}

TEST_F(CopyObj, OwnershipMovesAndDestructionFreesChildren) {
  auto* a = Node(nullptr, "a");
  auto* b = Node(nullptr, "b");
  auto* c = Node(a, "c");
  EXPECT_EQ(a->ChildCount(), 1);
  c->SetOwner(b);
  EXPECT_EQ(a->ChildCount(), 0);
  EXPECT_EQ(b->GetChild(0), c);
  EXPECT_EQ(b->GetChild(1), nullptr);
  Node(b, "d");
  delete c;  // leaves b
  EXPECT_EQ(b->ChildCount(), 1);
  delete a;
  delete b;  // frees d
}

TEST_F(CopyObj, EmptyListWritesNothing) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  EXPECT_FALSE(WriteObjectList(writer, {}));
  EXPECT_FALSE(WriteObjectTree(writer, nullptr));
  writer.FlushBuffer();
  EXPECT_EQ(stream.Size(), 0);
}

TEST_F(CopyObj, MistypedAndOutOfTableReferencesBecomeNone) {
  // Two top-level objects; the first node refers to position 0 (an object of another
  // class), the second to position 7 of a table of two.
  TMemoryStream s;
  {
    TExtWriter w(s);
    w.WriteInteger(std::int32_t{2});
    w.WriteListBegin();
    w.WriteInteger(std::int32_t{9002});  // TOtherObject
    w.WriteBoolean(false);
    w.WriteInteger(std::int32_t{5});
    w.WriteInteger(std::int32_t{9001});  // TTestNode -> position 0 (a TOtherObject)
    w.WriteBoolean(false);
    w.WriteInteger(std::int32_t{6});
    w.WriteInteger(std::int32_t{0});
    w.WriteString("x");
    w.WriteInteger(std::int32_t{9001});  // TTestNode -> position 7 (outside the table)
    w.WriteBoolean(false);
    w.WriteInteger(std::int32_t{7});
    w.WriteInteger(std::int32_t{7});
    w.WriteString("y");
    w.WriteListEnd();
    w.FlushBuffer();
  }
  auto crafted = Read(Bytes(s));
  ASSERT_EQ(crafted.size(), 3u);
  EXPECT_EQ(dynamic_cast<TTestNode*>(crafted[1])->Peer, nullptr);
  EXPECT_EQ(dynamic_cast<TTestNode*>(crafted[2])->Peer, nullptr);
  for (auto* o : crafted) delete o;
}

// Every way a stream can be bad ends in a read error; the sanitizers check for leaks.
TEST_F(CopyObj, HostileStreamsEndInReadErrors) {
  auto* root = Node(nullptr, "root");
  auto* a = Node(root, "a");
  Node(a, "b")->Peer = root;
  a->Peer = root;
  const auto bytes = Write({root});
  delete root;

  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(Read(part), std::exception) << "cut at " << cut;
  }

  std::mt19937 rng(20261213);
  std::printf("mutation seed 20261213\n");
  int failures = 0;
  for (int round = 0; round < 2000; ++round) {
    auto mutated = bytes;
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) mutated[rng() % mutated.size()] = static_cast<std::uint8_t>(rng());
    try {
      for (auto* o : Read(mutated)) delete o;
    } catch (const EStreamError&) {
      ++failures;
    } catch (const EClassNotFound&) {
      ++failures;
    }
  }
  EXPECT_GT(failures, 0);

  // Each crafted stream ends in the error named, at the value marked (where it starts).
  struct TCase {
    const char* Name;
    std::function<void(TExtWriter&, std::int64_t& at)> Write;
    std::string Error;
  };
  const std::string kInvalid = "Invalid property value", kEnd = "Stream read error";
  // An object of class 9002 (no data of its own) whose children list holds count objects.
  const auto withChildren = [](TExtWriter& w, std::int32_t count) {
    w.WriteInteger(std::int32_t{9002});
    w.WriteBoolean(true);
    w.WriteInteger(std::int32_t{1});
    w.WriteInteger(count);
    w.WriteInteger(std::int32_t{-1});
  };
  // An object list whose table is empty (references read as none).
  const auto head = [](TExtWriter& w) {
    w.WriteInteger(std::int32_t{0});
    w.WriteListBegin();
  };
  const TCase cases[] = {
      {"huge table",
       [](TExtWriter& w, std::int64_t& at) {
         at = w.Position();
         w.WriteInteger(std::int32_t{2000000000});
         w.WriteListBegin();
       },
       kEnd},
      {"negative table",
       [](TExtWriter& w, std::int64_t& at) {
         at = w.Position();
         w.WriteInteger(std::int32_t{-1});
         w.WriteListBegin();
       },
       kInvalid},
      {"children not a list",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         w.WriteInteger(std::int32_t{9002});
         w.WriteBoolean(true);
         at = w.Position();
         w.WriteInteger(std::int32_t{2});  // a TDataArray where the children list belongs
         w.WriteInteger(std::int32_t{0});
         w.WriteInteger(std::int32_t{0});
         w.WriteInteger(std::int32_t{0});
         w.WriteString("");
       },
       kInvalid},
      {"child list of blocks",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         w.WriteInteger(std::int32_t{9002});
         w.WriteBoolean(true);
         w.WriteInteger(std::int32_t{1});  // a TExtList of 8-byte blocks
         w.WriteInteger(std::int32_t{1});
         at = w.Position();
         w.WriteInteger(std::int32_t{8});
         w.Write("12345678", 8);
         w.WriteInteger(std::int32_t{3});
         w.WriteListEnd();
       },
       kInvalid},
      {"huge child count",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         w.WriteInteger(std::int32_t{9002});
         w.WriteBoolean(true);
         w.WriteInteger(std::int32_t{1});
         at = w.Position();
         w.WriteInteger(std::int32_t{100000000});
         w.WriteInteger(std::int32_t{-1});
       },
       kEnd},
      {"a child that is an empty list of 2^22 entries, refused by its class",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         withChildren(w, 3);
         at = w.Position();
         for (int i = 0; i < 3; ++i) {
           w.WriteInteger(std::int32_t{1});
           w.WriteInteger(std::int32_t{1} << 22);
           w.WriteInteger(std::int32_t{0});
         }
       },
       kInvalid},
      {"a child that is no object",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         withChildren(w, 1);
         at = w.Position();
         w.WriteInteger(std::int32_t{0});
         w.WriteInteger(std::int32_t{5});
         w.WriteListEnd();
       },
       kInvalid},
      {"children nested 50,000 deep",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         // Each object and its children list are a level each.
         for (int level = 0; level < 50000; ++level) {
           if (level == TExtReader::MaxNesting / 2) at = w.Position();
           withChildren(w, 1);
         }
       },
       kInvalid},
      {"nil top-level object",
       [&](TExtWriter& w, std::int64_t& at) {
         head(w);
         at = w.Position();
         w.WriteInteger(std::int32_t{0});
         w.WriteListEnd();
       },
       kInvalid},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s;
    TExtWriter w(s);
    std::int64_t at = -1;
    c.Write(w, at);
    w.FlushBuffer();
    try {
      for (auto* o : Read(Bytes(s))) delete o;
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.what(), c.Error);
      EXPECT_EQ(e.Position(), at);
    }
  }
  // An unknown class is the registry's error.
  TMemoryStream s;
  TExtWriter w(s);
  head(w);
  w.WriteInteger(std::int32_t{4242});
  w.FlushBuffer();
  EXPECT_THROW(Read(Bytes(s)), EClassNotFound);
}

// Groups of groups up to the depth that files may have read back as they were written.
TEST_F(CopyObj, TreesAsDeepAsFilesMayNestReadBack) {
  auto* root = Node(nullptr, "level 0");
  TCopyObject* deepest = root;
  // The list of top-level objects is not a level; each object and its children list are.
  for (int level = 1; level < TExtReader::MaxNesting / 2; ++level)
    deepest = Node(deepest, "level " + std::to_string(level));
  dynamic_cast<TTestNode*>(deepest)->Peer = root;
  const auto bytes = Write({root});
  delete root;
  auto list = Read(bytes);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Write(list), bytes);
  const TCopyObject* o = list[0];
  while (o->ChildCount() > 0) o = o->GetChild(0);
  EXPECT_EQ(dynamic_cast<const TTestNode*>(o)->Peer, list[0]);
  delete list[0];
}

}  // namespace
}  // namespace cvx
