// SPDX-License-Identifier: GPL-3.0-or-later
// The class registry and the model's containers.
#include "model/CVX_Classes.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>

#include "model/CVX_ClassIds.h"

namespace cvx {

namespace {

// Copies s and lower-cases each byte through std::tolower. The cast to unsigned char keeps bytes
// above 127 from reaching it as negative values.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Class names are ASCII; this is std::tolower of the "C" locale without the call.
constexpr int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// a < b, ignoring ASCII case, without building lower-case copies (looked up for every object
// written or read).
bool LessNoCase(std::string_view a, std::string_view b) {
  // Only the common prefix is compared; when it matches, the shorter string is less. So "Abc" <
  // "abcd", while "ABC" and "abc" order neither way.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = AsciiLower(static_cast<unsigned char>(a[i]));
    const int y = AsciiLower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The size test rejects strings of different length before any scan. Equal strings are those
  // where neither orders before the other.
  return a.size() == b.size() && !LessNoCase(a, b) && !LessNoCase(b, a);
}

// Sorted by lower-case class name.
std::vector<TRegisterRec>& Registry() {
  // A function-local static, so it exists before the first registration whatever order other
  // files' static initialisers run in. Keeping it sorted is what lets FindRegisterRec use binary
  // search.
  static std::vector<TRegisterRec> registry;
  return registry;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

// Reports the reader's current position, just after the values read. Other checks throw at a
// position saved before reading.
[[noreturn]] void ReadFailure(const TExtReader& reader, TReadFault fault = TReadFault::StreamRead) {
  throw EReadError(fault, reader.Position());
}

}  // namespace

// The source decides whether it can copy into this object. The base AssignTo throws, so a pair of
// classes that overrides neither ends in EConvertError.
void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const {
  // For example "Cannot assign a TIntArray to a TExtList".
  throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " + dest.ClassName());
}

void RegisterStreamClass(TReadProc readProc, TWriteProc writeProc, TFactory classRef,
                         std::string_view className, std::int32_t classId) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& reg = Registry();
  const std::string key = Lower(className);
  // lower_bound over lowered names gives the position that keeps the vector sorted, and the insert
  // below goes there.
  auto it = std::lower_bound(reg.begin(), reg.end(), key, [](const TRegisterRec& r, const std::string& k) {
    return Lower(r.ClassName) < k;
  });
  // The first registration under a name wins. A later call with the same name in any case changes
  // neither its identifier, factory nor procedures, which makes repeated registration harmless.
  if (it != reg.end() && Lower(it->ClassName) == key) return;
  reg.insert(it, TRegisterRec{classId, std::string(className), classRef, readProc, writeProc});
}

const TRegisterRec* FindRegisterRec(std::string_view className) {
  const auto& reg = Registry();
  auto it = std::lower_bound(reg.begin(), reg.end(), className,
                             [](const TRegisterRec& r, std::string_view k) { return LessNoCase(r.ClassName, k); });
  return it != reg.end() && EqualNoCase(it->ClassName, className) ? &*it : nullptr;
}

const TRegisterRec* FindRegisterRecById(std::int32_t classId) {
  // A linear scan, because the vector is ordered by name, not by identifier. The first entry
  // carrying classId is returned.
  for (const TRegisterRec& r : Registry()) {
    if (r.ClassId == classId) return &r;
  }
  return nullptr;
}

TPersistent* CreateInstanceByID(std::int32_t classId, TReadProc* readProc) {
  const TRegisterRec* rec = FindRegisterRecById(classId);
  // Identifier 0 is refused even if an entry carried it, since on a stream 0 means no object.
  if (!rec || classId == 0)
    throw EClassNotFound("CreateInstanceByID: ClassID <" + std::to_string(classId) + "> not registered");
  if (readProc) *readProc = rec->ReadProc;
  return rec->ClassRef();
}

void WriteObject(TExtWriter& writer, const TPersistent* obj) {
  // A null object is stored as the single identifier 0, which ReadObjectOf turns back into
  // nullptr.
  if (!obj) {
    writer.WriteInteger(std::int32_t{0});
    return;
  }
  const TRegisterRec* rec = FindRegisterRec(obj->ClassName());
  if (!rec) throw std::runtime_error(std::string("WriteObject: Class <") + obj->ClassName() + "> not registered");
  writer.WriteInteger(rec->ClassId);
  // The identifier comes first, then the data from the registered procedure; ReadObjectOf consumes
  // them in that order.
  rec->WriteProc(*obj, writer);
}

TPersistent* ReadObject(TExtReader& reader) { return ReadObjectOf(reader, nullptr); }

TPersistent* ReadObjectOf(TExtReader& reader, TClassCheck accepts) {
  // Saved before the identifier, so class errors point at the identifier.
  const std::int64_t at = reader.Position();
  const std::int32_t id = reader.ReadInteger();
  if (id == 0) return nullptr;
  // Opened only after the 0 check, so a null reference is not a nesting level. It closes on every
  // exit, including by exception.
  TExtReader::TNesting level(reader, at);
  TReadProc proc = nullptr;
  // The unique_ptr frees the bare instance if accepts rejects it or proc throws. The caller owns
  // it only after release.
  std::unique_ptr<TPersistent> obj(CreateInstanceByID(id, &proc));
  if (accepts && !accepts(*obj)) throw EReadError(TReadFault::InvalidValue, at);
  proc(*obj, reader);
  return obj.release();
}

std::unique_ptr<TExtList> ReadOwnedList(TExtReader& reader, std::int32_t maxCount,
                                        TClassCheck accepts, bool nilItems) {
  const std::int64_t at = reader.Position();
  const std::int32_t id = reader.ReadInteger();
  if (id == 0) return nullptr;
  if (id != ClassIds::TExtList) throw EReadError(TReadFault::InvalidValue, at);
  TExtReader::TNesting level(reader, at);
  // Every item takes at least its class identifier (or the 0 of no object): two bytes.
  const std::int32_t count = reader.ReadCount(maxCount);
  const std::int64_t sizeAt = reader.Position();
  // Lists of owned objects store item size -1. Any other value, such as the 0 of a borrowed list,
  // is rejected at that value.
  if (reader.ReadInteger() != -1) throw EReadError(TReadFault::InvalidValue, sizeAt);
  // With item size -1 the list owns each item as soon as it is read. If a later item throws, the
  // list's destructor frees the earlier ones.
  auto list = std::make_unique<TExtList>(-1);
  list->Reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t itemAt = reader.Position();
    TPersistent* item = ReadObjectOf(reader, accepts);
    if (!item && !nilItems) throw EReadError(TReadFault::InvalidValue, itemAt);
    list->AddObject(item);
  }
  return list;
}

std::int32_t ReadBorrowedListHead(TExtReader& reader, std::int64_t itemBytes) {
  const std::int64_t at = reader.Position();
  const std::int32_t id = reader.ReadInteger();
  // Returns -1, not 0, so the caller can tell an absent list from an empty one.
  if (id == 0) return -1;
  if (id != ClassIds::TExtList) throw EReadError(TReadFault::InvalidValue, at);
  const std::int32_t count = reader.ReadCount(std::numeric_limits<std::int32_t>::max(), itemBytes);
  const std::int64_t sizeAt = reader.Position();
  // Only item size 0, the borrowed form, is accepted here. No nesting level is opened.
  if (reader.ReadInteger() != 0) throw EReadError(TReadFault::InvalidValue, sizeAt);
  return count;
}

void WriteClassName(TExtWriter& writer, const TPersistent* obj) {
  // The flag alone stands for a null object, so ReadClassName can return nullptr without reading a
  // string.
  writer.WriteBoolean(obj != nullptr);
  if (obj) writer.WriteString(obj->ClassName());
}

const TRegisterRec* ReadClassName(TExtReader& reader) {
  if (!reader.ReadBoolean()) return nullptr;
  return FindRegisterRec(reader.ReadString());
}

TPersistent* CloneByStream(const TPersistent& obj) {
  // The class must be registered because its procedures and factory do the copying. No identifier
  // is written, since the class is already known.
  const TRegisterRec* rec = FindRegisterRec(obj.ClassName());
  if (!rec) throw EClassNotFound(std::string("Source Class <") + obj.ClassName() + "> not registered");
  TMemoryStream stream;
  {
    // The inner block ensures FlushBuffer has moved every byte into the stream, and the writer is
    // gone, before the stream is rewound and read.
    TExtWriter writer(stream, 4096);
    rec->WriteProc(obj, writer);
    writer.FlushBuffer();
  }
  stream.Seek(0);
  TExtReader reader(stream, 4096);
  TPersistent* copy = rec->ClassRef();
  try {
    rec->ReadProc(*copy, reader);
  } catch (...) {
    // The caller gets either a complete copy it owns or the exception, never a half-read object.
    delete copy;
    throw;
  }
  return copy;
}

// By the time this destructor runs, virtual calls reach TExtList::DisposeItem only. That is why
// subclasses with their own DisposeItem clear in their own destructor.
TExtList::~TExtList() { Clear(); }

void* TExtList::Get(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return m_items[static_cast<std::size_t>(index)];
}

void TExtList::Put(int index, void* item) {
  // Called only for its bounds check. The replaced pointer is not disposed, so it stays with the
  // caller.
  Get(index);
  m_items[static_cast<std::size_t>(index)] = item;
}

int TExtList::Add(void* item) {
  m_items.push_back(item);
  return Count() - 1;
}

void TExtList::Insert(int index, void* item) {
  // Unlike Get, index == Count is allowed and appends.
  if (index < 0 || index > Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  m_items.insert(m_items.begin() + index, item);
}

void TExtList::Delete(int index) {
  void* item = Get(index);
  m_items.erase(m_items.begin() + index);
  DisposeItem(item);
}

int TExtList::Extract(void* item) {
  const int i = IndexOf(item);
  // Only the first occurrence is removed, and it is not disposed, so the caller now holds it.
  if (i >= 0) m_items.erase(m_items.begin() + i);
  return i;
}

int TExtList::ExtractUnique(void* item) {
  auto it = std::find(m_items.rbegin(), m_items.rend(), item);
  if (it == m_items.rend()) return -1;
  // Turns the reverse iterator into a forward index. For [a,b,c], finding b leaves it at b;
  // std::next(it).base() points at b again, giving index 1.
  const auto i = std::distance(m_items.begin(), std::next(it).base());
  m_items.erase(m_items.begin() + i);
  return static_cast<int>(i);
}

int TExtList::IndexOf(const void* item) const {
  auto it = std::find(m_items.begin(), m_items.end(), item);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void TExtList::Move(int from, int to) {
  void* item = Get(from);
  Get(to);
  m_items.erase(m_items.begin() + from);
  // Insertion happens in the shortened vector, so the item ends at index to: [a,b,c,d] with
  // Move(0,2) gives [b,c,a,d].
  m_items.insert(m_items.begin() + to, item);
}

void TExtList::Exchange(int a, int b) {
  Get(a);
  Get(b);
  std::swap(m_items[static_cast<std::size_t>(a)], m_items[static_cast<std::size_t>(b)]);
}

void TExtList::Clear() {
  // Items are taken out before they are disposed, so a disposed object that looks at the list
  // never finds itself there.
  std::vector<void*> items;
  items.swap(m_items);
  for (void* item : items) DisposeItem(item);
}

void TExtList::DisposeItem(void* item) {
  // Null items are skipped in every mode. Items of a size-0 list are never freed.
  if (!item) return;
  if (m_itemSize < 0)
    delete static_cast<TPersistent*>(item);
  else if (m_itemSize > 0)
    delete[] static_cast<std::uint8_t*>(item);
}

void TExtList::SetItemSize(std::int32_t n) {
  if (n == m_itemSize) return;
  // Items are disposed under the old size rule, since they were allocated under it.
  Clear();
  m_itemSize = n;
}

void TExtList::ReadData(TExtReader& reader) {
  Clear();
  const std::int64_t countAt = reader.Position();
  const std::int32_t count = reader.ReadInteger();
  const std::int32_t itemSize = reader.ReadInteger();
  if (count < 0 || itemSize < -1 || itemSize > MaxItemSize) ReadFailure(reader);
  // A class with a fixed item size accepts only that size.
  SetItemSize(itemSize);
  // Fixed-size subclasses ignore SetItemSize, so a different stored size survives to this test and
  // fails. For example, TLongintList reading item size 8.
  if (m_itemSize != itemSize) ReadFailure(reader);
  // Minimum bytes per item: 2 for an object, 1 for a borrowed item, N for a block. With count
  // 1000, size 8 and 4000 bytes left, 4000/8 = 500 < 1000, so the read fails before any
  // allocation. Dividing avoids overflowing count*itemBytes.
  const std::int64_t itemBytes = itemSize < 0 ? 2 : std::max<std::int32_t>(itemSize, 1);
  if (count > reader.Remaining() / itemBytes) throw EReadError(TReadFault::StreamRead, countAt);
  m_items.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (itemSize < 0) {
      m_items.push_back(ReadObject(reader));
    } else if (itemSize > 0) {
      auto* block = new std::uint8_t[static_cast<std::size_t>(itemSize)];
      // The block joins the list before Read fills it, so the list frees it if Read throws.
      m_items.push_back(block);
      reader.Read(block, static_cast<std::size_t>(itemSize));
    } else {
      m_items.push_back(nullptr);
    }
  }
}

void TExtList::WriteData(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(Count()));
  writer.WriteInteger(m_itemSize);
  for (void* item : m_items) {
    if (m_itemSize < 0)
      WriteObject(writer, static_cast<TPersistent*>(item));
    else if (m_itemSize > 0)
      writer.Write(item, static_cast<std::size_t>(m_itemSize));
  }
}

bool RectsIntersect(const TRect& a, const TRect& b) {
  // The comparison is strict. Lefts 0 and 10 with rights 10 and 20 give 10 < 10, false: touching
  // edges do not overlap.
  return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
         std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

bool TRectList::Intersects(const TRect& r) const {
  for (int i = 0; i < Count(); ++i) {
    if (RectsIntersect(GetRect(i), r)) return true;
  }
  return false;
}

int TTagList::AddTag(const TRect& rect, const std::string& text) {
  // The list owns the new tag; TTagList::DisposeItem frees it.
  return Add(new TStringTag{rect, text});
}

int TTagList::AddIfFree(const TRect& rect, const std::string& text) {
  if (Intersects(rect)) return -1;
  return AddTag(rect, text);
}

bool TTagList::Intersects(const TRect& r) const {
  for (int i = 0; i < Count(); ++i) {
    if (RectsIntersect(GetTag(i).Rect, r)) return true;
  }
  return false;
}

// Tags are runtime helpers: stored as count, then rectangle and text per tag.
void TTagList::ReadData(TExtReader& reader) {
  Clear();
  const std::int32_t count = reader.ReadInteger();
  if (count < 0) ReadFailure(reader);
  reader.CheckCount(count, 5);
  for (std::int32_t i = 0; i < count; ++i) {
    TRect r = reader.ReadRect();
    AddTag(r, reader.ReadString());
  }
}

void TTagList::WriteData(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    writer.WriteRect(GetTag(i).Rect);
    writer.WriteString(GetTag(i).Text);
  }
}

bool TSortedList::FindKey(TKey key, int& index) const {
  // On an equal key the search keeps moving left. For keys [1,3,3,5] searching 3: mid 1 is equal
  // (hi 0, found), mid 0 is less (lo 1), so index 1 is the first 3. Without Duplicates, lo=mid
  // ends the loop at once.
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = Compare(KeyOf(m_items[static_cast<std::size_t>(mid)]), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (!Duplicates) lo = mid;
      }
    }
  }
  // When nothing is found, lo is the insertion point: 4 in [1,3,3,5] gives 3.
  index = lo;
  return found;
}

int TSortedList::AddSorted(void* item) {
  int index = 0;
  // Without Duplicates an equal key returns -1, and the item stays with the caller.
  if (FindKey(KeyOf(item), index) && !Duplicates) return -1;
  Insert(index, item);
  return index;
}

int TSortedList::IndexOfItem(const void* item) const {
  int index = 0;
  if (!FindKey(KeyOf(item), index)) return -1;
  // Without duplicates the key identifies the position, so pointers are not compared.
  if (!Duplicates) return index;
  // Walks the run of equal keys from the first match, looking for this exact pointer.
  for (int i = index; i < Count(); ++i) {
    if (m_items[static_cast<std::size_t>(i)] == item) return i;
    if (Compare(KeyOf(m_items[static_cast<std::size_t>(i)]), KeyOf(item)) != 0) break;
  }
  return -1;
}

void TSortedList::Resort() {
  if (Count() < 2) return;
  std::vector<void*> items;
  // The list is emptied and each item re-added in order. Without Duplicates, an item whose key is
  // already present is disposed.
  items.swap(m_items);
  for (void* item : items) {
    if (AddSorted(item) < 0) DisposeItem(item);
  }
}

void TSortedList::ReadData(TExtReader& reader) {
  TExtList::ReadData(reader);
  // Stored after the items, and read before Resort so the duplicate rule applies.
  Duplicates = reader.ReadBoolean();
  // The stored order is not trusted: a list that is not sorted would make look-ups miss.
  Resort();
}

void TSortedList::WriteData(TExtWriter& writer) const {
  TExtList::WriteData(writer);
  writer.WriteBoolean(Duplicates);
}

int TSortedIntList::Compare(TKey a, TKey b) const {
  // Items are integers held in the pointer value, compared signed so negatives sort first.
  const auto x = reinterpret_cast<std::intptr_t>(a), y = reinterpret_cast<std::intptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int TNameList::Compare(TKey a, TKey b) const {
  // Keys are the addresses of Id fields, as KeyOf gives them.
  const std::int32_t x = *static_cast<const std::int32_t*>(a), y = *static_cast<const std::int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void TNameList::Add(std::int32_t id, const std::string& text) {
  auto* rec = new TNameRec{id, {}};
  for (char c : text) {
    if (c == '\n') continue;
    // "a\r\nb" becomes "a b".
    rec->Text.push_back(c == '\r' ? ' ' : c);
  }
  // An identifier already present keeps its first text; the new record is freed.
  if (AddSorted(rec) < 0) delete rec;
}

bool TNameList::Lookup(std::int32_t id, std::string& text) const {
  int index = 0;
  if (!FindKey(&id, index)) return false;
  text = static_cast<const TNameRec*>(Get(index))->Text;
  return true;
}

// Names are runtime helpers: stored as count, then identifier and text per record.
void TNameList::ReadData(TExtReader& reader) {
  Clear();
  const std::int32_t count = reader.ReadInteger();
  if (count < 0) ReadFailure(reader);
  // Records go through Add, so line-break handling and the duplicate rule apply on read too.
  reader.CheckCount(count, 3);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t id = reader.ReadInteger();
    Add(id, reader.ReadString());
  }
}

void TNameList::WriteData(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const auto* rec = static_cast<const TNameRec*>(Get(i));
    writer.WriteInteger(rec->Id);
    writer.WriteString(rec->Text);
  }
}

void TExtStringList::Assign(const TPersistent& source) {
  if (const auto* s = dynamic_cast<const TExtStringList*>(&source)) {
    Strings = s->Strings;
    return;
  }
  TPersistent::Assign(source);
}

void TExtStringList::ReadData(TExtReader& reader) {
  // Built aside and swapped in, so a failed read leaves Strings unchanged.
  std::vector<std::string> lines;
  reader.ReadListBegin();
  while (!reader.EndOfList()) lines.push_back(reader.ReadString());
  reader.ReadListEnd();
  Strings.swap(lines);
}

void TExtStringList::WriteData(TExtWriter& writer) const {
  writer.WriteListBegin();
  for (const std::string& s : Strings) writer.WriteString(s);
  writer.WriteListEnd();
}

void TDataArray::SetCount(std::int32_t n) {
  // Returns early when count and buffer size already agree. Negative values count as 0 here so
  // this test cannot throw.
  if (n == Count && Data.size() == static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(ElementSize, 0))) return;
  try {
    if (n < 0 || ElementSize < 0) throw std::length_error("negative size");
    // A 64-bit product cannot overflow: 100000000 elements of 24 bytes gives 2400000000 >
    // 2147483647, "too large".
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(ElementSize);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) throw std::length_error("too large");
    // Growth is zero-filled; shrinking keeps the leading bytes.
    Data.resize(static_cast<std::size_t>(bytes), 0);
    Count = n;
  } catch (const std::exception&) {
    // Any failure, including bad_alloc from resize, leaves the array empty and Count 0 before the
    // rethrow.
    Data.clear();
    Data.shrink_to_fit();
    Count = 0;
    throw std::runtime_error("TDataArray.SetSize");
  }
}

void TDataArray::SetElementSize(std::int32_t size) {
  if (size == ElementSize) return;
  const std::int32_t n = Count;
  // Data is cleared first, so every element comes back as zero. If SetCount then throws, the array
  // is empty.
  Data.clear();
  Count = 0;
  ElementSize = size;
  SetCount(n);
}

void TDataArray::SetKind(std::uint8_t kind) {
  static constexpr std::int32_t sizes[] = {0, 32, 10, 24};
  Kind = kind;
  const std::int32_t n = Count;
  Data.clear();
  Count = 0;
  // Kinds above 3 keep the current size. Contents are dropped even when the kind is unchanged.
  ElementSize = kind < 4 ? sizes[kind] : ElementSize;
  SetCount(n);
}

void TDataArray::ReadData(TExtReader& reader) {
  // Emptied first, so a failed read never pairs old bytes with a new header.
  SetCount(0);
  const std::int32_t kind = reader.ReadInteger();
  const std::int32_t elementSize = reader.ReadInteger();
  const std::int32_t count = reader.ReadInteger();
  const std::int32_t fixed = FixedElementSize();
  // Kind must fit the uint8 field. FixedElementSize is virtual, so a TIntArray reading stored size
  // 8 fails here.
  if (kind < 0 || kind > 255 || elementSize < 0 || count < 0 || (fixed >= 0 && elementSize != fixed))
    ReadFailure(reader);
  std::string name = reader.ReadString();
  reader.CheckCount(count, elementSize);
  Kind = static_cast<std::uint8_t>(kind);
  ElementSize = elementSize;
  // Fields are set only once all checks have passed. SetCount allocates zeroed data, which Read
  // then overwrites.
  SetCount(count);
  Name = std::move(name);
  if (!Data.empty()) reader.Read(Data.data(), Data.size());
}

void TDataArray::WriteData(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(Kind));
  writer.WriteInteger(ElementSize);
  writer.WriteInteger(Count);
  writer.WriteString(Name);
  if (!Data.empty()) writer.Write(Data.data(), Data.size());
}

TDataArray* TDataArray::Clone() const {
  // Always a plain TDataArray, even when called on a subclass.
  auto* copy = new TDataArray();
  AssignTo(*copy);
  return copy;
}

void TDataArray::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TDataArray*>(&dest);
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  // Fields are copied directly, not through SetCount, so Data keeps its exact bytes.
  d->ElementSize = ElementSize;
  d->Kind = Kind;
  d->Name = Name;
  d->Count = Count;
  d->Data = Data;
}

bool TDataArray::SameArray(const TDataArray& other) const {
  return ElementSize == other.ElementSize && Kind == other.Kind && Name == other.Name &&
         Count == other.Count && Data == other.Data;
}

std::uint8_t* TDataArray::Element(std::int32_t index, const char* errorText) {
  // The index is checked against Count, and element sizes of 0 or less are refused; errorText
  // names the caller.
  if (index < 0 || index >= Count || ElementSize <= 0) throw std::out_of_range(errorText);
  return Data.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(ElementSize);
}

const std::uint8_t* TDataArray::Element(std::int32_t index, const char* errorText) const {
  return const_cast<TDataArray*>(this)->Element(index, errorText);
}

void TIntArray::SetData(std::int32_t index, std::int32_t value) {
  // memcpy because Data is a byte buffer with no guaranteed alignment for int32.
  std::memcpy(Element(index, "TIntArray.SetData"), &value, 4);
}

std::int32_t TIntArray::GetData(std::int32_t index) const {
  std::int32_t v;
  std::memcpy(&v, Element(index, "TIntArray.GetData"), 4);
  return v;
}

std::int32_t TIntArray::Inc(std::int32_t index) {
  std::uint8_t* p = Element(index, "TIntArray.Inc");
  std::int32_t v;
  std::memcpy(&v, p, 4);
  // Adding in unsigned arithmetic makes 2147483647 wrap to -2147483648 without signed overflow.
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u);
  std::memcpy(p, &v, 4);
  return v;
}

void TPtArray::SetData(std::int32_t index, const TPoint& value) {
  std::uint8_t* p = Element(index, "TPtArray.SetData");
  // X sits at offset 0 and Y at offset 4, filling the 8-byte element.
  std::memcpy(p, &value.X, 4);
  std::memcpy(p + 4, &value.Y, 4);
}

TPoint TPtArray::GetData(std::int32_t index) const {
  const std::uint8_t* p = Element(index, "TPtArray.GetData");
  TPoint pt;
  std::memcpy(&pt.X, p, 4);
  std::memcpy(&pt.Y, p + 4, 4);
  return pt;
}

bool TPtArray::IsRectangle() const {
  if (Count != 4 && Count != 5) return false;
  std::vector<TPoint> p;
  for (std::int32_t i = 0; i < Count; ++i) p.push_back(GetData(i));
  if (Count == 5 && !(p[4] == p[0])) return false;
  // Four points leave the closing edge implied; it must share X or Y with the first point.
  if (Count == 4 && p[3].X != p[0].X && p[3].Y != p[0].Y) return false;
  // (0,0),(4,0),(4,3),(0,3): checks pairs of segments (0,1) and (1,2), each horizontal then
  // vertical or the reverse. The last point shares X with the first, so the result is true.
  const int segments = Count == 5 ? 4 : 3;
  auto horizontal = [&](int i) { return p[i].Y == p[i + 1].Y && p[i].X != p[i + 1].X; };
  auto vertical = [&](int i) { return p[i].X == p[i + 1].X && p[i].Y != p[i + 1].Y; };
  for (int i = 0; i + 1 < segments; ++i) {
    if (!((horizontal(i) && vertical(i + 1)) || (vertical(i) && horizontal(i + 1)))) return false;
  }
  return true;
}

// The elements hold the stored bytes of files as they were read: values are decoded from them.
void TExtArray::SetData(std::int32_t index, Extended value) {
  EncodeExtended(value, Element(index, "TExtArray.SetData"));
}

Extended TExtArray::GetData(std::int32_t index) const {
  return DecodeExtended(Element(index, "TExtArray.GetData"));
}

void TExtArray::Fill(Extended value) {
  for (std::int32_t i = 0; i < Count; ++i) SetData(i, value);
}

void TCpxArray::SetData(std::int32_t index, const TComplexValue& value) {
  std::uint8_t* p = Element(index, "TCpxArray.SetData");
  // All 24 bytes are zeroed first, so bytes the encodings leave untouched are zero. Re goes at
  // offset 0, Im at 12.
  std::memset(p, 0, 24);
  EncodeExtended(value.Re, p);
  EncodeExtended(value.Im, p + 12);
}

TComplexValue TCpxArray::GetData(std::int32_t index) const {
  const std::uint8_t* p = Element(index, "TCpxArray.GetData");
  return TComplexValue{DecodeExtended(p), DecodeExtended(p + 12)};
}

namespace {

template <class T>
void ReadContainer(TPersistent& obj, TExtReader& reader) {
  // The reference dynamic_cast throws std::bad_cast for any other class. Array subclasses use
  // TDataArray's ReadData, whose virtual FixedElementSize still reaches the subclass.
  dynamic_cast<T&>(obj).ReadData(reader);
}

template <class T>
void WriteContainer(const TPersistent& obj, TExtWriter& writer) {
  dynamic_cast<const T&>(obj).WriteData(writer);
}

template <class T>
TPersistent* Make() {
  return new T();
}

template <class T, class Io>
void Register(std::int32_t id) {
  RegisterStreamClass(&ReadContainer<Io>, &WriteContainer<Io>, &Make<T>, T::StaticClassName, id);
}

}  // namespace

void RegisterContainerClasses() {
  // These identifiers are what files store in front of each object.
  Register<TExtList, TExtList>(1);
  Register<TDataArray, TDataArray>(2);
  Register<TIntArray, TDataArray>(3);
  Register<TPtArray, TDataArray>(4);
  Register<TExtArray, TDataArray>(5);
  Register<TCpxArray, TDataArray>(6);
  Register<TExtStringList, TExtStringList>(7);
}

}  // namespace cvx
