// SPDX-License-Identifier: GPL-3.0-or-later
// The class registry of streamable objects and the model's containers.  Every persistent class
// has a permanent integer identifier that files store in front of each object; the registry
// maps identifiers and class names to factories and read/write routines.  The containers
// (TExtList and its descendants, sorted lists, name lists, string lists, typed arrays) are the
// ones the model uses everywhere and that files carry.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/CVX_ExtStream.h"
#include "base/CVX_Geometry.h"

namespace cvx {

// Declares the class name and the bare-instance factory of a concrete streamable class.
#define CVX_STREAMABLE(Name)                                                  \
 public:                                                                      \
  static constexpr const char* StaticClassName = #Name;                      \
  const char* ClassName() const override { return #Name; }                  \
  ::cvx::TPersistent* NewInstance() const override { return new Name(); }

// Declares only the class name, for abstract classes.
#define CVX_ABSTRACT_STREAMABLE(Name)                     \
 public:                                                  \
  static constexpr const char* StaticClassName = #Name;  \
  const char* ClassName() const override { return #Name; }

// An unknown class identifier or class name.
class EClassNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An assignment between incompatible classes.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The root of every streamable class.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  virtual const char* ClassName() const = 0;
  // A bare instance of the same class: fields at their zero values, no construction steps.
  virtual TPersistent* NewInstance() const = 0;
  // Copies source into this object.  The base refuses with EConvertError.
  virtual void Assign(const TPersistent& source);

 protected:
  virtual void AssignTo(TPersistent& dest) const;
};

using TReadProc = void (*)(TPersistent& obj, TExtReader& reader);
// Whether a bare instance is of a class that the reader of a stored object expects.
using TClassCheck = bool (*)(const TPersistent& obj);
using TWriteProc = void (*)(const TPersistent& obj, TExtWriter& writer);
using TFactory = TPersistent* (*)();

struct TRegisterRec {
  std::int32_t ClassId = 0;
  std::string ClassName;
  TFactory ClassRef = nullptr;
  TReadProc ReadProc = nullptr;
  TWriteProc WriteProc = nullptr;
};

// Adds an entry under the class name; a second registration under the same name (compared
// without case) has no effect.  Registration happens once at start-up, on one thread.
void RegisterStreamClass(TReadProc readProc, TWriteProc writeProc, TFactory classRef,
                         std::string_view className, std::int32_t classId);
const TRegisterRec* FindRegisterRec(std::string_view className);
const TRegisterRec* FindRegisterRecById(std::int32_t classId);
// A bare instance; throws EClassNotFound "CreateInstanceByID: ClassID <%d> not registered".
TPersistent* CreateInstanceByID(std::int32_t classId, TReadProc* readProc);
// The class identifier followed by the object's data; 0 for no object.  Throws
// std::runtime_error "WriteObject: Class <%s> not registered".
void WriteObject(TExtWriter& writer, const TPersistent* obj);
// Nullptr for identifier 0.  The caller owns the result.  Every object read is a level of the
// reader's nesting (TExtReader::MaxNesting).
TPersistent* ReadObject(TExtReader& reader);
// ReadObject of an object that accepts takes: the class is checked on the bare instance, before
// anything of the object is read, and another class is EReadError "Invalid property value" at
// the class identifier.  A null accepts takes every class.
TPersistent* ReadObjectOf(TExtReader& reader, TClassCheck accepts);
void WriteClassName(TExtWriter& writer, const TPersistent* obj);
// The entry registered under the name read, or nullptr.
const TRegisterRec* ReadClassName(TExtReader& reader);
// A copy made by writing the object and reading it back.  Throws EClassNotFound
// "Source Class <%s> not registered".
TPersistent* CloneByStream(const TPersistent& obj);

// Registers the containers and typed arrays of this module.  Idempotent.
void RegisterContainerClasses();

template <class T>
bool IsOfClass(const TPersistent& obj) {
  return dynamic_cast<const T*>(&obj) != nullptr;
}

// Reads an object of class T: a stored object of any other class is a read error, raised before
// its data is read; identifier 0 gives nullptr.
template <class T>
T* ReadObjectAs(TExtReader& reader) {
  return static_cast<T*>(ReadObjectOf(reader, &IsOfClass<T>));
}

class TExtList;

// Reads a list of owned objects, stored as a TExtList object (identifier 1, the count, item
// size -1, the items), whose items must be objects that accepts takes, or no object where
// nilItems allows it.  The count is checked against maxCount and against the bytes that remain
// before anything is allocated, and each item's class before its data is read, so the file can
// neither claim more items than it holds nor hide anything else among them.  Nullptr for
// identifier 0.  Throws EReadError "Invalid property value" at the value that does not fit
// ("Stream read error" for a count beyond the data).
std::unique_ptr<TExtList> ReadOwnedList(TExtReader& reader, std::int32_t maxCount,
                                        TClassCheck accepts, bool nilItems);
template <class T>
std::unique_ptr<TExtList> ReadOwnedListOf(TExtReader& reader, std::int32_t maxCount,
                                          bool nilItems = false) {
  return ReadOwnedList(reader, maxCount, &IsOfClass<T>, nilItems);
}

// Reads the head of a list whose items its owner writes after it (a TExtList object of item
// size 0: identifier 1, the count, the item size) and returns the count, checked against the
// bytes that remain at itemBytes per item; -1 for identifier 0.  Nothing is allocated: the
// caller reads the items.  Anything else is EReadError "Invalid property value" at the value.
std::int32_t ReadBorrowedListHead(TExtReader& reader, std::int64_t itemBytes);

// A list of items whose ownership ItemSize states: -1 objects (freed with the list), 0
// borrowed pointers or plain integers (never freed), N > 0 owned memory blocks of N bytes.
class TExtList : public TPersistent {
  CVX_STREAMABLE(TExtList)
 public:
  explicit TExtList(std::int32_t itemSize = -1) : m_itemSize(itemSize) {}
  ~TExtList() override;

  int Count() const { return static_cast<int>(m_items.size()); }
  void* Get(int index) const;  // throws std::out_of_range
  void Put(int index, void* item);
  int Add(void* item);
  void Insert(int index, void* item);
  // Removes and disposes the item.
  void Delete(int index);
  // Removes the first occurrence without disposing it; returns its former index or -1.
  int Extract(void* item);
  // Extract for lists without duplicates, searching from the end (freeing a list of owned
  // objects from its end is then linear).
  int ExtractUnique(void* item);
  int IndexOf(const void* item) const;
  void Move(int from, int to);
  void Exchange(int a, int b);
  void Clear();
  void Reserve(int capacity) { m_items.reserve(static_cast<std::size_t>(capacity)); }
  std::int32_t ItemSize() const { return m_itemSize; }
  // The items' addresses stay valid only while nothing is added or inserted.
  void** Slot(int index) { return &m_items.at(static_cast<std::size_t>(index)); }

  // Subclasses that override it must call Clear in their own destructor.
  virtual void DisposeItem(void* item);
  virtual void SetItemSize(std::int32_t n);
  // Count and ItemSize, then the items.  The count is checked against the bytes that remain
  // before anything is allocated: an object takes at least two, a block its ItemSize, and a
  // borrowed item at least the one byte that its owner writes for it after the list.
  virtual void ReadData(TExtReader& reader);
  virtual void WriteData(TExtWriter& writer) const;

  // Object items (ItemSize -1) as TPersistent.
  TPersistent* Object(int index) const { return static_cast<TPersistent*>(Get(index)); }
  int AddObject(TPersistent* obj) { return Add(static_cast<void*>(obj)); }

 protected:
  // The largest block an owned item may have when read from a file.
  static constexpr std::int32_t MaxItemSize = 1 << 20;
  std::int32_t m_itemSize;
  std::vector<void*> m_items;
};

// 32-bit integers; the item size is fixed at 0.
class TLongintList : public TExtList {
  CVX_STREAMABLE(TLongintList)
 public:
  TLongintList() : TExtList(0) {}
  void SetItemSize(std::int32_t) override {}
  int AddInt(std::int32_t v) { return Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(v))); }
  std::int32_t GetInt(int i) const {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Get(i)));
  }
  int IndexOfInt(std::int32_t v) const {
    return IndexOf(reinterpret_cast<void*>(static_cast<std::intptr_t>(v)));
  }
};

// A list of owned fixed-size records of type R (trivially copyable).
template <class R>
class TRecordList : public TExtList {
 public:
  TRecordList() : TExtList(static_cast<std::int32_t>(sizeof(R))) {}
  void SetItemSize(std::int32_t) override {}
  int AddRecord(const R& r) {
    auto* block = new std::uint8_t[sizeof(R)];
    std::memcpy(block, &r, sizeof(R));
    return Add(block);
  }
  R GetRecord(int i) const {
    R r;
    std::memcpy(&r, Get(i), sizeof(R));
    return r;
  }
};

// Rectangles.
class TRectList : public TRecordList<TRect> {
  CVX_STREAMABLE(TRectList)
 public:
  int AddRect(const TRect& r) { return AddRecord(r); }
  TRect GetRect(int i) const { return GetRecord(i); }
  // True when any stored rectangle has a non-empty intersection with r.
  bool Intersects(const TRect& r) const;
};

struct TLineSegment {
  TPoint P1, P2;
};

// Line segments.
class TLineList : public TRecordList<TLineSegment> {
  CVX_STREAMABLE(TLineList)
};

// True when a and b overlap in an area (touching edges do not count).
bool RectsIntersect(const TRect& a, const TRect& b);

// A rectangle with a text.  Runtime only: never stored.
struct TStringTag {
  TRect Rect;
  std::string Text;
};

class TTagList : public TExtList {
  CVX_STREAMABLE(TTagList)
 public:
  TTagList() : TExtList(20) {}
  // Items are disposed here, while DisposeItem still reaches this class.
  ~TTagList() override { Clear(); }
  void SetItemSize(std::int32_t) override {}
  void DisposeItem(void* item) override { delete static_cast<TStringTag*>(item); }
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  int AddTag(const TRect& rect, const std::string& text);
  // Adds only when no stored rectangle intersects rect; -1 otherwise.
  int AddIfFree(const TRect& rect, const std::string& text);
  const TStringTag& GetTag(int i) const { return *static_cast<TStringTag*>(Get(i)); }
  bool Intersects(const TRect& r) const;
};

// A list kept sorted by KeyOf/Compare.
class TSortedList : public TExtList {
  CVX_ABSTRACT_STREAMABLE(TSortedList)
 public:
  using TKey = const void*;
  explicit TSortedList(std::int32_t itemSize = -1) : TExtList(itemSize) {}
  virtual TKey KeyOf(const void* item) const { return item; }
  virtual int Compare(TKey a, TKey b) const = 0;
  // Binary search: the position of the equal item (with duplicates, the first of them) or the
  // insertion point.
  bool FindKey(TKey key, int& index) const;
  // The insertion index, or -1 (nothing inserted) for an equal key without Duplicates.
  int AddSorted(void* item);
  int IndexOfItem(const void* item) const;
  void Resort();
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  bool Duplicates = false;
};

// Plain integers in ascending order.
class TSortedIntList : public TSortedList {
  CVX_STREAMABLE(TSortedIntList)
 public:
  TSortedIntList() : TSortedList(0) {}
  void SetItemSize(std::int32_t) override {}
  int Compare(TKey a, TKey b) const override;
  int AddInt(std::int32_t v) { return AddSorted(reinterpret_cast<void*>(static_cast<std::intptr_t>(v))); }
  std::int32_t GetInt(int i) const {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Get(i)));
  }
};

struct TNameRec {
  std::int32_t Id;
  std::string Text;
};

// Identifier-to-text records ordered by identifier.  Runtime only: never stored.
class TNameList : public TSortedList {
  CVX_STREAMABLE(TNameList)
 public:
  TNameList() : TSortedList(8) {}
  ~TNameList() override { Clear(); }
  void SetItemSize(std::int32_t) override {}
  void DisposeItem(void* item) override { delete static_cast<TNameRec*>(item); }
  TKey KeyOf(const void* item) const override { return &static_cast<const TNameRec*>(item)->Id; }
  int Compare(TKey a, TKey b) const override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Stores text with CR replaced by a blank and LF removed; an identifier already present is
  // not added again.
  void Add(std::int32_t id, const std::string& text);
  bool Lookup(std::int32_t id, std::string& text) const;
};

// Lines of text that can be written as an object.
class TExtStringList : public TPersistent {
  CVX_STREAMABLE(TExtStringList)
 public:
  void Assign(const TPersistent& source) override;
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;
  std::vector<std::string> Strings;
};

// One contiguous block of Count elements of ElementSize bytes.
class TDataArray : public TPersistent {
  CVX_STREAMABLE(TDataArray)
 public:
  TDataArray() = default;
  // Resizes; new elements are zero.  Throws std::runtime_error "TDataArray.SetSize" when the
  // size cannot be had; then the array is empty.
  virtual void SetCount(std::int32_t n);
  virtual void ReadData(TExtReader& reader);
  virtual void WriteData(TExtWriter& writer) const;
  // A plain TDataArray with the same contents.
  virtual TDataArray* Clone() const;
  // Kind 0, 1, 2, 3 give element sizes 0, 32, 10, 24; the contents are lost, Count kept.
  void SetKind(std::uint8_t kind);
  void SetElementSize(std::int32_t size);
  bool SameArray(const TDataArray& other) const;

  std::int32_t ElementSize = 0;
  std::uint8_t Kind = 0;
  std::int32_t Count = 0;
  std::string Name;
  std::vector<std::uint8_t> Data;

 protected:
  void AssignTo(TPersistent& dest) const override;
  // The element size a subclass requires of stored data, or -1 for any.
  virtual std::int32_t FixedElementSize() const { return -1; }
  std::uint8_t* Element(std::int32_t index, const char* errorText);
  const std::uint8_t* Element(std::int32_t index, const char* errorText) const;
};

class TIntArray : public TDataArray {
  CVX_STREAMABLE(TIntArray)
 public:
  TIntArray() { ElementSize = 4; }
  void SetData(std::int32_t index, std::int32_t value);
  std::int32_t GetData(std::int32_t index) const;
  std::int32_t Inc(std::int32_t index);

 protected:
  std::int32_t FixedElementSize() const override { return 4; }
};

class TPtArray : public TDataArray {
  CVX_STREAMABLE(TPtArray)
 public:
  TPtArray() { ElementSize = 8; }
  void SetData(std::int32_t index, const TPoint& value);
  TPoint GetData(std::int32_t index) const;
  // 4 or 5 points forming an axis-parallel rectangle.
  bool IsRectangle() const;

 protected:
  std::int32_t FixedElementSize() const override { return 8; }
};

class TExtArray : public TDataArray {
  CVX_STREAMABLE(TExtArray)
 public:
  TExtArray() { ElementSize = 10; }
  void SetData(std::int32_t index, Extended value);
  Extended GetData(std::int32_t index) const;
  void Fill(Extended value);
  void Clear() { Fill(0); }

 protected:
  std::int32_t FixedElementSize() const override { return 10; }
};

struct TComplexValue {
  Extended Re = 0, Im = 0;
};

class TCpxArray : public TDataArray {
  CVX_STREAMABLE(TCpxArray)
 public:
  TCpxArray() { ElementSize = 24; }
  void SetData(std::int32_t index, const TComplexValue& value);
  TComplexValue GetData(std::int32_t index) const;

 protected:
  std::int32_t FixedElementSize() const override { return 24; }
};

}  // namespace cvx
