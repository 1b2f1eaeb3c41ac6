#pragma once
// Time since the benchmark launched this process: KELM_BENCH_T0 holds the launcher's
// CLOCK_MONOTONIC reading in nanoseconds, taken just before the launch.
#include <cstdio>
#include <cstdlib>
#include <ctime>

inline double ms_since_launch() {
  const char *t0 = std::getenv("KELM_BENCH_T0");
  if (!t0) return -1.0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return static_cast<double>(ns - std::atoll(t0)) / 1e6;
}

inline void print_ms_since_launch(const char *what) {
  std::printf("%s %.2f\n", what, ms_since_launch());
  std::fflush(stdout);
}
