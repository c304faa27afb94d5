// Times GotScanData for one accepted scan of 800 points with "Show Pk" on: both point lists,
// both curves and the plot's redraw, on the GUI thread. The bound is the reply's own wire time
// at 230400 baud; the sweep keeps pace with the dongle while the slot stays a small part of it.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/mainwindow.h"
#include "bench/benchreport.h"
#include "link/orininterface.h"
#include "plot/plotter.h"
#include "tests/app/mainwindowprobe.h"

namespace {

constexpr int Points = 800;
constexpr int WarmUp = 20;
constexpr int Runs = 300;
constexpr double TargetShare = 0.03;

// 4 header and item bytes plus one per point, 10 bits a byte.
double replyWireMs()
{
    return (4 + Points) * 10 * 1000.0 / 230400.0;
}

void fillLevels(COrinInterface *iface)
{
    QMutexLocker dataGuard(&iface->dataLock);
    for (int i = 0; i < Points; ++i) {
        const double carrier = -45.0 - 0.02 * (i - 400) * (i - 400);
        iface->trace[i] = std::max(-100.0 + (i * 7 % 5) - 2, carrier);
        iface->peak[i] = iface->trace[i] + 3;
    }
}

// Only the median is held to the target; the other figures show spread and where the time goes.
void report(const char *name, double ms, double boundMs, bool heldToTarget)
{
    const QByteArray target = heldToTarget
        ? QByteArray("< ") + QByteArray::number(TargetShare * 100) + "% of the reply's wire time"
        : QByteArray("none (context for the median)");
    const QByteArray bound = QByteArray::number(boundMs, 'f', 1) + " ms, 804 bytes at 230400 baud";
    reportFigure(name, ms, "ms", target.constData(), bound.constData(), ms / boundMs,
                 !heldToTarget || ms / boundMs < TargetShare);
}

} // namespace

int main(int argc, char *argv[])
{
    // A settings store of its own, never the user's.
    QTemporaryDir configHome;
    if (!configHome.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
        store.beginGroup("MainWindow");
        store.setValue("span", 4);
        store.setValue("usepk", 2);
        store.setValue("size", QSize(1024, 640));
    }

    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    MainWindowProbe probe(window);
    fillLevels(probe.iface());

    std::vector<double> ms;
    ms.reserve(Runs);
    for (int run = 0; run < WarmUp + Runs; ++run) {
        probe.setSkipNextScan(false);
        QElapsedTimer timer;
        timer.start();
        window.GotScanData(Points);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (run >= WarmUp)
            ms.push_back(elapsed);
    }
    // The plot's part alone: the same two curves set again, each with its redraw.
    Plotter *plot = window.findChild<Plotter *>("PlotterWidget");
    const QVector<QPointF> peak = plot->curve(0);
    const QVector<QPointF> trace = plot->curve(2);
    std::vector<double> plotMs;
    plotMs.reserve(Runs);
    for (int run = 0; run < WarmUp + Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        plot->setCurve(0, peak);
        plot->setCurve(2, trace);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (run >= WarmUp)
            plotMs.push_back(elapsed);
    }

    std::sort(ms.begin(), ms.end());
    std::sort(plotMs.begin(), plotMs.end());
    const double bound = replyWireMs();
    report("GotScanData, 800 points, both curves: median", ms[ms.size() / 2], bound, true);
    report("GotScanData, 800 points, both curves: 95th percentile", ms[ms.size() * 95 / 100],
           bound, false);
    report("of which the plot's two setCurve calls: median", plotMs[plotMs.size() / 2], bound,
           false);
    return 0;
}
