// Chains of steps that report through a status word: each step runs only while the status is
// Success, so a chain that stops at its first failure says so once instead of after every
// step.
//
//   KivoSteps step(pstatus);
//   step(argv_long, pcb, "First image", &in.First, in.First.V);
//   step(argv_long, pcb, "Last image", &in.Last, in.Last.V);
//   if (!step(ReadImageHeader, pcb, ib, 1, num, ihb)) return;
//
// Only the steps go through the helper: a statement between two steps runs whatever the
// status, so a chain with work between its steps tests step's result before that work.
#ifndef ORBIS_KIVO_STEPS_H
#define ORBIS_KIVO_STEPS_H

#include <functional>
#include <utility>

#include "kivo_error.h"

class KivoSteps {
 public:
  explicit KivoSteps(int* pstatus) : pstatus_(pstatus) {}

  // Calls f(args..., pstatus) when the status is Success; returns whether it still is. A
  // failed step's status stays for the caller.
  template <typename F, typename... Args>
  bool operator()(F&& f, Args&&... args) {
    if (*pstatus_ == Success)
      std::invoke(std::forward<F>(f), std::forward<Args>(args)..., pstatus_);
    return ok();
  }

  bool ok() const { return *pstatus_ == Success; }

 private:
  int* pstatus_;
};

#endif
