// SPDX-License-Identifier: GPL-3.0-or-later
// The envelope of every file of the program: the header (signature, 262, kind, version), the
// backup names, and saving and loading with a reader or writer over a file; on top of it the
// drawing, document, selection and block-symbol files.  Saves are atomic: the new content is
// written to a temporary file beside the target, flushed and closed with every error checked,
// and only then does it take the target's place while the old file becomes the backup, so that
// a failed save leaves the previous file untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CVX_ExtStream.h"

namespace cvx {

class TBlockViewStore;
class TCopyObject;
class TDrawing;
class TWindowContents;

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

// The block-symbol file does not exist ("Block symbols %s not found").
class ESymbolFileMissing : public EFileFormatError {
 public:
  using EFileFormatError::EFileFormatError;
};

void WriteFileHeader(TExtWriter& writer, std::int32_t kind,
                     std::int32_t version = CurrentFileVersion);
// False when the data does not start with the signature string (an empty file, a picture, a
// text); otherwise reads the three integers, makes the version the reader's file version and
// returns true.  Read errors after the signature propagate.
bool ReadFileHeader(TExtReader& reader, std::string& magic, std::int32_t& kind,
                    std::int32_t& version);

// The backup name of a file: its own extension with "~" in second place (".cvx" becomes
// ".~cv", no extension ".~"); the same path when the extension already starts with "~"
// (such a file gets no backup).  A dot in a folder name is not an extension.
std::filesystem::path BackupName(const std::filesystem::path& file);

// Opens the file and reads it through a reader with a 4096-byte buffer.  Throws EFOpenError
// and whatever the routine throws; the file is closed in every case.
void LoadFromFile(const std::filesystem::path& file, const std::function<void(TExtReader&)>& read);
// Writes through a writer with a 4096-byte buffer into a temporary file beside the target
// (with the target's permissions), flushes and closes it, then moves it into place in one
// rename, so that the target exists at every moment.  With makeBackup the existing file
// becomes the backup (replacing the old one) once the new file is in place.  On any failure
// before that the temporary files are removed, the target and its backup are as they were,
// and the error propagates; a backup that cannot be made after the new file is in place is
// given up without failing the save.  Failures of the file system (links, renames) arrive as
// EWriteError with the system's reason.
void SaveToFile(const std::filesystem::path& file, bool makeBackup,
                const std::function<void(TExtWriter&)>& write);

// Drawing files: header kind 3 and the drawing's object tree.  ReadDrawing throws
// EFileFormatError "Unknown file format" / "File is not a Corvix drawing" and the stream's
// read errors; the drawing read gets AfterLoad (the conversions of older layouts), as after
// ReadDocument; the caller owns the result.
void WriteDrawing(TExtWriter& writer, const TDrawing& drawing);
TDrawing* ReadDrawing(TExtReader& reader);
void SaveDrawingFile(const std::filesystem::path& file, const TDrawing& drawing,
                     bool makeBackup = true);
TDrawing* LoadDrawingFile(const std::filesystem::path& file);

// Drawing documents: header kind 3 and the window contents.  ReadDocument throws
// EFileFormatError "Unknown file format" / "File is not a Corvix drawing" and the errors of
// ReadContents; on any error the contents are unchanged.  LoadDocumentFile adds EFOpenError.
// SaveDocumentFile saves atomically (see SaveToFile).
void WriteDocument(TExtWriter& writer, const TWindowContents& contents);
void ReadDocument(TExtReader& reader, TWindowContents& contents);
void SaveDocumentFile(const std::filesystem::path& file, const TWindowContents& contents,
                      bool makeBackup = true);
void LoadDocumentFile(const std::filesystem::path& file, TWindowContents& contents);

// Selection files and the clipboard format: header kind 3, then the single object as a tree
// or several as an object list.  ReadSelection appends the objects read (the caller owns
// them), each draw object after its AfterLoad, and ignores anything after the list; on any
// error nothing is appended.
void WriteSelection(TExtWriter& writer, const std::vector<TCopyObject*>& objects);
void ReadSelection(TExtReader& reader, std::vector<TCopyObject*>& objects);

// The block-symbol file: header kind 7 and the symbol store as an object tree.
inline constexpr const char* BlockSymbolFileName = "Corvix.sym";

void WriteBlockSymbols(TExtWriter& writer, const TBlockViewStore& store);
// The store read; the caller owns it.  Throws EFileFormatError (without a path) for a header
// that is not recognised, another kind, a version above 10 or a root that is not a symbol
// store (any other group, a drawing), and the stream's read errors.
TBlockViewStore* ReadBlockSymbols(TExtReader& reader);
// Every failure is an exception whose message is ready to show: ESymbolFileMissing "Block
// symbols <path> not found" for a missing file, EFileFormatError "Cannot load block symbols
// <path>" for anything else that stops the read (out of memory excepted).
TBlockViewStore* LoadBlockSymbolFile(const std::filesystem::path& file);
// Start-up: reads the file into the process's symbol store (BlockViewStore).  A store read
// whole replaces the previous one and the result is empty; on any failure the previous store
// stays as it was and the result is the message to show ("Block symbols <path> not found",
// "Cannot load block symbols <path>").  Throws only std::bad_alloc.
std::string LoadBlockSymbolStore(const std::filesystem::path& file);
// Creates the folder when needed and saves atomically with a backup ("Corvix.~sy"): a failed
// save leaves the existing file as it was.  Throws EStreamError (EFOpenError for a folder or
// file that cannot be created).
void SaveBlockSymbolFile(const std::filesystem::path& file, const TBlockViewStore& store);

// Where the symbol file lives.  The copy that ships lies in the program folder, which is not
// writable on every platform, so a rewritten copy goes to the user's data folder and is
// preferred when it exists.  getEnv answers an environment variable or nullptr (the program
// passes std::getenv).
//
// The user's data folder: $XDG_DATA_HOME/corvix when that variable holds an absolute path,
// else $HOME/.local/share/corvix; empty when neither can be had.
std::filesystem::path UserDataFolder(const std::function<const char*(const char*)>& getEnv);
// The user's copy when `exists` says it is there, else the one in the program folder.
std::filesystem::path BlockSymbolReadPath(
    const std::filesystem::path& programFolder,
    const std::function<const char*(const char*)>& getEnv,
    const std::function<bool(const std::filesystem::path&)>& exists);
// The user's copy; the program folder's when there is no user data folder.
std::filesystem::path BlockSymbolWritePath(const std::filesystem::path& programFolder,
                                           const std::function<const char*(const char*)>& getEnv);

}  // namespace cvx
