#include "plot/plotscale.h"

#include <cmath>

void PlotScale::shiftByTicks(int dx, int dy)
{
    // Each offset comes from the range before the move, so span and tick count are kept.
    // An axis without ticks has no step to move by and stays where it is.
    if (xDivisions != 0) {
        const double xOffset = ((xRight - xLeft) / xDivisions) * dx;
        xLeft += xOffset;
        xRight += xOffset;
    }
    if (yDivisions != 0) {
        const double yOffset = ((yTop - yBottom) / yDivisions) * dy;
        yBottom += yOffset;
        yTop += yOffset;
    }
}

void PlotScale::roundAxes()
{
    roundAxis(xLeft, xRight, xDivisions);
    roundAxis(yBottom, yTop, yDivisions);
}

void PlotScale::roundAxis(double &low, double &high, int &divisions)
{
    const double gross = (high - low) * 0.25;
    // An empty, inverted or non-finite range has no tidy step; it is left as it is.
    if (!(gross > 0.0) || !std::isfinite(gross))
        return;
    double step = std::pow(10.0, std::floor(std::log10(gross)));

    // Strict comparisons: a gross step of exactly 5 or 2 times the power keeps the finer step.
    if (gross > 5 * step)
        step = 5 * step;
    else if (gross > 2 * step)
        step = 2 * step;

    const double lowSteps = std::floor(low / step);
    const double highSteps = std::ceil(high / step);

    int count = int(highSteps - lowSteps);
    if (count <= 3)
        count = 4;

    divisions = count;
    low = lowSteps * step;
    high = highSteps * step;
}
