// The progress line of long work.
#include "orbiscat_progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ixaio.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Progress {
  ProgressMode mode = ProgressMode::Never;
  bool terminal = false;
  bool started = false;
  Clock::time_point run_start;
  double after_s = 2.0;
  double period_s = 0.25;
  long images = 1;
  long images_done = 0;
  long rows = 0;
  std::atomic<long> rows_done{0};
  std::atomic<bool> counting{false};
  // The write of the output file, told by the data-file library piece by piece.
  bool writing = false;
  std::uint64_t bytes = 0;
  std::atomic<std::uint64_t> bytes_done{0};
  Clock::time_point write_start;
  // The drawing thread of the pass being counted, and what stops it.
  std::thread drawer;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  // A write that failed before its end leaves the line drawn until the program ends.
  ~Progress() {
    if (!drawer.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_all();
    drawer.join();
  }
};

Progress& state() {
  static Progress p;
  return p;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

bool shown(const Progress& p) {
  if (p.mode == ProgressMode::Never) return false;
  return p.mode == ProgressMode::Always || p.terminal;
}

// Draws the line every period until the pass ends; on a terminal the last line drawn is
// wiped, so the next output starts on a clean line.
void draw(Progress* p) {
  bool drawn = false;
  std::unique_lock<std::mutex> lock(p->mutex);
  const auto period = std::chrono::duration<double>(p->period_s);
  while (!p->wake.wait_for(lock, period, [p] { return p->stop; })) {
    const double elapsed = seconds_since(p->run_start);
    if (elapsed < p->after_s) continue;
    const std::string text =
        p->writing ? orbiscat_progress_write_text(p->bytes_done.load(std::memory_order_relaxed),
                                                  p->bytes, p->images_done, p->images, elapsed,
                                                  seconds_since(p->write_start))
                   : orbiscat_progress_text(p->rows_done.load(std::memory_order_relaxed), p->rows,
                                            p->images_done, p->images, elapsed);
    if (p->terminal)
      std::fprintf(stderr, "\r%s\033[K", text.c_str());
    else
      std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    drawn = true;
  }
  if (drawn && p->terminal) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
}

// Starts the thread that draws the line; false when there is none.
bool start_drawer(Progress& p) {
  p.stop = false;
  try {
    p.drawer = std::thread(draw, &p);
  } catch (...) {
    return false;  // no line, the work goes on
  }
  return true;
}

void stop_drawer(Progress& p) {
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stop = true;
  }
  p.wake.notify_all();
  p.drawer.join();
}

void format_seconds(char* out, std::size_t len, double s) {
  if (s < 10.0)
    std::snprintf(out, len, "%.1f s", s);
  else if (s < 600.0)
    std::snprintf(out, len, "%.0f s", s);
  else
    std::snprintf(out, len, "%.0f min", s / 60.0);
}

}  // namespace

void orbiscat_progress_setup(ProgressMode mode, long images, double after_s, double period_s) {
  Progress& p = state();
  p.mode = mode;
  p.terminal = isatty(STDERR_FILENO) == 1;
  p.images = images > 0 ? images : 1;
  p.after_s = after_s;
  p.period_s = period_s > 0.0 ? period_s : (p.terminal ? 0.25 : 1.0);
  if (!p.started) {
    p.started = true;
    p.run_start = Clock::now();
    p.images_done = 0;
  }
  ixa_set_write_progress(shown(p) ? orbiscat_progress_write : nullptr);
}

void orbiscat_progress_image_done() { ++state().images_done; }

void orbiscat_progress_rows_begin(long rows) {
  Progress& p = state();
  if (!shown(p) || p.counting.load() || rows <= 0) return;
  if (p.writing) return;
  p.rows = rows;
  p.rows_done.store(0);
  if (start_drawer(p)) p.counting.store(true);
}

void orbiscat_progress_rows_end() {
  Progress& p = state();
  if (!p.counting.load()) return;
  stop_drawer(p);
  p.counting.store(false);
}

void orbiscat_progress_write(std::uint64_t done, std::uint64_t total) {
  Progress& p = state();
  if (!shown(p) || p.counting.load(std::memory_order_relaxed)) return;
  // Another write after one that failed on its way: its line ends, this one's begins.
  if (p.writing && (total != p.bytes || done < p.bytes_done.load(std::memory_order_relaxed))) {
    stop_drawer(p);
    p.writing = false;
  }
  if (!p.writing) {
    if (total == 0 || done >= total) return;  // one piece: nothing to show
    p.bytes = total;
    p.bytes_done.store(done, std::memory_order_relaxed);
    p.write_start = Clock::now();
    p.writing = true;
    if (!start_drawer(p)) p.writing = false;
    return;
  }
  p.bytes_done.store(done, std::memory_order_relaxed);
  if (done < p.bytes) return;
  stop_drawer(p);
  p.writing = false;
}

bool orbiscat_progress_counting() { return state().counting.load(std::memory_order_relaxed); }

void orbiscat_progress_rows(long n) {
  Progress& p = state();
  if (p.counting.load(std::memory_order_relaxed))
    p.rows_done.fetch_add(n, std::memory_order_relaxed);
}

namespace {

// The rest of the line behind what is counted: the image (of several), the time elapsed and,
// once part of the work is done, the time left at the pace so far (`pace_s` seconds for
// `part` of the work).
std::string run_part(long images_done, long images, double elapsed_s, double part, double pace_s) {
  char buf[160];
  int n = 0;
  if (images > 1) n = std::snprintf(buf, sizeof buf, ", image %ld/%ld", images_done + 1, images);
  char elapsed[32];
  format_seconds(elapsed, sizeof elapsed, elapsed_s);
  n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ", %s elapsed", elapsed);
  if (part > 0.0) {
    char left[32];
    format_seconds(left, sizeof left, pace_s * (1.0 - part) / part);
    std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ", about %s left", left);
  }
  return buf;
}

}  // namespace

std::string orbiscat_progress_text(long rows_done, long rows, long images_done, long images,
                                   double elapsed_s) {
  char buf[64];
  const double row_part = rows > 0 ? static_cast<double>(rows_done) / static_cast<double>(rows) : 0;
  std::snprintf(buf, sizeof buf, "rows %ld/%ld (%.0f%%)", rows_done, rows, 100.0 * row_part);
  const double done =
      (static_cast<double>(images_done) + row_part) / static_cast<double>(images > 0 ? images : 1);
  return buf + run_part(images_done, images, elapsed_s, done, elapsed_s);
}

std::string orbiscat_progress_write_text(std::uint64_t done, std::uint64_t total, long images_done,
                                         long images, double elapsed_s, double write_elapsed_s) {
  constexpr double kMiB = 1024.0 * 1024.0;
  const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  char buf[96];
  std::snprintf(buf, sizeof buf, "writing %.0f/%.0f MiB (%.0f%%)", static_cast<double>(done) / kMiB,
                static_cast<double>(total) / kMiB, 100.0 * part);
  // What is left of this write, at the pace it has had so far.
  return buf + run_part(images_done, images, elapsed_s, part, write_elapsed_s);
}
