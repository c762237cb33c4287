// SPDX-License-Identifier: GPL-3.0-or-later
// File envelope, backups and atomic saves.
#include "model/CVX_DrawFile.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "app/CVX_Multilingual.h"
#include "model/CVX_CopyObj.h"
#include "model/CVX_Drawing.h"

namespace cvx {

namespace {

constexpr std::size_t kFileBuffer = 4096;

bool IsStringTag(TValueTag tag) {
  return tag == TValueTag::String || tag == TValueTag::LString || tag == TValueTag::WString ||
         tag == TValueTag::Utf8String;
}

// A name beside the target that no other save of this process uses at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = file;
  tmp += ".tmp~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return tmp;
}

}  // namespace

void WriteFileHeader(TExtWriter& writer, std::int32_t kind, std::int32_t version) {
  writer.WriteString(FileSignature);
  writer.WriteInteger(std::int32_t{262});
  writer.WriteInteger(kind);
  writer.WriteInteger(version);
}

bool ReadFileHeader(TExtReader& reader, std::string& magic, std::int32_t& kind, std::int32_t& version) {
  if (reader.Remaining() <= 0) return false;
  if (!IsStringTag(reader.NextValue())) return false;
  magic = reader.ReadString();
  if (magic != FileSignature) return false;
  reader.ReadInteger();  // 262, not checked
  kind = reader.ReadInteger();
  version = reader.ReadInteger();
  reader.SetFileVersion(version);
  return true;
}

std::filesystem::path BackupName(const std::filesystem::path& file) {
  const std::string ext = file.filename().extension().string();
  if (ext.size() >= 2 && ext[1] == '~') return file;
  std::string backup;
  if (ext.size() <= 1) {
    backup = ".~";
  } else {
    // ".cvx" -> ".~cv": the characters after the dot move one place right, the last drops out.
    backup = "." + std::string("~") + ext.substr(1, ext.size() - 2);
  }
  std::filesystem::path result = file;
  result.replace_extension(backup);
  return result;
}

void LoadFromFile(const std::filesystem::path& file, const std::function<void(TExtReader&)>& read) {
  TFileStream stream(file, TFileMode::Read);
  TExtReader reader(stream, kFileBuffer);
  read(reader);
}

void SaveToFile(const std::filesystem::path& file, bool makeBackup,
                const std::function<void(TExtWriter&)>& write) {
  const std::filesystem::path tmp = TemporaryName(file);
  try {
    {
      TFileStream stream(tmp, TFileMode::Create);
      TExtWriter writer(stream, kFileBuffer);
      write(writer);
      writer.FlushBuffer();
      stream.Close();
    }
    std::error_code ec;
    if (makeBackup && std::filesystem::exists(file, ec)) {
      const std::filesystem::path backup = BackupName(file);
      if (backup != file) {
        std::filesystem::remove(backup, ec);
        std::filesystem::rename(file, backup);
      }
    }
    std::filesystem::rename(tmp, file);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    throw;
  }
}

void WriteDrawing(TExtWriter& writer, const TDrawing& drawing) {
  WriteFileHeader(writer, FileKind::Drawing);
  WriteObjectTree(writer, &drawing);
}

TDrawing* ReadDrawing(TExtReader& reader) {
  std::string magic;
  std::int32_t kind = 0, version = 0;
  if (!ReadFileHeader(reader, magic, kind, version))
    throw EFileFormatError(Translate("ids_unknownfileformat"));
  if (kind != FileKind::Drawing) throw EFileFormatError(Translate("ids_fileisnotcorvixdrawing"));
  std::unique_ptr<TCopyObject> root(ReadObjectTree(reader));
  auto* drawing = dynamic_cast<TDrawing*>(root.get());
  if (!drawing) throw EFileFormatError(Translate("ids_fileisnotcorvixdrawing"));
  root.release();
  return drawing;
}

void SaveDrawingFile(const std::filesystem::path& file, const TDrawing& drawing, bool makeBackup) {
  SaveToFile(file, makeBackup, [&](TExtWriter& w) { WriteDrawing(w, drawing); });
}

TDrawing* LoadDrawingFile(const std::filesystem::path& file) {
  TDrawing* result = nullptr;
  LoadFromFile(file, [&](TExtReader& r) { result = ReadDrawing(r); });
  return result;
}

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
  ReadObjectList(reader, objects);
}

}  // namespace cvx
