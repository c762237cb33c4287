// SPDX-License-Identifier: GPL-3.0-or-later
// corvix-embed-catalogues: appends message catalogues to a linked executable, writes the
// catalogue directory after them and patches the executable's marker with the directory's
// offset; or extracts the catalogues of such an executable again.
//   corvix-embed-catalogues EXECUTABLE PATH=FILE...   (PATH e.g. locale/de/LC_MESSAGES/default.mo)
//   corvix-embed-catalogues --extract EXECUTABLE FOLDER
// Embedding into an executable that already carries catalogues replaces them.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CVX_CatalogueDirectory.h"

namespace {

using namespace cvx;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps every byte as stored, since the image is patched and rewritten byte for
  // byte.
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The position of the marker in the executable's bytes; it must occur exactly once.
std::size_t FindMarker(const std::string& image, const std::string& path) {
  const std::string guid = CatalogueMarkerGuid();
  const std::size_t at = image.find(guid);
  if (at == std::string::npos) throw std::runtime_error(path + " has no catalogue marker");
  if (image.find(guid, at + 1) != std::string::npos)
    throw std::runtime_error(path + " holds the catalogue marker more than once");
  // At least eight bytes must follow the GUID, because the directory offset is stored there; the
  // returned position points at those eight bytes.
  if (image.size() - at < guid.size() + 8) throw std::runtime_error(path + ": truncated marker");
  return at + guid.size();
}

std::uint64_t Le64At(const std::string& bytes, std::size_t at) {
  std::uint64_t v = 0;
  // Reads the eight bytes little-endian, starting from the highest byte at at+7; bytes 10 02 00 00
  // 00 00 00 00 give 0x0210, which is 528.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

void Embed(const std::string& exe, const std::vector<std::string>& specs) {
  std::string image = ReadFile(exe);
  const std::size_t offsetAt = FindMarker(image, exe);
  // Catalogues of an earlier run of this tool are cut off first.
  if (const std::uint64_t old = Le64At(image, offsetAt); old != 0) {
    if (old > image.size()) throw std::runtime_error(exe + ": marker points beyond the file");
    // The cut starts at the directory itself and moves down to the lowest catalogue offset, so
    // both the old catalogue data and the old directory are dropped.
    std::uint64_t cut = old;
    for (const TCatalogueFile& f : ParseCatalogueDirectory(image, old))
      cut = std::min(cut, f.Offset);
    image.resize(cut);
  }
  std::vector<TCatalogueData> files;
  for (const std::string& argument : specs) {
    const std::size_t eq = argument.find('=');
    if (eq == std::string::npos || eq == 0)
      throw std::runtime_error("expected PATH=FILE, got " + argument);
    files.push_back({argument.substr(0, eq), ReadFile(argument.substr(eq + 1))});
  }
  // BuildCatalogueDirectory receives the current image size as the base for its offsets and
  // reports through firstEntry the value that is stored in the marker.
  std::uint64_t firstEntry = 0;
  image += BuildCatalogueDirectory(files, image.size(), firstEntry);
  // Stores firstEntry little-endian, the reverse of Le64At, so a later run or an Extract reads the
  // same offset back.
  for (std::size_t i = 0; i < 8; ++i)
    image[offsetAt + i] = static_cast<char>((firstEntry >> (8 * i)) & 0xff);

  // The original mode is read before replacing the file; masking with 07777 later keeps the
  // permission, setuid, setgid and sticky bits.
  struct stat info {};
  if (stat(exe.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + exe);
  // Writing a temporary file and renaming it over the executable means a failed write leaves the
  // executable as it was.
  const std::string temp = exe + ".catalogues.tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    // Flushing before checking the stream makes write errors visible here, not only when the
    // stream closes.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      throw std::runtime_error("cannot write " + temp);
    }
  }
  if (chmod(temp.c_str(), info.st_mode & 07777) != 0 ||
      std::rename(temp.c_str(), exe.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot replace " + exe);
  }
}

void Extract(const std::string& exe, const std::filesystem::path& folder) {
  const std::string image = ReadFile(exe);
  const std::uint64_t first = Le64At(image, FindMarker(image, exe));
  for (const TCatalogueFile& f : ParseCatalogueDirectory(image, first)) {
    std::filesystem::path target = folder;
    std::size_t start = 0;
    // The path is split at backslashes, and the condition uses <= so the part after the last
    // separator is handled too. For example, locale\de\default.mo becomes
    // FOLDER/locale/de/default.mo. Empty parts, . or .., and parts containing a slash are
    // rejected, so every part adds exactly one level below FOLDER.
    while (start <= f.Path.size()) {
      // If no backslash follows, find returns npos, and min turns it into the end of the string.
      const std::size_t end = std::min(f.Path.find('\\', start), f.Path.size());
      const std::string part = f.Path.substr(start, end - start);
      if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
        throw std::runtime_error("unsafe catalogue path " + f.Path);
      target /= part;
      start = end + 1;
    }
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(image.data() + f.Offset, static_cast<std::streamsize>(f.Size));
    if (!out) throw std::runtime_error("cannot write " + target.string());
    std::cout << f.Path << " " << f.Size << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Any other use of --extract, or any other argument starting with --, falls through to the
    // usage message.
    if (args.size() == 3 && args[0] == "--extract") {
      Extract(args[1], args[2]);
    } else if (!args.empty() && args[0].rfind("--", 0) != 0) {
      Embed(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    } else {
      std::cerr << "usage: corvix-embed-catalogues EXECUTABLE PATH=FILE...\n"
                   "       corvix-embed-catalogues --extract EXECUTABLE FOLDER\n";
      // Exit code 2 marks wrong usage, 1 a failed run and 0 success.
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "corvix-embed-catalogues: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
