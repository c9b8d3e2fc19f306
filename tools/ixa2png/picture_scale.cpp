// The colour map, the range of the data, the bounds of the scale and the tick values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ipol.h"
#include "picture.h"
#include "picture_internal.h"

namespace {

// Viridis, the perceptually uniform map of matplotlib, from the published sixth-degree
// polynomial fit of its three channels (Matt Zucconi, 2018; within a few units of 255 of
// the original table). Coefficients c0 ... c6 of t^0 ... t^6, one row per channel.
constexpr double kViridisFit[3][7] = {
    {0.2777273272234177, 0.1050930431085774, -0.3308618287255563, -4.634230498983486,
     6.228269936347081, 4.776384997670288, -5.435455855934631},
    {0.005407344544966578, 1.404613529898575, 0.214847559468213, -5.799100973351585,
     14.17993336680509, -13.74514537774601, 4.645852612178535},
    {0.3340998053353061, 1.384590162594685, 0.09509516302823659, -19.33244095627987,
     56.69055260068105, -65.35303263337234, 26.3124352495832}};

constexpr unsigned char to_byte(double channel) {
  const double clamped = channel < 0.0 ? 0.0 : (channel > 1.0 ? 1.0 : channel);
  return static_cast<unsigned char>(clamped * 255.0 + 0.5);
}

constexpr double fit(const double (&c)[7], double t) {
  double v = 0.0;
  for (int k = 6; k >= 0; --k) v = v * t + c[k];
  return v;
}

constexpr std::array<PictureRgb, PictureColours> make_viridis() {
  std::array<PictureRgb, PictureColours> map{};
  for (int i = 0; i < PictureColours; ++i) {
    const double t = static_cast<double>(i) / (PictureColours - 1);
    map[i] = {to_byte(fit(kViridisFit[0], t)), to_byte(fit(kViridisFit[1], t)),
              to_byte(fit(kViridisFit[2], t))};
  }
  return map;
}

constexpr std::array<PictureRgb, PictureColours> kViridis = make_viridis();

// The grey of invalid pixels must not be mistaken for a value.
constexpr bool map_avoids(const PictureRgb& colour) {
  for (const PictureRgb& c : kViridis)
    if (c == colour) return false;
  return true;
}
static_assert(map_avoids(PictureDummyColour), "the dummy grey is a colour of the map");
static_assert(kViridis[0].b > kViridis[0].g && kViridis[255].r > kViridis[255].b,
              "the map runs from blue-violet to yellow");

int fail(std::string* message, int* pstatus, const char* text) {
  *pstatus = PictureBadBounds;
  if (message) *message = text;
  return 0;
}

}  // namespace

const std::array<PictureRgb, PictureColours>& picture_colormap() { return kViridis; }

PictureRange picture_data_range(const PictureImage& image) {
  PictureRange range;
  const double dummy = image.dummy, ddummy = image.ddummy;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, lo_pos = lo;
  for (const float f : image.data) {
    const double v = f;
    if (!std::isfinite(v) || DUMMY(v, dummy, ddummy)) {
      ++range.invalid;
      continue;
    }
    ++range.valid;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    if (v > 0.0) {
      lo_pos = std::min(lo_pos, v);
    } else {
      ++range.nonpositive;
    }
  }
  if (range.valid > 0) {
    range.min = lo;
    range.max = hi;
  }
  if (std::isfinite(lo_pos)) range.min_positive = lo_pos;
  return range;
}

int picture_bounds(const PictureRange& range, PictureScale scale, bool has_low, double low,
                   bool has_high, double high, PictureBounds* bounds, std::string* message,
                   int* pstatus) {
  const bool log = scale == PictureLog;
  if ((has_low && !std::isfinite(low)) || (has_high && !std::isfinite(high)))
    return fail(message, pstatus, "the bounds must be finite numbers");
  if (log && ((has_low && low <= 0.0) || (has_high && high <= 0.0)))
    return fail(message, pstatus, "the bounds of a logarithmic scale must be positive");
  if (has_low && has_high && low >= high)
    return fail(message, pstatus, "the lower bound must be below the upper bound");

  // What the data offer: on the log scale only values > 0 have a place.
  const bool data = log ? range.min_positive > 0.0 : range.valid > 0;
  double lo = has_low ? low : (data ? (log ? range.min_positive : range.min) : (log ? 1.0 : 0.0));
  double hi = has_high ? high : (data ? range.max : (log ? 10.0 : 1.0));
  // One decade or one unit of room where the data leave none.
  if (!(lo < hi)) {
    if (has_low) {
      hi = log ? lo * 10.0 : lo + 1.0;
    } else if (has_high) {
      lo = log ? hi / 10.0 : hi - 1.0;
    } else {
      lo = log ? lo / std::sqrt(10.0) : lo - 0.5;
      hi = log ? hi * std::sqrt(10.0) : hi + 0.5;
    }
  }
  bounds->low = lo;
  bounds->high = hi;
  *pstatus = PictureOk;
  return 1;
}

std::vector<double> picture_ticks(const PictureBounds& bounds, PictureScale scale) {
  std::vector<double> ticks;
  constexpr long kMaxTicks = 10;
  constexpr double kSlack = 1e-9;  // a bound that is a tick up to rounding keeps its tick
  if (!(bounds.low < bounds.high)) return ticks;
  if (scale == PictureLog) {
    const long first = static_cast<long>(std::ceil(std::log10(bounds.low) - kSlack));
    const long last = static_cast<long>(std::floor(std::log10(bounds.high) + kSlack));
    if (last < first) return ticks;
    const long step = (last - first + kMaxTicks) / kMaxTicks;
    for (long e = first; e <= last; ++e)
      if (e % step == 0) ticks.push_back(std::pow(10.0, static_cast<double>(e)));
    return ticks;
  }
  const double span = bounds.high - bounds.low;
  const long top = static_cast<long>(std::floor(std::log10(span)));
  for (long n = top - 2; n <= top + 1; ++n) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * std::pow(10.0, static_cast<double>(n));
      const double k0 = std::ceil(bounds.low / step - kSlack);
      const double k1 = std::floor(bounds.high / step + kSlack);
      if (k1 - k0 + 1 > kMaxTicks) continue;
      // + 0.0 turns a tick at -0 into 0.
      for (double k = k0; k <= k1; k += 1.0) ticks.push_back(k * step + 0.0);
      return ticks;
    }
  }
  return ticks;
}

std::string picture_tick_label(double value, PictureScale scale) {
  if (scale == PictureLog) return "1E" + std::to_string(std::lround(std::log10(value)));
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  std::string label = text;
  const std::size_t e = label.find('e');
  if (e == std::string::npos) return label;
  // "2.5e-05" becomes "2.5E-5": the font has no "+" and leading zeros only widen the bar.
  const long exponent = std::strtol(label.c_str() + e + 1, nullptr, 10);
  return label.substr(0, e) + "E" + std::to_string(exponent);
}
