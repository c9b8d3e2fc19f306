// Threads for row-wise passes over an image.
#include "orbiscat_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "kivo_error.h"
#include "kivo_option.h"
#include "kivo_parameter.h"
#include "orbiscat_progress.h"

namespace {

// Rows handed out at a time: small enough that a thread slowed down by other processes on
// a shared machine does not hold back the pass, large enough that the shared counter is
// touched rarely.
constexpr long kRowsPerChunk = 16;

// The positive whole number in text, or 0.
long positive_number(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v <= 0) return 0;
  return v;
}

}  // namespace

int orbiscat_available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

long orbiscat_thread_limit(long requested) {
  if (requested > 0) return requested;
  return positive_number(std::getenv("ORBISCAT_THREADS"));
}

long orbiscat_thread_option(CommandBlock* pcb, int* pstatus) {
  // Threads: the "thr" option, else ORBISCAT_THREADS, else every core; never the result.
  const auto* thr = static_cast<const IO_long*>(option_parameter_search("thr", pcb, pstatus));
  if (*pstatus != Success) return 0;
  if (thr->V < 0) {
    std::fprintf(stderr,
                 "ERROR: The number of threads (-thr) must be 0 (every core) or more, not %ld\n",
                 thr->V);
    SetKivoError("orbiscat", "orbiscat", "thr: the number of threads must be 0 or more");
    *pstatus = OutOfRange;
    return 0;
  }
  return orbiscat_thread_limit(thr->V);
}

int orbiscat_pass_threads(long pixels, long rows, long limit) {
  if (pixels < kMinPixelsPerThreadedPass || rows < 2) return 1;
  long n = orbiscat_available_cores();
  if (limit > 0) n = std::min(n, limit);
  n = std::min(n, rows);
  return static_cast<int>(std::max(1L, n));
}

void parallel_rows(long rows, int threads, const std::function<void(long begin, long end)>& body) {
  if (rows <= 0) return;
  // A pass whose progress is shown reports every chunk, on one thread too.
  const bool counted = orbiscat_progress_counting();
  if (!counted && (threads <= 1 || rows <= kRowsPerChunk)) {
    body(0, rows);
    return;
  }
  std::atomic<long> next{0};
  auto work = [&]() {
    for (;;) {
      const long begin = next.fetch_add(kRowsPerChunk, std::memory_order_relaxed);
      if (begin >= rows) return;
      const long end = std::min(rows, begin + kRowsPerChunk);
      body(begin, end);
      if (counted) orbiscat_progress_rows(end - begin);
    }
  };
  if (threads <= 1) {
    work();
    return;
  }
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: the chunks still all get done by those that run.
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : pool) t.join();
}
