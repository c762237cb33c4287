// SPDX-License-Identifier: GPL-3.0-or-later
// TCopyObject, the root of every diagram object: an owner, owned children, a serial
// identifier, deep copies, clones whose internal references point into the copy, and the
// two-pass reading of object trees that turns stored references back into pointers.
// Streaming, cloning and object creation run on the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/CVX_Classes.h"

namespace cvx {

class TDrawObject;

class TCopyObject;

// The objects of the trees being written or read, in pre-order; valid only while
// WriteObjectList or ReadObjectList runs.
class TObjectTable {
 public:
  using TSetter = std::function<void(TCopyObject*)>;
  int PositionOf(const TCopyObject* obj) const;
  void Collect(TCopyObject* obj);
  std::vector<TCopyObject*> m_objects;
  std::unordered_map<const TCopyObject*, int> m_positions;
  // Reading: per table entry the setters of every slot that refers to it.
  std::vector<std::vector<TSetter>> m_pending;
};

class TCopyObject : public TPersistent {
  CVX_ABSTRACT_STREAMABLE(TCopyObject)
 public:
  enum TStateBits : std::uint32_t {
    csCreating = 1,
    csDestroying = 2,
    csAssigning = 4,
    csReading = 8,
    csWriting = 16
  };

  // A bare object: Id 0, no owner, no defaults.  Construct finishes construction.
  TCopyObject() = default;
  // Leaves the owner and frees the children.  A subclass that must free its own data only
  // after its children calls FreeChildren in its destructor first.
  ~TCopyObject() override;

  // The construction protocol: class data, a fresh Id, the owner, and (unless forLoading)
  // the defaults.
  void Construct(TCopyObject* owner, bool forLoading = false);

  void Assign(const TPersistent& source) override;

  virtual void InitDefaults() {}
  virtual void AssignData(const TCopyObject& source) { (void)source; }
  // Every override calls the inherited one first, so fields follow the class hierarchy.
  virtual void ReadData(TExtReader& reader) { (void)reader; }
  virtual void WriteData(TExtWriter& writer) const { (void)writer; }
  virtual void InitClassData() {}
  virtual void ResolveReferences(int& counter);
  // Called once every reference of the object list being read was resolved, in pre-order;
  // classes check there that the references read fit together (a reference may point to any
  // object of the list, also to one later in the stream).  Here it only recurses into the
  // children.
  virtual void ReferencesResolved();
  virtual void RemapToCopies();
  virtual void CollectObjects(TObjectTable& table);
  virtual void ChildChanged(TCopyObject* child, bool removed) { (void)child, (void)removed; }
  virtual void OwnerChanged() {}
  // This object as a draw object, or nullptr: a virtual call where the object tree is walked
  // often (reading a file), instead of a dynamic_cast.
  virtual TDrawObject* AsDrawObject() { return nullptr; }
  void LoadObject(TExtReader& reader);
  void StoreObject(TExtWriter& writer) const;
  virtual void RenewIdentifiers();
  virtual void ClearTwins();

  TCopyObject* Owner() const { return m_owner; }
  int ChildCount() const { return m_children ? m_children->Count() : 0; }
  TCopyObject* GetChild(int index) const;
  int IndexOfChild(const TCopyObject* child) const;
  void SetOwner(TCopyObject* newOwner);
  void AddChild(TCopyObject* child);
  void RemoveChild(TCopyObject* child);
  void FreeChildren();
  // Moves a child within the list (order matters for painting and hit testing).
  void MoveChild(int from, int to);

  bool IsCreating() const { return State & csCreating; }
  bool IsDestroying() const { return State & csDestroying; }
  bool IsAssigning() const { return State & csAssigning; }
  void SetAssigning(bool value) { value ? State |= csAssigning : State &= ~csAssigning; }

  // During a clone: a reference to an object of the copied tree becomes the copy's.
  template <class T>
  static void RemapRef(T*& ref) {
    if (ref && ref->Twin) ref = dynamic_cast<T*>(ref->Twin);
  }

  TCopyObject* Twin = nullptr;
  std::int32_t Id = 0;
  mutable std::uint32_t State = 0;

 private:
  TCopyObject* m_owner = nullptr;
  std::unique_ptr<TExtList> m_children;  // owning, created on demand
};

// The largest identifier that objects read from a file keep.  Identifiers read move the
// identifier counter on, so that later objects never take them; a file could thus bring the
// counter near its end, where it starts again at 1 and gives out identifiers of objects that
// exist.  ReadObjectList gives objects with larger stored identifiers fresh ones instead (one
// fresh identifier per stored one, so objects that share an identifier still do).  The program
// itself gives out larger identifiers only after a billion objects were created in one session.
inline constexpr std::int32_t MaxStoredObjectId = std::int32_t{1} << 30;

// The next serial identifier (the first is 1; after the largest it starts again at 1).
std::int32_t NextObjectId();
// Makes sure later identifiers are larger than id.
void AdvanceObjectIds(std::int32_t id);

// Creates an object of class T with the construction protocol.
template <class T>
T* NewObject(TCopyObject* owner = nullptr, bool forLoading = false) {
  T* obj = new T();
  try {
    obj->Construct(owner, forLoading);
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

// A deep copy: an object of the same class, constructed for loading, then assigned.
TCopyObject* CopyObject(const TCopyObject& obj);
// A deep copy whose references into the copied tree point to the copies.
TCopyObject* CloneObject(const TCopyObject& obj);
// True while CloneObject runs (assignments then link twins).
bool IsCloning();

// False (and nothing written) for a missing or empty list.
bool WriteObjectList(TExtWriter& writer, const std::vector<TCopyObject*>& list);
bool WriteObjectTree(TExtWriter& writer, const TCopyObject* root);
// Appends the top-level objects read to list (the caller owns them).  On failure nothing is
// appended and everything read is freed.  Objects keep their stored identifiers up to
// MaxStoredObjectId and are renumbered above it.
bool ReadObjectList(TExtReader& reader, std::vector<TCopyObject*>& list);
// The first top-level object read; further ones are freed.
TCopyObject* ReadObjectTree(TExtReader& reader);

// The position of obj in the table of the trees being written, or -1 for none.
void WriteReference(TExtWriter& writer, const TCopyObject* obj);
// Reads a table position and fills slot with the object at it once the whole list is read.
// The slot stays nullptr for -1, for a position outside the table, and for an object that is
// not a T.  The slot must stay where it is until ReadObjectList returns.
template <class T>
void ReadReference(TExtReader& reader, T*& slot);
void ReadReferenceWith(TExtReader& reader, TObjectTable::TSetter setter);

template <class T>
void ReadReference(TExtReader& reader, T*& slot) {
  slot = nullptr;
  T** where = &slot;
  ReadReferenceWith(reader, [where](TCopyObject* obj) { *where = dynamic_cast<T*>(obj); });
}

// Registers a TCopyObject class with LoadObject/StoreObject as its routines.
template <class T>
void RegisterCopyClass(std::int32_t classId) {
  RegisterStreamClass(
      [](TPersistent& o, TExtReader& r) { dynamic_cast<TCopyObject&>(o).LoadObject(r); },
      [](const TPersistent& o, TExtWriter& w) { dynamic_cast<const TCopyObject&>(o).StoreObject(w); },
      []() -> TPersistent* { return new T(); }, T::StaticClassName, classId);
}

}  // namespace cvx
