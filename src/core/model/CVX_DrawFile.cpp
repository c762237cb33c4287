// SPDX-License-Identifier: GPL-3.0-or-later
// File envelope, backups and atomic saves.
#include "model/CVX_DrawFile.h"

#include <unistd.h>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>

#include "base/CVX_Multilingual.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_CopyObj.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_WindowContents.h"

namespace cvx {

namespace {

// Size of the buffer that each reader and writer in this file gets over its file stream.
constexpr std::size_t kFileBuffer = 4096;

// Any of the four string tags counts. ReadFileHeader checks the tag before it reads, so a file
// that does not start with a string gives false instead of a read error.
bool IsStringTag(TValueTag tag) {
  return tag == TValueTag::String || tag == TValueTag::LString || tag == TValueTag::WString ||
         tag == TValueTag::Utf8String;
}

// A name beside the target that no other save of this process uses at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& file) {
  // The counter is atomic, so two threads saving at the same time get different numbers, and the
  // process id keeps the names of different processes apart. For example, "a.cvx" in process 4711
  // gives "a.cvx.tmp~4711-0", and the next call gives "a.cvx.tmp~4711-1".
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = file;
  tmp += ".tmp~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return tmp;
}

}  // namespace

// Writes the layout that ReadFileHeader expects: the signature string, the integer 262, the kind
// and the version, in that order.
void WriteFileHeader(TExtWriter& writer, std::int32_t kind, std::int32_t version) {
  writer.WriteString(FileSignature);
  writer.WriteInteger(std::int32_t{262});
  writer.WriteInteger(kind);
  writer.WriteInteger(version);
}

bool ReadFileHeader(TExtReader& reader, std::string& magic, std::int32_t& kind,
                    std::int32_t& version) {
  // An empty stream is not an error here; it gives false, which the callers turn into "Unknown
  // file format".
  if (reader.Remaining() <= 0) return false;
  if (!IsStringTag(reader.NextValue())) return false;
  magic = reader.ReadString();
  if (magic != FileSignature) return false;
  reader.ReadInteger();  // 262, not checked
  kind = reader.ReadInteger();
  version = reader.ReadInteger();
  // The reader keeps the version named in the file for every object read after the header.
  reader.SetFileVersion(version);
  return true;
}

std::filesystem::path BackupName(const std::filesystem::path& file) {
  const std::string ext = file.filename().extension().string();
  // A file whose extension already starts with "~" is its own backup name. SaveToFile takes a
  // backup name equal to the file as "no backup".
  if (ext.size() >= 2 && ext[1] == '~') return file;
  std::string backup = ".~";
  // ".cvx" -> ".~cv": the characters after the dot move one place right, the last drops out.
  if (ext.size() > 1) backup.append(ext, 1, ext.size() - 2);
  // replace_extension swaps only the last extension, so "a.b.cvx" becomes "a.b.~cv". A name
  // without an extension gets ".~" appended.
  std::filesystem::path result = file;
  result.replace_extension(backup);
  return result;
}

void LoadFromFile(const std::filesystem::path& file, const std::function<void(TExtReader&)>& read) {
  // The stream and the reader are locals, so the file closes when read returns and also when it
  // throws.
  TFileStream stream(file, TFileMode::Read);
  TExtReader reader(stream, kFileBuffer);
  read(reader);
}

void SaveToFile(const std::filesystem::path& file, bool makeBackup,
                const std::function<void(TExtWriter&)>& write) {
  namespace fs = std::filesystem;
  // The temporary file lies in the target's folder, so the final rename stays on one file system
  // and replaces the target in one step.
  const fs::path tmp = TemporaryName(file);
  fs::path backup, oldCopy;
  try {
    {
      TFileStream stream(tmp, TFileMode::Create);
      TExtWriter writer(stream, kFileBuffer);
      write(writer);
      writer.FlushBuffer();
      stream.Close();
    }
    std::error_code ec;
    // The error-code form keeps a missing or unreadable target from being an error. The save then
    // goes ahead without copying permissions and without a backup.
    const fs::file_status existing = fs::status(file, ec);
    if (!ec && fs::exists(existing)) {
      // A save must not widen who may read the file.
      fs::permissions(tmp, existing.permissions(), ec);
      // With makeBackup off, backup equals file, and so no second name is made. The same happens
      // when BackupName returns the file itself.
      backup = makeBackup ? BackupName(file) : file;
      if (backup != file) {
        // A second name for the old content (a copy where links are not possible) keeps it
        // while the new file replaces the target in one rename.
        oldCopy = TemporaryName(backup);
        // When no link can be made, a full copy is used instead. copy_file throws on failure,
        // which abandons the save in the catch below before the target changes.
        fs::create_hard_link(file, oldCopy, ec);
        if (ec) fs::copy_file(file, oldCopy);
      }
    }
    // On POSIX systems rename replaces an existing target atomically, so a reader sees either the
    // whole old file or the whole new one.
    fs::rename(tmp, file);
  } catch (...) {
    // Clean-up errors are ignored, so the exception that stopped the save is the one that
    // propagates.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    if (!oldCopy.empty()) fs::remove(oldCopy, ignored);
    // The rethrow inside a new try sorts the exception. Only filesystem_error is translated;
    // anything else, such as the writer's stream errors or std::bad_alloc, leaves unchanged.
    try {
      throw;
    } catch (const fs::filesystem_error& e) {
      // Callers handle the stream family; the system's reason stays in the text.
      throw EWriteError("Stream write error: " + e.code().message());
    }
  }
  // This runs only once the new file is in place. Renaming the old content to the backup name
  // replaces any earlier backup. If that rename fails, the spare name is removed and the save
  // still succeeds.
  if (!oldCopy.empty()) {
    std::error_code ec;
    fs::rename(oldCopy, backup, ec);
    if (ec) fs::remove(oldCopy, ec);
  }
}

void WriteDrawing(TExtWriter& writer, const TDrawing& drawing) {
  WriteFileHeader(writer, FileKind::Drawing);
  WriteObjectTree(writer, &drawing);
}

// The unique_ptr owns the tree until it proves to be a drawing and AfterLoad has run. A wrong
// root, or an AfterLoad that throws, therefore frees everything that was read.
TDrawing* ReadDrawing(TExtReader& reader) {
  std::string magic;
  std::int32_t kind = 0, version = 0;
  if (!ReadFileHeader(reader, magic, kind, version))
    throw EFileFormatError(Translate("ids_unknownfileformat"));
  if (kind != FileKind::Drawing) throw EFileFormatError(Translate("ids_fileisnotcorvixdrawing"));
  std::unique_ptr<TCopyObject> root(ReadObjectTree(reader));
  auto* drawing = dynamic_cast<TDrawing*>(root.get());
  if (!drawing) throw EFileFormatError(Translate("ids_fileisnotcorvixdrawing"));
  // The conversions of older layouts, as for a document; a failure frees the drawing.
  drawing->AfterLoad();
  root.release();
  return drawing;
}

void SaveDrawingFile(const std::filesystem::path& file, const TDrawing& drawing, bool makeBackup) {
  SaveToFile(file, makeBackup, [&](TExtWriter& w) { WriteDrawing(w, drawing); });
}

// ReadDrawing either returns a drawing or throws, so when this function returns normally the
// result is not null.
TDrawing* LoadDrawingFile(const std::filesystem::path& file) {
  TDrawing* result = nullptr;
  LoadFromFile(file, [&](TExtReader& r) { result = ReadDrawing(r); });
  return result;
}

// Documents use the same header kind as drawing files; only the body differs, and the window
// contents write it. The false flag matches the one ReadDocument passes.
void WriteDocument(TExtWriter& writer, const TWindowContents& contents) {
  WriteFileHeader(writer, FileKind::Drawing);
  contents.WriteContents(writer, false);
}

void ReadDocument(TExtReader& reader, TWindowContents& contents) {
  std::string magic;
  std::int32_t kind = 0, version = 0;
  if (!ReadFileHeader(reader, magic, kind, version))
    throw EFileFormatError(Translate("ids_unknownfileformat"));
  if (kind != FileKind::Drawing) throw EFileFormatError(Translate("ids_fileisnotcorvixdrawing"));
  contents.ReadContents(reader, false);
}

void SaveDocumentFile(const std::filesystem::path& file, const TWindowContents& contents,
                      bool makeBackup) {
  SaveToFile(file, makeBackup, [&](TExtWriter& w) { WriteDocument(w, contents); });
}

void LoadDocumentFile(const std::filesystem::path& file, TWindowContents& contents) {
  LoadFromFile(file, [&](TExtReader& r) { ReadDocument(r, contents); });
}

// A single object is written as a tree; two or more, or none, are written as an object list.
void WriteSelection(TExtWriter& writer, const std::vector<TCopyObject*>& objects) {
  WriteFileHeader(writer, FileKind::Drawing);
  if (objects.size() == 1)
    WriteObjectTree(writer, objects.front());
  else
    WriteObjectList(writer, objects);
}

void ReadSelection(TExtReader& reader, std::vector<TCopyObject*>& objects) {
  std::string magic;
  std::int32_t kind = 0, version = 0;
  if (!ReadFileHeader(reader, magic, kind, version))
    throw EFileFormatError(Translate("ids_unknownfileformat"));
  if (kind != FileKind::Drawing) throw EFileFormatError(Translate("ids_fileisnotcorvixdrawing"));
  std::vector<TCopyObject*> read;
  ReadObjectList(reader, read);
  // Ownership passes to unique_ptrs at once, so an AfterLoad that throws frees every object read
  // and leaves the caller's vector untouched.
  std::vector<std::unique_ptr<TCopyObject>> owned(read.begin(), read.end());
  // Inserted objects may come from a drawing file of an older version: they get the
  // conversions a loaded drawing gets.
  for (const auto& obj : owned)
    if (TDrawObject* d = obj->AsDrawObject()) d->AfterLoad();
  // Reserving first means the push_backs below cannot reallocate or throw. No object can then be
  // released from its unique_ptr and still be missing from the vector.
  objects.reserve(objects.size() + owned.size());
  for (auto& obj : owned) objects.push_back(obj.release());
}

void WriteBlockSymbols(TExtWriter& writer, const TBlockViewStore& store) {
  WriteFileHeader(writer, FileKind::BlockSymbols);
  WriteObjectTree(writer, &store);
}

TBlockViewStore* ReadBlockSymbols(TExtReader& reader) {
  std::string magic;
  std::int32_t kind = 0, version = 0;
  // The version test rejects files newer than CurrentFileVersion. Older versions pass and are read
  // using the version stored in the reader.
  if (!ReadFileHeader(reader, magic, kind, version) || kind != FileKind::BlockSymbols ||
      version > CurrentFileVersion)
    throw EFileFormatError(Translate("ids_unknownfileformat"));
  std::unique_ptr<TCopyObject> root(ReadObjectTree(reader));
  auto* store = dynamic_cast<TBlockViewStore*>(root.get());
  if (!store) throw EFileFormatError(Translate("ids_unknownfileformat"));
  root.release();
  return store;
}

TBlockViewStore* LoadBlockSymbolFile(const std::filesystem::path& file) {
  std::error_code ec;
  // A file that cannot even be looked at is not missing: opening it reports the failure.
  if (!std::filesystem::exists(file, ec) && !ec)
    throw ESymbolFileMissing(TranslateFormat("ids_main_blockviewsnotfound", {file.string()}));
  try {
    TBlockViewStore* store = nullptr;
    LoadFromFile(file, [&](TExtReader& r) { store = ReadBlockSymbols(r); });
    return store;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw EFileFormatError(TranslateFormat("ids_cannotloadblockviews_%s", {file.string()}));
  }
}

// Catching EFileFormatError also catches its subclass ESymbolFileMissing, so both kinds of failure
// come back as message text. The process's store is replaced only after a whole read.
std::string LoadBlockSymbolStore(const std::filesystem::path& file) {
  std::unique_ptr<TBlockViewStore> store;
  try {
    store.reset(LoadBlockSymbolFile(file));
  } catch (const EFileFormatError& e) {
    return e.what();
  }
  ResetBlockViewStore(std::move(store));
  return {};
}

void SaveBlockSymbolFile(const std::filesystem::path& file, const TBlockViewStore& store) {
  std::error_code ec;
  // create_directories reports a folder that already exists as no error, so ec is set only by a
  // real failure.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) throw EFOpenError("Cannot create file " + file.string() + ": " + ec.message());
  // Symbol saves always make a backup, so "Corvix.sym" keeps its predecessor as "Corvix.~sy".
  SaveToFile(file, true, [&](TExtWriter& w) { WriteBlockSymbols(w, store); });
}

// Each variable counts only when it is set, non-empty and absolute; a relative value is skipped,
// as the XDG base directory rules require. For example, with XDG_DATA_HOME unset and HOME=/home/u
// the result is /home/u/.local/share/corvix.
std::filesystem::path UserDataFolder(const std::function<const char*(const char*)>& getEnv) {
  const char* dataHome = getEnv("XDG_DATA_HOME");
  if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute())
    return std::filesystem::path(dataHome) / "corvix";
  const char* home = getEnv("HOME");
  if (home && *home && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".local" / "share" / "corvix";
  return {};
}

std::filesystem::path BlockSymbolReadPath(
    const std::filesystem::path& programFolder,
    const std::function<const char*(const char*)>& getEnv,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::filesystem::path user = UserDataFolder(getEnv);
  // The user's copy is used only when `exists` accepts it. With no user folder, the program
  // folder's path is returned without any check.
  if (!user.empty() && exists(user / BlockSymbolFileName)) return user / BlockSymbolFileName;
  return programFolder / BlockSymbolFileName;
}

std::filesystem::path BlockSymbolWritePath(const std::filesystem::path& programFolder,
                                           const std::function<const char*(const char*)>& getEnv) {
  const std::filesystem::path user = UserDataFolder(getEnv);
  // Writes go to the user folder whenever one can be named, even if it does not exist yet;
  // SaveBlockSymbolFile creates it.
  return (user.empty() ? programFolder : user) / BlockSymbolFileName;
}

}  // namespace cvx
