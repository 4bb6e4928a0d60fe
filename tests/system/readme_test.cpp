// The commands of README.md as a reader types them: the blocks of "Try it"
// and "Without QP" are taken from the README itself and run with sh in a
// scratch copy of the example, where `build` is the build tree the tests
// belong to. The build steps (cmake) are left out, since that build exists
// already; every other command must succeed as printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) { return ReadWholeFile(path); }

// The lines of the fenced blocks in the README's section `title`.
std::vector<std::string> CommandsOf(const std::string& readme, const std::string& title) {
  std::vector<std::string> commands;
  std::istringstream in(readme);
  bool in_section = false;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      in_section = line == "## " + title;
      continue;
    }
    if (!in_section) continue;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      continue;
    }
    if (in_block && !line.empty()) commands.push_back(line);
  }
  return commands;
}

// The command without the build steps joined to it by "&&".
std::string WithoutBuildSteps(const std::string& command) {
  std::string kept;
  size_t start = 0;
  while (start <= command.size()) {
    size_t end = command.find("&&", start);
    if (end == std::string::npos) end = command.size();
    std::string step = command.substr(start, end - start);
    step.erase(0, step.find_first_not_of(' '));
    step.erase(step.find_last_not_of(' ') + 1);
    if (!step.empty() && step.rfind("cmake ", 0) != 0) kept += (kept.empty() ? "" : " && ") + step;
    start = end + 2;
  }
  return kept;
}

TEST(Readme, CommandsRunAsPrinted) {
  const std::string readme = ReadFile(fs::path(SORTWERK_SOURCE_DIR) / "README.md");
  std::vector<std::string> script;
  for (const std::string& command : CommandsOf(readme, "Try it")) {
    std::string kept = WithoutBuildSteps(command);
    if (!kept.empty()) script.push_back(kept);
  }
  const std::vector<std::string> without_qp = CommandsOf(readme, "Without QP");
  ASSERT_FALSE(script.empty()) << "no command under \"Try it\"";
  ASSERT_FALSE(without_qp.empty()) << "no command under \"Without QP\"";
  script.insert(script.end(), without_qp.begin(), without_qp.end());

  TemporaryDirectory directory("swk-readme-");
  const fs::path root = directory.Path();
  fs::copy(fs::path(SORTWERK_SOURCE_DIR) / "examples", root / "examples", fs::copy_options::recursive);
  fs::create_directory_symlink(fs::path(SORTWERK_BINARY).parent_path(), root / "build");
  {
    std::ofstream out(root / "readme.sh", std::ios::binary);
    out << "set -e\n";
    for (const std::string& command : script) out << command << "\n";
  }
  const std::string run = "cd '" + root.string() + "' && env -i PATH=/usr/bin:/bin HOME='" +
                          root.string() + "' LANG=C.UTF-8 sh readme.sh >out.log 2>&1 </dev/null";
  EXPECT_EQ(std::system(run.c_str()), 0) << "a README command failed:\n" << ReadFile(root / "out.log");

  const std::string out = ReadFile(root / "out.log");
  EXPECT_NE(out.find("my.mus' ist in Ordnung"), std::string::npos) << out;
  EXPECT_NE(out.find("send job 00000000.MSG"), std::string::npos) << out;
  EXPECT_NE(out.find("(100%)"), std::string::npos) << out;
  if (testing::Test::HasFailure()) directory.Keep();
}

}  // namespace
