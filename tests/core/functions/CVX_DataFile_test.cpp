// SPDX-License-Identifier: GPL-3.0-or-later
#include "functions/CVX_DataFile.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <fstream>
#include <random>
#include <sstream>

#include "core/functions/CVX_SourceFixtures.h"
#include "base/CVX_Multilingual.h"

namespace cvx {
namespace {

using test::TTempFolder;

struct TParseCase {
  const char* What;
  std::string Content;
  int Columns;
  bool Old;
  TDataReadStatus Status;
  std::int64_t Line;                        // of a failure
  std::vector<std::vector<Extended>> Rows;  // time, then the values
};

// Each case is parsed from a fresh stream into a fresh TSourceData, so no case sees another's
// data; status and failing line are compared for every case, and the rows only when the read
// succeeded.
TEST(ReadSourceData, LinesFieldsAndNumbers) {
  using S = TDataReadStatus;
  const TParseCase cases[] = {
      {"semicolon and decimal comma", "1;2,5\n", 1, false, S::Ok, 0, {{1, 2.5L}}},
      {"comments and headings",
       "Time Value\n# x\n* c\n;1 2\n\n  0\t1  \n",
       1,
       false,
       S::Ok,
       0,
       {{0, 1}}},
      {"CRLF", "0 1\r\n1 2\r\n", 1, false, S::Ok, 0, {{0, 1}, {1, 2}}},
      {"runs of separators", "0 ;\t; 1;;2\n", 2, false, S::Ok, 0, {{0, 1, 2}}},
      {"further fields are ignored", "0 1 2 x 4\n", 2, false, S::Ok, 0, {{0, 1, 2}}},
      {"a star ends the data", "0 1 * 5\n", 2, false, S::BadLine, 1, {}},
      {"negative times", "-1 5\n0 1\n", 1, false, S::Ok, 0, {{-1, 5}, {0, 1}}},
      {"old format: '-' starts a comment", "-1 5\n0 1 7\n", 3, true, S::Ok, 0, {{0, 1}}},
      {"leading point or comma", ".5 1\n,5 -2\n", 1, false, S::Ok, 0, {{0.5L, 1}, {0.5L, -2}}},
      {"exponents and signs", "1e-3 2E2 +3\n", 2, false, S::Ok, 0, {{0.001L, 200, 3}}},
      {"no trailing line end", "0 1\n1 2", 1, false, S::Ok, 0, {{0, 1}, {1, 2}}},
      {"control characters around a line",
       std::string("\x01\x02 0 1\x03\0\n", 9),
       1,
       false,
       S::Ok,
       0,
       {{0, 1}}},
      {"empty", "", 1, false, S::Ok, 0, {}},
      {"missing value", "0 1\n1\n", 1, false, S::BadLine, 2, {}},
      {"word", "0 abc\n", 1, false, S::BadLine, 1, {}},
      {"two points", "1 2.5.3\n", 1, false, S::BadLine, 1, {}},
      {"infinity", "1 inf\n", 1, false, S::BadLine, 1, {}},
      {"not a number", "1 nan\n", 1, false, S::BadLine, 1, {}},
      {"out of range", "1 1e99999\n", 1, false, S::BadLine, 1, {}},
      {"sign alone", "1 -\n", 1, false, S::BadLine, 1, {}},
      {"two signs", "1 +-2\n", 1, false, S::BadLine, 1, {}},
      {"line numbers count every line", "a\n\nb\n0 1\n1 x\n", 1, false, S::BadLine, 5, {}},
  };
  for (const TParseCase& c : cases) {
    std::istringstream in(c.Content);
    TSourceData data;
    // The flags are cleared before each read so that the check below sees only what this parse
    // raised; inputs such as "1e99999" must be refused without raising an overflow on the way.
    std::feclearexcept(FE_ALL_EXCEPT);
    const TDataReadResult r = ReadSourceData(in, c.Columns, c.Old, data);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO)) << c.What;
    EXPECT_EQ(r.Status, c.Status) << c.What;
    EXPECT_EQ(r.Line, c.Line) << c.What;
    // After a failure the data is not compared here; the next test shows it is left untouched.
    if (r.Status != S::Ok) continue;
    // An old-format read is expected to keep one value column whatever count was asked for.
    const int columns = c.Old ? 1 : c.Columns;
    EXPECT_EQ(data.Columns, columns) << c.What;
    ASSERT_EQ(data.RowCount(), c.Rows.size()) << c.What;
    // Values is flat and row-major: row r, column c sits at r·columns + c, so its size must be
    // rows × columns.
    ASSERT_EQ(data.Values.size(), c.Rows.size() * static_cast<std::size_t>(columns)) << c.What;
    for (std::size_t row = 0; row < c.Rows.size(); ++row) {
      EXPECT_EQ(data.Times[row], c.Rows[row][0]) << c.What;
      for (int col = 0; col < columns; ++col)
        EXPECT_EQ(data.Values[row * columns + col], c.Rows[row][col + 1]) << c.What << " " << row;
    }
  }
}

// The data is filled beforehand so that the test can show a failed read writes nothing into it.
TEST(ReadSourceData, FailuresShowTheLineAndLeaveTheDataAlone) {
  TSourceData data;
  data.Times = {42};
  data.Values = {43};
  // The second line holds a tab, a control byte and CRLF; the shown text "1 x y" has the tab and
  // the control byte turned into spaces and the line end dropped.
  std::istringstream in("0 1\n1\tx\x01y\r\n");
  const TDataReadResult r = ReadSourceData(in, 1, false, data);
  EXPECT_EQ(r.Status, TDataReadStatus::BadLine);
  EXPECT_EQ(r.Line, 2);
  EXPECT_EQ(r.LineText, "1 x y");
  EXPECT_EQ(data.Times, std::vector<Extended>{42});
  EXPECT_EQ(data.Values, std::vector<Extended>{43});

  // The message is the translated prefix, the file name, the translated line word, the number and
  // then the line text; for TooManyRows the translated store-full text takes the place of the line
  // text.
  EXPECT_EQ(DataFileErrorText("d.txt", r), Translate("ids_errsourcedatafile") + ": d.txt " +
                                               Translate("ids_erronline") + " 2: 1 x y");
  TDataReadResult full;
  full.Status = TDataReadStatus::TooManyRows;
  full.Line = 9;
  EXPECT_EQ(DataFileErrorText("d.txt", full), Translate("ids_errsourcedatafile") + ": d.txt " +
                                                  Translate("ids_erronline") +
                                                  " 9: " + Translate("ids_datastorefull"));
  // A shown line is cut.
  std::istringstream longLine("0 " + std::string(1000, 'x') + "\n");
  // The line has 1002 characters, but the text shown with the failure is cut to 256.
  EXPECT_EQ(ReadSourceData(longLine, 1, false, data).LineText.size(), 256u);
}

// Small limits make each bound reachable with a few short lines.
TEST(ReadSourceData, Limits) {
  TDataFileLimits limits;
  limits.MaxLineLength = 16;
  limits.MaxRows = 3;
  limits.MaxValues = 9;
  struct TCase {
    std::string Content;
    int Columns;
    TDataReadStatus Status;
    std::int64_t Line;
  };
  using S = TDataReadStatus;
  // A 32-character data line fails the 16-character limit, while a 42-character comment line
  // passes; the fourth one-column row fails as too many rows; three two-column rows fit the value
  // limit of 9, but the third three-column row is refused.
  const TCase cases[] = {
      {"0 1\n1 " + std::string(30, '2') + "\n", 1, S::BadLine, 2},
      {"# " + std::string(40, '-') + "\n0 1\n", 1, S::Ok, 0},
      {"0 1\n1 2\n2 3\n", 1, S::Ok, 0},
      {"0 1\n1 2\n2 3\n3 4\n", 1, S::TooManyRows, 4},
      {"0 1 2\n1 2 3\n2 3 4\n", 2, S::Ok, 0},
      {"0 1 2 3\n1 2 3 4\n2 3 4 5\n", 3, S::TooManyRows, 3},
      {"0 " + std::string(70, '1') + "\n", 1, S::BadLine, 1},
  };
  for (const TCase& c : cases) {
    std::istringstream in(c.Content);
    TSourceData data;
    const TDataReadResult r = ReadSourceData(in, c.Columns, false, data, limits);
    EXPECT_EQ(r.Status, c.Status) << c.Content;
    EXPECT_EQ(r.Line, c.Line) << c.Content;
  }
  // 0 and 51 columns are clamped to 1 and 50.
  TSourceData data;
  // The row carries 60 values, more than either column count needs, so the clamped count decides
  // how many are kept.
  std::string row = "0";
  for (int k = 1; k <= 60; ++k) row += " " + std::to_string(k);
  std::istringstream in60(row + "\n");
  ASSERT_EQ(ReadSourceData(in60, 51, false, data).Status, TDataReadStatus::Ok);
  EXPECT_EQ(data.Columns, 50);
  // With 50 columns the last value kept is 50; the remaining ten fields are ignored.
  EXPECT_EQ(data.Values.back(), 50);
  std::istringstream in1("0 7 8\n");
  // The same data object is reused: the successful read replaces its 50 values with the single
  // value 7.
  ASSERT_EQ(ReadSourceData(in1, 0, false, data).Status, TDataReadStatus::Ok);
  EXPECT_EQ(data.Values, std::vector<Extended>{7});
}

// Random byte mutations of a good file end in a clean result: rows that hold what they claim,
// or a failure with a line number.
TEST(ReadSourceData, MutatedFilesEndCleanly) {
  // Read in binary so that the CR bytes of the reference file reach the mutations unchanged.
  std::ifstream file(std::string(CORVIX_TEST_DATA_DIR) + "/sources/two_columns.txt",
                     std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  // An empty file would leave the edit loop nothing to change and the test nothing to check.
  ASSERT_FALSE(original.empty());
  // A fixed seed makes a failing round reproducible, and the trace prints it with each failure.
  const unsigned seed = 977;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // The alphabet holds the bytes the parser treats specially, with an embedded NUL and a 0xff
  // byte; sizeof minus one leaves out only the terminating NUL.
  const char alphabet[] = "0123456789.,;-+eE*\t \r\n\x00\xff#x";
  for (int round = 0; round < 2000; ++round) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      const char c = alphabet[rng() % (sizeof alphabet - 1)];
      // Four kinds of edit: overwrite, insert, delete or cut the text at the chosen position; the
      // loop stops early if a cut leaves the text empty.
      switch (rng() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        case 2:
          text.erase(at, 1);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    std::istringstream in(text);
    TSourceData data;
    // Odd rounds read the same text in the old format.
    const TDataReadResult r = ReadSourceData(in, 2, round % 2 == 1, data);
    if (r.Status == TDataReadStatus::Ok) {
      // A success must still keep the flat layout of rows × columns values.
      EXPECT_EQ(data.Values.size(), data.RowCount() * static_cast<std::size_t>(data.Columns));
    } else {
      // No limits are passed, so with these short inputs the only failure expected is a bad line,
      // and it must name a line from 1 up.
      EXPECT_EQ(r.Status, TDataReadStatus::BadLine);
      EXPECT_GE(r.Line, 1);
    }
  }
}

// An empty path and an absent file both count as missing; a directory named like a data file
// exists but cannot be read, which is a different status.
TEST(ReadSourceDataFile, MissingAndUnreadableFiles) {
  TTempFolder folder;
  std::filesystem::create_directory(folder.Path / "dir.txt");
  TSourceData data;
  EXPECT_EQ(ReadSourceDataFile("", 1, false, data).Status, TDataReadStatus::MissingFile);
  EXPECT_EQ(ReadSourceDataFile(folder.Path / "none.txt", 1, false, data).Status,
            TDataReadStatus::MissingFile);
  EXPECT_EQ(ReadSourceDataFile(folder.Path / "dir.txt", 1, false, data).Status,
            TDataReadStatus::CannotOpen);
  ASSERT_EQ(ReadSourceDataFile(folder.Write("ok.txt", "0 1\n"), 1, false, data).Status,
            TDataReadStatus::Ok);
  EXPECT_EQ(data.Values, std::vector<Extended>{1});
}

// Relative names are joined to the drawing's folder and absolute ones are kept; both backslash
// forms come back as given, and an empty base falls back to the current folder.
TEST(ResolveDataFilePath, RelativePathsFollowTheDrawing) {
  const std::filesystem::path base = "/drawings/plant";
  EXPECT_EQ(ResolveDataFilePath("", base), std::filesystem::path());
  EXPECT_EQ(ResolveDataFilePath("data.txt", base), base / "data.txt");
  EXPECT_EQ(ResolveDataFilePath("sub/data.txt", base), base / "sub/data.txt");
  EXPECT_EQ(ResolveDataFilePath("/abs/data.txt", base), std::filesystem::path("/abs/data.txt"));
  EXPECT_EQ(ResolveDataFilePath("C:\\data\\a.txt", base), std::filesystem::path("C:\\data\\a.txt"));
  EXPECT_EQ(ResolveDataFilePath("sub\\a.txt", base), std::filesystem::path("sub\\a.txt"));
  EXPECT_EQ(ResolveDataFilePath("a.txt", {}), std::filesystem::current_path() / "a.txt");
}

// The heading line, the line "-1" and the blank line give no times; "0,5" reads as 0.5, the star
// cuts "first" off 1.25, and "2e-1" and ".75" keep their exponent and leading point.
TEST(TriggerTimesFile, LoadSkipsCommentsAndCutsAtTheStar) {
  TTempFolder folder;
  const auto path =
      folder.Write("t.txt", "Trigger times\r\n0,5\r\n 1.25 * first\r\n-1\r\n\r\n2e-1\r\n.75\r\n");
  const TTriggerTimesLoad load = LoadTriggerTimes(path);
  EXPECT_EQ(load.Times, (std::vector<Extended>{0.5L, 1.25L, 0.2L, 0.75L}));
  EXPECT_EQ(load.Notice, "");
}

TEST(TriggerTimesFile, LoadFailures) {
  TTempFolder folder;
  struct TCase {
    std::string Content;
    std::int64_t Line;
  };
  // A leading word line is passed over, yet "1 2" on the next line fails; a line that starts as a
  // number and goes wrong, a semicolon pair, or a 5000-digit line each fail on their own line.
  for (const TCase& c : {TCase{"0.5\n1.x\n", 2}, TCase{"x\n1 2\n", 2}, TCase{"1;2\n", 1},
                         TCase{"7\n" + std::string(5000, '1') + "\n", 2}}) {
    const auto path = folder.Write("bad.txt", c.Content);
    try {
      LoadTriggerTimes(path);
      ADD_FAILURE() << c.Content;
    } catch (const EDataFileError& e) {
      EXPECT_EQ(e.Line, c.Line);
      // The message joins the translated text, the path, a semicolon and the translated line label
      // with its number.
      EXPECT_EQ(std::string(e.what()), Translate("ids_errinfilesourcedatafile") + " " +
                                           path.string() + "; " + Translate("ids_line") + ": " +
                                           std::to_string(c.Line));
    }
  }
  const auto missing = folder.Path / "missing.txt";
  try {
    LoadTriggerTimes(missing);
    ADD_FAILURE();
  } catch (const EDataFileError& e) {
    EXPECT_EQ(std::string(e.what()), Translate("ids_cannotopenfile") + " " + missing.string());
  }
  // Only a star comment and a "-1" line remain, so the load succeeds with no times and reports the
  // file as empty instead of throwing.
  const auto empty = folder.Write("empty.txt", "* no times\n-1\n");
  const TTriggerTimesLoad load = LoadTriggerTimes(empty);
  EXPECT_TRUE(load.Times.empty());
  EXPECT_EQ(load.Notice, TranslateFormat("ids_fileisempty_%s", {empty.string()}));
}

// With exactly the capacity the load keeps every time and gives no notice, even though a comment
// line follows; one time more is dropped and reported as a full store.
TEST(TriggerTimesFile, LoadStopsWhenTheStoreIsFull) {
  TTempFolder folder;
  for (std::size_t count : {kMaxTriggerFileTimes, kMaxTriggerFileTimes + 1}) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += std::to_string(k) + "\n";
    text += "not a number, but a comment\n";
    const TTriggerTimesLoad load = LoadTriggerTimes(folder.Write("many.txt", text));
    EXPECT_EQ(load.Times.size(), kMaxTriggerFileTimes);
    EXPECT_EQ(load.Times.back(), static_cast<Extended>(kMaxTriggerFileTimes - 1));
    EXPECT_EQ(load.Notice, count > kMaxTriggerFileTimes ? Translate("ids_datastorefull") : "");
  }
}

TEST(TriggerTimesFile, SaveAndLoadRoundTrip) {
  TTempFolder folder;
  // The values include 1/3 and very small and large magnitudes, so the written text must restore
  // every long double exactly.
  const std::vector<Extended> times = {0, 0.1L, 1.0L / 3, 12345.678L, 1e-7L, 2.5e12L};
  for (char separator : {',', '.'}) {
    const auto path = folder.Path / "times.txt";
    SaveTriggerTimes(path, times, separator);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file written with one decimal separator must not contain the other.
    EXPECT_EQ(text.find(separator == ',' ? '.' : ','), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("0") + separator + "1\n"), std::string::npos) << text;
    EXPECT_EQ(LoadTriggerTimes(path).Times, times);
  }
  // Both rounds write the same path, so exactly one file may remain in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left";
  // The parent folders do not exist, so the save must throw the cannot-create message.
  const auto unwritable = folder.Path / "no" / "such" / "times.txt";
  try {
    SaveTriggerTimes(unwritable, times, '.');
    ADD_FAILURE();
  } catch (const EDataFileError& e) {
    EXPECT_EQ(std::string(e.what()), Translate("ids_cannotcreatefile") + " " + unwritable.string());
  }
}

}  // namespace
}  // namespace cvx
