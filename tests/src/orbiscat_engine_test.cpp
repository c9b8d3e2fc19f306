// A batch of seeds against single simulations: the images computed once and counted per seed
// equal the whole route's, and a writer that changes the image makes every seed run whole.
#include "orbiscat_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kNoisy = {
    "-odim", "40",    "30",   "-opix",          "172e-6", "172e-6", "-odis", "2",
    "-owvl", "1e-10", "-rad", "Schulz,15_nm,8", "-norm",  "-monv",  "1e12",  "+nois",
    "-odum", "-1",    "-bsr", "1_mm",           "-msz1",  "12",     "-gap1", "2",
    "-sat",  "30"};

// The image of one seed through the whole route.
std::vector<float> single(std::vector<std::string> args, long seed) {
  args.insert(args.end(), {"-seed", std::to_string(seed)});
  OrbiscatRequestFlags flags;
  flags.maps = flags.azimuthal = flags.summary = false;
  OrbiscatResult r;
  EXPECT_EQ(0, orbiscat_simulate(args, flags, &r)) << r.message;
  return r.data;
}

bool same_bits(const float* a, const std::vector<float>& b) {
  return std::memcmp(a, b.data(), b.size() * sizeof(float)) == 0;
}

TEST(OrbiscatBatch, EverySeedEqualsItsOwnRunWhetherCountedOnceOrRunWhole) {
  // -ofac scales what the writer writes: the batch cannot count the expected image then and
  // runs every seed; without it the seeds share one computation.
  for (bool scaled : {false, true}) {
    std::vector<std::string> args = kNoisy;
    if (scaled) args.insert(args.end(), {"-ofac", "2"});
    OrbiscatResult first;
    OrbiscatImages images;
    ASSERT_EQ(0, orbiscat_simulate_batch(args, 5, 4, 2, &first, &images)) << first.message;
    const std::size_t n = 40 * 30;
    ASSERT_EQ(4 * n, images.size());
    for (long k = 0; k < 4; ++k)
      EXPECT_TRUE(same_bits(images.data() + k * n, single(args, 5 + k))) << scaled << k;
    EXPECT_FALSE(same_bits(images.data(), single(args, 6)));
  }
}

TEST(OrbiscatBatch, ARefusedRunGivesItsStatusAndNoImages) {
  std::vector<std::string> args = kNoisy;
  for (std::string& w : args)
    if (w.rfind("Schulz", 0) == 0) w = "bogus";
  OrbiscatResult first;
  OrbiscatImages images;
  EXPECT_NE(0, orbiscat_simulate_batch(args, 1, 3, 2, &first, &images));
  EXPECT_NE(std::string::npos, first.message.find("bogus"));
  EXPECT_TRUE(images.empty());
}

}  // namespace
