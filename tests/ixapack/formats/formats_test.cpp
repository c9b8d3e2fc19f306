#include "formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

// The folder of this test program, as the kernel names it.
std::string own_folder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The module is looked for beside the program and in the installed folder, never where the
// working folder is.
TEST(Formats, LooksBesideTheProgramWhereverItRuns) {
  const std::vector<std::string> before = formats_module_paths();
  ASSERT_EQ(2u, before.size());
  EXPECT_EQ(0u, before[0].rfind(std::filesystem::path(own_folder()).parent_path().string(), 0))
      << before[0];
  for (const std::string& p : before) {
    SCOPED_TRACE(p);
    EXPECT_EQ('/', p.front());
    EXPECT_EQ(std::string("/") + kFormatsModule, p.substr(p.rfind('/')));
  }
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::vector<std::string> after = formats_module_paths();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(before, after);
}

// Beside this test lies a module of release 0.0 (see CMakeLists.txt): refused with the place
// and the reason, and tried again on the next call.
TEST(Formats, AModuleOfAnotherReleaseIsRefused) {
  const std::vector<std::string> paths = formats_module_paths();
  if (access(paths[1].c_str(), F_OK) == 0) GTEST_SKIP() << "a module is installed: " << paths[1];
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    std::string message;
    EXPECT_EQ(nullptr, formats_load(&message));
    EXPECT_EQ("the NeXus/TIFF writers (orbiscat-formats.so) cannot be loaded: " + paths[0] +
                  ": the module belongs to another release (0.0, this program is " +
                  ORBIS_FORMATS_RELEASE + "); " + paths[1] +
                  ": cannot open shared object file: No such file or directory. Reinstall "
                  "orbiscat, or write an Ixa file (.ixa)",
              message);
  }
}

// A registered table is used as it is, without looking for a module; forgetting it looks
// again.
TEST(Formats, ARegisteredTableWins) {
  FormatsTable table{};
  table.release = "a table with no routines: formats_load does not look into it";
  formats_register(&table);
  std::string message;
  EXPECT_EQ(&table, formats_load(&message));
  EXPECT_EQ("", message);
  formats_register(nullptr);
  EXPECT_EQ(nullptr, formats_load(&message));
  EXPECT_NE(std::string::npos, message.find("another release")) << message;
}

}  // namespace
