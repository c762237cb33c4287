// SPDX-License-Identifier: GPL-3.0-or-later
// The error log and its sorted entry list.
#include "engine/CVX_ErrorLog.h"

#include <algorithm>

#include "base/CVX_Multilingual.h"

namespace cvx {

// The entries form consecutive blocks of equal (kind, code), sorted by descending kind and
// then descending code.  Within a block the order is that of insertion, with one exception:
// an entry whose object already has entries in the block goes in front of the first of them.
// This keeps every entry findable, which a comparison-based sorted list cannot promise here
// because "added later comes after" is not a strict weak ordering.
std::pair<std::size_t, std::size_t> TErrorLogInternalList::Block(std::uint8_t kind,
                                                                 int code) const {
  auto before = [&](const std::unique_ptr<TError>& e) {
    return e->Kind > kind || (e->Kind == kind && e->Code > code);
  };
  auto first = std::partition_point(m_items.begin(), m_items.end(), before);
  auto last = std::partition_point(first, m_items.end(), [&](const std::unique_ptr<TError>& e) {
    return e->Kind == kind && e->Code == code;
  });
  return {static_cast<std::size_t>(first - m_items.begin()),
          static_cast<std::size_t>(last - m_items.begin())};
}

void TErrorLogInternalList::Insert(std::unique_ptr<TError> entry) {
  auto [first, last] = Block(entry->Kind, entry->Code);
  std::size_t pos = last;
  for (std::size_t i = first; i < last; ++i) {
    if (m_items[i]->Obj == entry->Obj) {
      pos = i;
      break;
    }
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
}

int TErrorLogInternalList::Find(std::uint8_t kind, int code, const TLogObject* obj) const {
  auto [first, last] = Block(kind, code);
  for (std::size_t i = first; i < last; ++i) {
    if (m_items[i]->Obj == obj) return static_cast<int>(i);
  }
  return -1;
}

const TError* TErrorLogInternalList::Get(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return m_items[static_cast<std::size_t>(index)].get();
}

int TErrorLog::ErrorCount() const { return CountKind(TLogKind::Error) + CountKind(TLogKind::Fatal); }
int TErrorLog::FatalCount() const { return CountKind(TLogKind::Fatal); }
int TErrorLog::WarningCount() const { return CountKind(TLogKind::Warning); }
int TErrorLog::HintCount() const { return CountKind(TLogKind::Hint); }

std::string TErrorLog::SingleLine(const std::string& label) {
  std::string s;
  s.reserve(label.size());
  for (char c : label) {
    if (c == '\n') continue;
    s.push_back(c == '\r' ? ' ' : c);
  }
  const auto isBlank = [](unsigned char c) { return c <= ' '; };
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

TError* TErrorLog::Add(TLogKind kind, int code, const std::string& text, const TLogObject* obj) {
  // The look-up uses the kind passed in: fatal entries are stored as 3, so a fatal report is
  // never found and always added.
  if (code != 10 && code != 43 && Find(kind, code, obj) >= 0) return nullptr;
  auto entry = std::make_unique<TError>();
  entry->Kind = static_cast<std::uint8_t>(kind == TLogKind::Fatal ? TLogKind::Error : kind);
  entry->Obj = obj;
  entry->ObjName = obj ? SingleLine(obj->ErrorLabelText()) : std::string();
  entry->Text = text;
  entry->Code = code;
  TError* result = entry.get();
  Insert(std::move(entry));
  if (kind == TLogKind::Fatal) throw TSimException();
  return result;
}

int TErrorLog::Find(TLogKind kind, int code, const TLogObject* obj) const {
  if (!m_entries) return -1;
  return m_entries->Find(static_cast<std::uint8_t>(kind), code, obj);
}

void TErrorLog::Insert(std::unique_ptr<TError> entry) {
  if (!m_entries) m_entries = std::make_unique<TErrorLogInternalList>();
  m_entries->Insert(std::move(entry));
}

void TErrorLog::Clear() {
  if (m_entries) m_entries->Clear();
}

int TErrorLog::Count() const { return m_entries ? m_entries->Count() : 0; }

const TError* TErrorLog::Get(int index) const {
  return m_entries ? m_entries->Get(index) : nullptr;
}

int TErrorLog::CountKind(TLogKind kind) const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) {
    if (Get(i)->Kind == static_cast<std::uint8_t>(kind)) ++n;
  }
  return n;
}

void TErrorLog::ToStrings(std::vector<std::string>& lines) const {
  lines.clear();
  for (int i = 0; i < Count(); ++i) {
    const TError* e = Get(i);
    std::string line;
    switch (e->Kind) {
      case 1: line = Translate("ids_err_hint"); break;
      case 2: line = Translate("ids_err_warning"); break;
      case 3: line = Translate("ids_err_error"); break;
      default: line = "????"; break;
    }
    line += ' ';
    line += std::to_string(e->Code);
    if (!e->ObjName.empty()) line += ":   " + e->ObjName;
    line += ":  " + e->Text;
    lines.push_back(std::move(line));
  }
}

}  // namespace cvx
