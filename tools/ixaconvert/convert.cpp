// Reads the images with the data-file library and hands them to a format's writer.
#include "convert.h"

#include <cstdlib>
#include <functional>
#include <vector>

#include "fieldmap.h"
#include "ixaio.h"
#include "nexus.h"
#include "tiffout.h"

namespace {

// The chain that every library call here uses; images are looked up by their number within this
// chain.
constexpr int kImageChain = 1;

// Returns what alone when the library has no report for errval; otherwise returns "what: report".
// The report is copied and then freed here, and its leading and trailing newlines are stripped so
// that the message stays on one line.
std::string library_reason(const std::string& what, int errval) {
  std::string text = what;
  if (char* report = ixa_report_data_error(errval)) {
    std::string r = report;
    std::free(report);
    while (!r.empty() && (r.front() == '\n')) r.erase(r.begin());
    while (!r.empty() && (r.back() == '\n')) r.pop_back();
    text += ": " + r;
  }
  return text;
}

// Every header key of one image (general block included) in the order the file holds
// them, history lines among them: the writers map the keys of the table and keep the rest
// in their copy of the header.
std::vector<HeaderPair> read_header(int stream, long number) {
  std::vector<HeaderPair> header;
  // The visitor captures nothing; it reaches the vector through the user pointer that is passed
  // along with it.
  const auto visit = [](const char* key, const char* value, void* user) {
    static_cast<std::vector<HeaderPair>*>(user)->push_back({key, value});
  };
  // errval and status are not checked, so a failed read returns whatever keys were collected,
  // possibly none.
  int errval = 0, status = 0;
  ixa_header_keys(stream, number, kImageChain, visit, &header, &errval, &status);
  return header;
}

// One image sink per format: append, close, abandon.
struct Sink {
  // Takes the two image sizes, the float pixels, the header and a reason pointer, and returns
  // false with the reason filled in on failure.
  std::function<bool(long, long, const float*, const std::vector<HeaderPair>&, std::string*)>
      append;
  std::function<bool(std::string*)> close;
  std::function<void()> abandon;
};

// The writer pointer is copied into all three lambdas; convert_file ends it with exactly one call,
// either close or abandon.
bool open_sink(const char* output, const ConvertOptions& options, Sink* sink, std::string* reason) {
  switch (fieldmap_format(output)) {
    case FileFormat::kNexus: {
      NexusWriter* w = nexus_open(output, {options.compress, options.overwrite}, {}, reason);
      if (!w) return false;
      sink->append = [w](long d1, long d2, const float* data, const std::vector<HeaderPair>& h,
                         std::string* r) { return nexus_append(w, d1, d2, data, h, r); };
      sink->close = [w](std::string* r) { return nexus_close(w, r); };
      sink->abandon = [w] { nexus_abandon(w); };
      return true;
    }
    case FileFormat::kTiff: {
      TiffWriter* w = tiffout_open(output, options.overwrite, reason);
      if (!w) return false;
      sink->append = [w](long d1, long d2, const float* data, const std::vector<HeaderPair>& h,
                         std::string* r) { return tiffout_append(w, d1, d2, data, h, r); };
      sink->close = [w](std::string* r) { return tiffout_close(w, r); };
      sink->abandon = [w] { tiffout_abandon(w); };
      return true;
    }
    // An Ixa name falls through to the same refusal as an unknown suffix, so this tool never
    // writes Ixa.
    case FileFormat::kIxa:
      break;
  }
  *reason = std::string(output) + ": the name selects no format (.h5, .nxs, .nx5, .tif, .tiff)";
  return false;
}

// Appends every image of the open stream to the sink.
bool copy_images(int stream, const Sink& sink, std::string* reason) {
  int errval = 0, status = 0;
  // first and last only bound the numbers; gaps between them are skipped by the header test in the
  // loop.
  long first = 0, last = 0;
  if (!ixa_search_minmax_number(stream, kImageChain, &first, &last, &errval, &status) ||
      status != 0) {
    *reason = library_reason("no images", errval);
    return false;
  }
  long written = 0;
  for (long number = first; number <= last; ++number) {
    // A number with no header in the chain is skipped silently and is not an error.
    if (!ixa_test_header(stream, number, kImageChain, &errval, &status) || status != 0) continue;
    const std::vector<HeaderPair> header = read_header(stream, number);
    // The read fills the sizes through pdim, and pdim[1] and pdim[2] are passed to the writer as
    // the image's two dimensions.
    long dim[3] = {2, 0, 0};
    long* pdim = dim;
    std::size_t bytes = 0;
    void* data = nullptr;
    if (!ixa_read_data(stream, number, kImageChain, &pdim, &bytes, &data, MFloat, &errval,
                       &status) ||
        status != 0) {
      *reason = library_reason("cannot read image " + std::to_string(number), errval);
      return false;
    }
    if (!sink.append(pdim[1], pdim[2], static_cast<const float*>(data), header, reason)) {
      *reason = "image " + std::to_string(number) + ": " + *reason;
      return false;
    }
    ++written;
  }
  // If every number in the range was skipped, nothing was written, and that counts as failure.
  if (written == 0) *reason = "no images";
  return written > 0;
}

}  // namespace

bool convert_file(const char* input, const char* output, const ConvertOptions& options,
                  std::string* reason) {
  int errval = 0, status = 0;
  const int stream = ixa_open_data_file(input, "read", &errval, &status);
  // A failed open returns before any sink exists, so no output file is created.
  if (stream < 0 || status != 0) {
    *reason = library_reason(std::string("cannot read ") + input, errval);
    return false;
  }
  Sink sink;
  bool ok = open_sink(output, options, &sink, reason);
  // A copy failure abandons the sink instead of closing it; if open_sink itself failed, neither
  // close nor abandon is called.
  if (ok && !copy_images(stream, sink, reason)) {
    sink.abandon();
    ok = false;
  } else if (ok) {
    ok = sink.close(reason);
  }
  // Runs on every path after a successful open; errors from closing the input are ignored.
  ixa_close_data_file(stream, &errval, &status);
  return ok;
}
