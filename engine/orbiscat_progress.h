// The progress line of long work.
//
// A run that computes for more than about two seconds shows, on standard error, one line
// with the rows of the pixel pass done of the image's total, the images done of the run's
// total (when there is more than one), the time elapsed since the first image began and an
// estimate of the time left. While the output file is written (and compressed) the line
// shows the bytes written of the total instead, as the data-file library tells them, one
// call per piece of 1 MiB. On a terminal the line is redrawn in place four times a second
// and cleared when the pass ends, so that nothing else the program prints lands on it; in a
// pipe or a file it appears only when asked for (+prog), then as one line per second.
//
// The pixel loop pays one relaxed atomic addition per chunk of rows (parallel_rows in
// orbiscat_threads.h); a separate thread draws the line while a pass is counted, so the
// loop never formats or prints. The state is process-wide: one run, one line.
#ifndef ORBIS_ORBISCAT_PROGRESS_H
#define ORBIS_ORBISCAT_PROGRESS_H

#include <cstdint>
#include <string>

// Whether the line is shown: Auto on a terminal only (standard error is one), Always also in
// a pipe or a file (+prog), Never (-prog).
enum class ProgressMode { Auto, Always, Never };

// Sets the mode and the number of images of the run (at least 1); the first call also starts
// the clock of the run. after_s and period_s are the delay before the line first appears and
// the time between redraws (the defaults are the program's; tests shorten them).
void orbiscat_progress_setup(ProgressMode mode, long images, double after_s = 2.0,
                             double period_s = -1.0);

// An image is done (the next one counts from here).
void orbiscat_progress_image_done();

// The rows of one image's pixel pass: begin counts rows 0 of rows, end stops counting and
// clears the line. Only one pass is counted at a time; the calls come from the thread that
// runs the pass.
void orbiscat_progress_rows_begin(long rows);
void orbiscat_progress_rows_end();

// True while a pass is counted: the row loop then hands its chunks out even on one thread.
bool orbiscat_progress_counting();

// n more rows done; thread-safe, no-op while no pass is counted.
void orbiscat_progress_rows(long n);

// The data-file library's progress routine (ixa_set_write_progress, installed by
// orbiscat_progress_setup when the line is shown): a write of more than one piece is shown
// from its first piece until done reaches total; while rows are counted it is not.
void orbiscat_progress_write(std::uint64_t done, std::uint64_t total);

// The line while a file is written: "writing 120/1526 MiB (8%), image 2/5, 3.1 s elapsed,
// about 35 s left"; the estimate is the write's own pace, left out while nothing is written.
std::string orbiscat_progress_write_text(std::uint64_t done, std::uint64_t total, long images_done,
                                         long images, double elapsed_s, double write_elapsed_s);

// The text of the line (without line end) for the given counts and seconds elapsed:
// "rows 1200/20000 (6%), image 2/5, 3.1 s elapsed, about 45 s left". The image part is left
// out for a run of one image, the estimate while nothing is done yet.
std::string orbiscat_progress_text(long rows_done, long rows, long images_done, long images,
                                   double elapsed_s);

#endif
