// Full redraws of the plot with two sweep-sized curves, and rubber-band moves, which must not
// redraw at all. Each time is set against the wire time of the 800-point reply that a redraw
// follows in a sweep, and against one fill of an image of the same size.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <cstdio>

#include "bench/benchreport.h"
#include "plot/plotscale.h"
#include "plot/plotter.h"

namespace {

const int CurvePoints = 800;
// An 800-point scan reply (804 bytes) at 230400 baud, 10 bits a byte.
const double ReplyWireMs = 804 * 10 * 1000.0 / 230400.0;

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

void report(const char *name, double valueMs, const char *target, bool met, double fillMs)
{
    std::printf("%s: %.1f times one fill of the same image\n", name, valueMs / fillMs);
    reportFigure(name, valueMs, "ms", target, "800-point reply on the wire", valueMs / ReplyWireMs,
                 met);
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
    report("plot redraw 586x353, 2 x 800 points", smallMs, "< 2 ms", smallMs < 2.0,
           fillBound(small, background));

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
    report("plot band move incl. paint, 586x353", moveMs, "none", true,
           fillBound(small, background));
    reportFigure("plot redraws during band moves", redrawn ? 1 : 0, "", "0", "none", 0, !redrawn);

    const QSize large(1920, 1080);
    const double largeMs = rebuildTime(plotter, large);
    report("plot redraw 1920x1080, 2 x 800 points", largeMs, "none", true,
           fillBound(large, background));

    return (smallMs < 2.0 && !redrawn) ? 0 : 1;
}
