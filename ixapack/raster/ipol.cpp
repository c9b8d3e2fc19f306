// Interpolation settings and bilinear interpolation over valid pixels.
#include "ipol.h"

#include <cmath>

namespace {

struct Name {
  int value;
  const char* text;
};
// Each table serves both to validate its setter and to name the values.
constexpr Name kModeNames[] = {{IPOL_NORMAL, "normal"}, {IPOL_ANTIALIASED, "antialiased"}};
constexpr Name kWeightNames[] = {{IPOL_EQUAL, "equal"}, {IPOL_WEIGHTED, "weighted"}};

template <std::size_t N>
const char* name_of(const Name (&names)[N], int value) {
  for (const Name& n : names) {
    if (n.value == value) return n.text;
  }
  // A value absent from the table, 0 for instance, is named "undefined".
  return "undefined";
}

template <std::size_t N>
bool is_listed(const Name (&names)[N], int value) {
  for (const Name& n : names) {
    if (n.value == value) return true;
  }
  return false;
}

// The process-wide settings.
struct IpolSettings {
  int mode = IPOL_NORMAL;
  int weight = IPOL_EQUAL;
  float minimum = 0.5f;
};
// Mode, weight and minimum fraction are held here for the process; each setter only replaces a
// field when its argument passes the check.
IpolSettings ipol_settings;

}  // namespace

int Ipolmode(int mode) {
  if (is_listed(kModeNames, mode)) ipol_settings.mode = mode;
  return ipol_settings.mode;
}

const char* Ipolmode2str(int mode) { return name_of(kModeNames, mode); }

int Ipolweight(int method) {
  if (is_listed(kWeightNames, method)) ipol_settings.weight = method;
  return ipol_settings.weight;
}

const char* Ipolweight2str(int method) { return name_of(kWeightNames, method); }

float Ipolmin(float minimum) {
  if (minimum >= 0.0f) ipol_settings.minimum = minimum;  // NaN fails the test and is ignored
  return ipol_settings.minimum;
}

int Ipol2ldw(const float* Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
             float f_2, float* sum, float* weight) {
  float sum_acc = 0.0f;
  float weight_acc = 0.0f;
  int used = 0;

  // Positions far outside (or not numbers) are rejected before floor() is cast to int,
  // which would otherwise overflow.
  if (Data && Dim_1 > 0 && Dim_2 > 0 && f_1 >= -1.0f && f_2 >= -1.0f &&
      f_1 < static_cast<float>(Dim_1) && f_2 < static_cast<float>(Dim_2)) {
    // The -1 lower bound lets a position left of the image use the border pixel. For f_1 = -0.25,
    // floor gives -1 and r_1 = 0.75, so pixel -1 is rejected and pixel 0 gets weight 0.75.
    const float fl_1 = std::floor(f_1);
    const float fl_2 = std::floor(f_2);
    const int i_1 = static_cast<int>(fl_1);
    const int i_2 = static_cast<int>(fl_2);
    const float r_1 = f_1 - fl_1;
    const float r_2 = f_2 - fl_2;
    const bool dummy_defined = DUMMYDEFINED(Dummy, DDummy);

    // Rejected pixels simply drop out; the remaining weights are not renormalised here, only
    // summed.
    auto take = [&](int j_1, int j_2, float w) {
      if (j_1 < 0 || j_2 < 0 || j_1 >= Dim_1 || j_2 >= Dim_2) return;
      // The index is computed in long so that Dim_1 * j_2 cannot overflow int on large images.
      const float v = Data[j_1 + static_cast<long>(Dim_1) * j_2];
      if (dummy_defined && std::fabs(v - Dummy) <= DDummy) return;
      sum_acc += w * v;
      weight_acc += w;
      ++used;
    };

    // At (2.5, 3.0), r_2 falls below IPOLEPS, so only pixels (2,3) and (3,3) are taken, with
    // weight 0.5 each.
    const bool whole_1 = r_1 < IPOLEPS;
    const bool whole_2 = r_2 < IPOLEPS;
    if (whole_1 && whole_2) {
      take(i_1, i_2, 1.0f);
    } else if (whole_1) {
      take(i_1, i_2, 1.0f - r_2);
      take(i_1, i_2 + 1, r_2);
    } else if (whole_2) {
      take(i_1, i_2, 1.0f - r_1);
      take(i_1 + 1, i_2, r_1);
    } else {
      take(i_1, i_2, (1.0f - r_1) * (1.0f - r_2));
      take(i_1 + 1, i_2, r_1 * (1.0f - r_2));
      take(i_1, i_2 + 1, (1.0f - r_1) * r_2);
      take(i_1 + 1, i_2 + 1, r_1 * r_2);
    }
  }

  if (sum) *sum = sum_acc;
  if (weight) *weight = weight_acc;
  return used;
}

int Ipol2ld(const float* Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
            float f_2, float* value) {
  float sum = 0.0f;
  float weight = 0.0f;
  const int used = Ipol2ldw(Data, Dim_1, Dim_2, Dummy, DDummy, f_1, f_2, &sum, &weight);
  // If one of two equal-weight pixels is invalid, sum = 0.5 v and weight = 0.5, giving v. The
  // weight test guards the division.
  if (value) *value = used > 0 && weight > 0.0f ? sum / weight : 0.0f;
  return used;
}
