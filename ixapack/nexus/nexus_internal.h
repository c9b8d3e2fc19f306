// nexus internals: owners of HDF5 handles and the few ways this module writes groups,
// fields and attributes.
#ifndef ORBIS_NEXUS_INTERNAL_H
#define ORBIS_NEXUS_INTERNAL_H

#include <hdf5.h>

#include <span>
#include <string>

#include "nexus.h"

namespace nexus_internal {

// Owns one HDF5 identifier and closes it with its own close routine.
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Closer closer) : id_(id), closer_(closer) {}
  Handle(Handle&& o) noexcept : id_(o.id_), closer_(o.closer_) { o.id_ = H5I_INVALID_HID; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = o.id_;
      closer_ = o.closer_;
      o.id_ = H5I_INVALID_HID;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  operator hid_t() const { return id_; }
  explicit operator bool() const { return id_ >= 0; }
  herr_t close() {
    herr_t r = 0;
    if (id_ >= 0 && closer_) r = closer_(id_);
    id_ = H5I_INVALID_HID;
    return r;
  }
  void reset() { close(); }

 private:
  hid_t id_ = H5I_INVALID_HID;
  Closer closer_ = nullptr;
};

// HDF5 prints its error stack by itself; this module reports it through its reasons.
void quiet_hdf5();
// *reason = what + ": " + the innermost messages of HDF5's error stack; false.
bool fail(std::string* reason, const std::string& what);
// *reason = text; false.
bool fail_text(std::string* reason, const std::string& text);

// Closes a file whose contents are abandoned. Its remaining writes go to /dev/null first, so
// that the space of the removed temporary file is freed at once and a full disk cannot
// fail the close halfway.
void close_discarded(Handle* file);

// A new group with its NX_class (and, when given, canSAS_class) attribute.
Handle group(hid_t parent, const char* name, const char* nx_class,
             const char* cansas_class = nullptr);
Handle open_group(hid_t parent, const char* name);
// The group at an absolute path, created with its class when missing.
bool ensure_group(hid_t file, const std::string& path, const char* nx_class);
// Scalar fields: text, or a float64 number with @units.
Handle text_field(hid_t parent, const char* name, const std::string& value);
Handle number_field(hid_t parent, const char* name, double value, const char* units);
bool text_field_at(hid_t file, const std::string& path, const std::string& value);
bool number_field_at(hid_t file, const std::string& path, double value, const char* units);
// An array field of `rank` dimensions, stored as file_type, given as mem_type.
Handle array_field(hid_t parent, const char* name, hid_t file_type, hid_t mem_type,
                   const hsize_t* dims, int rank, const void* data);
bool text_attribute(hid_t object, const char* name, const std::string& value);
bool vector_attribute(hid_t object, const char* name, const double (&value)[3]);
bool long_attribute(hid_t object, const char* name, long value);

// The sample group's fields: model, its parameters, thickness, transmission.
bool write_sample(hid_t sample, std::span<const HeaderPair> header, const NexusRunInfo& run,
                  std::string* reason);

}  // namespace nexus_internal

#endif
