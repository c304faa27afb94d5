/*
 * Drives the main window's sweep loop against a DongleSimulator on a pseudo-terminal. The helpers
 * decode what the window sent from the simulator's received messages, and the tests feed scan
 * replies back with sendRaw. openWindow writes the store, builds the window and opens its
 * interface on the simulator's slave side, and cleanup tears all three down after each test. The
 * tests follow the request–reply cycle: each accepted reply is plotted and followed by the next
 * scan request, a parameter change drops the reply already asked for, and Stop still plots the
 * reply in flight. Some tests call GotScanData or use the interface's peak array directly while
 * the port is closed.
 */
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "app/mainwindow.h"
#include "link/orininterface.h"
#include "link/orinprotocol.h"
#include "plot/plotter.h"
#include "tests/app/mainwindowprobe.h"
#include "tests/app/privatestore.h"
#include "tools/donglesim.h"

namespace {

// Timeout in milliseconds for every QTRY wait on the simulator.
constexpr int Wait = 10000;

struct ScanRequest
{
    int points;
    // Step in units of 100 Hz, carried in one byte of the message; 50 means 5000 Hz.
    int step100Hz;
    quint32 startHz;
};

quint16 le16(const QByteArray &m, int at)
{
    // Little-endian: bytes 0x34 then 0x12 give 0x1234. The quint8 casts stop bytes above 0x7F from
    // sign-extending when char is signed.
    return quint16(quint8(m.at(at)) | quint8(m.at(at + 1)) << 8);
}

quint32 le32(const QByteArray &m, int at)
{
    // Two little-endian words, low word first.
    return quint32(le16(m, at)) | quint32(le16(m, at + 2)) << 16;
}

QList<ScanRequest> scanRequests(const DongleSimulator &sim)
{
    QList<ScanRequest> found;
    for (const QByteArray &m : sim.received()) {
        // Matches only messages of exactly 11 bytes with this first word and the scan item. The
        // point count is at byte 4, the step byte at 6 and the start frequency at 7.
        if (m.size() == 11 && le16(m, 0) == 0x200B && le16(m, 2) == Orin::ItemScan)
            found.append({ le16(m, 4), quint8(m.at(6)), le32(m, 7) });
    }
    return found;
}

QList<quint32> centreSends(const DongleSimulator &sim)
{
    QList<quint32> found;
    for (const QByteArray &m : sim.received()) {
        // Centre messages are 8 bytes long and carry the frequency in Hz at byte 4.
        if (m.size() == 8 && le16(m, 0) == 0x0008 && le16(m, 2) == Orin::ItemCenterFrequency)
            found.append(le32(m, 4));
    }
    return found;
}

bool statusRequested(const DongleSimulator &sim)
{
    for (const QByteArray &m : sim.received()) {
        if (m.size() == 4 && le16(m, 0) == 0x2004 && le16(m, 2) == Orin::ItemStatus)
            return true;
    }
    return false;
}

// A scan reply as the dongle sends it: one signed level per point.
QByteArray scanReply(int points, qint8 level)
{
    QByteArray m;
    // The first word is 4 + points, little-endian; for 500 points it is 504. The scan item
    // follows, then each level as one signed byte, so levels range from -128 to 127.
    const quint16 header = quint16(4 + points);
    m.append(char(header & 0xFF)).append(char(header >> 8));
    m.append(char(Orin::ItemScan & 0xFF)).append(char(Orin::ItemScan >> 8));
    m.append(QByteArray(points, char(level)));
    return m;
}

bool allLevels(const QVector<QPointF> &curve, double level)
{
    for (const QPointF &p : curve) {
        if (p.y() != level)
            return false;
    }
    // An empty curve yields false, so a missing trace never passes.
    return !curve.isEmpty();
}

} // namespace

// The sweep loop and the frequency model against the simulated dongle on a pseudo-terminal,
// with the window's interface opened on it directly.
class TestSweep : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void startRequestsAndPlotsEveryReply_data();
    void startRequestsAndPlotsEveryReply();
    void stopPlotsTheReplyInFlightAndAsksNoMore();
    void changeDropsTheNextReply_data();
    void changeDropsTheNextReply();
    void clampSendsTheCorrectedCentre_data();
    void clampSendsTheCorrectedCentre();
    void showPkDrawsPeaksFromTheNextScan();
    void scanDataCountEdges_data();
    void scanDataCountEdges();
    void portClosedResetAndStart();
    void deviceInformationReachesTheWindow();

private:
    // A window restored from the given store, its interface open on a fresh simulator.
    bool openWindow(const QVariantMap &stored, bool silent);
    // Looked up on each call, because the window is replaced in every test.
    Plotter *plot() const { return window->findChild<Plotter *>("PlotterWidget"); }

    std::unique_ptr<DongleSimulator> sim;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
};

bool TestSweep::openWindow(const QVariantMap &stored, bool silent)
{
    // A fresh simulator per test, so received() holds only this test's messages. Tests that pass
    // silent supply every reply themselves with sendRaw.
    sim = std::make_unique<DongleSimulator>();
    sim->setSilent(silent);
    if (!sim->start())
        return false;
    // Written just before the window is built, since the constructor reads it.
    writeStore(stored);
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(*window);
    // Returns true only if the window's interface opens the simulator's slave path.
    return probe->openOn(sim->slavePath());
}

void TestSweep::cleanup()
{
    // Torn down in reverse order. The probe was built on the window, and the window's interface
    // uses the simulator's terminal.
    probe.reset();
    window.reset();
    sim.reset();
}

void TestSweep::startRequestsAndPlotsEveryReply_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("centre");
    QTest::addColumn<int>("usepk");
    QTest::addColumn<uint>("startHz");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("step100Hz");
    // 4 MHz around 146 MHz: start 144 MHz, 800 points, step byte 50, which is 5000 Hz.
    QTest::newRow("4 MHz at 146 MHz") << 4 << 146000000 << 0 << 144000000u << 800 << 50;
    // 0.1 MHz has a half span of 50 kHz, so the start is 145.95 MHz, with 500 points of 200 Hz.
    QTest::newRow("0.1 MHz at 146 MHz, peak") << 0 << 146000000 << 2 << 145950000u << 500 << 2;
    QTest::newRow("1 MHz at 300 MHz, peak") << 2 << 300000000 << 2 << 299500000u << 500 << 20;
    // 2 MHz around 433.5 MHz: start 432.5 MHz, 800 points of 2500 Hz.
    QTest::newRow("2 MHz at 433.5 MHz") << 3 << 433500000 << 0 << 432500000u << 800 << 25;
}

void TestSweep::startRequestsAndPlotsEveryReply()
{
    QFETCH(int, span);
    QFETCH(int, centre);
    QFETCH(int, usepk);
    QFETCH(uint, startHz);
    QFETCH(int, points);
    QFETCH(int, step100Hz);
    QVERIFY(openWindow({ { "span", span }, { "centerf", centre }, { "usepk", usepk } }, false));
    const quint32 stepHz = quint32(step100Hz) * 100;
    sim->setNoiseFloor(-100);
    // One carrier at -50 on point 100, for example 144.5 MHz in the 4 MHz row. Every other point
    // sits near the -100 floor.
    sim->setCarriers({ { startHz + 100 * stepHz, -50 } });

    QTest::mouseClick(window->findChild<QPushButton *>("pushButton_Start"), Qt::LeftButton);
    QCOMPARE(window->statusBar()->currentMessage(), QString("Running"));
    // Each plotted reply asks for the next, with the same parameters.
    QTRY_VERIFY_WITH_TIMEOUT(scanRequests(*sim).size() >= 4, Wait);
    for (const ScanRequest &r : scanRequests(*sim)) {
        QCOMPARE(r.points, points);
        QCOMPARE(r.step100Hz, step100Hz);
        QCOMPARE(r.startHz, startHz);
    }

    // Curve 2 holds the trace and curve 0 the peak hold.
    const QVector<QPointF> trace = plot()->curve(2);
    QCOMPARE(trace.size(), points);
    QCOMPARE(trace.first().x(), startHz / 1e6);
    // The last point lies (points − 1) steps after the start, one step short of the scale's right
    // edge checked below. qFuzzyCompare absorbs the rounding of the double division.
    QVERIFY(qFuzzyCompare(trace.last().x(), (startHz + (points - 1) * stepHz) / 1e6));
    QCOMPARE(trace.at(100).y(), -50.0);
    // The noise floor may vary by up to 2 either side of -100.
    QVERIFY(trace.at(0).y() >= -102 && trace.at(0).y() <= -98);
    QCOMPARE(plot()->hasCurve(0), usepk != 0);
    if (usepk) {
        const QVector<QPointF> peak = plot()->curve(0);
        QCOMPARE(peak.size(), points);
        // With a steady carrier, the peak at point 100 equals the trace there.
        QCOMPARE(peak.at(100), trace.at(100));
    }
    QCOMPARE(plot()->currentScale().xLeft, startHz / 1e6);
    QCOMPARE(plot()->currentScale().xRight, (startHz + points * stepHz) / 1e6);
    // Ends the loop before cleanup destroys the simulator.
    window->Stop();
}

void TestSweep::stopPlotsTheReplyInFlightAndAsksNoMore()
{
    QVERIFY(openWindow({ { "span", 0 }, { "centerf", 146000000 } }, true));
    // With a silent simulator exactly one request goes out, and it waits for the test's reply.
    window->Start();
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 1, Wait);

    QTest::mouseClick(window->findChild<QPushButton *>("pushButton_Stop"), Qt::LeftButton);
    QCOMPARE(window->statusBar()->currentMessage(), QString("Stopped"));
    QVERIFY(!probe->running());
    // This reply answers the single request and arrives after Stop, yet it is still plotted.
    sim->sendRaw(scanReply(500, -77));
    QTRY_VERIFY_WITH_TIMEOUT(allLevels(plot()->curve(2), -77), Wait);
    QCOMPARE(plot()->curve(2).size(), 500);

    // Give a wrongly sent request the time to arrive; none may.
    QTest::qWait(300);
    QCOMPARE(scanRequests(*sim).size(), 1);
}

void TestSweep::changeDropsTheNextReply_data()
{
    QTest::addColumn<bool>("spanChange");
    QTest::addColumn<uint>("newStartHz");
    QTest::addColumn<int>("newPoints");
    // Moving the centre to 147 MHz keeps the 4 MHz span: start 145 MHz, 800 points. Moving the
    // span to index 2 keeps 146 MHz: 1 MHz gives start 145.5 MHz and 500 points.
    QTest::newRow("centre to 147 MHz") << false << 145000000u << 800;
    QTest::newRow("span to 1 MHz") << true << 145500000u << 500;
}

void TestSweep::changeDropsTheNextReply()
{
    QFETCH(bool, spanChange);
    QFETCH(uint, newStartHz);
    QFETCH(int, newPoints);
    QVERIFY(openWindow({ { "span", 4 }, { "centerf", 146000000 }, { "usepk", 2 } }, true));

    window->Start();
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 1, Wait);
    // The first reply fills both curves and brings request 2.
    sim->sendRaw(scanReply(800, -90));
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 2, Wait);
    QVERIFY(allLevels(plot()->curve(2), -90));
    QVERIFY(allLevels(plot()->curve(0), -90));

    if (spanChange)
        window->findChild<QSlider *>("horizontalSliderSpan")->setValue(2);
    else
        window->findChild<QDoubleSpinBox *>("doubleSpinBoxCFreq")->setValue(147.0);
    // The peak curve goes at once; the trace stays until a reply replaces it.
    QVERIFY(!plot()->hasCurve(0));
    QVERIFY(allLevels(plot()->curve(2), -90));
    // The trace still has its old x values starting at 144 MHz, while the scale has already moved
    // to the new start.
    QCOMPARE(plot()->curve(2).first().x(), 144.0);
    QCOMPARE(plot()->currentScale().xLeft, newStartHz / 1e6);

    // The reply asked for under the old parameters is dropped, yet the loop goes on.
    sim->sendRaw(scanReply(800, -60));
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 3, Wait);
    QVERIFY(allLevels(plot()->curve(2), -90));
    QVERIFY(!plot()->hasCurve(0));
    const ScanRequest next = scanRequests(*sim).last();
    QCOMPARE(next.startHz, newStartHz);
    QCOMPARE(next.points, newPoints);

    // Only a reply to a request made under the new parameters is plotted.
    sim->sendRaw(scanReply(newPoints, -70));
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 4, Wait);
    QVERIFY(allLevels(plot()->curve(2), -70));
    QCOMPARE(plot()->curve(2).size(), newPoints);
    QCOMPARE(plot()->curve(2).first().x(), newStartHz / 1e6);
    // The dropped reply's -60 never reaches the peak curve either.
    QVERIFY(allLevels(plot()->curve(0), -70));
    window->Stop();
}

void TestSweep::clampSendsTheCorrectedCentre_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("centre");
    QTest::addColumn<int>("newSpan");       // -1: change the centre instead
    QTest::addColumn<double>("newCentre");
    QTest::addColumn<int>("centerHz");
    QTest::addColumn<QList<quint32>>("sent");

    // Clamped rows expect the corrected centre sent twice, an unclamped change once, and a span
    // change that keeps the band inside 144–450 MHz none. For example, 144.0 with a 0.1 MHz span
    // has a 50 kHz half span, so the centre rises to 144.05 MHz and the scan starts at 144.0.
    QTest::newRow("144.0 with 0.1 MHz") << 0 << 146000000 << -1 << 144.0 << 144050000
                                        << QList<quint32> { 144050000, 144050000 };
    QTest::newRow("450.0 with 0.1 MHz") << 0 << 146000000 << -1 << 450.0 << 449950000
                                        << QList<quint32> { 449950000, 449950000 };
    QTest::newRow("449.9 with 4 MHz") << 4 << 146000000 << -1 << 449.9 << 448000000
                                      << QList<quint32> { 448000000, 448000000 };
    // Widening from 0.1 to 4 MHz at 145 MHz would start at 143 MHz, below 144, so the centre moves
    // to 146 MHz.
    QTest::newRow("4 MHz at 145 MHz") << 0 << 145000000 << 4 << 0.0 << 146000000
                                      << QList<quint32> { 146000000 };
    QTest::newRow("146.1 unclamped") << 4 << 200000000 << -1 << 146.1 << 146100000
                                     << QList<quint32> { 146100000 };
    // 448 MHz with a 2 MHz half span ends exactly at 450 MHz and is not moved.
    QTest::newRow("band edge untouched") << 4 << 200000000 << -1 << 448.0 << 448000000
                                         << QList<quint32> { 448000000 };
    QTest::newRow("span within band") << 0 << 300000000 << 3 << 0.0 << 300000000
                                      << QList<quint32> {};
}

void TestSweep::clampSendsTheCorrectedCentre()
{
    QFETCH(int, span);
    QFETCH(int, centre);
    QFETCH(int, newSpan);
    QFETCH(double, newCentre);
    QFETCH(int, centerHz);
    QFETCH(QList<quint32>, sent);
    QVERIFY(openWindow({ { "span", span }, { "centerf", centre } }, true));

    auto *centreBox = window->findChild<QDoubleSpinBox *>("doubleSpinBoxCFreq");
    if (newSpan >= 0)
        window->findChild<QSlider *>("horizontalSliderSpan")->setValue(newSpan);
    else
        centreBox->setValue(newCentre);
    QCOMPARE(probe->centerHz(), centerHz);
    QCOMPARE(centreBox->value(), centerHz / 1e6);
    // Half the span in Hz as 64-bit, so the sums below are done in qint64, not int.
    const qint64 half = probe->spanHz() / 2;
    QVERIFY(centerHz - half >= 144000000 && centerHz + half <= 450000000);
    // The scan starts half a span below the centre.
    QCOMPARE(probe->scanStartHz(), quint32(centerHz - half));
    QCOMPARE(plot()->currentScale().xRight, (centerHz + half) / 1e6);

    // Messages arrive in order: once this request is in, every centre sent before it is too.
    probe->iface()->RequestStatus();
    QTRY_VERIFY_WITH_TIMEOUT(statusRequested(*sim), Wait);
    // Comparing the whole list checks both the values and how many times each one was sent.
    QCOMPARE(centreSends(*sim), sent);
}

void TestSweep::showPkDrawsPeaksFromTheNextScan()
{
    QVERIFY(openWindow({ { "span", 0 }, { "centerf", 146000000 }, { "usepk", 2 } }, true));
    auto *showPk = window->findChild<QCheckBox *>("checkBox_Usepk");
    window->Start();
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 1, Wait);
    sim->sendRaw(scanReply(500, -80));
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 2, Wait);
    QVERIFY(allLevels(plot()->curve(0), -80));

    // Unchecking removes the peak curve at once and resets the interface's peak array to -130.
    showPk->setCheckState(Qt::Unchecked);
    QVERIFY(!plot()->hasCurve(0));
    {
        QMutexLocker dataGuard(&probe->iface()->dataLock);
        for (double level : probe->iface()->peak)
            QCOMPARE(level, -130.0);
    }
    // With Show Pk off, the next accepted scan redraws only the trace.
    sim->sendRaw(scanReply(500, -85));
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 3, Wait);
    QVERIFY(allLevels(plot()->curve(2), -85));
    QVERIFY(!plot()->hasCurve(0));

    // Checking draws nothing at once; the next accepted scan brings the peak curve back.
    showPk->setCheckState(Qt::Checked);
    QVERIFY(!plot()->hasCurve(0));
    sim->sendRaw(scanReply(500, -95));
    QTRY_COMPARE_WITH_TIMEOUT(scanRequests(*sim).size(), 4, Wait);
    QVERIFY(allLevels(plot()->curve(2), -95));
    QVERIFY(allLevels(plot()->curve(0), -95));
    window->Stop();
}

void TestSweep::scanDataCountEdges_data()
{
    QTest::addColumn<int>("usepk");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("plotted");
    // No points and a negative count must give empty curves, and 900 points must be cut to 800.
    QTest::newRow("no points, trace only") << 0 << 0 << 0;
    QTest::newRow("no points, peak") << 2 << 0 << 0;
    QTest::newRow("negative count") << 2 << -5 << 0;
    QTest::newRow("beyond the level arrays") << 2 << 900 << 800;
}

void TestSweep::scanDataCountEdges()
{
    QFETCH(int, usepk);
    QFETCH(int, points);
    QFETCH(int, plotted);
    writeStore({ { "span", 4 }, { "usepk", usepk } });
    MainWindow w;
    MainWindowProbe p(w);
    Plotter *plotter = w.findChild<Plotter *>("PlotterWidget");
    // A marker curve that shows whether a call replaced the trace.
    plotter->setCurve(2, { QPointF(1, 1) });

    // The span slot ran during construction and left the next reply to be dropped.
    QVERIFY(p.skipNextScan());
    // No port is open. The first call only clears the skip flag and leaves the marker in place.
    w.GotScanData(points);
    QVERIFY(!p.skipNextScan());
    QCOMPARE(plotter->curve(2), QVector<QPointF>({ QPointF(1, 1) }));

    w.GotScanData(points);
    // The trace curve exists even when it holds no points.
    QVERIFY(plotter->hasCurve(2));
    QCOMPARE(plotter->curve(2).size(), plotted);
    QCOMPARE(plotter->hasCurve(0), usepk != 0);
    QCOMPARE(plotter->curve(0).size(), usepk ? plotted : 0);
}

void TestSweep::portClosedResetAndStart()
{
    writeStore({ { "span", 4 }, { "usepk", 2 } });
    MainWindow w;
    MainWindowProbe p(w);
    COrinInterface *iface = p.iface();
    {
        QMutexLocker dataGuard(&iface->dataLock);
        // Peaks set to the marker -42, to see whether Reset Pk touches them.
        std::fill(std::begin(iface->peak), std::end(iface->peak), -42.0);
    }
    auto peaksAre = [iface](double level) {
        QMutexLocker dataGuard(&iface->dataLock);
        return std::all_of(std::begin(iface->peak), std::end(iface->peak),
                           [level](double v) { return v == level; });
    };
    Plotter *plotter = w.findChild<Plotter *>("PlotterWidget");

    // With the port closed, the reset leaves the peaks alone.
    QTest::mouseClick(w.findChild<QPushButton *>("pushButton_ResetPk"), Qt::LeftButton);
    QVERIFY(peaksAre(-42.0));
    // Start with the port closed still sets Running, sets the running flag and clears the skip
    // flag. It plots nothing and opens no port.
    QTest::mouseClick(w.findChild<QPushButton *>("pushButton_Start"), Qt::LeftButton);
    QCOMPARE(w.statusBar()->currentMessage(), QString("Running"));
    QVERIFY(p.running());
    QVERIFY(!p.skipNextScan());
    QVERIFY(peaksAre(-42.0));
    QVERIFY(!plotter->hasCurve(0) && !plotter->hasCurve(2));
    QVERIFY(!p.port().isOpen());

    // With the port open the same button resets the peak values.
    DongleSimulator dongle;
    QVERIFY(dongle.start());
    QVERIFY(p.openOn(dongle.slavePath()));
    {
        QMutexLocker dataGuard(&iface->dataLock);
        std::fill(std::begin(iface->peak), std::end(iface->peak), -42.0);
    }
    QTest::mouseClick(w.findChild<QPushButton *>("pushButton_ResetPk"), Qt::LeftButton);
    // -130 is the reset level, the same level that unchecking Show Pk leaves.
    QVERIFY(peaksAre(-130.0));
}

void TestSweep::deviceInformationReachesTheWindow()
{
    QVERIFY(openWindow({ { "span", 4 } }, false));
    // Set after the window opened; the info request below fetches it.
    sim->setSerialNumber("ORIN-7731");
    auto *info = window->findChild<QLabel *>("OrinInfoTxt");
    // The form's own text stays until a reply arrives.
    QCOMPARE(info->text(), QString("ORIN Information"));
    // NewInfoData arrives queued from the consumer thread and runs InfoChanged.
    probe->iface()->RequestDeviceInfo();
    QTRY_VERIFY_WITH_TIMEOUT(info->text().contains("ORIN-7731"), Wait);
}

ORIN_APP_TEST_MAIN(TestSweep)
#include "tst_sweep.moc"
