// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_DrawFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

#include "base/CVX_Multilingual.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_WindowContents.h"

namespace cvx {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, and the drawing object classes are registered once for
// the suite, so files written here can be read back.
class DrawFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDrawObjectClasses(); }
  void SetUp() override {
    std::random_device rd;
    // A random number in the folder name keeps test runs from sharing or removing each other's
    // files.
    m_dir = fs::temp_directory_path() / ("corvix-file-test-" + std::to_string(rd()));
    // A dot in a folder name must not be taken for an extension.
    m_dir /= "folder.v2";
    // create_directories makes both the random parent and the dotted folder inside it.
    fs::create_directories(m_dir);
  }
  // The parent is removed rather than m_dir, because SetUp made both levels and removing m_dir
  // alone would leave the random folder behind.
  void TearDown() override { fs::remove_all(m_dir.parent_path()); }

  // Reads the whole file as raw bytes, with no newline translation.
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // later line reads it.
  static void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A drawing holding one line from (0,0) to (1000,500): the smallest non-empty drawing for round
  // trips.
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
  // The writer buffers its output, so it must be flushed before the stream is read.
  w.FlushBuffer();
  // The whole header is compared exactly with these fixed bytes, so any change to what
  // WriteFileHeader writes fails this test.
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
  // Each case gives a name and its backup name. A one-character extension or no extension gives
  // ".~", a name that is already a backup maps to itself, and a dot in a folder name is not taken
  // as an extension.
  const TCase cases[] = {{"a.cvx", "a.~cv"}, {"a.cbf", "a.~cb"}, {"a", "a.~"}, {"a.c", "a.~"},
                         {"a.~cv", "a.~cv"}, {"x.d/noext", "x.d/noext.~"}};
  for (const TCase& c : cases) EXPECT_EQ(BackupName(c.Name), fs::path(c.Backup)) << c.Name;
}

// Saving over an existing file keeps the old bytes under the backup name, then loads the new file
// back and saves it again.
TEST_F(DrawFile, SaveKeepsABackupAndRoundTrips) {
  const fs::path file = m_dir / "plant.cvx";
  Put(file, "previous content");
  auto drawing = DrawingWithLine();
  SaveDrawingFile(file, *drawing);
  // The old content is not a drawing, yet it reaches the backup unchanged, so the save does not
  // check what it replaces.
  EXPECT_EQ(Contents(m_dir / "plant.~cv"), "previous content");
  std::unique_ptr<TDrawing> back(LoadDrawingFile(file));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->MemberCount(), 1);
  EXPECT_NE(dynamic_cast<TLineObject*>(back->GetMember(0)), nullptr);
  // Saved again, the file is the same bytes.
  const std::string first = Contents(file);
  SaveDrawingFile(file, *back);
  // Identical bytes show that loading and saving again loses nothing and stores nothing that
  // varies between saves.
  EXPECT_EQ(Contents(file), first);
  // Exactly two entries, the file and its backup, so nothing else such as a temporary file is left
  // after the save.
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
                            // The error is thrown after bytes have been flushed, so the save must
                            // keep partial output from replacing the file.
                            throw EWriteError("Stream write error: disk full");
                          }),
               EWriteError);
  // The file, its backup and the count of two entries all stay as they were, so the partial output
  // reached neither name and left nothing behind.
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
  // A valid header of another kind: this file passes the signature check and fails only on its
  // kind.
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
  // The first three cases are not the format at all. The symbol file is of the known format but is
  // not a drawing, so it gets a different message.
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
      // The delete frees the result if a load wrongly succeeds, so the failure is reported without
      // a leak.
      delete LoadDrawingFile(file);
      ADD_FAILURE() << c.Name;
    } catch (const EFileFormatError& e) {
      EXPECT_EQ(e.what(), Translate(c.MessageId)) << c.Name;
    }
  }
  // A missing file is an open error, not a format error.
  EXPECT_THROW(LoadDrawingFile(m_dir / "missing.cvx"), EFOpenError);
}

// One object and two objects must each come back as many as were written, whichever form
// WriteSelection chooses.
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
    // The objects read back are new and belong to the test, so each one is deleted here.
    for (auto* o : back) delete o;
  }
}

// A rectangle that fails while it is being written, after part of the file is out, when
// asked to (other tests may meet the class in files they make up).
class TFailingRect : public TRectObject {
  CVX_STREAMABLE(TFailingRect)
 public:
  void WriteData(TExtWriter& writer) const override {
    // The base data is written first, so the failure comes after real bytes are out.
    TRectObject::WriteData(writer);
    // Fail is false by default, so the class reads and writes normally wherever else it is met.
    if (!Fail) return;
    writer.FlushBuffer();
    throw EWriteError("Stream write error: disk full");
  }
  bool Fail = false;
};
TFailingRect* FailingRect() {
  auto* r = NewObject<TFailingRect>();
  r->Fail = true;
  return r;
}
constexpr std::int32_t FailingRectId = 9401;

// A rectangle whose stored form is "old": reading it leaves it to AfterLoad to convert it,
// which it marks by a pen width of 77.
class TConvertedRect : public TRectObject {
  CVX_STREAMABLE(TConvertedRect)
 public:
  void AfterLoad() override {
    TRectObject::AfterLoad();
    SetPenWidth(77);
  }
};
constexpr std::int32_t ConvertedRectId = 9402;

class DocumentFile : public DrawFile {
 protected:
  // This hides DrawFile's SetUpTestSuite, so it calls that one explicitly. Without the call, the
  // drawing classes would not be registered for this suite.
  static void SetUpTestSuite() {
    DrawFile::SetUpTestSuite();
    RegisterCopyClass<TFailingRect>(FailingRectId);
    RegisterCopyClass<TConvertedRect>(ConvertedRectId);
  }
  static std::unique_ptr<TWindowContents> Document(std::int32_t pages) {
    auto doc = std::make_unique<TWindowContents>();
    doc->Ruler.PagesAcross = pages;
    doc->Drawing().AddMember(NewObject<TRectObject>());
    return doc;
  }
  // Header bytes for any kind and version, by default the current version, used to build files by
  // hand.
  static std::string Header(std::int32_t kind, std::int32_t version = CurrentFileVersion) {
    TMemoryStream s;
    TExtWriter w(s);
    WriteFileHeader(w, kind, version);
    w.FlushBuffer();
    return std::string(s.Bytes().begin(), s.Bytes().end());
  }
  // Counts the entries in a folder, to show that no extra file remains after a save.
  static std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

// Whatever reads objects from a file runs the conversions of older layouts on them.
TEST_F(DocumentFile, EveryReaderConvertsWhatItRead) {
  // An object counts as converted only if it is a TConvertedRect with pen width 77.
  const auto converted = [](const TCopyObject* obj) {
    const auto* rect = dynamic_cast<const TConvertedRect*>(obj);
    return rect && rect->GetPenWidth() == 77;
  };
  auto doc = std::make_unique<TWindowContents>();
  doc->Drawing().AddMember(NewObject<TConvertedRect>());
  ASSERT_FALSE(converted(doc->Drawing().GetMember(0)));

  const fs::path drawingFile = m_dir / "drawing.cvx";
  SaveDrawingFile(drawingFile, doc->Drawing());
  std::unique_ptr<TDrawing> drawing(LoadDrawingFile(drawingFile));
  ASSERT_EQ(drawing->MemberCount(), 1);
  EXPECT_TRUE(converted(drawing->GetMember(0))) << "LoadDrawingFile";

  const fs::path documentFile = m_dir / "document.cvx";
  SaveDocumentFile(documentFile, *doc);
  TWindowContents back;
  LoadDocumentFile(documentFile, back);
  EXPECT_TRUE(converted(back.Drawing().GetMember(0))) << "LoadDocumentFile";

  std::unique_ptr<TConvertedRect> a(NewObject<TConvertedRect>());
  std::unique_ptr<TConvertedRect> b(NewObject<TConvertedRect>());
  TMemoryStream s;
  TExtWriter w(s);
  // Two objects, so the list form of a selection is covered as well as the single tree.
  WriteSelection(w, {a.get(), b.get()});
  w.FlushBuffer();
  s.Seek(0);
  TExtReader r(s);
  std::vector<TCopyObject*> pasted;
  ReadSelection(r, pasted);
  // Taking ownership at once frees the pasted objects even if the assertion after it fails.
  std::vector<std::unique_ptr<TCopyObject>> owned(pasted.begin(), pasted.end());
  ASSERT_EQ(owned.size(), 2u);
  EXPECT_TRUE(converted(owned[0].get()) && converted(owned[1].get())) << "ReadSelection";
}

// Only the header's kind is wrong, so any refusal must come from the kind alone.
TEST_F(DocumentFile, ACustomBlockFileIsNotADrawing) {
  const fs::path file = m_dir / "block.cvx";
  // The rest of the file is a valid drawing: only the kind is wrong.
  {
    TMemoryStream s;
    TExtWriter w(s);
    WriteFileHeader(w, FileKind::CustomBlock);
    Document(1)->WriteContents(w, false);
    w.FlushBuffer();
    Put(file, std::string(s.Bytes().begin(), s.Bytes().end()));
  }
  // The unary plus turns each lambda without captures into a function pointer, so both have one
  // type and fit one initializer list.
  for (auto load : {+[](const fs::path& f) { delete LoadDrawingFile(f); },
                    +[](const fs::path& f) {
                      TWindowContents doc;
                      LoadDocumentFile(f, doc);
                    }}) {
    try {
      load(file);
      ADD_FAILURE() << "kind 4 accepted";
    } catch (const EFileFormatError& e) {
      EXPECT_STREQ(e.what(), Translate("ids_fileisnotcorvixdrawing").c_str());
    }
  }
  TWindowContents doc;
  doc.Drawing().AddMember(NewObject<TLineObject>());
  Put(file, "garbage");
  // Garbage is refused before the document is touched: the line added before the load is still its
  // only member.
  EXPECT_THROW(LoadDocumentFile(file, doc), EFileFormatError);
  EXPECT_EQ(doc.Drawing().MemberCount(), 1);
}

TEST_F(DocumentFile, SavingTwiceKeepsTheFirstSaveAsBackup) {
  const fs::path file = m_dir / "a.cvx";
  SaveDocumentFile(file, *Document(2));
  const std::string first = Contents(file);
  // The first save of a new file makes no backup, since there was nothing to keep.
  EXPECT_FALSE(fs::exists(m_dir / "a.~cv"));
  SaveDocumentFile(file, *Document(3));
  EXPECT_EQ(Contents(m_dir / "a.~cv"), first);
  EXPECT_NE(Contents(file), first);
  TWindowContents back;
  LoadDocumentFile(file, back);
  EXPECT_EQ(back.Ruler.PagesAcross, 3);
  // Without a backup the old one stays as it was.
  SaveDocumentFile(file, *Document(4), false);
  EXPECT_EQ(Contents(m_dir / "a.~cv"), first);
  EXPECT_EQ(FilesIn(m_dir), 2u);
}

TEST_F(DocumentFile, ASaveThatFailsKeepsTheFileAndItsBackup) {
  const fs::path file = m_dir / "a.cvx";
  Put(file, "good");
  Put(m_dir / "a.~cv", "older");
  auto doc = Document(1);
  doc->Drawing().AddMember(FailingRect());
  EXPECT_THROW(SaveDocumentFile(file, *doc), EWriteError);
  EXPECT_EQ(Contents(file), "good");
  EXPECT_EQ(Contents(m_dir / "a.~cv"), "older");
  EXPECT_EQ(FilesIn(m_dir), 2u);
}

TEST_F(DocumentFile, ASaveIntoAFolderThatRefusesNewFilesKeepsTheFileAndItsBackup) {
  // The superuser is never refused.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root";
  const fs::path file = m_dir / "a.cvx";
  Put(file, "good");
  Put(m_dir / "a.~cv", "older");
  // With write permission removed, the folder refuses new files while the existing file and backup
  // can still be read.
  fs::permissions(m_dir, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_THROW(SaveDocumentFile(file, *Document(1)), EStreamError);
  // Write permission is restored before the checks, so TearDown can still delete the folder's
  // contents.
  fs::permissions(m_dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Contents(file), "good");
  EXPECT_EQ(Contents(m_dir / "a.~cv"), "older");
  EXPECT_EQ(FilesIn(m_dir), 2u);
}

TEST_F(DocumentFile, ASaveKeepsWhoMayReadTheFile) {
  const fs::path file = m_dir / "private.cvx";
  Put(file, "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  SaveDocumentFile(file, *Document(1));
  // Masking with perms::all compares only the permission bits of the status.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

class SymbolFile : public DocumentFile {
 protected:
  static void SetUpTestSuite() {
    DocumentFile::SetUpTestSuite();
    RegisterControlBlockClasses();
  }
  // Resets the process-wide block view store after each test, so a store installed by one test
  // never carries over to the next.
  ~SymbolFile() override { ResetBlockViewStore(); }
  // A store of one view set holding a time probe, beside a stray rectangle.
  static std::unique_ptr<TBlockViewStore> Store() {
    // The rectangle beside the view set gives the store two members, which the round trip checks.
    std::unique_ptr<TBlockViewStore> store(NewObject<TBlockViewStore>());
    auto* views = NewObject<TBlockViews>();
    views->BlockClassName = "TTimeProbe";
    views->AddMember(NewObject<TTimeProbe>());
    store->AddViews(views);
    store->AddMember(NewObject<TRectObject>());
    return store;
  }
  // Bytes of one object tree with no file header; the crafted files put a Header in front of them.
  static std::string TreeBytes(const TCopyObject& root) {
    TMemoryStream s;
    TExtWriter w(s);
    WriteObjectTree(w, &root);
    w.FlushBuffer();
    return std::string(s.Bytes().begin(), s.Bytes().end());
  }
};

TEST_F(SymbolFile, RoundTripAndBackup) {
  // The data and corvix folders do not exist yet, so the save must create the missing folders.
  const fs::path file = m_dir / "data" / "corvix" / BlockSymbolFileName;
  auto store = Store();
  SaveBlockSymbolFile(file, *store);
  const std::string first = Contents(file);
  EXPECT_EQ(first.substr(0, Header(FileKind::BlockSymbols).size()), Header(FileKind::BlockSymbols));
  std::unique_ptr<TBlockViewStore> back(LoadBlockSymbolFile(file));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->MemberCount(), 2);
  // The name is stored as "TTimeProbe" but found as "ttimeprobe", so the lookup ignores case.
  const TBlockViews* views = back->FindViews("ttimeprobe", 0);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->MemberCount(), 1);
  EXPECT_NE(dynamic_cast<TTimeProbe*>(views->GetMember(0)), nullptr);
  back->AddMember(NewObject<TLineObject>());
  SaveBlockSymbolFile(file, *back);
  // The backup has the fixed name "Corvix.~sy" and sits beside the file.
  EXPECT_EQ(Contents(file.parent_path() / "Corvix.~sy"), first);

  // A store that fails half-way leaves the file as it was.
  const std::string second = Contents(file);
  // Adding a failing member to the loaded store makes the next save throw part-way through.
  back->AddMember(FailingRect());
  EXPECT_THROW(SaveBlockSymbolFile(file, *back), EWriteError);
  EXPECT_EQ(Contents(file), second);
  EXPECT_EQ(Contents(file.parent_path() / "Corvix.~sy"), first);
}

TEST_F(SymbolFile, FilesThatCannotBeLoadedSayWhich) {
  const fs::path file = m_dir / BlockSymbolFileName;
  const std::string cannot = TranslateFormat("ids_cannotloadblockviews_%s", {file.string()});
  try {
    delete LoadBlockSymbolFile(file);
    ADD_FAILURE() << "missing file loaded";
  } catch (const ESymbolFileMissing& e) {
    EXPECT_EQ(e.what(), TranslateFormat("ids_main_blockviewsnotfound", {file.string()}));
  }
  // A valid store tree, reused below with wrong headers, cut short, or replaced by other trees.
  const std::string storeBytes = TreeBytes(*Store());
  const std::string lineBytes = TreeBytes(*std::unique_ptr<TLineObject>(NewObject<TLineObject>()));
  // Groups that hold the same views but are not the store.
  std::unique_ptr<TGroupObject> group(NewObject<TGroupObject>());
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  // A plain group and a drawing hold the same views as a store, so the loader must check the class
  // of the root, not only its contents.
  for (TGroupObject* g : {group.get(), static_cast<TGroupObject*>(drawing.get())}) {
    auto* views = NewObject<TBlockViews>();
    views->BlockClassName = "TTimeProbe";
    views->AddMember(NewObject<TTimeProbe>());
    g->AddMember(views);
  }
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const TCase cases[] = {
      {"empty", ""},
      {"a drawing", Header(FileKind::Drawing) + storeBytes},
      {"a newer version", Header(FileKind::BlockSymbols, 11) + storeBytes},
      {"truncated", Header(FileKind::BlockSymbols) + storeBytes.substr(0, storeBytes.size() / 2)},
      {"not a group", Header(FileKind::BlockSymbols) + lineBytes},
      {"a group of views", Header(FileKind::BlockSymbols) + TreeBytes(*group)},
      {"a whole drawing", Header(FileKind::BlockSymbols) + TreeBytes(*drawing)},
      {"unknown class", Header(FileKind::BlockSymbols) + "\x02\x01\x01\x03\x0F\x27\x08"},
  };
  // ESymbolFileMissing is caught separately so that a bad file that exists is never reported as
  // missing.
  for (const TCase& c : cases) {
    Put(file, c.Bytes);
    try {
      delete LoadBlockSymbolFile(file);
      ADD_FAILURE() << c.Name;
    } catch (const ESymbolFileMissing&) {
      ADD_FAILURE() << c.Name;
    } catch (const EFileFormatError& e) {
      EXPECT_EQ(e.what(), cannot) << c.Name;
    }
  }
  // Version 9 loads, while version 11 in the cases above is refused.
  Put(file, Header(FileKind::BlockSymbols, 9) + storeBytes);
  delete LoadBlockSymbolFile(file);
}

// Start-up: a store read whole replaces the store of the process; any failure keeps the
// previous one and answers the message to show.
TEST_F(SymbolFile, StartUpKeepsThePreviousStoreUnlessTheFileLoads) {
  const fs::path file = m_dir / BlockSymbolFileName;
  std::unique_ptr<TBlockViewStore> previous(NewObject<TBlockViewStore>());
  auto* kept = NewObject<TBlockViews>();
  kept->BlockClassName = "TXYGraph";
  previous->AddViews(kept);
  // The installed store holds only TXYGraph views, which the file's store lacks, so a lookup shows
  // which store is in use.
  ResetBlockViewStore(std::move(previous));

  // A missing file answers the not-found message and leaves the store in place.
  EXPECT_EQ(LoadBlockSymbolStore(file),
            TranslateFormat("ids_main_blockviewsnotfound", {file.string()}));
  EXPECT_EQ(BlockViewStore().FindViews("TXYGraph", 0), kept);
  const std::string storeBytes = TreeBytes(*Store());
  for (const std::string& bad :
       {Header(FileKind::Drawing) + storeBytes,
        Header(FileKind::BlockSymbols) + storeBytes.substr(0, storeBytes.size() - 3)}) {
    Put(file, bad);
    EXPECT_EQ(LoadBlockSymbolStore(file),
              TranslateFormat("ids_cannotloadblockviews_%s", {file.string()}));
    EXPECT_EQ(BlockViewStore().FindViews("TXYGraph", 0), kept);
  }

  Put(file, Header(FileKind::BlockSymbols) + storeBytes);
  // An empty answer means the file loaded, and its store replaced the previous one, so TXYGraph is
  // no longer found.
  EXPECT_EQ(LoadBlockSymbolStore(file), "");
  EXPECT_EQ(BlockViewStore().FindViews("TXYGraph", 0), nullptr);
  ASSERT_NE(BlockViewStore().FindViews("TTimeProbe", 0), nullptr);
}

TEST(SymbolFilePaths, TheUsersCopyComesFirst) {
  using TEnv = std::map<std::string, std::string>;
  struct TCase {
    const char* Name;
    TEnv Env;
    const char* UserFolder;
  };
  // An absolute XDG_DATA_HOME is used with corvix appended. A relative or empty one falls back to
  // HOME/.local/share. No HOME, or a relative HOME, gives no user folder.
  const TCase cases[] = {
      {"data home", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/corvix"},
      {"relative data home",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/corvix"},
      {"empty data home",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/corvix"},
      {"home only", {{"HOME", "/home/u"}}, "/home/u/.local/share/corvix"},
      {"nothing", {}, ""},
      {"relative home", {{"HOME", "u"}}, ""},
  };
  const fs::path program = "/opt/corvix/bin";
  for (const TCase& c : cases) {
    // Returns null for any name missing from the case, as getenv does for an unset variable.
    auto getEnv = [&](const char* name) -> const char* {
      auto it = c.Env.find(name);
      return it == c.Env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(UserDataFolder(getEnv), fs::path(c.UserFolder)) << c.Name;
    const fs::path user = fs::path(c.UserFolder) / BlockSymbolFileName;
    const fs::path shipped = program / BlockSymbolFileName;
    // An empty expected folder means the case has no user folder.
    const bool hasUser = *c.UserFolder != '\0';
    EXPECT_EQ(BlockSymbolWritePath(program, getEnv), hasUser ? user : shipped) << c.Name;
    // The third argument says whether a path exists. When none does, reading uses the shipped file
    // beside the program.
    EXPECT_EQ(BlockSymbolReadPath(program, getEnv, [](const fs::path&) { return false; }), shipped)
        << c.Name;
    // When the user's copy exists, it is read in place of the shipped one.
    EXPECT_EQ(BlockSymbolReadPath(program, getEnv, [&](const fs::path& p) { return p == user; }),
              hasUser ? user : shipped)
        << c.Name;
  }
}

}  // namespace
}  // namespace cvx
