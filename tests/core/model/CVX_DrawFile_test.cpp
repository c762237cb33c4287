// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_DrawFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "app/CVX_Multilingual.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_Drawing.h"

namespace cvx {
namespace {

namespace fs = std::filesystem;

class DrawFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDrawObjectClasses(); }
  void SetUp() override {
    std::random_device rd;
    m_dir = fs::temp_directory_path() / ("corvix-file-test-" + std::to_string(rd()));
    // A dot in a folder name must not be taken for an extension.
    m_dir /= "folder.v2";
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir.parent_path()); }

  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::unique_ptr<TDrawing> DrawingWithLine() {
    std::unique_ptr<TDrawing> d(NewObject<TDrawing>());
    auto* line = NewObject<TLineObject>();
    line->SetPoints({0, 0}, {1000, 500});
    d->AddMember(line);
    return d;
  }

  fs::path m_dir;
};

TEST_F(DrawFile, HeaderBytes) {
  TMemoryStream s;
  TExtWriter w(s);
  WriteFileHeader(w, FileKind::Drawing);
  w.FlushBuffer();
  std::string expected = "\x06\x10sfdalskfdjalsfkj\x03\x06\x01\x02\x03\x02\x0A";
  std::string got(static_cast<std::size_t>(s.Size()), '\0');
  s.Seek(0);
  s.Read(got.data(), got.size());
  EXPECT_EQ(got, expected);
}

TEST_F(DrawFile, BackupNamesUseTheFileNamesOwnExtension) {
  struct TCase {
    const char* Name;
    const char* Backup;
  };
  const TCase cases[] = {{"a.cvx", "a.~cv"}, {"a.cbf", "a.~cb"}, {"a", "a.~"}, {"a.c", "a.~"},
                         {"a.~cv", "a.~cv"}, {"x.d/noext", "x.d/noext.~"}};
  for (const TCase& c : cases) EXPECT_EQ(BackupName(c.Name), fs::path(c.Backup)) << c.Name;
}

TEST_F(DrawFile, SaveKeepsABackupAndRoundTrips) {
  const fs::path file = m_dir / "plant.cvx";
  Put(file, "previous content");
  auto drawing = DrawingWithLine();
  SaveDrawingFile(file, *drawing);
  EXPECT_EQ(Contents(m_dir / "plant.~cv"), "previous content");
  std::unique_ptr<TDrawing> back(LoadDrawingFile(file));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->MemberCount(), 1);
  EXPECT_NE(dynamic_cast<TLineObject*>(back->GetMember(0)), nullptr);
  // Saved again, the file is the same bytes.
  const std::string first = Contents(file);
  SaveDrawingFile(file, *back);
  EXPECT_EQ(Contents(file), first);
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_F(DrawFile, FailedSaveLeavesTheFileAndItsBackupAlone) {
  const fs::path file = m_dir / "plant.cvx";
  Put(file, "good");
  Put(m_dir / "plant.~cv", "older");
  EXPECT_THROW(SaveToFile(file, true,
                          [](TExtWriter& w) {
                            w.WriteString("partial");
                            w.FlushBuffer();
                            throw EWriteError("Stream write error: disk full");
                          }),
               EWriteError);
  EXPECT_EQ(Contents(file), "good");
  EXPECT_EQ(Contents(m_dir / "plant.~cv"), "older");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_F(DrawFile, FilesThatAreNotDrawingsAreRefusedWithTheirMessage) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* MessageId;
  };
  std::string selection;
  {
    TMemoryStream s;
    TExtWriter w(s);
    WriteFileHeader(w, FileKind::BlockSymbols);
    w.FlushBuffer();
    selection.resize(static_cast<std::size_t>(s.Size()));
    s.Seek(0);
    s.Read(selection.data(), selection.size());
  }
  const TCase cases[] = {
      {"empty", "", "ids_unknownfileformat"},
      {"picture", "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", "ids_unknownfileformat"},
      {"other signature", "\x06\x03" "abc\x02\x03", "ids_unknownfileformat"},
      {"symbol file", selection, "ids_fileisnotcorvixdrawing"},
  };
  for (const TCase& c : cases) {
    const fs::path file = m_dir / "x.cvx";
    Put(file, c.Bytes);
    try {
      delete LoadDrawingFile(file);
      ADD_FAILURE() << c.Name;
    } catch (const EFileFormatError& e) {
      EXPECT_EQ(e.what(), Translate(c.MessageId)) << c.Name;
    }
  }
  EXPECT_THROW(LoadDrawingFile(m_dir / "missing.cvx"), EFOpenError);
}

TEST_F(DrawFile, SelectionsAreOneTreeOrAList) {
  auto a = std::unique_ptr<TLineObject>(NewObject<TLineObject>());
  auto b = std::unique_ptr<TRectObject>(NewObject<TRectObject>());
  for (std::vector<TCopyObject*> objects : {std::vector<TCopyObject*>{a.get()},
                                            std::vector<TCopyObject*>{a.get(), b.get()}}) {
    TMemoryStream s;
    TExtWriter w(s);
    WriteSelection(w, objects);
    w.FlushBuffer();
    s.Seek(0);
    TExtReader r(s);
    std::vector<TCopyObject*> back;
    ReadSelection(r, back);
    EXPECT_EQ(back.size(), objects.size());
    for (auto* o : back) delete o;
  }
}

}  // namespace
}  // namespace cvx
