// The particle scattering models of orbiscat, and the conversion to photons per pixel.
//
// A model fills a radial profile: a float array whose entry i belongs to the modulus of the
// scattering vector s_i = (i + Off) * Ps in 1/nm (s = 2 sin(theta)/lambda), with
//   Off = off - cen + 0.5                                    (single precision)
//   Ps  = (pix / dis) * (1e-9 / wvl)                         (pix/dis in single, 1e-9/wvl in
//                                                             double, product in single)
//   s_i = ((float) i + Off) * Ps                             (single precision)
// pix, dis and wvl are the pixel size, the sample distance and the wavelength in metres.
//
// Every model takes the profile (a RadialProfile: the entries, their dummy value and
// tolerance; an entry that holds the dummy has no value), the geometry of its entries (a
// ProfileGeometry), and a ModelRun: the thickness d (m, a plain factor), a weight (a plain
// factor for summing models), initialize and debug. With initialize non-zero every entry is
// first set to the dummy. A computed value enters an entry by the accumulation rule of invalid
// pixels: a dummy entry becomes the value, any other entry gets the value added; so several
// models can be summed into one profile. An entry for which a model has no value is left as
// it is.
//
// With debug non-zero a model first prints its arguments (one per line) on standard output;
// above 3 it prints the profile afterwards as columns i, s_i ("radius") and the entry
// ("radial").
//
// Status: *pstatus is Success, or (with module "orbiscat", the routine and a message in the
// error block) OutOfRange for parameters that describe no sample, Failed when the model
// gave no value at all. A model that has given no value to any entry of a non-empty profile
// never reports Success.
#ifndef ORBIS_ORBISCAT_MODELS_H
#define ORBIS_ORBISCAT_MODELS_H

// Classical electron radius, m.
constexpr double kElectronRadius = 2.817940325e-15;

// The entries a model fills: radial[0 .. dim - 1], with the dummy value and its tolerance.
struct RadialProfile {
  float* radial;
  long dim;
  float dummy;
  float ddummy;
};

// Where the entries of a profile lie (see above): off and cen in pixels, the pixel size pix,
// the sample distance dis and the wavelength wvl in metres.
struct ProfileGeometry {
  float off;
  float cen;
  float pix;
  float dis;
  float wvl;
};

// What every model is asked besides its own parameters.
struct ModelRun {
  float d;         // sample thickness, m (a plain factor)
  float weight;    // a plain factor, for summing models
  int initialize;  // non-zero: every entry is set to the dummy first
  int debug;       // non-zero: arguments listed; above 3 the profile too
};

// Dilute homogeneous spheres: radius R (m), electron density difference DeltaRhoElektron
// (1/m^3) and volume fraction vfr.
struct SphereSample {
  float R;
  float DeltaRhoElektron;
  float vfr;
};

// Dilute homogeneous spheres: the scattered fraction per solid angle
//   vfr (1 - vfr) V re^2 DeltaRhoElektron^2 d weight F^2(2 pi s R),
// V = 4 pi R^3 / 3, F(x) = 3 (sin x - x cos x) / x^3 (F = 1 for |x| < 1e-4).
// OutOfRange: R not positive, vfr outside [0, 1], |dis| <= 1e-10, or parameters whose
// intensity is not finite. The entries are shared among up to `threads` threads
// (orbiscat_threads.h); each entry is computed alone, so the result does not depend on
// their number.
void diluted_spheres(const RadialProfile& profile, const ProfileGeometry& geometry,
                     const ModelRun& run, const SphereSample& sample, int* pstatus,
                     int threads = 1);

// The same for radii that follow a Schulz distribution of mean R (m) and parameter Z > -1:
// the number density is vfr (1 - vfr) / <4 pi R^3 / 3>, and F^2 is replaced by the average
// f2_schulz(Z, 2 pi s R), scaled to the volume at the mean radius.
// OutOfRange: R not positive, Z <= -1, vfr outside [0, 1], |dis| <= 1e-10, or an intensity
// that is not finite. Threads as for diluted_spheres.
void diluted_schulz(const RadialProfile& profile, const ProfileGeometry& geometry,
                    const ModelRun& run, const SphereSample& sample, float Z, int* pstatus,
                    int threads = 1);

// How the table of from_table is read: the file name ("xy.txt" when null or empty); skiplines,
// skipchars, swap (non-zero: one pair per line), colx, coly and readlines are passed to the
// table reader; comment, liml and limc are the comment character, the line and the column
// delimiter, each "#", "\n" and "\t" when null or empty.
struct TableFormat {
  const char* filename = nullptr;
  long skiplines = 0;
  long skipchars = 0;
  int swap = 1;
  long colx = 1;
  long coly = 2;
  long readlines = -1;
  const char* comment = nullptr;
  const char* liml = nullptr;
  const char* limc = nullptr;
};

// A curve read from a text table (x: s in 1/nm, y: the scattered fraction per solid angle and
// unit thickness), interpolated linearly, times weight * d. Fields that are no number read as
// the dummy. An entry whose s lies outside the table, or in a segment that touches such a
// field, or whose value is not finite, keeps its content.
// Failed: the file cannot be read (the system's error text is printed after
// "from_table : table_table_ReadXYDouble "), it holds no pair, no memory for the table
// ("from_table : table_newXYData "), or no entry of the profile gets a valid value (no s
// lies within the table, or the table gives only dummies there). The message names the file.
void from_table(const RadialProfile& profile, const ProfileGeometry& geometry, const ModelRun& run,
                const TableFormat& table, int* pstatus);

// A user expression of the scattering vector, written with the variables _s (s in 1/nm) and
// _q (q = 2 pi s), times weight * d. An entry where the expression fails (a division by zero
// at s = 0, say) or gives no finite value keeps its content, silently.
// Failed: the expression does not compile or has text after its end ("ERROR: <text>" on
// standard error), or no entry of the profile gets a valid value (it fails, is not finite or
// equals the dummy at every s).
void from_function(const RadialProfile& profile, const ProfileGeometry& geometry,
                   const ModelRun& run, const char* expression, int* pstatus);

// An image of dim1 x dim2 pixels, first coordinate fastest, on a flat detector: the centre of
// pixel (i_1, i_2) lies at (i_j + off_j - cen_j + 0.5) * pix_j in the detector plane, dis (m)
// from the sample along the normal. Pixels holding the dummy (within ddummy) have no value.
struct DetectorImage {
  float* data;
  long dim1, dim2;
  float dummy, ddummy;
  float off1, off2;
  float pix1, pix2;
  float cen1, cen2;
  float dis;
};

// Turns a normalized pattern (scattered fraction per solid angle) into photons per pixel:
// every valid pixel is multiplied by I1 * pix1 * pix2 * dis / L^3, its solid angle seen from
// the sample times the photon count I1, where L is the distance from the sample to the pixel
// centre. Dummy pixels stay. Rows are shared among up to `threads` threads
// (orbiscat_threads.h); the result does not depend on their number. Returns 0.
int unnormalize2d(const DetectorImage& image, float I1, int debug, int threads = 1);

#endif
