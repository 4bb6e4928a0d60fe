// The program search, the child runner with its interpreter handling and
// redirections, and the result texts. Child programs are small shell
// scripts written into a scratch directory.
#include "batch/child_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/scratch_directory.h"
#include "util/arrays.h"

namespace {

// The runner finds the command interpreter once per process and keeps it.
// Tests that depend on which interpreter is found run their body in a
// process of its own; a failure there prints its text on standard output and
// shows as a wrong exit status.
// The "threadsafe" style starts the test binary anew instead of forking the
// current process, which may have found an interpreter already.
#define IN_FRESH_PROCESS(body)                                                     \
  GTEST_FLAG_SET(death_test_style, "threadsafe");                                  \
  EXPECT_EXIT(                                                                     \
      {                                                                            \
        body;                                                                      \
        std::fflush(stdout);                                                       \
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);                         \
      },                                                                           \
      ::testing::ExitedWithCode(0), "")

using ChildRunnerTest = ScratchDirectory;

const SwapRequest kNoSwap;

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

// --- CheckPath ---

TEST_F(ChildRunnerTest, CheckPathResolvesComponentsWithoutRegardToCase) {
  WriteFile("Sub/Dir/Tool.Exe", "x");
  std::string path = "sub\\DIR/TOOL.EXE";
  // CheckPath rewrites its argument in place: both separators are taken, each component is matched
  // without regard to case, and the result is the full path as spelled on disk. The return value
  // tells which parts the name has.
  int flags = CheckPath(path, false);
  EXPECT_EQ(path, Path("Sub/Dir/Tool.Exe"));
  EXPECT_EQ(flags & 0xFF, kPathExtension | kPathBaseName | kPathDirectoryPart | kPathIsFile);
  EXPECT_EQ(flags & kPathAttributeDirectory, 0);
}

TEST_F(ChildRunnerTest, CheckPathKeepsTheNameOfAMissingFileAsGiven) {
  MakeDirectory("out");
  std::string path = "  OUT/New.Txt";
  int flags = CheckPath(path, false);
  EXPECT_EQ(path, Path("out/New.Txt"));
  // A file that does not exist is no error, so a name for a new output file can be checked too;
  // only kPathIsFile is missing. The directory part must exist, though: it takes its spelling from
  // disk while the name keeps the caller's.
  EXPECT_EQ(flags, kPathExtension | kPathBaseName | kPathDirectoryPart);
}

TEST_F(ChildRunnerTest, CheckPathTurnsAnAcceptedDirectoryIntoItsPath) {
  MakeDirectory("Temp");
  std::string path = "temp";
  int flags = CheckPath(path, true);
  EXPECT_EQ(path, Path("Temp") + "/");
  EXPECT_EQ(flags, kPathDirectoryPart | kPathAttributeDirectory);

  // Not accepted: the attributes tell it is a directory, but it is no file.
  path = "temp";
  flags = CheckPath(path, false);
  EXPECT_EQ(path, Path("Temp"));
  EXPECT_EQ(flags & kPathIsFile, 0);
  EXPECT_NE(flags & kPathAttributeDirectory, 0);

  path = ".\\";
  EXPECT_EQ(CheckPath(path, true), kPathDirectoryPart | kPathAttributeDirectory);
  EXPECT_EQ(path, Root() + "/");
}

TEST_F(ChildRunnerTest, CheckPathReportsReadOnlyDirectories) {
  MakeDirectory("locked");
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::string path = "locked";
  int flags = CheckPath(path, true);
  EXPECT_NE(flags & kPathAttributeReadOnly, 0);
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_all);
}

TEST_F(ChildRunnerTest, CheckPathResolvesDriveLettersThroughTheirMapping) {
  MakeDirectory("drive/Dos");
  WriteFile("drive/Dos/COMMAND.COM", "x");
  SetVariable("SWKDRIVE_Q", Path("drive"));
  std::string path = "q:\\DOS\\command.com";
  int flags = CheckPath(path, false);
  EXPECT_EQ(path, Path("drive/Dos/COMMAND.COM"));
  EXPECT_EQ(flags & 0xFF, kPathExtension | kPathBaseName | kPathDirectoryPart | kPathDriveGiven | kPathIsFile);

  // ".." does not lead above the drive's root.
  path = "Q:\\..\\..\\dos\\command.com";
  CheckPath(path, false);
  EXPECT_EQ(path, Path("drive/Dos/COMMAND.COM"));
}

TEST_F(ChildRunnerTest, CheckPathErrorsEmptyTheBuffer) {
  SetVariable("SWKDRIVE_R", std::nullopt);
  WriteFile("file", "x");
  MakeDirectory("sub");
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"R:\\X.TXT", -1},        // unmapped drive
      {"missing\\X.TXT", -2},   // directory that does not exist
      {"file\\X.TXT", -2},      // a file where a directory should be
      {"1:\\X.TXT", -4},        // not a drive letter
      {"...\\X.TXT", -3},       // malformed dots
      {"sub\\...", -3},
  };
  for (const Case& c : cases) {
    std::string path = c.name;
    EXPECT_EQ(CheckPath(path, false), c.expected) << c.name;
    // Emptying the path on a negative result keeps a caller that misses the error from using a
    // half-resolved name.
    EXPECT_EQ(path, "") << c.name;
  }
}

TEST_F(ChildRunnerTest, CheckPathMarksWildcardsAndMissingNames) {
  std::string path = "*.EXE";
  EXPECT_EQ(CheckPath(path, false), kPathWildcards | kPathExtension | kPathBaseName);
  path = "DIR\\";
  MakeDirectory("DIR");
  EXPECT_EQ(CheckPath(path, false), kPathDirectoryPart);
}

// --- FindProgram ---

TEST_F(ChildRunnerTest, FindProgramPrefersTheExeOverTheBatchFileOnPath) {
  MakeDirectory("bin");
  WriteScript("bin/TOOL.EXE", "exit 0\n");
  WriteScript("bin/TOOL.BAT", "exit 0\n", false);
  // Entries of PATH may be separated by ; as here or by : as in the next test, and one that does
  // not exist is passed over.
  SetVariable("PATH", "/nonexistent;" + Path("bin"));
  std::string path = "TOOL";
  EXPECT_EQ(FindProgram(path), kProgramExecutable);
  EXPECT_EQ(path, Path("bin/TOOL.EXE"));
}

TEST_F(ChildRunnerTest, FindProgramTriesTheExtensionsInOrder) {
  MakeDirectory("bin");
  WriteScript("bin/pack.bat", "exit 0\n", false);
  SetVariable("PATH", "/nonexistent:" + Path("bin"));
  std::string path = "PACK";
  EXPECT_EQ(FindProgram(path), kProgramBatchFile);
  EXPECT_EQ(path, Path("bin/pack.bat"));

  WriteScript("bin/Pack.com", "exit 0\n", false);
  path = "pack";
  EXPECT_EQ(FindProgram(path), kProgramExecutable);
  EXPECT_EQ(path, Path("bin/Pack.com"));
}

TEST_F(ChildRunnerTest, FindProgramLooksInTheCurrentDirectoryBeforePath) {
  MakeDirectory("bin");
  // Empty files without execute permission will do, since a program extension settles the kind by
  // name alone. A name without extension must be executable, as the "data" case further down
  // shows.
  WriteFile("QP.EXE", "");
  WriteFile("bin/QP.EXE", "");
  SetVariable("PATH", Path("bin"));
  std::string path = "QP.EXE";
  EXPECT_EQ(FindProgram(path), kProgramExecutable);
  EXPECT_EQ(path, Path("QP.EXE"));

  std::filesystem::remove(Path("QP.EXE"));
  path = "qp.exe";
  EXPECT_EQ(FindProgram(path), kProgramExecutable);
  EXPECT_EQ(path, Path("bin/QP.EXE"));
}

TEST_F(ChildRunnerTest, FindProgramSearchesPathOnlyForBareNames) {
  MakeDirectory("bin");
  MakeDirectory("here");
  WriteScript("bin/TOOL.EXE", "exit 0\n");
  SetVariable("PATH", Path("bin"));
  std::string path = "here\\TOOL";
  EXPECT_EQ(FindProgram(path), kProgramNotFound);
  // A directory part confines the search to that directory, so bin/TOOL.EXE is not considered.
  // Unlike the error results of CheckPath, "not found" leaves the resolved path in the argument.
  EXPECT_EQ(path, Path("here/TOOL"));
}

TEST_F(ChildRunnerTest, FindProgramTakesAnExecutableWithoutExtensionAsItStands) {
  MakeDirectory("bin");
  WriteScript("bin/tool", "exit 0\n");
  WriteFile("bin/data", "not a program");
  SetVariable("PATH", Path("bin"));
  std::string path = "tool";
  EXPECT_EQ(FindProgram(path), kProgramExecutable);
  EXPECT_EQ(path, Path("bin/tool"));
  path = "data";
  EXPECT_EQ(FindProgram(path), kProgramNotFound);
}

TEST_F(ChildRunnerTest, FindProgramRefusesBadNames) {
  SetVariable("SWKDRIVE_R", std::nullopt);
  // -3 stands for text that cannot name one program: wildcards, a directory without a name, or an
  // extension alone. The other codes match CheckPath: -1 for an unmapped drive, -2 for a missing
  // directory, -4 for a bad drive letter.
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"TOOL*.EXE", -3}, {"DIR\\", -3}, {".EXE", -3}, {"R:TOOL", -1}, {"missing\\TOOL", -2}, {"%:TOOL", -4},
  };
  MakeDirectory("DIR");
  for (const Case& c : cases) {
    std::string path = c.name;
    EXPECT_EQ(FindProgram(path), c.expected) << c.name;
  }
}

TEST_F(ChildRunnerTest, FindProgramWithoutPathFindsNothingElsewhere) {
  // A POSIX system has an sh, so a built-in default search path would show up here; an unset PATH
  // must not be replaced by one.
  SetVariable("PATH", std::nullopt);
  std::string path = "sh";
  EXPECT_EQ(FindProgram(path), kProgramNotFound);
}

TEST_F(ChildRunnerTest, AnEmptyNameIsTheInterpreterOnlyOnceOneIsKnown) {
  // The order of the steps matters. An empty name does not make FindProgram look for an
  // interpreter, so the first call fails; the run with a null program finds one and keeps it for
  // the process, and after that a blank name stands for it.
  IN_FRESH_PROCESS({
    SetVariable("COMSPEC", std::nullopt);
    std::string path;
    EXPECT_EQ(FindProgram(path), kProgramNoInterpreter);
    EXPECT_EQ(RunChildProgram(nullptr, "/c exit 0", nullptr, kNoSwap, 0), 0u);
    path = "  ";
    EXPECT_EQ(FindProgram(path), kProgramInterpreter);
  });
}

// --- RunChildProgram ---

TEST_F(ChildRunnerTest, ProgramGetsItsArgumentsSplitByTheDosRules) {
  WriteRecorder("REC.EXE", "args.txt");
  // Quotes group characters and vanish, also in the middle of a word: th"re"e becomes three. \"
  // gives a plain quote, backslashes that stand before no quote are kept as they are, and "" still
  // counts as an argument.
  EXPECT_EQ(RunChildProgram("REC", R"(  one "two words"  th"re"e \"q\" a\\b "" end)", nullptr, kNoSwap, 256), 0u);
  EXPECT_EQ(ReadLines("args.txt"), Lines({"one", "two words", "three", "\"q\"", "a\\\\b", "", "end"}));
}

TEST_F(ChildRunnerTest, NoShellReadsTheArgumentsOfAProgram) {
  WriteRecorder("REC.EXE", "args.txt");
  EXPECT_EQ(RunChildProgram("REC.EXE", "x;touch${IFS}pwned $(touch pwned) `touch pwned` |", nullptr, kNoSwap, 0), 0u);
  EXPECT_EQ(ReadLines("args.txt"), Lines({"x;touch${IFS}pwned", "$(touch", "pwned)", "`touch", "pwned`", "|"}));
  EXPECT_FALSE(Exists("pwned"));
}

TEST_F(ChildRunnerTest, VerbatimCharactersStayInTheirWord) {
  WriteRecorder("REC.EXE", "args.txt");
  ArgumentText arguments;
  arguments.Append("--subject=", false);
  // Marked as verbatim, the blanks, quotes, > and backslash of this piece lose their meaning, and
  // it continues the word that --subject= began. The word ends at the unmarked blank of the next
  // piece, where quotes work again.
  arguments.Append("a \"b\" > c\\", true);
  arguments.Append(" \"last\"", false);
  EXPECT_EQ(RunChildProgram("REC.EXE", &arguments, nullptr, kNoSwap, 0), 0u);
  EXPECT_EQ(ReadLines("args.txt"), Lines({"--subject=a \"b\" > c\\", "last"}));
  EXPECT_FALSE(Exists("c\\"));
}

TEST_F(ChildRunnerTest, ExitCodesAndSignalsBecomeResultCodes) {
  WriteScript("THREE.EXE", "exit 3\n");
  WriteScript("KILLED.EXE", "kill -9 $$\n");
  EXPECT_EQ(RunChildProgram("three", "", nullptr, kNoSwap, 0), 3u);
  // A signal is reported as 0x300 plus its number, so signal 9 gives 0x309 and cannot be taken for
  // exit code 9.
  EXPECT_EQ(RunChildProgram("killed", "", nullptr, kNoSwap, 0), 0x300u + 9);
  EXPECT_EQ(RunChildProgram("absent", "", nullptr, kNoSwap, 0), 0x200u);
  // The low byte is the search error with its sign turned: -2 for the missing directory becomes
  // 0x202.
  EXPECT_EQ(RunChildProgram("missing\\x", "", nullptr, kNoSwap, 0), 0x202u);
}

TEST_F(ChildRunnerTest, AProgramThatCannotBeStartedGivesTheSystemError) {
  WriteFile("PLAIN.EXE", "no program");  // no execute permission
  // The search accepts PLAIN.EXE by its extension, so the failure comes from the start itself, and
  // the system's error number is added to 0x300.
  EXPECT_EQ(RunChildProgram("PLAIN.EXE", "", nullptr, kNoSwap, 0), 0x300u + EACCES);
}

TEST_F(ChildRunnerTest, EnvironmentEntriesReachTheChildOnly) {
  WriteScript("ENV.EXE", "printf '%s|%s\\n' \"$SWK1\" \"$HOME_KEPT\" > env.txt\n");
  SetVariable("SWK1", "stale");
  SetVariable("HOME_KEPT", "kept");
  StrArray environment;
  // The entry replaces the inherited SWK1 in the child, while HOME_KEPT is passed on. The last
  // check shows that this process keeps its own value, so a later child does not inherit the
  // entry.
  environment.Add("SWK1=abc def");
  EXPECT_EQ(RunChildProgram("ENV", "", &environment, kNoSwap, 256), 0u);
  EXPECT_EQ(ReadFile("env.txt"), "abc def|kept\n");
  EXPECT_STREQ(std::getenv("SWK1"), "stale");
}

TEST_F(ChildRunnerTest, RedirectionsConnectTheStandardHandles) {
  WriteScript("CAT.EXE", "cat; echo err >&2\n");
  WriteFile("IN.TXT", "input\n");
  // < connects the input, > the output and >& the error output; blanks before the name are
  // optional. >> and >&> append instead, which is why the second run leaves two lines in each
  // file.
  EXPECT_EQ(RunChildProgram("CAT.EXE", "< IN.TXT >OUT.TXT >&ERR.TXT", nullptr, kNoSwap, 0), 0u);
  EXPECT_EQ(ReadFile("OUT.TXT"), "input\n");
  EXPECT_EQ(ReadFile("ERR.TXT"), "err\n");

  EXPECT_EQ(RunChildProgram("CAT.EXE", "<IN.TXT >> OUT.TXT >&>ERR.TXT", nullptr, kNoSwap, 0), 0u);
  EXPECT_EQ(ReadFile("OUT.TXT"), "input\ninput\n");
  EXPECT_EQ(ReadFile("ERR.TXT"), "err\nerr\n");
}

TEST_F(ChildRunnerTest, ARedirectionLeavesTheRestOfTheArguments) {
  WriteRecorder("REC.EXE", "args.txt");
  EXPECT_EQ(RunChildProgram("REC.EXE", "> OUT.TXT", nullptr, kNoSwap, 0), 0u);
  EXPECT_EQ(ReadFile("args.txt"), "");
  EXPECT_TRUE(Exists("OUT.TXT"));
  EXPECT_EQ(RunChildProgram("REC.EXE", "a>OUT.TXT b \"x<y\"", nullptr, kNoSwap, 0), 0u);
  EXPECT_EQ(ReadLines("args.txt"), Lines({"a", "b", "x<y"}));
}

TEST_F(ChildRunnerTest, RedirectionErrors) {
  WriteScript("OK.EXE", "exit 0\n");
  EXPECT_EQ(RunChildProgram("OK.EXE", ">A.TXT >B.TXT", nullptr, kNoSwap, 0), 0x600u);
  EXPECT_EQ(RunChildProgram("OK.EXE", "x >", nullptr, kNoSwap, 0), 0x600u);
  EXPECT_EQ(RunChildProgram("OK.EXE", "< ;", nullptr, kNoSwap, 0), 0x600u);
  // An error in opening adds the system's number to 0x600, which keeps it apart from the bare
  // 0x600 for bad syntax.
  EXPECT_EQ(RunChildProgram("OK.EXE", "< MISSING.TXT", nullptr, kNoSwap, 0), 0x600u + ENOENT);
  EXPECT_EQ(RunChildProgram("OK.EXE", "> NODIR\\OUT.TXT", nullptr, kNoSwap, 0), 0x600u + ENOENT);
  // Syntax is settled for the whole tail before a file is opened, so the failed first call has not
  // created A.TXT.
  EXPECT_FALSE(Exists("A.TXT"));
}

TEST(ParseRedirectionsTest, FindsTheNamesAndRemovesThem) {
  // A > at the start of a name means append. Cutting out a redirection takes the operator, the
  // blanks behind it and the name, but not the blanks around them: "a >>LOG b" leaves two blanks
  // between a and b.
  struct Case {
    const char* tail;
    bool ok;
    const char* rest;
    const char* input;
    const char* output;
    const char* error;
  } cases[] = {
      {"> OUT.TXT", true, "", "", "OUT.TXT", ""},
      {"a >>LOG b", true, "a  b", "", ">LOG", ""},
      {"<in >out", true, " ", "in", "out", ""},
      {"x >&err y", true, "x  y", "", "", "err"},
      {"x >&>err", true, "x ", "", "", ">err"},
      {"\"a<b\" >o", true, "\"a<b\" ", "", "o", ""},
      {"a>o;b", true, "a;b", "", "o", ""},
      {">dir/sub\\f.txt", true, "", "", "dir/sub\\f.txt", ""},
      {">a >b", false, "", "", "", ""},
      {"<a <b", false, "", "", "", ""},
      {"> ", false, "", "", "", ""},
      {"x > |y", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string tail = c.tail;
    Redirections names;
    bool ok = ParseRedirections(tail, names);
    EXPECT_EQ(ok, c.ok) << c.tail;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(tail, c.rest) << c.tail;
    EXPECT_EQ(names.input, c.input) << c.tail;
    EXPECT_EQ(names.output, c.output) << c.tail;
    EXPECT_EQ(names.error, c.error) << c.tail;
  }
}

TEST(ParseRedirectionsTest, VerbatimCharactersAreNeitherOperatorsNorAWayOut) {
  ArgumentText tail;
  tail.Append("x ", false);
  tail.Append("a>b \"c", true);
  tail.Append(" > out", false);
  Redirections names;
  // The unpaired quote is verbatim and opens no quoted stretch; if it did, the real > behind it
  // would be hidden and out would not be found.
  ASSERT_TRUE(ParseRedirections(tail, names));
  EXPECT_EQ(tail.text, "x a>b \"c ");
  EXPECT_EQ(names.output, "out");

  // A verbatim value may fill in a plain part of a file name but must not choose the directory:
  // separators, a drive and a component of . or .. are refused. a. followed by .txt passes, since
  // the component a..txt is no dot name. "out\" is allowed because the command's own text names
  // the directory.
  struct Case {
    const char* before;
    const char* value;
    const char* after;
    bool ok;
  } cases[] = {
      {"> out\\", "name", ".txt", true},
      {"> ", "..", "\\x", false},
      {"> dir\\", "..", "", false},
      {"> ", "../../etc/x", "", false},
      {"> ", "\\tmp\\x", "", false},
      {"> ", "c:x", "", false},
      {"> ", ".", "", false},
      {"> ", "a.", ".txt", true},
  };
  for (const Case& c : cases) {
    ArgumentText hostile;
    hostile.Append(c.before, false);
    hostile.Append(c.value, true);
    hostile.Append(c.after, false);
    Redirections ignored;
    EXPECT_EQ(ParseRedirections(hostile, ignored), c.ok) << c.before << c.value << c.after;
  }
}

// --- the command interpreter ---

TEST_F(ChildRunnerTest, BatchFileRunsThroughComspecWithItsOptions) {
  // COMMAND.COM is a recorder here, so its arguments show the call: the options from COMSPEC come
  // first, then the resolved batch file, then the split arguments. The blanks before the COMSPEC
  // path are dropped and C: is resolved through SWKDRIVE_C.
  IN_FRESH_PROCESS({
    MakeDirectory("dos");
    WriteRecorder("dos/COMMAND.COM", "args.txt");
    WriteScript("TOOL.BAT", "exit 0\n", false);
    SetVariable("SWKDRIVE_C", Path(""));
    SetVariable("COMSPEC", "  C:\\DOS\\COMMAND.COM   /E:1024");
    StrArray environment;
    environment.Add("SWK1=abc");
    EXPECT_EQ(RunChildProgram("tool", "one \"two three\"", &environment, kNoSwap, 256), 0u);
    EXPECT_EQ(ReadLines("args.txt"), Lines({"/E:1024", Path("TOOL.BAT").c_str(), "one", "two three"}));
  });
}

TEST_F(ChildRunnerTest, BatchFileRunsThroughTheSystemShellWithoutComspec) {
  IN_FRESH_PROCESS({
    SetVariable("COMSPEC", std::nullopt);
    WriteScript("PACK.BAT", "printf '%s\\n' \"$1\" \"$SWK2\" > out.txt\n", false);
    StrArray environment;
    environment.Add("SWK2=two");
    EXPECT_EQ(RunChildProgram("PACK.BAT", "first", &environment, kNoSwap, 256), 0u);
    EXPECT_EQ(ReadLines("out.txt"), Lines({"first", "two"}));
  });
}

TEST_F(ChildRunnerTest, TheInterpreterItselfRunsItsCommand) {
  // Null and "" both mean the interpreter, with its command after /c or /C. The runner takes
  // >OUT.TXT out of the tail first and applies it to the whole command; a shell would have tied it
  // to exit 4 and left hi on standard output.
  IN_FRESH_PROCESS({
    SetVariable("COMSPEC", std::nullopt);
    EXPECT_EQ(RunChildProgram(nullptr, "/c echo hi; exit 4 >OUT.TXT", nullptr, kNoSwap, 0), 4u);
    EXPECT_EQ(ReadFile("OUT.TXT"), "hi\n");
    EXPECT_EQ(RunChildProgram("", "/C test -n \"$HOME\"", nullptr, kNoSwap, 0), 0u);
  });
}

TEST_F(ChildRunnerTest, AMissingComspecFallsBackToCommandCom) {
  IN_FRESH_PROCESS({
    MakeDirectory("bin");
    WriteRecorder("bin/COMMAND.COM", "args.txt");
    SetVariable("PATH", Path("bin"));
    SetVariable("COMSPEC", Path("nowhere/shell"));
    WriteScript("T.BAT", "", false);
    EXPECT_EQ(RunChildProgram("T.BAT", "x", nullptr, kNoSwap, 0), 0u);
    EXPECT_EQ(ReadLines("args.txt"), Lines({Path("T.BAT").c_str(), "x"}));
  });
}

TEST_F(ChildRunnerTest, NoInterpreterAtAll) {
  // PATH leads to the scratch directory, which holds no COMMAND.COM, so the fallback fails as well
  // and 0x207 is the result.
  IN_FRESH_PROCESS({
    SetVariable("PATH", Path(""));
    SetVariable("COMSPEC", Path("nowhere/shell"));
    WriteScript("T.BAT", "exit 0\n", false);
    EXPECT_EQ(RunChildProgram("T.BAT", "", nullptr, kNoSwap, 256), 0x207u);
    // The missing interpreter is found out before the tail's redirections.
    EXPECT_EQ(RunChildProgram("T.BAT", ">A.TXT >B.TXT", nullptr, kNoSwap, 256), 0x207u);
    EXPECT_EQ(RunChildProgram(nullptr, "/c exit 0", nullptr, kNoSwap, 256), 0x207u);
    EXPECT_STREQ(ChildResultText(0x207), "COMMAND.COM nicht gefunden");
  });
}

// --- ChildResultText ---

TEST(ChildResultTextTest, EveryRowOfTheTable) {
  // The high byte picks the group and the low byte the detail. Exit codes, 0x3xx and the nonzero
  // 0x6xx print the low byte as a number; a code outside the known ones still gets a text, never
  // null.
  struct Case {
    unsigned code;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "Returncode: 1"},
      {3, "Returncode: 3"},
      {255, "Returncode: 255"},
      {0x300, "DOS-Nr. 0"},
      {0x302, "DOS-Nr. 2"},
      {0x3FF, "DOS-Nr. 255"},
      {0x600, "Syntaxfehler bei Umleitung"},
      {0x601, "DOS-Nr. 1"},
      {0x6FF, "DOS-Nr. 255"},
      {0x101, "Kein Speicherplatz in XMS/EMS/Datei"},
      {0x102, "Intern..."},
      {0x200, "Datei nicht gefunden"},
      {0x201, "Ung\x81ltiges Laufwerk"},
      {0x202, "Ung\x81ltiger Pfad"},
      {0x203, "Ung\x81ltiger Dateiname"},
      {0x204, "Ung\x81ltiger Laufwerksbuchstabe"},
      {0x205, "Pfad zu lang"},
      {0x206, "Laufwerk nicht bereit"},
      {0x207, "COMMAND.COM nicht gefunden"},
      {0x208, "Fehler beim Allozieren eines tempor\x84ren Puffers"},
      {0x400, "Fehler beim Allozieren der Umgebungsvariablenkopie"},
      {0x500, "Intern..."},
      {0x501, "Intern..."},
      {0x502, "Intern..."},
      {0x100, "Unbekannt..."},
      {0x103, "Unbekannt..."},
      {0x209, "Unbekannt..."},
      {0x401, "Unbekannt..."},
      {0x503, "Unbekannt..."},
      {0x700, "Unbekannt..."},
      {0x1234, "Unbekannt..."},
  };
  for (const Case& c : cases) EXPECT_STREQ(ChildResultText(c.code), c.text) << std::hex << c.code;
}

TEST(ChildResultTextTest, NumberTextsOfTheTwoKindsDoNotOverwriteEachOther) {
  const char* exit_text = ChildResultText(7);
  const char* system_text = ChildResultText(0x305);
  // Both pointers are read after the second call, so a shared buffer would show here. Nothing is
  // promised for two calls of the same kind; copy the text before the next one.
  EXPECT_STREQ(exit_text, "Returncode: 7");
  EXPECT_STREQ(system_text, "DOS-Nr. 5");
}

}  // namespace
