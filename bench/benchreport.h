#ifndef BENCH_BENCHREPORT_H
#define BENCH_BENCHREPORT_H

#include <cstdio>

// One measured figure, as scripts/bench gathers them into its table: the figure, its value and
// unit, the target it is held to, and the ratio to the bound it is measured against where there
// is one: the 230400-baud wire (23040 bytes a second), the link's 1 ms read time-out, or a bare
// loop that makes the idle link's wake-ups.
inline void reportFigure(const char *figure, double value, const char *unit, const char *target,
                         const char *bound, double ratioToBound, bool met)
{
    std::printf("FIGURE\t%s\t%.4g %s\t%s\t%s\t%.4g\t%s\n", figure, value, unit, target, bound,
                ratioToBound, met ? "met" : "MISSED");
    std::fflush(stdout);
}

// A host turnaround (reply in, next request out) against its floor: two read time-outs, as the
// reply waits out a read's time-out before it is handed over and the request's write waits while
// the next read holds the port. Held to 1.25 x that floor.
inline void reportTurnaround(const char *figure, double ms, int readTimeoutMs)
{
    constexpr double Allowance = 1.25;
    const double floorMs = 2.0 * readTimeoutMs;
    char target[48];
    std::snprintf(target, sizeof target, "<= %.3g x bound", Allowance);
    char bound[64];
    std::snprintf(bound, sizeof bound, "%g ms, two %d ms read time-outs", floorMs, readTimeoutMs);
    reportFigure(figure, ms, "ms", target, bound, ms / floorMs, ms / floorMs <= Allowance);
}

#endif
