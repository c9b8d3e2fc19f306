// ipol: pixel interpolation and the rules for invalid (dummy) pixels.
//
// A float image Data of Dim_1 x Dim_2 pixels holds pixel (i_1, i_2) in element
// i_1 + Dim_1 * i_2. Positions are index coordinates: f = 3 is the centre of pixel 3.
//
// Invalid pixels: an image has a dummy value D with a tolerance DD. A value V is invalid when
// |V - D| <= DD while the dummy is in use, i.e. |D| > max(DD, MinDDummy); a dummy of 0 thus
// means that every value is valid. The variance of an invalid pixel is VarDummy; a negative
// variance marks a pixel without variance.
//
// The module keeps three process-wide settings (interpolation mode, variance weighting and
// minimum valid fraction) that the framework sets from the options of a run.
#ifndef ORBIS_IPOL_H
#define ORBIS_IPOL_H

// ---- Invalid pixels --------------------------------------------------------------------

constexpr double MinDDummy = 0.1;  // smallest tolerance that makes a dummy value count
constexpr double AccDummy = 1e-5;  // relative default tolerance of a dummy value
constexpr float VarDummy = -1.0f;  // variance of an invalid pixel

inline double ipol_abs(double x) { return x < 0 ? -x : x; }
inline double ipol_max(double a, double b) { return a > b ? a : b; }

// The dummy value D is in use: |D| > max(DD, MinDDummy).
inline bool DUMMYDEFINED(double D, double DD) { return ipol_abs(D) > ipol_max(DD, MinDDummy); }
// No dummy value is in use: every value is valid.
inline bool NODUMMYDEFINED(double D, double DD) { return !DUMMYDEFINED(D, DD); }
// V is invalid.
inline bool DUMMY(double V, double D, double DD) {
  return ipol_abs(V - D) <= DD && DUMMYDEFINED(D, DD);
}
// V is valid.
inline bool NODUMMY(double V, double D, double DD) { return !DUMMY(V, D, DD); }
// The default tolerance of a dummy value D: max(MinDDummy, |D| * AccDummy).
inline double DDSET(double D) { return ipol_max(MinDDummy, ipol_abs(D) * AccDummy); }
// Accumulates V into the element DE: an invalid DE becomes V, a valid one adds V.
template <typename T>
inline void UPDATE(T& DE, double V, double D, double DD) {
  if (DUMMY(DE, D, DD)) {
    DE = static_cast<T>(V);
  } else {
    DE = static_cast<T>(DE + V);
  }
}

// ---- Settings ----------------------------------------------------------------------------

enum IpolModeValue { IPOL_NORMAL = 1, IPOL_ANTIALIASED = 2 };
enum IpolWeightValue { IPOL_EQUAL = 4, IPOL_WEIGHTED = 8 };

// Fractions of a pixel below this count as 0.
constexpr float IPOLEPS = 1e-4f;

// Sets the interpolation mode when mode is IPOL_NORMAL or IPOL_ANTIALIASED (other values,
// 0 for instance, only read it). Returns the current mode; initially IPOL_NORMAL.
int Ipolmode(int mode);
// "normal", "antialiased" or "undefined".
const char* Ipolmode2str(int mode);

// Sets the variance weighting when method is IPOL_EQUAL or IPOL_WEIGHTED; returns the
// current one, initially IPOL_EQUAL.
int Ipolweight(int method);
// "equal", "weighted" or "undefined".
const char* Ipolweight2str(int method);

// Sets the minimum valid fraction when minimum >= 0 (a negative value only reads it);
// returns the current one, initially 0.5.
float Ipolmin(float minimum);

// ---- Interpolation -----------------------------------------------------------------------

// Bilinear interpolation at (f_1, f_2) that leaves out invalid pixels and pixels outside
// the image. With r = f - floor(f), the candidates are the four pixels around the position
// with weights (1-r_1)(1-r_2), r_1(1-r_2), (1-r_1)r_2, r_1 r_2; a fraction below IPOLEPS
// drops the far neighbour in that direction. A position up to one pixel outside the image
// still uses the border pixels. *sum receives the weighted sum of the used values, *weight
// the sum of their weights (both 0 when nothing is used). Returns the number of pixels used
// (0 to 4); 0 without Data, with a non-positive dimension or a position that is not finite.
int Ipol2ldw(const float* Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
             float f_2, float* sum, float* weight);

// Ipol2ldw normalised: *value = sum / weight when at least one pixel was used; otherwise
// *value is 0. Returns the number of pixels used.
int Ipol2ld(const float* Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
            float f_2, float* value);

#endif
