// Full redraws of the plot with two sweep-sized curves, and rubber-band moves, which must not
// redraw at all. One line per figure: name, value, target, and the ratio to the cheapest
// possible pass over the same pixels (one fill of an image of the same size).
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <cstdio>

#include "plot/plotscale.h"
#include "plot/plotter.h"

namespace {

const int CurvePoints = 800;

QVector<QPointF> sweep(double phase)
{
    QVector<QPointF> points(CurvePoints);
    for (int i = 0; i < CurvePoints; ++i) {
        const double mhz = 144.0 + 4.0 * i / (CurvePoints - 1);
        points[i] = QPointF(mhz, -90.0 + 35.0 * std::sin(i * 0.05 + phase) * std::cos(i * 0.013));
    }
    return points;
}

// Milliseconds per call of `work`, over enough repetitions to last at least `minimumMs`.
template <typename Work>
double perCall(Work work, double minimumMs = 300.0)
{
    for (int i = 0; i < 5; ++i)
        work();
    QElapsedTimer timer;
    int calls = 0;
    timer.start();
    do {
        work();
        ++calls;
    } while (timer.nsecsElapsed() < qint64(minimumMs * 1e6) || calls < 50);
    return timer.nsecsElapsed() / 1e6 / calls;
}

double fillBound(const QSize &size, const QColor &color)
{
    QPixmap pixmap(size);
    return perCall([&] {
        QPainter painter(&pixmap);
        painter.fillRect(pixmap.rect(), color);
    });
}

void report(const char *name, double valueMs, const char *target, double boundMs)
{
    std::printf("%-40s %9.4f ms   target %-10s   ratio to one fill %7.1f\n", name, valueMs, target,
                valueMs / boundMs);
}

double rebuildTime(Plotter &plotter, const QSize &size)
{
    plotter.resize(size);
    plotter.show();
    if (!QTest::qWaitForWindowExposed(&plotter))
        std::fprintf(stderr, "window not exposed\n");
    QCoreApplication::processEvents();
    // Removing an id that is not stored redraws everything and changes nothing.
    return perCall([&] { plotter.removeCurve(-12345); });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Plotter plotter;
    PlotScale scale;
    scale.xLeft = 144.0;
    scale.xRight = 148.0;
    scale.xDivisions = 10;
    scale.yBottom = -130.0;
    scale.yTop = -40.0;
    scale.yDivisions = 9;
    plotter.setPlotScale(scale);
    plotter.setCurve(0, sweep(0.0));
    plotter.setCurve(2, sweep(1.0));
    const QColor background = plotter.palette().dark().color();

    const QSize small(586, 353);
    const double smallMs = rebuildTime(plotter, small);
    report("rebuild 586x353, 2 x 800 points", smallMs, "< 2 ms", fillBound(small, background));

    // The band's moves while the widget is still at 586 x 353.
    plotter.resize(small);
    QCoreApplication::processEvents();
    const qint64 canvasBefore = plotter.image().cacheKey();
    QTest::mousePress(&plotter, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    int step = 0;
    const double moveMs = perCall([&] {
        const QPointF at(200 + (step % 200), 150 + (step % 100));
        ++step;
        QMouseEvent move(QEvent::MouseMove, at, plotter.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&plotter, &move);
        QCoreApplication::processEvents();
    });
    const bool redrawn = plotter.image().cacheKey() != canvasBefore;
    QTest::mouseRelease(&plotter, Qt::LeftButton, Qt::NoModifier, QPoint(61, 61));
    report("band move incl. paint, 586x353", moveMs, "< rebuild", fillBound(small, background));
    std::printf("%-40s %9d      target %-10s\n", "canvas redraws during band moves", redrawn ? 1 : 0, "0");

    const QSize large(1920, 1080);
    const double largeMs = rebuildTime(plotter, large);
    report("rebuild 1920x1080, 2 x 800 points", largeMs, "none", fillBound(large, background));

    return (smallMs < 2.0 && !redrawn) ? 0 : 1;
}
