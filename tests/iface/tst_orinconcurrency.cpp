// Scans stream from the simulated dongle while the GUI thread resets the peak, asks for the next
// scan and reads the data: no reading or writing may race. Built also with ThreadSanitizer.
#include <QtTest>

#include "link/orinprotocol.h"
#include "tests/iface/simulatedlink.h"

namespace {

constexpr int CommonPoints = 500;   // every scan below covers these

} // namespace

class TestOrinConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void scansStreamWhileGuiThreadWrites();
};

void TestOrinConcurrency::scansStreamWhileGuiThreadWrites()
{
    SimulatedLink link;
    link.sim.setSerialNumber("RACE-1");
    link.sim.setCalibration(42);
    link.sim.setCarriers({ { 144100000, -45 }, { 145000000, -70 } });
    QVERIFY(link.start());
    COrinInterface &iface = link.iface;

    // As the main window does: each stored scan asks for the next one, alternating the count.
    int scans = 0;
    connect(&iface, &COrinInterface::NewScanData, this, [&](int) {
        ++scans;
        iface.StartScan(144000000, scans % 2 ? 800 : CommonPoints, 5000);
    });
    iface.ResetPeak();
    iface.StartScan(144000000, CommonPoints, 5000);

    // A pass over the points is whole: right after a reset every peak is -130 and below its
    // trace; after a scan every peak is at least its trace. A mix means the two interleaved.
    QString torn;
    int rounds = 0;
    QDeadlineTimer deadline(60000);
    while (scans < 60 && torn.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        if (rounds % 3 == 0)
            iface.ResetPeak();
        if (rounds % 200 == 0)
            iface.RequestDeviceInfo();
        {
            QMutexLocker locker(&iface.dataLock);
            const bool reset = iface.peak[0] == -130.0 && iface.peak[0] < iface.trace[0];
            for (int i = 0; i < CommonPoints && torn.isEmpty(); ++i) {
                const bool asReset = iface.peak[i] == -130.0 && iface.peak[i] < iface.trace[i];
                const bool asScanned = iface.peak[i] >= iface.trace[i];
                if (reset ? !asReset : !asScanned)
                    torn = QStringLiteral("point %1: trace %2, peak %3").arg(i).arg(iface.trace[i]).arg(iface.peak[i]);
            }
        }
        ++rounds;
        QThread::yieldCurrentThread();
    }
    QVERIFY2(torn.isEmpty(), qPrintable(torn));
    QVERIFY2(scans >= 60, qPrintable(QStringLiteral("%1 scans").arg(scans)));

    iface.RequestDeviceInfo();
    const auto infoStored = [&] {
        QMutexLocker locker(&iface.dataLock);
        return iface.serialNumber == QLatin1String("RACE-1");
    };
    QTRY_VERIFY_WITH_TIMEOUT(infoStored(), 5000);
    QMutexLocker locker(&iface.dataLock);
    QCOMPARE(iface.freqCalibration, 42);
}

QTEST_GUILESS_MAIN(TestOrinConcurrency)
#include "tst_orinconcurrency.moc"
