// SPDX-License-Identifier: GPL-3.0-or-later
// corvix-check-catalogues: the consistency check of the message catalogues, run as a test.
//   corvix-check-catalogues --sources DIR --english EN.mo [OTHER.mo...]
// Fails when a catalogue does not load, when an id used in the code under DIR (a string
// literal "ids_..."; the literal id of Translate, TranslateFormat; the number of
// TranslateNumber) is missing from a catalogue, when a catalogue's ids differ from the English
// ones, or when a translation does not keep the "%s"/"%d" directives of its English text.
// A literal id ending in "_" is a prefix that code completes at run time (such as a bit
// number); some id must start with it.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/CVX_MessageFormat.h"
#include "base/CVX_MoCatalogue.h"

namespace {

using namespace cvx;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t SkipSpace(const std::string& text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  return at;
}

// The ids of one source text: "ids_..." literals, and the literal argument of Translate,
// TranslateFormat and TranslateNumber calls.
void CollectIds(const std::string& text, std::set<std::string>& ids) {
  for (std::size_t at = text.find("\"ids_"); at != std::string::npos;
       at = text.find("\"ids_", at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && (IsIdChar(text[end]) || text[end] == '%')) ++end;
    if (end < text.size() && text[end] == '"') ids.insert(text.substr(at + 1, end - at - 1));
  }
  for (std::size_t at = text.find("Translate"); at != std::string::npos;
       at = text.find("Translate", at + 1)) {
    if (at > 0 && IsIdChar(text[at - 1])) continue;
    std::size_t p = at + 9;
    const bool number = text.compare(p, 6, "Number") == 0;
    if (number)
      p += 6;
    else if (text.compare(p, 6, "Format") == 0)
      p += 6;
    p = SkipSpace(text, p);
    if (p >= text.size() || text[p] != '(') continue;
    p = SkipSpace(text, p + 1);
    if (number) {
      std::size_t end = p;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end > p && SkipSpace(text, end) < text.size() && text[SkipSpace(text, end)] == ')')
        ids.insert(text.substr(p, end - p));
    } else if (p < text.size() && text[p] == '"') {
      const std::size_t end = text.find_first_of("\"\\\n", p + 1);
      if (end != std::string::npos && text[end] == '"' && end > p + 1)
        ids.insert(text.substr(p + 1, end - p - 1));
    }
  }
}

std::set<std::string> CodeIds(const std::filesystem::path& sources) {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      CollectIds(ReadFile(entry.path()), ids);
  }
  return ids;
}

bool HasId(const TMoCatalogue& catalogue, const std::string& id) {
  if (id.empty() || id.back() != '_') return catalogue.Find(id) != nullptr;
  const auto it = catalogue.Texts().lower_bound(id);
  return it != catalogue.Texts().end() && it->first.compare(0, id.size(), id) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path sources;
  std::string english;
  std::vector<std::string> others;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sources" && i + 1 < argc)
      sources = argv[++i];
    else if (arg == "--english" && i + 1 < argc)
      english = argv[++i];
    else
      others.push_back(arg);
  }
  if (sources.empty() || english.empty()) {
    std::cerr << "usage: corvix-check-catalogues --sources DIR --english EN.mo [OTHER.mo...]\n";
    return 2;
  }

  int problems = 0;
  const auto report = [&](const std::string& text) {
    std::cerr << text << "\n";
    ++problems;
  };
  std::vector<std::pair<std::string, std::shared_ptr<const TMoCatalogue>>> catalogues;
  catalogues.emplace_back(english, nullptr);
  for (const std::string& path : others) catalogues.emplace_back(path, nullptr);
  for (auto& [path, catalogue] : catalogues) {
    try {
      catalogue = TMoCatalogue::Parse(ReadFile(path));
    } catch (const ECatalogueError& e) {
      report(path + ": " + e.what());
    }
  }
  for (const auto& [path, catalogue] : catalogues)
    if (!catalogue) return 1;

  const std::set<std::string> codeIds = CodeIds(sources);
  for (const auto& [path, catalogue] : catalogues)
    for (const std::string& id : codeIds)
      if (!HasId(*catalogue, id)) report(path + ": id used in the code is missing: " + id);

  const TMoCatalogue& en = *catalogues.front().second;
  for (std::size_t c = 1; c < catalogues.size(); ++c) {
    const auto& [path, catalogue] = catalogues[c];
    for (const auto& [id, text] : en.Texts()) {
      const std::string* translation = catalogue->Find(id);
      if (!translation) {
        report(path + ": missing translation of " + id);
        continue;
      }
      if (FormatDirectives(*translation) != FormatDirectives(text))
        report(path + ": " + id + " does not keep the %s/%d arguments of \"" + text + "\"");
    }
    for (const auto& [id, text] : catalogue->Texts())
      if (!en.Find(id)) report(path + ": id not in the English catalogue: " + id);
  }
  std::cout << codeIds.size() << " ids used in the code, " << en.Count() << " English messages, "
            << catalogues.size() << " catalogues, " << problems << " problems\n";
  return problems == 0 ? 0 : 1;
}
