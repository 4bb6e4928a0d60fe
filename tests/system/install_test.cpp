// `cmake --install` of the build tree into a fresh prefix: the program, the
// QP stand-in, the manual page, the two documents and the example land
// under the usual directories, and the installed example runs from there
// with the installed programs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

TEST(Install, PutsProgramDocumentsAndExampleInPlaceAndTheExampleRuns) {
  TemporaryDirectory directory("swk-install-");
  const fs::path root = directory.Path();
  const fs::path prefix = root / "prefix";
  const std::string build_dir = fs::path(SORTWERK_BINARY).parent_path().string();

  std::string install = "cmake --install '" + build_dir + "' --prefix '" + prefix.string() +
                        "' >'" + (root / "install.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << "cmake --install failed; see " << root;

  for (const char* file : {"bin/sortwerk", "bin/qpstub", "share/man/man1/sortwerk.1",
                           "share/doc/sortwerk/REFERENZ.DOC",
                           "share/doc/sortwerk/SORTWERK.DOC", "share/sortwerk/examples/README.md",
                           "share/sortwerk/examples/PUFFER.ZER",
                           "share/sortwerk/examples/beispiel.mus",
                           "share/sortwerk/examples/urlaub.txt", "share/sortwerk/examples/notiz.txt",
                           "share/sortwerk/examples/run.sh", "share/sortwerk/examples/sammle.bat"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file << " is not installed";
  }
  EXPECT_TRUE((fs::status(prefix / "share/sortwerk/examples/run.sh").permissions() &
               fs::perms::owner_exec) != fs::perms::none);

  // The installed script, without arguments and in a directory of the
  // user's: it takes the installed programs and works below the current
  // directory, because the example directory is made read-only here (as
  // an installation below /usr is for a user).
  fs::permissions(prefix / "share/sortwerk/examples", fs::perms::owner_write,
                  fs::perm_options::remove);
  const fs::path work = root / "work";
  fs::create_directories(work);
  std::string run = "cd '" + work.string() + "' && env -i PATH=/usr/bin:/bin HOME='" +
                    work.string() + "' LANG=C.UTF-8 sh '" +
                    (prefix / "share/sortwerk/examples/run.sh").string() + "' >run.log 2>&1";
  int status = std::system(run.c_str());
  fs::permissions(prefix / "share/sortwerk/examples", fs::perms::owner_write,
                  fs::perm_options::add);
  EXPECT_EQ(status, 0) << "the installed example failed; see " << (work / "run.log");
  // The superuser may write the read-only directory, and the script then
  // works beside itself.
  const fs::path qp = geteuid() == 0 && !fs::exists(work / "sortwerk-beispiel")
                          ? prefix / "share/sortwerk/examples/run/qp"
                          : work / "sortwerk-beispiel/qp";
  EXPECT_TRUE(fs::is_regular_file(qp / "PUFFER.ZER"));
  EXPECT_TRUE(fs::is_regular_file(qp / "urlaub.lst"));
  EXPECT_TRUE(fs::is_regular_file(qp / "AUTOEXEC/00000000.MSG"));

  // After a failure the logs named above stay for a look.
  if (testing::Test::HasFailure()) directory.Keep();
}

}  // namespace
