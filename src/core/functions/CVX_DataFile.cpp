// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the data files and trigger-time files of the sources.
#include "functions/CVX_DataFile.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <system_error>

#include "base/CVX_Multilingual.h"

namespace cvx {

namespace {

// Column counts are clamped to 1 ... 50 when reading, so a row holds at most 51 numbers, the time
// included.
constexpr int kMaxColumns = 50;
// Error texts show at most this many characters of the offending line.
constexpr std::size_t kShownLineLength = 256;
// A trigger-time line longer than this is an error rather than a truncated number.
constexpr std::size_t kTriggerLineLength = 4096;

// Parsing numbers may raise overflow or inexact flags that the run would take for an
// arithmetic error of a block; the reader's flags are its own business.
class TFloatFlagGuard {
 public:
  // feholdexcept saves the current environment and clears the flags, and the destructor restores
  // that saved environment, so any flag raised while parsing is dropped when the guard leaves
  // scope.
  TFloatFlagGuard() { std::feholdexcept(&m_env); }
  ~TFloatFlagGuard() { std::fesetenv(&m_env); }
  TFloatFlagGuard(const TFloatFlagGuard&) = delete;
  TFloatFlagGuard& operator=(const TFloatFlagGuard&) = delete;

 private:
  std::fenv_t m_env;
};

// Reads up to the next LF.  Keeps at most `maxLength` characters and sets `tooLong` when the
// line had more.  False at the end of the input when nothing was read.
bool ReadLine(std::istream& in, std::string& line, std::size_t maxLength, bool& tooLong) {
  // Reads straight from the stream buffer, so a CR before the LF stays in the line; Trim removes
  // it later because CR is below ' '.
  line.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  if (!buf) return false;
  bool any = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // Returning `any` lets a last line without a final LF still count as a line.
      return any;
    }
    any = true;
    if (c == '\n') return true;
    // Characters past maxLength are still consumed but not kept, so the next call starts at the
    // next line.
    if (line.size() < maxLength)
      line.push_back(static_cast<char>(c));
    else
      tooLong = true;
  }
}

std::string_view Trim(std::string_view s) {
  // Every byte up to ' ' counts as blank, control characters included; bytes at or above 0x80 are
  // not blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string ShownLine(std::string_view line) {
  std::string shown(line.substr(0, kShownLineLength));
  for (char& c : shown) {
    // Control characters and DEL would garble a one-line log entry, so they become blanks.
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = ' ';
  }
  return shown;
}

// One field as a finite number; "," is the decimal point and a leading "+" is allowed.
// Locale-independent.
bool ParseNumber(std::string_view field, Extended& value) {
  // from_chars does not accept a leading '+', so it is dropped, but only when a digit or point
  // follows; "+" alone or "+e1" stays and then fails.
  if (field.size() > 1 && field[0] == '+' &&
      (IsDigit(field[1]) || field[1] == '.' || field[1] == ','))
    field.remove_prefix(1);
  // The 512-character bound keeps the copy inside `text`.
  if (field.empty() || field.size() > 512) return false;
  char text[513];
  std::size_t n = 0;
  // "1,5" becomes "1.5"; since ',' is not a separator, a comma inside a field is always read as a
  // decimal point.
  for (char c : field) text[n++] = c == ',' ? '.' : c;
  const auto [end, ec] = std::from_chars(text, text + n, value, std::chars_format::general);
  // The whole field must be consumed ("1.5x" fails); out-of-range values give an error code, and
  // "inf" or "nan" are refused by isfinite.
  return ec == std::errc() && end == text + n && std::isfinite(value);
}

bool IsSeparator(char c) { return c == '\t' || c == ' ' || c == ';'; }

}  // namespace

TDataReadResult ReadSourceData(std::istream& in, int columns, bool oldFormat, TSourceData& out,
                               const TDataFileLimits& limits) {
  TFloatFlagGuard guard;
  // Old-format files always have exactly one value column, whatever the caller asks for.
  columns = oldFormat ? 1 : std::clamp(columns, 1, kMaxColumns);
  TSourceData data;
  data.Columns = columns;
  const std::size_t rowValues = static_cast<std::size_t>(columns) + 1;
  std::vector<Extended> row(rowValues);
  std::string raw;
  bool tooLong = false;
  std::int64_t lineNo = 0;
  auto fail = [&](TDataReadStatus status, std::string_view text) {
    TDataReadResult r;
    r.Status = status;
    r.Line = lineNo;
    r.LineText = ShownLine(text);
    return r;
  };
  // lineNo counts every line read, comments and blank lines included, so reported numbers match
  // the file.
  while (ReadLine(in, raw, limits.MaxLineLength, tooLong)) {
    ++lineNo;
    std::string_view line = Trim(raw);
    if (line.empty()) continue;
    const char first = line.front();
    // In the old format a line starting with '-' is taken as a comment, so negative times are
    // skipped there.
    if (!(IsDigit(first) || first == ',' || first == '.' || (!oldFormat && first == '-'))) continue;
    // The length test comes after the comment test, so overlong comment lines are skipped
    // silently.
    if (tooLong) return fail(TDataReadStatus::BadLine, line);
    line = line.substr(0, line.find('*'));
    std::size_t fields = 0, pos = 0;
    // The loop stops once the time and all values are read; any further fields on the line are
    // never looked at.
    while (fields < rowValues) {
      while (pos < line.size() && IsSeparator(line[pos])) ++pos;
      if (pos >= line.size()) break;
      std::size_t end = pos;
      while (end < line.size() && !IsSeparator(line[end])) ++end;
      if (!ParseNumber(line.substr(pos, end - pos), row[fields]))
        return fail(TDataReadStatus::BadLine, line);
      ++fields;
      pos = end;
    }
    if (fields < rowValues) return fail(TDataReadStatus::BadLine, line);
    // Both limits apply together: with the defaults and 50 columns, 51 numbers per row allow 2^24
    // / 51 = 328965 rows before MaxRows matters.
    if (data.Times.size() >= limits.MaxRows ||
        (data.Times.size() + 1) * rowValues > limits.MaxValues)
      return fail(TDataReadStatus::TooManyRows, line);
    data.Times.push_back(row[0]);
    data.Values.insert(data.Values.end(), row.begin() + 1, row.end());
  }
  if (in.bad()) {
    TDataReadResult r;
    r.Status = TDataReadStatus::CannotOpen;
    return r;
  }
  // `out` is replaced only here, after the whole file has read cleanly.
  out = std::move(data);
  return {};
}

TDataReadResult ReadSourceDataFile(const std::filesystem::path& path, int columns, bool oldFormat,
                                   TSourceData& out, const TDataFileLimits& limits) {
  TDataReadResult result;
  std::error_code ec;
  // An error while checking existence is reported as a missing file.
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    result.Status = TDataReadStatus::MissingFile;
    return result;
  }
  std::ifstream in;
  // A directory is never opened, so it falls through to CannotOpen.
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    result.Status = TDataReadStatus::CannotOpen;
    return result;
  }
  return ReadSourceData(in, columns, oldFormat, out, limits);
}

std::filesystem::path ResolveDataFilePath(const std::string& path,
                                          const std::filesystem::path& folder) {
  if (path.empty()) return {};
  const std::filesystem::path p(path);
  // A ':' or '\' marks a drive or Windows-style path, which is used unchanged on every platform.
  if (path.find(':') != std::string::npos || path.find('\\') != std::string::npos ||
      p.is_absolute())
    return p;
  if (!folder.empty()) return folder / p;
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  // When the current folder cannot be determined, the relative path is returned as it is.
  return ec ? p : current / p;
}

std::string DataFileErrorText(const std::string& path, const TDataReadResult& result) {
  // A TooManyRows result has no useful line text, so the full-store message stands in its place.
  const std::string detail = result.Status == TDataReadStatus::TooManyRows
                                 ? Translate("ids_datastorefull")
                                 : result.LineText;
  return Translate("ids_errsourcedatafile") + ": " + path + " " + Translate("ids_erronline") + " " +
         std::to_string(result.Line) + ": " + detail;
}

TTriggerTimesLoad LoadTriggerTimes(const std::filesystem::path& path) {
  TFloatFlagGuard guard;
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw EDataFileError(Translate("ids_cannotopenfile") + " " + path.string());
  TTriggerTimesLoad result;
  std::string raw;
  bool tooLong = false;
  std::int64_t lineNo = 0;
  while (ReadLine(in, raw, kTriggerLineLength, tooLong)) {
    ++lineNo;
    std::string_view line = Trim(raw);
    if (line.empty()) continue;
    const char first = line.front();
    if (!(IsDigit(first) || first == ',' || first == '.')) continue;
    // The count is checked before parsing, so reading stops at the 10001st data line even if that
    // line would not parse.
    if (result.Times.size() >= kMaxTriggerFileTimes) {
      result.Notice = Translate("ids_datastorefull");
      break;
    }
    Extended value = 0;
    // The text before '*' is trimmed again, so "1,5 * note" parses, but "1 2" fails because the
    // whole remainder must be one number.
    if (tooLong || !ParseNumber(Trim(line.substr(0, line.find('*'))), value)) {
      throw EDataFileError(Translate("ids_errinfilesourcedatafile") + " " + path.string() + "; " +
                               Translate("ids_line") + ": " + std::to_string(lineNo),
                           lineNo);
    }
    result.Times.push_back(value);
  }
  if (in.bad()) throw EDataFileError(Translate("ids_cannotopenfile") + " " + path.string());
  // An empty result carries a notice instead of an exception, leaving the caller to keep its
  // previous list.
  if (result.Times.empty()) result.Notice = TranslateFormat("ids_fileisempty_%s", {path.string()});
  return result;
}

void SaveTriggerTimes(const std::filesystem::path& path, const std::vector<Extended>& times,
                      char decimalSeparator) {
  const std::string failure = Translate("ids_cannotcreatefile") + " " + path.string();
  // Writing goes to a sibling file that is renamed over the target, so a failed write leaves the
  // old file intact.
  std::filesystem::path temp = path;
  temp += ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw EDataFileError(failure);
    char buffer[64];
    for (Extended t : times) {
      // Without a format argument to_chars gives the shortest form that reads back exactly, which
      // may be exponential, such as "1e-05".
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, t);
      if (ec != std::errc()) throw EDataFileError(failure);
      for (char* c = buffer; c != end; ++c) {
        if (*c == '.') *c = decimalSeparator;
      }
      out.write(buffer, end - buffer);
      out.put('\n');
    }
    // Flushing first makes buffered write errors show in the stream state before the check.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw EDataFileError(failure);
    }
  }
  std::error_code ec;
  // The rename replaces an existing target; on failure the temporary file is removed before
  // throwing.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw EDataFileError(failure);
  }
}

}  // namespace cvx
