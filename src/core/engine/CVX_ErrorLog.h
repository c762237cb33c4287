// SPDX-License-Identifier: GPL-3.0-or-later
// The error log of a drawing window: hints, warnings and errors with numeric codes, each
// attributed to the diagram object concerned, kept sorted so that errors come first.  A fatal
// entry raises TSimException, which ends the operation in progress.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace cvx {

// What the log needs of a diagram object.  Draw objects implement it; the engine never looks
// further into the model.
class TLogObject {
 public:
  virtual ~TLogObject() = default;
  // The label text when the object is a control block (may span lines), else empty.
  virtual std::string ErrorLabelText() const = 0;
};

// The kind of a log entry.  Fatal entries are stored as errors and end the operation.
enum class TLogKind : std::uint8_t { Hint = 1, Warning = 2, Error = 3, Fatal = 4 };

// Raised after a fatal entry was added: the operation was aborted and the reason is in the
// log.  Its message is empty.
class TSimException : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

// One log entry.  Kind: 1 hint, 2 warning, 3 error (fatal entries are stored as 3).
struct TError {
  std::uint8_t Kind = 0;
  const TLogObject* Obj = nullptr;  // not owned; may be null
  std::string ObjName;              // single-line label of Obj when it is a control block
  std::string Text;                 // translated message text
  int Code = 0;
};

// The sorted entry list: higher kind first, then higher code; entries of equal kind and code
// keep the order they were added in, except that an entry for an object that already has
// entries of that kind and code goes in front of them.
class TErrorLogInternalList {
 public:
  void Insert(std::unique_ptr<TError> entry);
  // Index of the first entry of (kind, code, obj), or -1.
  int Find(std::uint8_t kind, int code, const TLogObject* obj) const;
  void Clear() { m_items.clear(); }
  int Count() const { return static_cast<int>(m_items.size()); }
  const TError* Get(int index) const;

 private:
  // The range [first, last) of entries with this kind and code.
  std::pair<std::size_t, std::size_t> Block(std::uint8_t kind, int code) const;
  std::vector<std::unique_ptr<TError>> m_items;
};

// Written by the worker thread during a run, read by the main thread only after the worker
// ended; it takes no lock.
class TErrorLog {
 public:
  virtual ~TErrorLog() = default;

  virtual int ErrorCount() const;  // entries of kind 3 (fatal ones included)
  virtual int FatalCount() const;  // entries of kind 4: always 0, fatal entries are stored as 3
  virtual int WarningCount() const;
  virtual int HintCount() const;
  virtual bool HasErrors() const { return ErrorCount() > 0; }
  virtual bool HasFatal() const { return FatalCount() > 0; }
  virtual bool HasWarnings() const { return WarningCount() > 0; }
  virtual bool HasHints() const { return HintCount() > 0; }

  // Adds an entry unless one of the same kind, code and object exists (codes 10 and 43 are
  // always added).  Returns the new entry or nullptr.  Kind 4 is stored as 3 and then raises
  // TSimException.
  TError* Add(TLogKind kind, int code, const std::string& text, const TLogObject* obj = nullptr);
  int Find(TLogKind kind, int code, const TLogObject* obj) const;
  void Insert(std::unique_ptr<TError> entry);
  void Clear();
  int Count() const;
  const TError* Get(int index) const;  // nullptr beyond the end
  int CountKind(TLogKind kind) const;
  // One line per entry in list order: kind word, code, ":   " label, ":  " text.
  void ToStrings(std::vector<std::string>& lines) const;

  // The label of a control block made single-line: trimmed, LF removed, CR replaced by a blank.
  static std::string SingleLine(const std::string& label);

 private:
  std::unique_ptr<TErrorLogInternalList> m_entries;  // created on the first entry
};

}  // namespace cvx
