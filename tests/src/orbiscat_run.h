// Runs the orbiscat executable (no shell) with an optional standard input and reads the
// image it wrote with the data-file library.
#ifndef ORBIS_TESTS_ORBISCAT_RUN_H
#define ORBIS_TESTS_ORBISCAT_RUN_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ixaio.h"

namespace orbiscat_test {

struct Result {
  int exit_code = -1;
  std::string out, err;
};

// A started program: its process and the reading ends of its standard output and error
// (pid -1 when it could not be started).
struct Started {
  pid_t pid = -1;
  int out = -1, err = -1;
};

// In a child process: runs the program in folder dir with args; never returns (exit 126 when
// the folder cannot be entered, 127 when the program cannot be started).
[[noreturn]] inline void exec_in(const std::vector<std::string>& args, const std::string& dir) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<char*> argv{const_cast<char*>(ORBISCAT_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(ORBISCAT_EXE, argv.data());
  _exit(127);
}

// Starts the program in folder dir with args; standard input from the file stdin_file, or
// /dev/null when it is empty. With a file-size limit (bytes, 0 none) a write beyond it fails
// as on a full disk (SIGXFSZ ignored, so the write call reports EFBIG).
inline Started start(const std::vector<std::string>& args, const std::string& dir = ".",
                     const std::string& stdin_file = "", rlim_t size_limit = 0) {
  Started c;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    int in_fd = open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
    dup2(in_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{size_limit, size_limit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    exec_in(args, dir);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  c.out = out_pipe[0];
  c.err = err_pipe[0];
  return c;
}

// Runs the program in folder dir with args; standard input from the file stdin_file, or
// /dev/null when it is empty.
inline Result run(const std::vector<std::string>& args, const std::string& dir = ".",
                  const std::string& stdin_file = "") {
  Result r;
  const Started c = start(args, dir, stdin_file);
  if (c.pid < 0) return r;
  const pid_t pid = c.pid;
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, 120000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.exit_code = WEXITSTATUS(wstatus);
  return r;
}

// Image 1 of a data file: its dimensions, values and a few header keys.
struct Image {
  bool ok = false;
  long dim_1 = 0, dim_2 = 0;
  std::vector<float> data;
  // The float value of key, or NaN when it is missing.
  float key(const std::string& name) const {
    for (const auto& [k, v] : keys)
      if (k == name) return v;
    return std::nanf("");
  }
  std::vector<std::pair<std::string, float>> keys;
  std::string title;
};

inline Image read_image(const std::string& file, const std::vector<std::string>& keys = {
                                                     "Intensity0", "Intensity1", "ExposureTime"}) {
  Image im;
  int err = 0, st = 0;
  const int stream = ixa_open_data_file(file.c_str(), "read", &err, &st);
  if (st != 0) return im;
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  ixa_read_data(stream, 1, 1, &dim, &size, &data, MFloat, &err, &st);
  if (st == 0 && dim != nullptr && dim[0] == 2) {
    im.dim_1 = dim[1];
    im.dim_2 = dim[2];
    const float* f = static_cast<const float*>(data);
    im.data.assign(f, f + im.dim_1 * im.dim_2);
    im.ok = true;
  }
  for (const std::string& k : keys) {
    float v = 0;
    int e2 = 0, s2 = 0;
    ixa_read_header_float(stream, 1, 1, k.c_str(), &v, &e2, &s2);
    if (s2 == 0) im.keys.emplace_back(k, v);
  }
  char title[1024] = "";
  int e3 = 0, s3 = 0;
  ixa_read_header_line(stream, 1, 1, "Title", title, &e3, &s3);
  im.title = title;
  ixa_close_data_file(stream, &err, &st);
  return im;
}

// Whether a file can be opened for reading.
inline bool exists(const std::string& name) { return std::ifstream(name).good(); }

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The number after the first label in text (NaN if the label is missing): a figure of a
// summary line.
inline double number_after(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

}  // namespace orbiscat_test

#endif
