// Groups, fields and attributes, and HDF5's reasons for a failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "nexus_internal.h"

namespace nexus_internal {

namespace {

// The messages of the stack, innermost (where the failure began) first.
herr_t collect(unsigned n, const H5E_error2_t* e, void* data) {
  // n counts stack entries from the innermost. Only the first three entries with a non-empty
  // description are kept. Returning 0 lets the walk go on.
  auto* texts = static_cast<std::vector<std::string>*>(data);
  if (n >= 3 || !e || !e->desc || !*e->desc) return 0;
  // The file driver spells out the call; its system message is the reason a user needs.
  std::string desc = e->desc;
  // A description such as "... error message = 'No space left on device' ..." is cut to the quoted
  // text; 17 is the length of the marker. Without a closing quote, the rest of the description is
  // kept.
  const std::size_t m = desc.find("error message = '");
  if (m != std::string::npos) {
    const std::size_t end = desc.find('\'', m + 17);
    desc = desc.substr(m + 17, end == std::string::npos ? end : end - m - 17);
  }
  texts->push_back(desc);
  return 0;
}

Handle text_type(const std::string& value) {
  Handle t(H5Tcopy(H5T_C_S1), H5Tclose);
  // HDF5 refuses a string type of size 0, so an empty value is stored as one null byte. Strings
  // are fixed length, null padded and UTF-8.
  if (!t || H5Tset_size(t, value.empty() ? 1 : value.size()) < 0 ||
      H5Tset_strpad(t, H5T_STR_NULLPAD) < 0 || H5Tset_cset(t, H5T_CSET_UTF8) < 0)
    return {};
  return t;
}

// This pairs with text_type: an empty value writes the one null byte that its size-1 type expects.
const char* text_data(const std::string& value) { return value.empty() ? "" : value.c_str(); }

}  // namespace

void close_discarded(Handle* file) {
  if (!*file) return;
  void* handle = nullptr;
  // The driver's handle is read as a file descriptor. dup3 redirects that descriptor to /dev/null,
  // so whatever the close still writes goes there instead of the removed file.
  if (H5Fget_vfd_handle(*file, H5P_DEFAULT, &handle) >= 0 && handle) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup3(null, *static_cast<int*>(handle), O_CLOEXEC);
      close(null);
    }
  }
  file->close();  // fails when libhdf5 cannot cut /dev/null to the file's size; see quiet_hdf5
  // The expected close failure leaves messages on the error stack; clearing them keeps them out of
  // the next fail().
  H5Eclear2(H5E_DEFAULT);
}

void quiet_hdf5() {
  // A file whose close failed stays half-closed in libhdf5 1.10, and the library's own
  // clean-up at process exit crashes on it. Without that clean-up the library's memory is
  // simply returned with the process; every file this module finishes is closed by itself.
  // (This must come before the library's first use, so it is done here, once.)
  static const bool once = [] {
    // The lambda runs once per process, on the first call from any entry point.
    H5dont_atexit();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return true;
  }();
  (void)once;
}

bool fail(std::string* reason, const std::string& what) {
  std::vector<std::string> texts;
  // Messages come innermost first and are joined as "what: first; second".
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, collect, &texts);
  H5Eclear2(H5E_DEFAULT);
  std::string text = what;
  for (std::size_t i = 0; i < texts.size(); ++i) text += (i ? "; " : ": ") + texts[i];
  // errno is consulted only when HDF5 reported nothing, as for system calls made outside the
  // library.
  if (texts.empty() && errno != 0) text += std::string(": ") + std::strerror(errno);
  if (reason) *reason = text;
  return false;
}

bool fail_text(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

Handle group(hid_t parent, const char* name, const char* nx_class, const char* cansas_class) {
  Handle g(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
  if (!g || !text_attribute(g, "NX_class", nx_class) ||
      (cansas_class && !text_attribute(g, "canSAS_class", cansas_class)))
    return {};
  return g;
}

Handle open_group(hid_t parent, const char* name) {
  return Handle(H5Gopen2(parent, name, H5P_DEFAULT), H5Gclose);
}

bool ensure_group(hid_t file, const std::string& path, const char* nx_class) {
  // Only a positive answer means the path exists; 0 or an error falls through to creating the
  // group.
  if (H5Lexists(file, path.c_str(), H5P_DEFAULT) > 0) return true;
  return static_cast<bool>(group(file, path.c_str(), nx_class));
}

Handle text_field(hid_t parent, const char* name, const std::string& value) {
  Handle type = text_type(value);
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!type || !space) return {};
  Handle d(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
  if (!d || H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, text_data(value)) < 0) return {};
  return d;
}

Handle number_field(hid_t parent, const char* name, double value, const char* units) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!space) return {};
  // The value is stored as little-endian float64 whatever the host; HDF5 converts from native
  // double. A null units pointer gives an empty @units.
  Handle d(H5Dcreate2(parent, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
           H5Dclose);
  if (!d || H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0 ||
      !text_attribute(d, "units", units ? units : ""))
    return {};
  return d;
}

bool text_field_at(hid_t file, const std::string& path, const std::string& value) {
  return static_cast<bool>(text_field(file, path.c_str(), value));
}

bool number_field_at(hid_t file, const std::string& path, double value, const char* units) {
  return static_cast<bool>(number_field(file, path.c_str(), value, units));
}

Handle array_field(hid_t parent, const char* name, hid_t file_type, hid_t mem_type,
                   const hsize_t* dims, int rank, const void* data) {
  // Null maximum dimensions make the dataspace fixed at dims, so the array cannot be extended
  // later.
  Handle space(H5Screate_simple(rank, dims, nullptr), H5Sclose);
  if (!space) return {};
  Handle d(H5Dcreate2(parent, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
           H5Dclose);
  if (!d || H5Dwrite(d, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0) return {};
  return d;
}

bool text_attribute(hid_t object, const char* name, const std::string& value) {
  Handle type = text_type(value);
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!type || !space) return false;
  Handle a(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return a && H5Awrite(a, type, text_data(value)) >= 0;
}

bool vector_attribute(hid_t object, const char* name, const double (&value)[3]) {
  const hsize_t n = 3;
  Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
  if (!space) return false;
  Handle a(H5Acreate2(object, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return a && H5Awrite(a, H5T_NATIVE_DOUBLE, value) >= 0;
}

bool long_attribute(hid_t object, const char* name, long value) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!space) return false;
  // The value is stored as little-endian int64 and converted from the native long.
  Handle a(H5Acreate2(object, name, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return a && H5Awrite(a, H5T_NATIVE_LONG, &value) >= 0;
}

}  // namespace nexus_internal
