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

#endif
