// Helpers shared by the fuzz targets: one private temporary folder per process, removed with
// everything in it when the process ends normally, and whole-file writes into it.
#ifndef ORBIS_FUZZ_SUPPORT_H
#define ORBIS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

// The folder is made on first use (under $TMPDIR, else /tmp) and removed at exit, so that a
// fuzzing run leaves nothing behind; a crash leaves it for the inspection of the input.
class WorkDir {
 public:
  WorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orbis_fuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline const WorkDir& work_dir() {
  static const WorkDir dir;
  return dir;
}

inline bool write_file(const std::string& name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz_support

#endif
