// One session as a user has it, against a simulated dongle found on USB: Connect, the
// information shown, Start with peak hold, scans plotted, a span change, Stop, Disconnect.

#include <QtTest>

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>

#include "app/mainwindow.h"
#include "plot/plotter.h"
#include "tests/connect/connectfixture.h"
#include "tools/donglesim.h"

namespace {

QList<QByteArray> scanRequests(const DongleSimulator *sim)
{
    QList<QByteArray> scans;
    for (const QByteArray &m : sim->received()) {
        if (m.startsWith(hexBytes("0b200404")))
            scans.append(m);
    }
    return scans;
}

// Waits until no scan request has come for quietMs; false if they never stop.
bool waitForQuiet(const DongleSimulator *sim, int quietMs)
{
    QDeadlineTimer deadline(20000);
    qsizetype count = -1;
    QElapsedTimer unchanged;
    while (!deadline.hasExpired()) {
        const qsizetype now = scanRequests(sim).size();
        if (now != count) {
            count = now;
            unchanged.start();
        } else if (unchanged.elapsed() >= quietMs) {
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class SessionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void wholeSession();

private:
    ScratchSettings settings;
};

void SessionTest::init()
{
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
}

void SessionTest::wholeSession()
{
    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(3);
    QVERIFY(sim != nullptr);
    sim->setSerialNumber("SESSION1");
    sim->setCarriers({ { 146000000, -50 } });
    sim->setPaced(true);
    auto *plot = f.widget<Plotter>("PlotterWidget");

    QTest::mouseClick(f.widget<QPushButton>("pushButton_Connect"), Qt::LeftButton);
    QCOMPARE(f.status(), QStringLiteral("Open COM3"));
    QVERIFY(f.waitForInfoShown(1));
    QCOMPARE(f.infoText(), QStringLiteral("AppRev 1.02 BootRev 1.00 SN = SESSION1"));

    // Span 4 MHz around 146 MHz: 800 points of 5 kHz from 144 MHz.
    QTest::mouseClick(f.widget<QCheckBox>("checkBox_Usepk"), Qt::LeftButton);
    QVERIFY(f.widget<QCheckBox>("checkBox_Usepk")->isChecked());
    sim->clearReceived();
    QTest::mouseClick(f.widget<QPushButton>("pushButton_Start"), Qt::LeftButton);
    QCOMPARE(f.status(), QStringLiteral("Running"));

    // Each plotted reply asks for the next: eleven requests mean ten scans plotted.
    QTRY_VERIFY_WITH_TIMEOUT(scanRequests(sim).size() >= 11, 30000);
    for (const QByteArray &request : scanRequests(sim))
        QCOMPARE(request, hexBytes("0b20040420033200449508"));

    const QVector<QPointF> trace = plot->curve(2);
    const QVector<QPointF> peak = plot->curve(0);
    QCOMPARE(trace.size(), 800);
    QCOMPARE(peak.size(), 800);
    QCOMPARE(trace.first().x(), 144.0);
    QCOMPARE(trace.at(400), QPointF(146.0, -50.0));
    int raised = 0;
    for (int i = 0; i < trace.size(); ++i) {
        QCOMPARE(peak.at(i).x(), trace.at(i).x());
        QVERIFY(peak.at(i).y() >= trace.at(i).y());
        raised += peak.at(i).y() > trace.at(i).y() ? 1 : 0;
        if (std::abs(i - 400) > 20)
            QVERIFY(trace.at(i).y() <= -115.0);
    }
    // The noise moves by a few units from scan to scan; the peak keeps the highest.
    QVERIFY(raised > 0);

    // Span 1 MHz: the peak curve goes at once, the next reply is dropped, then 500 points.
    QTest::mouseClick(f.widget<QPushButton>("pushButton_Stop"), Qt::LeftButton);
    QVERIFY(waitForQuiet(sim, 500));
    f.widget<QSlider>("horizontalSliderSpan")->setValue(2);
    QVERIFY(!plot->hasCurve(0));
    sim->clearReceived();
    QTest::mouseClick(f.widget<QPushButton>("pushButton_Start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(scanRequests(sim).size() >= 3, 30000);
    for (const QByteArray &request : scanRequests(sim))
        QCOMPARE(request, hexBytes("0b200404f401146027ac08"));
    QCOMPARE(plot->curve(2).size(), 500);
    QCOMPARE(plot->curve(0).size(), 500);
    QCOMPARE(plot->curve(2).first().x(), 145.5);
    QCOMPARE(plot->curve(2).at(250), QPointF(146.0, -50.0));

    QTest::mouseClick(f.widget<QPushButton>("pushButton_Stop"), Qt::LeftButton);
    QCOMPARE(f.status(), QStringLiteral("Stopped"));
    QVERIFY(waitForQuiet(sim, 500));
    const qsizetype scans = scanRequests(sim).size();
    QTest::qWait(300);
    QCOMPARE(scanRequests(sim).size(), scans);

    QTest::mouseClick(f.widget<QPushButton>("pushButton_Close"), Qt::LeftButton);
    QCOMPARE(f.status(), QStringLiteral("Port Closed"));
    QVERIFY(!f.portOpen());
}

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
