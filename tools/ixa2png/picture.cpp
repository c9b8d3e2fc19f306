// Reading one image of a data file into orientation 1.
#include "picture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ipol.h"
#include "ixaio.h"
#include "raster.h"

namespace {

constexpr int kImageChain = 1;  // memory number of the images
constexpr const char* kDummyKey = "Dummy";
constexpr const char* kDDummyKey = "DDummy";
constexpr const char* kOrientationKey = "RasterOrientation";

int fail(int status, std::string* message, int* pstatus, const std::string& text) {
  *pstatus = status;
  if (message) *message = text;
  return 0;
}

// Closes the stream on every way out.
class StreamGuard {
 public:
  explicit StreamGuard(int stream) : stream_(stream) {}
  ~StreamGuard() {
    int errval = 0, status = 0;
    ixa_close_data_file(stream_, &errval, &status);
  }
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;

 private:
  int stream_;
};

// The library's name of an error value, without the newlines it is printed with.
std::string error_name(int errval) {
  std::string text;
  if (char* report = ixa_report_data_error(errval)) {
    text = report;
    std::free(report);
  }
  while (!text.empty() && (text.front() == '\n')) text.erase(0, 1);
  while (!text.empty() && (text.back() == '\n')) text.pop_back();
  return text;
}

// Reads a float key: 1 found, 0 absent, -1 present but unreadable.
int read_float_key(int stream, long number, const char* key, float* value) {
  int errval = 0, status = 0;
  const int found =
      ixa_read_header_float(stream, number, kImageChain, key, value, &errval, &status);
  if (status == 0) return found ? 1 : 0;
  return errval == CouldNotFindSymbol ? 0 : -1;
}

// The image's dummy and tolerance, with the framework's rules for a missing or too small
// tolerance. 0 with the message when a key is present but unreadable.
int read_dummy(int stream, long number, const std::string& what, float* pdummy, float* pddummy,
               std::string* message, int* pstatus) {
  const int has_dummy = read_float_key(stream, number, kDummyKey, pdummy);
  const int has_ddummy = read_float_key(stream, number, kDDummyKey, pddummy);
  if (has_dummy < 0 || has_ddummy < 0) {
    return fail(PictureBadImage, message, pstatus,
                what + ": cannot read \"" + (has_dummy < 0 ? kDummyKey : kDDummyKey) + "\"");
  }
  // The tolerance rules of the framework: a tolerance is never below the dummy's default.
  if (!has_dummy) {
    *pdummy = 0.0f;
    *pddummy = static_cast<float>(MinDDummy);
  } else if (!has_ddummy || *pddummy < DDSET(*pdummy)) {
    *pddummy = static_cast<float>(DDSET(*pdummy));
  }
  return 1;
}

// The raster orientation (1 when the key is missing). 0 with the message when the key is
// unreadable or no orientation 1 to 16.
int read_orientation(int stream, long number, const std::string& what, long* porientation,
                     std::string* message, int* pstatus) {
  int errval = 0, status = 0;
  char text[1024] = "";
  if (ixa_read_header_line(stream, number, kImageChain, kOrientationKey, text, &errval, &status) &&
      status == 0) {
    int rerr = 0;
    *porientation = raster_str2number(3, text, nullptr, &rerr);
    if (rerr != 0 || *porientation < 1 || *porientation > RASTER_PLANE_ORIENTATIONS) {
      return fail(
          PictureBadImage, message, pstatus,
          what + ": \"" + kOrientationKey + "\" = \"" + text + "\" is not an orientation 1 to 16");
    }
  } else if (status != 0 && errval != CouldNotFindSymbol) {
    return fail(PictureBadImage, message, pstatus,
                what + ": cannot read \"" + kOrientationKey + "\"");
  }
  return 1;
}

// The stored array of dimensions dim, seen in orientation, reordered into orientation 1:
// *pnormal and its dimensions pnormal_dim. The stored array is used up. 0 with the message
// on failure.
int to_orientation_1(std::vector<float>& stored, const long dim[3], long orientation,
                     const std::string& what, std::vector<float>* pnormal, long pnormal_dim[3],
                     std::string* message, int* pstatus) {
  // The file's array is the picture seen in its orientation: reorder it into orientation 1.
  const long plane = raster_plane_number(orientation);
  long order[3];
  if (!raster_number2order(order, 3, 2, plane))
    return fail(PictureBadImage, message, pstatus, what + ": bad orientation");
  pnormal_dim[std::labs(order[1])] = dim[1];
  pnormal_dim[std::labs(order[2])] = dim[2];
  if (plane == 1) {
    pnormal->swap(stored);
  } else {
    pnormal->resize(stored.size());
    int rerr = 0;
    if (raster_normalization(pnormal->data(), stored.data(), pnormal_dim, plane, sizeof(float),
                             &rerr) != 0) {
      return fail(rerr == 3 ? PictureNoMemory : PictureBadImage, message, pstatus,
                  what + ": cannot reorder the data into orientation 1");
    }
  }
  return 1;
}

// Opens the data file for reading: its stream, or -1 with the message (PictureCannotOpen).
int open_data_file(const char* fname, const std::string& quoted, std::string* message,
                   int* pstatus) {
  auto fail_open = [&](int status, std::string* m, int* ps, const std::string& text) {
    fail(status, m, ps, text);
    return -1;
  };
  // The library reports a missing file only as "could not open": ask the system first so
  // that the user reads the reason.
  if (std::FILE* probe = std::fopen(fname, "rb")) {
    std::fclose(probe);
  } else {
    return fail_open(PictureCannotOpen, message, pstatus,
                     "cannot open " + quoted + ": " + std::strerror(errno));
  }
  // A folder opens like an empty file, which the library reads as a file without images.
  struct stat info;
  if (stat(fname, &info) == 0 && S_ISDIR(info.st_mode))
    return fail_open(PictureCannotOpen, message, pstatus,
                     "cannot open " + quoted + ": " + std::strerror(EISDIR));
  int errval = 0, status = 0;
  const int stream = ixa_open_data_file(fname, "read", &errval, &status);
  if (stream < 0 || status != 0) {
    if (stream >= 0) StreamGuard close_it(stream);
    return fail_open(PictureCannotOpen, message, pstatus,
                     "cannot read " + quoted + " as a data file (" + error_name(errval) + ")");
  }
  return stream;
}

int read_image(const char* fname, long image_number, bool first_image, PictureImage* image,
               std::string* message, int* pstatus) {
  const std::string name = fname;
  const std::string quoted = "\"" + name + "\"";
  const int stream = open_data_file(fname, quoted, message, pstatus);
  if (stream < 0) return 0;
  StreamGuard guard(stream);
  int errval = 0, status = 0;

  long min_number = 0, max_number = 0;
  if (!ixa_search_minmax_number(stream, kImageChain, &min_number, &max_number, &errval, &status) ||
      status != 0) {
    return fail(PictureNoImage, message, pstatus, quoted + " holds no image");
  }
  const long number = first_image ? min_number : image_number;
  if (!ixa_test_header(stream, number, kImageChain, &errval, &status) || status != 0) {
    return fail(PictureNoImage, message, pstatus,
                quoted + " holds no image " + std::to_string(number) + " (its images are " +
                    std::to_string(min_number) + " to " + std::to_string(max_number) + ")");
  }
  const std::string what = quoted + " image " + std::to_string(number);

  long dim[3] = {2, 0, 0};
  long* pdim = dim;
  std::size_t stored_bytes = 0;
  if (!ixa_read_data_dimension(stream, number, kImageChain, &pdim, &stored_bytes, &errval,
                               &status) ||
      status != 0) {
    if (errval == NotNdData)
      return fail(PictureBadImage, message, pstatus, what + " is not two-dimensional");
    return fail(PictureBadImage, message, pstatus,
                "cannot read the dimensions of " + what + " (" + error_name(errval) + ")");
  }
  const long count = ixa_dim_product(dim);
  if (count <= 0) return fail(PictureBadImage, message, pstatus, what + " has no pixels");

  float dummy = 0.0f, ddummy = 0.0f;
  if (!read_dummy(stream, number, what, &dummy, &ddummy, message, pstatus)) return 0;

  long orientation = 1;
  if (!read_orientation(stream, number, what, &orientation, message, pstatus)) return 0;

  std::vector<float> stored(static_cast<std::size_t>(count));
  void* pdata = stored.data();
  std::size_t buffer_bytes = stored.size() * sizeof(float);
  if (!ixa_read_data(stream, number, kImageChain, &pdim, &buffer_bytes, &pdata, MFloat, &errval,
                     &status) ||
      status != 0) {
    return fail(PictureBadImage, message, pstatus,
                "cannot read the data of " + what + " (" + error_name(errval) + ")");
  }
  if (pdata != stored.data()) std::memcpy(stored.data(), pdata, stored.size() * sizeof(float));

  long normal_dim[3] = {2, 0, 0};
  std::vector<float> normal;
  if (!to_orientation_1(stored, dim, orientation, what, &normal, normal_dim, message, pstatus))
    return 0;

  image->image_number = number;
  image->dim1 = normal_dim[1];
  image->dim2 = normal_dim[2];
  image->orientation = orientation;
  image->dummy = dummy;
  image->ddummy = ddummy;
  image->data.swap(normal);
  *pstatus = PictureOk;
  return 1;
}

}  // namespace

int picture_read_image(const char* fname, long image_number, bool first_image, PictureImage* image,
                       std::string* message, int* pstatus) {
  try {
    return read_image(fname, image_number, first_image, image, message, pstatus);
  } catch (const std::bad_alloc&) {
    return fail(PictureNoMemory, message, pstatus, "out of memory");
  }
}
