// SPDX-License-Identifier: GPL-3.0-or-later
// The text files of the data-driven sources: the data files that the file sources read at the
// start of every run (a time column and one column per output), and the trigger-time lists
// that the trigger source's dialog loads and saves.  Files are outside input: line lengths,
// row and value counts are bounded, numbers are read without regard to the user's locale,
// and a failed read leaves the caller's data untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CVX_Types.h"

namespace cvx {

// The rows of a data-driven source: one time per row and, per row, one value per column.
struct TSourceData {
  int Columns = 1;
  std::vector<Extended> Times;   // seconds
  std::vector<Extended> Values;  // row-major: Values[row * Columns + column]

  std::size_t RowCount() const { return Times.size(); }
};

// How much of a data file is accepted.  The defaults bound a file source to 256 MB.
struct TDataFileLimits {
  std::size_t MaxLineLength = 65536;  // characters, line end excluded
  std::size_t MaxRows = 1000000;
  std::size_t MaxValues = std::size_t{1} << 24;  // rows × (columns + 1)
};

enum class TDataReadStatus {
  Ok,
  MissingFile,  // no path, or no file at the path
  CannotOpen,   // the file exists but cannot be opened or read
  BadLine,      // a data line with a missing or unreadable number, or longer than allowed
  TooManyRows,  // more rows or values than the limits allow
};

struct TDataReadResult {
  TDataReadStatus Status = TDataReadStatus::Ok;
  std::int64_t Line = 0;  // 1-based, counting every line read; 0 when not about a line
  std::string LineText;   // the line as shown: control characters as blanks, at most 256 chars
};

// Reads the rows of a data file from `in`.  Each line is trimmed; a line that is empty or
// whose first character is not a digit, "," , "-" or "." (old format: not a digit, "," or
// ".") is a comment.  A data line is cut at its first "*"; fields are separated by runs of
// tab, blank and ";"; a "," is the decimal point.  Field 1 is the time, fields 2 ... columns+1
// the values (old format: exactly one value); further fields are ignored.  `columns` is
// clamped to 1 ... 50.  On success `out` receives the rows; otherwise `out` is unchanged.
// Never throws for bad content; floating-point flags raised while reading are discarded.
TDataReadResult ReadSourceData(std::istream& in, int columns, bool oldFormat, TSourceData& out,
                               const TDataFileLimits& limits = {});

// Opens `path` and reads it as above.
TDataReadResult ReadSourceDataFile(const std::filesystem::path& path, int columns, bool oldFormat,
                                   TSourceData& out, const TDataFileLimits& limits = {});

// The file a source's path names: a path containing ":" or "\" or an absolute one is used as
// it is; a relative one is taken relative to `folder` (the drawing's folder), or to the
// current folder when `folder` is empty.  An empty path stays empty.
std::filesystem::path ResolveDataFilePath(const std::string& path,
                                          const std::filesystem::path& folder);

// The translated text of the error-log entry for a BadLine or TooManyRows result:
// "Source data file error: <path> on line <n>: <line text or reason>".
std::string DataFileErrorText(const std::string& path, const TDataReadResult& result);

// A failure of loading or saving a trigger-time file; the message is translated and complete.
class EDataFileError : public std::runtime_error {
 public:
  explicit EDataFileError(const std::string& text, std::int64_t line = 0)
      : std::runtime_error(text), Line(line) {}
  std::int64_t Line;  // the offending line, 0 for opening and writing failures
};

// The most trigger times a file may deliver.
inline constexpr std::size_t kMaxTriggerFileTimes = 10000;

struct TTriggerTimesLoad {
  std::vector<Extended> Times;  // seconds, in file order
  // A message to show, empty when none: the store was full (the first 10000 times are
  // kept), or the file held no time at all (Times is empty; keep the previous list).
  std::string Notice;
};

// Loads a trigger-time list: one number per line; lines that are empty or do not start with
// a digit, "," or "." are skipped; a line is cut at "*"; "," is the decimal point.
// Throws EDataFileError when the file cannot be opened ("Cannot open file: <path>") or a line
// does not parse ("Error in file source's data file: <path>; Line: <n>").  User-interface
// thread.
TTriggerTimesLoad LoadTriggerTimes(const std::filesystem::path& path);

// Saves one time per line in its shortest exact form, with `decimalSeparator` (the user's
// locale's) as the decimal point.  The file is replaced atomically; throws EDataFileError
// ("Cannot create file: <path>") when it cannot be written.  Asking before overwriting is the
// dialog's.
void SaveTriggerTimes(const std::filesystem::path& path, const std::vector<Extended>& times,
                      char decimalSeparator);

}  // namespace cvx
