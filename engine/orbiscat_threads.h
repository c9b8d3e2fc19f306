// Threads for row-wise passes over an image.
//
// A pass whose rows are independent (each row's result depends only on that row's inputs)
// is split into chunks of rows that worker threads take in turn, so every row is computed
// by exactly the same code whatever the number of threads: the output does not depend on
// it. The number of threads is chosen once per pass from the cores the process may run on,
// the program option "thr" and the environment variable ORBISCAT_THREADS.
#ifndef ORBIS_ORBISCAT_THREADS_H
#define ORBIS_ORBISCAT_THREADS_H

#include <functional>

struct CommandBlock;

// Images with fewer pixels than this are computed by the calling thread alone: starting
// threads would cost more than they gain.
constexpr long kMinPixelsPerThreadedPass = 65536;

// Number of cores the process may run on (its CPU affinity set), at least 1.
int orbiscat_available_cores();

// The thread limit of the run: requested if it is positive (the "thr" option), else the
// value of ORBISCAT_THREADS if that is a positive whole number, else 0 (no limit).
long orbiscat_thread_limit(long requested);

// The thread limit of the run from its "thr" option, by orbiscat_thread_limit: the one place
// that reads the option, so every pass of an image follows the same rule. A negative count
// is refused: "ERROR: The number of threads (-thr) must be 0 (every core) or more, not <n>"
// on standard error, OutOfRange under routine "orbiscat", and 0.
long orbiscat_thread_option(CommandBlock* pcb, int* pstatus);

// Threads for a pass over pixels pixels in rows rows: 1 for fewer than
// kMinPixelsPerThreadedPass pixels, else the available cores, cut to limit when limit > 0,
// and never more than rows. Always at least 1.
int orbiscat_pass_threads(long pixels, long rows, long limit);

// Calls body(begin, end) for consecutive row ranges that together cover 0 .. rows - 1
// exactly once, on up to threads threads (the calling thread is one of them); returns when
// all ranges are done. body must not throw and must only touch its own rows' outputs.
// When a thread cannot be started the remaining work runs on the threads that did start.
void parallel_rows(long rows, int threads, const std::function<void(long begin, long end)>& body);

#endif
