// SPDX-License-Identifier: GPL-3.0-or-later
// The envelope of every file of the program: the header (signature, 262, kind, version), the
// backup names, and saving and loading with a reader or writer over a file.  Saves are atomic:
// the new content is written to a temporary file beside the target, flushed and closed with
// every error checked, and only then does the old file become the backup and the new one take
// its place, so that a failed save leaves the previous file untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/CVX_ExtStream.h"

namespace cvx {

class TCopyObject;
class TDrawing;

// File kinds of the header.
namespace FileKind {
inline constexpr std::int32_t Drawing = 3;  // drawings, selection files, the clipboard format
inline constexpr std::int32_t CustomBlock = 4;
inline constexpr std::int32_t Library = 5;
inline constexpr std::int32_t Palette = 6;
inline constexpr std::int32_t BlockSymbols = 7;
}  // namespace FileKind

inline constexpr const char* FileSignature = "sfdalskfdjalsfkj";

// A file that cannot be opened as what the caller asked for; the message is the translated
// text ("Unknown file format", "File is not a Corvix drawing", ...).
class EFileFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void WriteFileHeader(TExtWriter& writer, std::int32_t kind, std::int32_t version = CurrentFileVersion);
// False when the data does not start with the signature string (an empty file, a picture, a
// text); otherwise reads the three integers, makes the version the reader's file version and
// returns true.  Read errors after the signature propagate.
bool ReadFileHeader(TExtReader& reader, std::string& magic, std::int32_t& kind, std::int32_t& version);

// The backup name of a file: its own extension with "~" in second place (".cvx" becomes
// ".~cv", no extension ".~"); the same path when the extension already starts with "~"
// (such a file gets no backup).  A dot in a folder name is not an extension.
std::filesystem::path BackupName(const std::filesystem::path& file);

// Opens the file and reads it through a reader with a 4096-byte buffer.  Throws EFOpenError
// and whatever the routine throws; the file is closed in every case.
void LoadFromFile(const std::filesystem::path& file, const std::function<void(TExtReader&)>& read);
// Writes through a writer with a 4096-byte buffer into a temporary file beside the target,
// flushes and closes it, then (with makeBackup) replaces the old backup by the existing file
// and moves the new file into place.  On any failure the temporary file is removed, the target
// and its backup are as they were, and the error propagates.
void SaveToFile(const std::filesystem::path& file, bool makeBackup,
                const std::function<void(TExtWriter&)>& write);

// Drawing files: header kind 3 and the drawing's object tree.  LoadDrawing throws
// EFileFormatError "Unknown file format" / "File is not a Corvix drawing" and the stream's
// read errors; the caller owns the result.
void WriteDrawing(TExtWriter& writer, const TDrawing& drawing);
TDrawing* ReadDrawing(TExtReader& reader);
void SaveDrawingFile(const std::filesystem::path& file, const TDrawing& drawing, bool makeBackup = true);
TDrawing* LoadDrawingFile(const std::filesystem::path& file);

// Selection files and the clipboard format: header kind 3, then the single object as a tree
// or several as an object list.  ReadSelection appends the objects read (the caller owns
// them) and ignores anything after the list.
void WriteSelection(TExtWriter& writer, const std::vector<TCopyObject*>& objects);
void ReadSelection(TExtReader& reader, std::vector<TCopyObject*>& objects);

}  // namespace cvx
