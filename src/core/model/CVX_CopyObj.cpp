// SPDX-License-Identifier: GPL-3.0-or-later
// TCopyObject: ownership, copying, cloning and the two-pass reading of object trees.
#include "model/CVX_CopyObj.h"

#include <atomic>
#include <limits>

namespace cvx {

namespace {

// The last identifier handed out, shared by all threads; 0 until the first object takes one.
std::atomic<std::int32_t> g_lastId{0};
// The table of the object list being written or read on this thread.
thread_local TObjectTable* g_table = nullptr;
// Set only while CloneObject copies a tree on this thread; Assign reads it to link each copy with
// its source as twins.
thread_local bool g_cloning = false;

// Makes a table current for this thread for the scope's lifetime and then restores the previous
// one, so a nested write or read leaves the outer table in place.
class TTableScope {
 public:
  explicit TTableScope(TObjectTable& table) : m_previous(g_table) { g_table = &table; }
  ~TTableScope() { g_table = m_previous; }

 private:
  TObjectTable* m_previous;
};

// Sets one State bit for its lifetime and clears it on exit, even on an exception. State is
// mutable, so this also works on a const object in StoreObject.
class TStateScope {
 public:
  TStateScope(const TCopyObject& obj, std::uint32_t bit) : m_obj(obj), m_bit(bit) { m_obj.State |= bit; }
  ~TStateScope() { m_obj.State &= ~m_bit; }

 private:
  const TCopyObject& m_obj;
  std::uint32_t m_bit;
};

}  // namespace

// Compare-and-swap loop: if another thread moved the counter, id is reloaded and the next value is
// computed again. Example: a counter of 41 yields 42, and a counter at the int32 maximum yields 1.
std::int32_t NextObjectId() {
  std::int32_t id = g_lastId.load();
  std::int32_t next;
  do {
    // Identifiers are positive; after the largest one the counter starts again at 1.
    next = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
  } while (!g_lastId.compare_exchange_weak(id, next));
  return next;
}

// Raises the counter only when id is larger. A failed exchange reloads last, and the loop ends
// once last >= id. Example: a counter of 10 and id 25 leave 25, so the next identifier is 26.
void AdvanceObjectIds(std::int32_t id) {
  std::int32_t last = g_lastId.load();
  while (id > last && !g_lastId.compare_exchange_weak(last, id)) {
  }
}

bool IsCloning() { return g_cloning; }

namespace {

// Walks the tree in pre-order. The map is shared across the whole list, so two objects stored with
// the same large Id both get the same fresh one.
void RenumberStoredIds(TCopyObject& obj, std::unordered_map<std::int32_t, std::int32_t>& fresh) {
  if (obj.Id > MaxStoredObjectId) {
    auto [it, added] = fresh.try_emplace(obj.Id, 0);
    if (added) it->second = NextObjectId();
    obj.Id = it->second;
  }
  for (int i = 0; i < obj.ChildCount(); ++i) RenumberStoredIds(*obj.GetChild(i), fresh);
}

}  // namespace

int TObjectTable::PositionOf(const TCopyObject* obj) const {
  auto it = m_positions.find(obj);
  return it == m_positions.end() ? -1 : it->second;
}

// The position is the index in m_objects, in collection order. Because emplace keeps an existing
// key, an object collected twice keeps its first position.
void TObjectTable::Collect(TCopyObject* obj) {
  m_positions.emplace(obj, static_cast<int>(m_objects.size()));
  m_objects.push_back(obj);
}

// csDestroying is set before the children are freed, so each child's RemoveChild call skips this
// list while it is being freed.
TCopyObject::~TCopyObject() {
  State |= csDestroying;
  if (m_owner) m_owner->RemoveChild(this);
  // Each child finds its owner destroying and leaves the list alone.
  m_children.reset();
}

// The Id is taken after InitClassData. Attaching to the owner happens before InitDefaults, so the
// owner's ChildChanged sees the object still flagged as creating.
void TCopyObject::Construct(TCopyObject* owner, bool forLoading) {
  TStateScope creating(*this, csCreating);
  InitClassData();
  Id = NextObjectId();
  SetOwner(owner);
  if (!forLoading) InitDefaults();
}

TCopyObject* TCopyObject::GetChild(int index) const {
  if (!m_children || index < 0 || index >= m_children->Count()) return nullptr;
  return static_cast<TCopyObject*>(m_children->Object(index));
}

int TCopyObject::IndexOfChild(const TCopyObject* child) const {
  if (!m_children) return -1;
  return m_children->IndexOf(static_cast<const TPersistent*>(child));
}

// The object leaves the old owner before joining the new one, so it is never in two lists.
// OwnerChanged runs only when the owner really changes.
void TCopyObject::SetOwner(TCopyObject* newOwner) {
  if (newOwner == m_owner) return;
  if (m_owner) m_owner->RemoveChild(this);
  if (newOwner) newOwner->AddChild(this);
  OwnerChanged();
}

void TCopyObject::AddChild(TCopyObject* child) {
  if (!child) return;
  if (!m_children) m_children = std::make_unique<TExtList>(-1);
  // An object is in its owner's list exactly when it names that owner.
  if (child->m_owner == this) return;
  m_children->AddObject(child);
  child->m_owner = this;
  ChildChanged(child, false);
}

// Emptying the list frees it, so ChildCount is 0 through a null list rather than an empty one.
void TCopyObject::RemoveChild(TCopyObject* child) {
  if (!child || child->m_owner != this) return;
  child->m_owner = nullptr;
  // While this object is being destroyed its list is being freed: leave it alone.
  if (IsDestroying() || !m_children) return;
  m_children->ExtractUnique(static_cast<TPersistent*>(child));
  if (m_children->Count() == 0) m_children.reset();
  ChildChanged(child, true);
}

// Each delete runs the child's destructor, which calls RemoveChild and shrinks the count, so the
// loop ends.
void TCopyObject::FreeChildren() {
  while (ChildCount() > 0) delete GetChild(ChildCount() - 1);
}

void TCopyObject::MoveChild(int from, int to) {
  if (m_children) m_children->Move(from, to);
}

// Children of this object that already exist stay. Copies of the source's children are appended
// after them. The Id is copied unchanged, so source and copy share it.
void TCopyObject::Assign(const TPersistent& source) {
  const auto* src = dynamic_cast<const TCopyObject*>(&source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  TStateScope assigning(*this, csAssigning);
  if (g_cloning) {
    Twin = const_cast<TCopyObject*>(src);
    const_cast<TCopyObject*>(src)->Twin = this;
  }
  Id = src->Id;
  for (int i = 0; i < src->ChildCount(); ++i) {
    TCopyObject* copy = CopyObject(*src->GetChild(i));
    copy->SetOwner(this);
  }
  AssignData(*src);
}

// counter is the pre-order position shared across all top-level trees. It matches the order
// CollectObjects used when writing, so the setters queued for that position receive this object.
void TCopyObject::ResolveReferences(int& counter) {
  if (g_table && counter >= 0 && counter < static_cast<int>(g_table->m_pending.size())) {
    for (const auto& setter : g_table->m_pending[static_cast<std::size_t>(counter)]) setter(this);
  }
  ++counter;
  for (int i = 0; i < ChildCount(); ++i) GetChild(i)->ResolveReferences(counter);
}

void TCopyObject::ReferencesResolved() {
  for (int i = 0; i < ChildCount(); ++i) GetChild(i)->ReferencesResolved();
}

void TCopyObject::RemapToCopies() {
  for (int i = 0; i < ChildCount(); ++i) GetChild(i)->RemapToCopies();
}

// Pre-order: the object first, then each child in list order. WriteReference positions and
// ResolveReferences depend on this order.
void TCopyObject::CollectObjects(TObjectTable& table) {
  table.Collect(this);
  for (int i = 0; i < ChildCount(); ++i) GetChild(i)->CollectObjects(table);
}

void TCopyObject::RenewIdentifiers() {
  Id = NextObjectId();
  for (int i = 0; i < ChildCount(); ++i) GetChild(i)->RenewIdentifiers();
}

void TCopyObject::ClearTwins() {
  Twin = nullptr;
  for (int i = 0; i < ChildCount(); ++i) GetChild(i)->ClearTwins();
}

// Fields are read in the order StoreObject writes them: the children flag, the list, the Id, then
// the class data. A list that reads as empty leaves no children and m_children null.
void TCopyObject::LoadObject(TExtReader& reader) {
  TStateScope reading(*this, csReading);
  InitClassData();
  if (reader.ReadBoolean()) {
    // Children are owned objects of the model, nothing else.
    std::unique_ptr<TExtList> list =
        ReadOwnedListOf<TCopyObject>(reader, std::numeric_limits<std::int32_t>::max());
    if (list) {
      FreeChildren();
      if (list->Count() > 0) {
        m_children = std::move(list);
        for (int i = 0; i < m_children->Count(); ++i) {
          auto* child = static_cast<TCopyObject*>(m_children->Object(i));
          child->m_owner = this;
          child->OwnerChanged();
        }
      }
    }
  }
  Id = reader.ReadInteger();
  // Larger identifiers are renumbered once the whole object list is read (ReadObjectList).
  if (Id <= MaxStoredObjectId) AdvanceObjectIds(Id);
  ReadData(reader);
}

void TCopyObject::StoreObject(TExtWriter& writer) const {
  TStateScope writing(*this, csWriting);
  writer.WriteBoolean(m_children != nullptr);
  if (m_children) WriteObject(writer, m_children.get());
  writer.WriteInteger(Id);
  WriteData(writer);
}

// The unique_ptr frees the new instance if Construct or Assign throws; ownership passes to the
// caller only after both succeed.
TCopyObject* CopyObject(const TCopyObject& obj) {
  std::unique_ptr<TPersistent> instance(obj.NewInstance());
  auto* copy = dynamic_cast<TCopyObject*>(instance.get());
  if (!copy) throw EConvertError(std::string("Cannot copy a ") + obj.ClassName());
  copy->Construct(nullptr, true);
  copy->Assign(obj);
  instance.release();
  return copy;
}

// The scope's destructor restores the flag and clears the source's twins on every exit. g_cloning
// is also reset before RemapToCopies, so remapping runs outside the cloning state. The copy's own
// twins are cleared at the end.
TCopyObject* CloneObject(const TCopyObject& obj) {
  struct TCloneScope {
    const TCopyObject& Source;
    bool Previous = g_cloning;
    explicit TCloneScope(const TCopyObject& s) : Source(s) { g_cloning = true; }
    ~TCloneScope() {
      g_cloning = Previous;
      const_cast<TCopyObject&>(Source).ClearTwins();
    }
  };
  std::unique_ptr<TCopyObject> copy;
  {
    TCloneScope scope(obj);
    copy.reset(CopyObject(obj));
    g_cloning = scope.Previous;
    copy->RemapToCopies();
  }
  copy->ClearTwins();
  return copy.release();
}

// The count written is the number of table entries across every tree, not the number of top-level
// objects; ReadObjectList sizes its pending slots from it.
bool WriteObjectList(TExtWriter& writer, const std::vector<TCopyObject*>& list) {
  if (list.empty()) return false;
  TObjectTable table;
  TTableScope scope(table);
  for (TCopyObject* top : list) top->CollectObjects(table);
  writer.WriteInteger(static_cast<std::int32_t>(table.m_objects.size()));
  writer.WriteListBegin();
  for (TCopyObject* top : list) WriteObject(writer, top);
  writer.WriteListEnd();
  return true;
}

bool WriteObjectTree(TExtWriter& writer, const TCopyObject* root) {
  if (!root) return false;
  return WriteObjectList(writer, {const_cast<TCopyObject*>(root)});
}

// Objects are held by unique_ptr until the end, so any throw frees everything read so far. The
// order renumber, resolve, check ensures setters run only after every object of the list exists.
bool ReadObjectList(TExtReader& reader, std::vector<TCopyObject*>& list) {
  TObjectTable table;
  TTableScope scope(table);
  // Every object of the table takes at least five bytes: its class identifier, the boolean of
  // its children and its Id.
  const std::int32_t size = reader.ReadCount(std::numeric_limits<std::int32_t>::max(), 5);
  table.m_pending.resize(static_cast<std::size_t>(size));
  std::vector<std::unique_ptr<TCopyObject>> read;
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    const std::int64_t at = reader.Position();
    TCopyObject* obj = ReadObjectAs<TCopyObject>(reader);
    if (!obj) throw EReadError(TReadFault::InvalidValue, at);
    read.emplace_back(obj);
  }
  reader.ReadListEnd();
  // Now that every kept identifier has moved the counter on, the fresh ones are new to the list.
  std::unordered_map<std::int32_t, std::int32_t> fresh;
  for (auto& obj : read) RenumberStoredIds(*obj, fresh);
  int counter = 0;
  for (auto& obj : read) obj->ResolveReferences(counter);
  for (auto& obj : read) obj->ReferencesResolved();
  for (auto& obj : read) list.push_back(obj.release());
  return true;
}

// Further top-level objects are deleted; they are read only so that the stream is consumed.
TCopyObject* ReadObjectTree(TExtReader& reader) {
  std::vector<TCopyObject*> list;
  ReadObjectList(reader, list);
  if (list.empty()) return nullptr;
  for (std::size_t i = 1; i < list.size(); ++i) delete list[i];
  return list.front();
}

// Writes -1 when no table is current, for null, and for an object outside the trees being written.
void WriteReference(TExtWriter& writer, const TCopyObject* obj) {
  writer.WriteInteger(static_cast<std::int32_t>(g_table && obj ? g_table->PositionOf(obj) : -1));
}

// A position that cannot refer to a table entry sets the slot to nullptr at once. Any other
// position is queued until ReadObjectList reaches that object.
void ReadReferenceWith(TExtReader& reader, TObjectTable::TSetter setter) {
  const std::int32_t n = reader.ReadInteger();
  if (!g_table || n < 0 || n >= static_cast<std::int32_t>(g_table->m_pending.size())) {
    setter(nullptr);
    return;
  }
  g_table->m_pending[static_cast<std::size_t>(n)].push_back(std::move(setter));
}

}  // namespace cvx
