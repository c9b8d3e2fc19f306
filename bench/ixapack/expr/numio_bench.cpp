// Per-entry cost of a compiled user expression, as the user-function model runs it for
// every entry of a radial profile (variables s and q, both in 1/nm).
#include <benchmark/benchmark.h>

#include "numio.h"

namespace {

void run_program(benchmark::State& state, const char* expression) {
  int errval = 0;
  NumProg* prog = num_str2prog("bench", expression, nullptr, &errval, 2, "s", "q");
  if (!prog) {
    state.SkipWithError("compilation failed");
    return;
  }
  double s = 0.01;
  for (auto _ : state) {
    const double q = 6.283185307179586 * s;
    benchmark::DoNotOptimize(num_runprog(prog, &errval, s, q));
    s += 1e-6;
  }
  if (errval != NumSuccess) state.SkipWithError("evaluation failed");
  state.SetItemsProcessed(state.iterations());
  num_rmprog(prog, &errval);
}

// A sphere form factor of radius 5 nm written by a user.
void BM_SphereFormFactor(benchmark::State& state) {
  run_program(state, "pow(3*(sin(_q*5)-_q*5*cos(_q*5))/pow(_q*5,3),2)*(1+0*_s)");
}
BENCHMARK(BM_SphereFormFactor);

// Mostly arithmetic with folded constants and units.
void BM_GuinierWithUnits(benchmark::State& state) {
  run_program(state, "1e-3_m*exp(-_q*_q*pow(2_nm/1_nm,2)/3)+_s*(2*3+4)");
}
BENCHMARK(BM_GuinierWithUnits);

// Arithmetic only: the cost of the instruction loop itself (9 instructions).
void BM_Arithmetic(benchmark::State& state) { run_program(state, "(_s*_q+_s-_q*2)/(_q+1)"); }
BENCHMARK(BM_Arithmetic);

// One-shot evaluation of a typed option value, for comparison.
void BM_OneShotValue(benchmark::State& state) {
  int errval = 0;
  for (auto _ : state) benchmark::DoNotOptimize(num_str2double("10.0/nm3", nullptr, &errval));
}
BENCHMARK(BM_OneShotValue);

}  // namespace
