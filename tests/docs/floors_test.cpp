// The floors of docs/ARCHITECTURE.md against the includes of src/: every
// quoted include must come from a folder on a lower floor. The floor list is
// read from the document, so the map and the check cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(SORTWERK_SOURCE_DIR);

// Folder name -> floor number, from the numbered list of the document: the
// names in backquotes before the first colon of an entry.
std::map<std::string, int> ReadFloors() {
  std::ifstream in(kSource / "docs" / "ARCHITECTURE.md");
  EXPECT_TRUE(in) << "cannot read docs/ARCHITECTURE.md";
  std::map<std::string, int> floors;
  static const std::regex kEntry(R"(^(\d+)\.\s+(.*)$)");
  static const std::regex kName("`([a-z_/]+)`");
  for (std::string line; std::getline(in, line);) {
    std::smatch entry;
    if (!std::regex_match(line, entry, kEntry)) continue;
    int floor = std::stoi(entry[1]);
    std::string names = entry[2].str().substr(0, entry[2].str().find(':'));
    for (std::sregex_iterator it(names.begin(), names.end(), kName), end; it != end; ++it) {
      floors[(*it)[1]] = floor;
    }
  }
  return floors;
}

// The folder a path below src/ belongs to: the longest listed folder that
// is a prefix of its directory ("match/regexpr" before "match").
std::string FolderOf(const std::string& path, const std::map<std::string, int>& floors) {
  std::string best;
  for (const auto& [folder, floor] : floors) {
    if (path.compare(0, folder.size() + 1, folder + "/") == 0 && folder.size() > best.size()) best = folder;
  }
  return best;
}

struct Include {
  std::string file;  // below src/
  int line;
  std::string header;
};

std::vector<Include> ReadIncludes() {
  std::vector<Include> includes;
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::string file = fs::relative(entry.path(), kSource / "src").generic_string();
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch found;
      if (std::regex_search(line, found, kInclude)) includes.push_back({file, number, found[1]});
    }
  }
  return includes;
}

TEST(Floors, EveryFolderOfSrcHasAFloor) {
  const auto floors = ReadFloors();
  ASSERT_GE(floors.size(), 10u) << "the floor list of docs/ARCHITECTURE.md was not found";
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    if (!entry.is_regular_file()) continue;
    std::string file = fs::relative(entry.path(), kSource / "src").generic_string();
    EXPECT_FALSE(FolderOf(file, floors).empty()) << "src/" << file << " lies in no folder of the floor list";
  }
}

TEST(Floors, NoIncludeRunsSidewaysOrUpwards) {
  const auto floors = ReadFloors();
  int arrows_checked = 0;
  for (const Include& include : ReadIncludes()) {
    std::string from = FolderOf(include.file, floors);
    std::string to = FolderOf(include.header, floors);
    if (from.empty() || to.empty() || from == to) continue;
    ++arrows_checked;
    if (floors.at(to) < floors.at(from)) continue;
    ADD_FAILURE() << "src/" << include.file << ":" << include.line << " (" << from << ", floor "
                  << floors.at(from) << ") includes " << include.header << " (" << to << ", floor "
                  << floors.at(to) << ")";
  }
  EXPECT_GT(arrows_checked, 0);
}

}  // namespace
