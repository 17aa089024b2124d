// Start-up marks: with QM_START_MARKS set in the environment, each mark prints one line
// to standard error, "start-mark NAME T_MS at T_S cpu P_MS thread C_MS": T_MS
// milliseconds since the process began (to the kernel's clock tick), T_S the monotonic
// clock's reading in seconds (the clock a harness or a profiler outside can read), P_MS
// and C_MS the CPU time used so far by the process and by the calling thread (which
// a busy machine disturbs less than the elapsed time). Without the variable a mark
// costs one cached test.
#pragma once

namespace qm {

bool startMarksEnabled();
// `name` must be a string literal (it is printed as is).
void startMark(const char *name);
// Milliseconds since the process began, on CLOCK_MONOTONIC.
double msSinceProcessStart();

} // namespace qm
