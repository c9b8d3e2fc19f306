// Parameter sweeps as independent runs under an existing scheduler: GNU parallel on one
// machine, and the Slurm job-array script of docs/ run task by task as Slurm would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::Image;
using orbiscat_test::read_image;

// Runs a shell command line in folder dir; the exit status (-1 when it did not exit).
int shell(const std::string& dir, const std::string& command) {
  const std::string line = "cd '" + dir + "' && " + command;
  const int w = std::system(line.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

const std::string kExe = ORBISCAT_EXE;
// A small detector: 32 x 32 pixels of 172 um, 2 m from the sample, 0.1 nm.
const std::string kGeometry = "-1 32 32 172e-6 172e-6 16.5 16.5 2.0 0.1e-9";

// Near s = 0 the normalized intensity of spheres at a fixed volume fraction grows as the
// particle volume: each file's brightest pixel must scale as R^3 from the first one, and its
// title must name its own radius. This ties every file to the parameter it was run with.
void expect_radius_sweep(const std::vector<std::string>& files, const std::vector<int>& radii_nm) {
  ASSERT_EQ(files.size(), radii_nm.size());
  double first_peak = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const Image im = read_image(files[i]);
    ASSERT_TRUE(im.ok);
    EXPECT_EQ(32, im.dim_1);
    EXPECT_EQ(32, im.dim_2);
    EXPECT_EQ(
        "Spheres: R=" + std::to_string(radii_nm[i]) + " nm, vfr=0.01, dre=10 e/nm^3, d=0.1 mm",
        im.title);
    const double peak = *std::max_element(im.data.begin(), im.data.end());
    ASSERT_GT(peak, 0.0);
    if (i == 0) {
      first_peak = peak;
    } else {
      const double r = static_cast<double>(radii_nm[i]) / radii_nm[0];
      EXPECT_NEAR(r * r * r, peak / first_peak, 0.01 * r * r * r);
    }
  }
}

TEST(OrbiscatSweep, GnuParallelOverRadii) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(0, shell(dir.path().string(), "parallel --version | grep -q 'GNU parallel'"))
      << "GNU parallel is needed (Debian package parallel, see scripts/deps)";
  // The command of the README: one output file named by each radius, three jobs at once.
  const std::string sweep = "parallel --will-cite -j 3 '" + kExe + "' -rad {}_nm r{}nm.ixa " +
                            kGeometry + " ::: 2 4 8 > sweep.log 2>&1";
  ASSERT_EQ(0, shell(dir.path().string(), sweep)) << test_support::read_file(dir.file("sweep.log"));
  expect_radius_sweep({dir.file("r2nm.ixa"), dir.file("r4nm.ixa"), dir.file("r8nm.ixa")},
                      {2, 4, 8});
}

TEST(OrbiscatSweep, SlurmArrayScriptTaskByTask) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string script = std::string(ORBIS_SOURCE_DIR) + "/docs/sweep-slurm.sh";
  ASSERT_EQ(0, shell(dir.path().string(), "bash -n '" + script + "'"));
  // The script's own geometry is large; the test keeps its radii and naming but runs three
  // tasks on the small detector through a copy with the geometry line replaced.
  ASSERT_EQ(0, shell(dir.path().string(),
                     "sed 's/^geometry=.*/geometry=(" + kGeometry + ")/' '" + script +
                         "' > task.sh && grep -q '^geometry=(-1 32 32' task.sh"));
  auto task = [&](int id) {
    return shell(dir.path().string(), "SLURM_ARRAY_TASK_ID=" + std::to_string(id) + " ORBISCAT='" +
                                          kExe + "' bash task.sh >> tasks.log 2>&1");
  };
  for (int id = 0; id < 3; ++id) {
    SCOPED_TRACE(id);
    ASSERT_EQ(0, task(id)) << test_support::read_file(dir.file("tasks.log"));
  }
  // Task numbers fill the pattern: one file per task, radii 2, 3 and 4 nm of the script.
  const std::vector<std::string> files = {
      dir.file("sweep/r_0000.ixa"), dir.file("sweep/r_0001.ixa"), dir.file("sweep/r_0002.ixa")};
  expect_radius_sweep(files, {2, 3, 4});
  // A task started twice does not overwrite its result; a task beyond the array is refused.
  const std::string before = test_support::read_file(files[1]);
  EXPECT_EQ(23, task(1));
  EXPECT_EQ(before, test_support::read_file(files[1]));
  EXPECT_EQ(2, task(10));
  EXPECT_NE(0, shell(dir.path().string(), "SLURM_ARRAY_TASK_ID= bash task.sh 2>/dev/null"));
}

}  // namespace
