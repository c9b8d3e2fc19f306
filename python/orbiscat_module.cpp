// _orbiscat: the engine's one simulation for Python. The orbiscat package (orbiscat/__init__.py)
// turns keyword parameters into the program's words and wraps the result; this module only
// runs the engine with the interpreter's lock released and hands the arrays over.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orbiscat_engine.h"

namespace py = pybind11;

namespace {

// A copy of values as a float32 array of shape (dim_2, dim_1), or None when there are none.
py::object image_array(const std::vector<float>& values, long dim_1, long dim_2) {
  if (values.empty() || static_cast<long>(values.size()) != dim_1 * dim_2) return py::none();
  py::array_t<float> array({dim_2, dim_1});
  std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(float));
  return array;
}

py::dict run(const std::vector<std::string>& args, bool maps, bool azimuthal, bool summary,
             const std::string& file) {
  OrbiscatRequestFlags flags;
  flags.maps = maps;
  flags.azimuthal = azimuthal;
  flags.summary = summary;
  flags.file = file;
  OrbiscatResult r;
  {
    py::gil_scoped_release unlocked;
    orbiscat_simulate(args, flags, &r);
  }
  py::dict out;
  out["status"] = r.status;
  out["message"] = r.message;
  out["output"] = r.output;
  out["header"] = r.header;
  out["data"] = image_array(r.data, r.dim_1, r.dim_2);
  out["q"] = image_array(r.q, r.dim_1, r.dim_2);
  out["solid_angle"] = image_array(r.solid_angle, r.dim_1, r.dim_2);
  out["polarization"] = image_array(r.polarization, r.dim_1, r.dim_2);
  if (r.mask.size() == r.data.size() && !r.mask.empty()) {
    py::array_t<std::uint32_t> mask({r.dim_2, r.dim_1});
    std::memcpy(mask.mutable_data(), r.mask.data(), r.mask.size() * sizeof(std::uint32_t));
    out["mask"] = std::move(mask);
  } else {
    out["mask"] = py::none();
  }
  const auto n = static_cast<py::ssize_t>(r.azimuthal.size());
  py::array_t<double> q(n), mean(n), error(n);
  py::array_t<long> pixels(n);
  for (py::ssize_t i = 0; i < n; ++i) {
    const OrbiscatResult::Bin& b = r.azimuthal[static_cast<std::size_t>(i)];
    q.mutable_at(i) = b.q;
    mean.mutable_at(i) = b.mean;
    error.mutable_at(i) = b.error;
    pixels.mutable_at(i) = b.pixels;
  }
  out["azimuthal"] = py::make_tuple(q, mean, error, pixels);
  return out;
}

// The images of count seeds from first_seed on, as one array (count, dim_2, dim_1) that owns
// the engine's buffer; a dict with status and message as run() gives them.
py::dict run_batch(const std::vector<std::string>& args, long first_seed, long count, int threads) {
  OrbiscatResult first;
  auto data = std::make_unique<OrbiscatImages>();
  {
    py::gil_scoped_release unlocked;
    orbiscat_simulate_batch(args, first_seed, count, threads, &first, data.get());
  }
  py::dict out;
  out["status"] = first.status;
  out["message"] = first.message;
  if (first.status != 0 || data->empty()) {
    out["data"] = py::none();
    return out;
  }
  float* values = data->data();
  py::capsule owner(data.release(), [](void* p) { delete static_cast<OrbiscatImages*>(p); });
  out["data"] =
      py::array_t<float>({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(first.dim_2),
                          static_cast<py::ssize_t>(first.dim_1)},
                         values, owner);
  return out;
}

// The program's own options as (name, kind, default, meaning): kind is "flag", "int",
// "float" or "text", the way Python values turn into their words.
std::vector<py::tuple> options() {
  std::vector<py::tuple> out;
  for (const OrbiscatOption& o : orbiscat_options) {
    const char* kind = "text";
    if (o.ptyp == IO_tpflag) kind = "flag";
    if (o.ptyp == IO_tplong || o.ptyp == IO_tplvexp) kind = "int";
    if (o.ptyp == IO_tpfloat || o.ptyp == IO_tpflexp) kind = "float";
    out.push_back(
        py::make_tuple(o.name, kind, o.defval ? o.defval : "", o.meaning ? o.meaning : ""));
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_orbiscat, m) {
  m.doc() =
      "The orbiscat engine: one simulation from the program's words. Use the orbiscat "
      "package, which builds the words from keyword parameters.";
  m.def("run", &run, py::arg("args"), py::arg("maps") = true, py::arg("azimuthal") = true,
        py::arg("summary") = true, py::arg("file") = std::string(),
        "run(args, maps=True, azimuthal=True, summary=True, file='') -> dict\n\n"
        "Runs the program's route for the words args (options only, no program name). With "
        "file empty the image, header pairs, mask bits, geometry maps, azimuthal average and "
        "the run's printed output come back in a dict (keys status, message, output, header, "
        "data, q, solid_angle, polarization, mask, azimuthal); with file the output is "
        "written into it instead. The interpreter's lock is released during the run.");
  m.def("batch", &run_batch, py::arg("args"), py::arg("first_seed"), py::arg("count"),
        py::arg("threads") = 0,
        "batch(args, first_seed, count, threads=0) -> dict\n\n"
        "The images of the words args with the seeds first_seed, first_seed + 1, ... (args "
        "give no -seed), bit for bit the program's: one run computes what does not depend on "
        "the seed, then the counting noise (and what follows it) is applied per seed on up "
        "to threads threads (0: the available cores). Keys status, message and data, a "
        "float32 array (count, dim 2, dim 1). The interpreter's lock is released.");
  m.def("options", &options,
        "options() -> list of (name, kind, default, meaning): the program's own options; kind "
        "is flag, int, float or text.");
}
