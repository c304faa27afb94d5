#ifndef TESTS_PLOT_PLOTFIXTURE_H
#define TESTS_PLOT_PLOTFIXTURE_H

#include <QImage>
#include <QPalette>
#include <QTest>

#include "plot/plotter.h"

// The colours the plotter draws with, taken from its own palette.
struct PlotColors
{
    explicit PlotColors(const Plotter &plotter)
        : background(plotter.palette().dark().color().rgb()),
          grid(plotter.palette().dark().color().lighter(150).rgb()),
          light(plotter.palette().light().color().rgb())
    {
    }
    QRgb background;
    QRgb grid;
    QRgb light;
};

// Shows the plotter at the given size, so it gets its resize and paint events.
inline bool showAt(Plotter &plotter, const QSize &size)
{
    plotter.resize(size);
    plotter.show();
    if (!QTest::qWaitForWindowExposed(&plotter))
        return false;
    return plotter.image().size() == size;
}

inline QImage canvasOf(const Plotter &plotter)
{
    return plotter.image().toImage().convertToFormat(QImage::Format_RGB32);
}

// A left-button drag as the user makes it: press, move, release (at its own point).
inline void dragBand(Plotter &plotter, const QPoint &from, const QPoint &to, const QPoint &releaseAt)
{
    QTest::mousePress(&plotter, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&plotter, to);
    QTest::mouseRelease(&plotter, Qt::LeftButton, Qt::NoModifier, releaseAt);
}

inline void dragBand(Plotter &plotter, const QPoint &from, const QPoint &to)
{
    dragBand(plotter, from, to, to);
}

#endif
