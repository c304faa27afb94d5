// Faults on the line while the window sweeps a dongle found on USB: the dongle hangs up, or
// the line carries garbage. The window must stay usable throughout, and Disconnect and Connect
// must bring the sweep back.

#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>

#include "app/mainwindow.h"
#include "plot/plotter.h"
#include "tests/connect/connectfixture.h"
#include "tests/drills/linedrill.h"
#include "tools/donglesim.h"

namespace {

constexpr int Wait = 20000;

int linesReading(const DebugLog &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.trimmed() == text;
    return count;
}

// Bytes no dongle sends: a header that announces nearly a whole frame, then noise.
QByteArray garbage(int size)
{
    QByteArray bytes("\xff\x1f", 2);
    QRandomGenerator noise(8);
    while (bytes.size() < size)
        bytes.append(char(noise.bounded(256)));
    return bytes;
}

} // namespace

class LineFaultDrills : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hangUpMidSweep();
    void garbageMidSweep_data();
    void garbageMidSweep();

private:
    void click(ConnectFixture &f, const char *button);
    // Connect to sim and sweep until a few scans are plotted.
    void connectAndSweep(ConnectFixture &f, DongleSimulator *sim, const QString &port);
    // The sweep plots sim's carrier at carrierMhz, at its level.
    void sweepPlots(ConnectFixture &f, DongleSimulator *sim, double carrierMhz, int level);

    ScratchSettings settings;
};

void LineFaultDrills::init()
{
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
}

void LineFaultDrills::click(ConnectFixture &f, const char *button)
{
    QTest::mouseClick(f.widget<QPushButton>(button), Qt::LeftButton);
}

void LineFaultDrills::connectAndSweep(ConnectFixture &f, DongleSimulator *sim, const QString &port)
{
    const int shown = f.infoShown();
    click(f, "pushButton_Connect");
    QCOMPARE(f.status(), QStringLiteral("Open ") + port);
    QVERIFY(f.waitForInfoShown(shown + 1));
    sim->clearReceived();
    click(f, "pushButton_Start");
    QCOMPARE(f.status(), QStringLiteral("Running"));
    // Each plotted reply asks for the next.
    QTRY_VERIFY_WITH_TIMEOUT(scanRequestCount(*sim) >= 4, Wait);
}

void LineFaultDrills::sweepPlots(ConnectFixture &f, DongleSimulator *sim, double carrierMhz,
                                 int level)
{
    auto *plot = f.widget<Plotter>("PlotterWidget");
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(highestPoint(plot->curve(2)).x() - carrierMhz) < 1e-6, Wait);
    QCOMPARE(highestPoint(plot->curve(2)).y(), double(level));
    const int before = scanRequestCount(*sim);
    QTRY_VERIFY_WITH_TIMEOUT(scanRequestCount(*sim) >= before + 3, Wait);
}

// The line drops while replies are on the wire: the link reports it once and its threads
// sleep; the window goes on working; a re-plugged dongle sweeps again after Disconnect and
// Connect.
void LineFaultDrills::hangUpMidSweep()
{
    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(3);
    QVERIFY(sim != nullptr);
    sim->setPaced(true);
    sim->setCarriers({ { 146000000, -50 } });
    connectAndSweep(f, sim, QStringLiteral("COM3"));
    if (QTest::currentTestFailed())
        return;

    f.log.clear();
    f.bed.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!f.portOpen(), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(linesReading(f.log, "rxerror") >= 1, Wait);

    // A thread that spun on the dead line would use a whole core.
    const double share = idleCpuShare(1500);
    QVERIFY2(share < 0.3, qPrintable(QStringLiteral("CPU share while idle: %1").arg(share)));
    // Reported once, not on every round of a dead read.
    QCOMPARE(linesReading(f.log, "rxerror"), 1);

    // The window is still the user's: its slots run and the event loop turns.
    QVERIFY(eventLoopTurns());
    click(f, "pushButton_Stop");
    QCOMPARE(f.status(), QStringLiteral("Stopped"));
    f.widget<QSlider>("horizontalSliderSpan")->setValue(2);
    QCOMPARE(f.widget<QLabel>("label_SpanValue")->text(), QStringLiteral("1 MHz"));
    click(f, "pushButton_Start");
    QCOMPARE(f.status(), QStringLiteral("Running"));
    click(f, "pushButton_Stop");

    click(f, "pushButton_Close");
    QCOMPARE(f.status(), QStringLiteral("Port Closed"));
    QTRY_COMPARE_WITH_TIMEOUT(linesReading(f.log, "Closed port"), 1, Wait);

    // Plugged in again it gets another tty; the 1 MHz sweep shows its carrier.
    DongleSimulator *again = f.plugIn(4);
    QVERIFY(again != nullptr);
    again->setCarriers({ { 146200000, -60 } });
    connectAndSweep(f, again, QStringLiteral("COM4"));
    if (QTest::currentTestFailed())
        return;
    sweepPlots(f, again, 146.2, -60);
    QCOMPARE(f.widget<Plotter>("PlotterWidget")->curve(2).size(), 500);
    QCOMPARE(linesReading(f.log, "rxerror"), 1);
    click(f, "pushButton_Stop");
}

void LineFaultDrills::garbageMidSweep_data()
{
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<bool>("paced");
    QTest::newRow("long frame, then noise") << garbage(6000) << true;
    QTest::newRow("long frame, then noise, unpaced") << garbage(6000) << false;
    // Header-only messages of every type, and a few lengths of 0 (8194 bytes).
    QTest::newRow("short headers") << QByteArray::fromHex("0200022002400260028002a002c002e0") +
                                          QByteArray::fromHex("0000000001000100") << true;
    QTest::newRow("one stray byte") << QByteArray(1, '\x55') << true;
}

// Garbage shifts the framing for good; the window stays responsive and reconnecting starts the
// framing afresh, even when more garbage arrived while the port was closed.
void LineFaultDrills::garbageMidSweep()
{
    QFETCH(QByteArray, noise);
    QFETCH(bool, paced);

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(5);
    QVERIFY(sim != nullptr);
    sim->setPaced(paced);
    sim->setCarriers({ { 146000000, -50 } });
    connectAndSweep(f, sim, QStringLiteral("COM5"));
    if (QTest::currentTestFailed())
        return;

    sim->sendRaw(noise);
    QTest::qWait(300);
    QVERIFY(eventLoopTurns());
    click(f, "pushButton_Stop");
    QCOMPARE(f.status(), QStringLiteral("Stopped"));
    QVERIFY(f.portOpen());
    // Out of step, the link waits for bytes like any other; nothing spins on the noise.
    const double share = idleCpuShare(1000);
    QVERIFY2(share < 0.3, qPrintable(QStringLiteral("CPU share while idle: %1").arg(share)));

    click(f, "pushButton_Close");
    QCOMPARE(f.status(), QStringLiteral("Port Closed"));
    QVERIFY(!f.portOpen());

    // The dongle talks on while nobody listens: the rest of the noise, and more, reach the tty
    // before the port is opened again.
    sim->sendRaw(noise.left(64));
    QTest::qWait(500);

    sim->setCarriers({ { 145000000, -70 } });
    connectAndSweep(f, sim, QStringLiteral("COM5"));
    if (QTest::currentTestFailed())
        return;
    sweepPlots(f, sim, 145.0, -70);
    click(f, "pushButton_Stop");
}

QTEST_MAIN(LineFaultDrills)
#include "tst_linefaultdrills.moc"
