#ifndef PLOT_PLOTSCALE_H
#define PLOT_PLOTSCALE_H

// What the plot shows: each axis's visible range and its number of grid intervals.
struct PlotScale
{
    double xLeft = 0.0;
    double xRight = 10.0;
    int xDivisions = 5;
    double yBottom = 0.0;
    double yTop = 10.0;
    int yDivisions = 5;

    void shiftByTicks(int dx, int dy);
    void roundAxes();
    static void roundAxis(double &low, double &high, int &divisions);
};

#endif
