// Opening the interface on an open, a closed and a failing port, and the way its signals travel.
#include <QtTest>

#include <QThread>

#include <atomic>

#include "link/orinprotocol.h"
#include "tests/iface/simulatedlink.h"

namespace {

// Collects the debug lines written while it exists, from any thread.
class DebugCapture
{
public:
    // The pointer is set before the handler goes in, so a line arriving from another thread the
    // moment the handler is installed already finds this capture. Captured lines are kept here and
    // not passed on to the previous handler.
    DebugCapture()
    {
        current = this;
        previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture()
    {
        // The previous handler is restored before the pointer is cleared, so a late line either
        // lands in this capture or goes to the old handler.
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker locker(&linesLock);
        return captured;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (DebugCapture *capture = current.load()) {
            QMutexLocker locker(&capture->linesLock);
            capture->captured.append(text);
        }
    }

    // A message handler is a plain function with no context, so the one live capture is reached
    // through this static pointer, which is read from any thread.
    static inline std::atomic<DebugCapture *> current { nullptr };
    QtMessageHandler previous = nullptr;
    mutable QMutex linesLock;   // guards captured
    QStringList captured;
};

// Levels at points 0..2, and waits for the interface to store them.
bool scanThreePoints(SimulatedLink &link, const QByteArray &levels)
{
    // Only NewScanData(3) entries beyond those already logged count, so a scan stored by an
    // earlier call is not taken for this one.
    const int before = int(link.log.entries().count(QStringLiteral("NewScanData(3)")));
    link.iface.StartScan(144000000, 3, 5000);
    // Each payload byte is one signed level: C4, BA and 9C give -60, -70 and -100 at points 0, 1
    // and 2.
    link.sendRaw(itemReply(Orin::ItemScan, levels));
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // The log lives in this thread, so queued signals reach it only while events are processed
        // here; the short sleep keeps the poll from spinning.
        QCoreApplication::processEvents();
        if (link.log.entries().count(QStringLiteral("NewScanData(3)")) > before)
            return true;
        QThread::msleep(5);
    }
    return false;
}

void compareLevels(COrinInterface &iface, const QVector<double> &trace, const QVector<double> &peak)
{
    QMutexLocker locker(&iface.dataLock);
    for (int i = 0; i < Orin::MaxScanPoints; ++i) {
        // Points past the end of the list compare against its last value, so { -60, -70, -100,
        // -120 } means -120 at every point from 3 on.
        QCOMPARE(iface.trace[i], trace.value(i, trace.last()));
        QCOMPARE(iface.peak[i], peak.value(i, peak.last()));
    }
}

// A thread that is stopped however the test leaves.
class ReceiverThread : public QThread
{
public:
    // Quitting and waiting here stops the thread even when a failed check returns early, since a
    // QThread must not be destroyed while it runs.
    ~ReceiverThread() override
    {
        quit();
        wait();
    }
};

} // namespace

class TestOrinOpen : public QObject
{
    Q_OBJECT

private slots:
    void openOnOpenPortChangesNothing();
    void openAfterCloseRunsAgain();
    void openFailure_data();
    void openFailure();
    void signalsQueuedToReceiverThread();
};

void TestOrinOpen::openOnOpenPortChangesNothing()
{
    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());
    QVERIFY(scanThreePoints(link, hexBytes("C4 BA 9C")));

    {
        DebugCapture capture;
        link.iface.Open(&link.port);
        // A second Open on the running link writes no debug line, neither " Port Open" nor " Open
        // Failed".
        QCOMPARE(capture.lines(), QStringList());
    }
    QVERIFY(link.iface.isRunning());
    compareLevels(link.iface, { -60, -70, -100, -120 }, { -60, -70, -100, -150 });

    // The link still answers on the threads it had.
    QVERIFY(scanThreePoints(link, hexBytes("D8 C4 9C")));
    compareLevels(link.iface, { -40, -60, -100, -120 }, { -40, -60, -100, -150 });
}

void TestOrinOpen::openAfterCloseRunsAgain()
{
    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());
    QVERIFY(scanThreePoints(link, hexBytes("C4 BA 9C")));

    link.iface.Close();
    QVERIFY(!link.iface.isRunning());
    QVERIFY(!link.port.isOpen());

    // The test fails unless exactly this debug line appears.
    QTest::ignoreMessage(QtDebugMsg, " Port Open");
    link.iface.Open(&link.port);
    QVERIFY(link.port.isOpen());
    QVERIFY(link.iface.isRunning());
    // Reopening refills the arrays: trace -120 and peak -150 at every point, with nothing left of
    // the scan before the close.
    compareLevels(link.iface, { -120 }, { -150 });

    // 81, 7F and 00 are the extremes and the zero of a signed byte: -127, 127 and 0.
    QVERIFY(scanThreePoints(link, hexBytes("81 7F 00")));
    compareLevels(link.iface, { -127, 127, 0, -120 }, { -127, 127, 0, -150 });
}

void TestOrinOpen::openFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no such device") << "missing";
    QTest::newRow("port held by another opener") << "busy";
    QTest::newRow("no port at all") << "none";
}

void TestOrinOpen::openFailure()
{
    QFETCH(QString, failure);

    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());
    QVERIFY(scanThreePoints(link, hexBytes("C4 BA 9C")));
    // ResetPeak leaves the peaks at -130, so the -150 found after the failed Open shows that Open
    // refilled them even though no port opened.
    link.iface.ResetPeak();
    link.iface.Close();

    QSerialPort holder;
    if (failure == "missing") {
        link.port.configure(QStringLiteral("/dev/orin-no-such-port"), linkSettings());
    } else if (failure == "busy") {
        holder.configure(link.sim.slavePath(), linkSettings());
        // The holder takes the slave end first, so the link's own open of the same path fails.
        QVERIFY(holder.open(QIODevice::ReadWrite));
    }

    QTest::ignoreMessage(QtDebugMsg, " Open Failed");
    link.iface.Open(failure == "none" ? nullptr : &link.port);

    QVERIFY(!link.port.isOpen());
    QVERIFY(!link.iface.isRunning());
    compareLevels(link.iface, { -120 }, { -150 });
}

// Emitted on the consumer thread, each signal reaches a receiver in a third thread there, queued,
// and the receiver finds the values it announces.
void TestOrinOpen::signalsQueuedToReceiverThread()
{
    // Torn down in reverse: the link's threads stop, then the receiver's, then the receiver goes.
    auto receiver = std::make_unique<SignalLog>();
    ReceiverThread receiverThread;
    SimulatedLink link;
    link.sim.setCalibration(-321);
    QVERIFY(link.start());
    receiver->moveToThread(&receiverThread);
    receiverThread.start();
    receiver->watch(&link.iface);

    QMutex seenLock;    // guards calibrationSeen
    int calibrationSeen = 0;
    // The receiver is the context, so this runs on the receiver's thread; dataLock is released
    // before seenLock is taken, so the two locks are never held together.
    connect(&link.iface, &COrinInterface::NewInfoData, receiver.get(), [&] {
        QMutexLocker dataLocker(&link.iface.dataLock);
        const int value = link.iface.freqCalibration;
        dataLocker.unlock();
        QMutexLocker locker(&seenLock);
        calibrationSeen = value;
    });

    link.iface.RequestDeviceInfo();
    link.iface.RequestStatus();
    link.iface.StartScan(144000000, 100, 5000);
    // Header word 0x6003: type 3 in the top three bits, size 3 counting the two header bytes and
    // one body byte.
    link.sendRaw(hexBytes("03 60 00"));

    const QStringList all { "NewInfoData", "NewStatus(0)", "NewScanData(100)", "BootSendDataComplete" };
    for (const QString &entry : all)
        QTRY_VERIFY2_WITH_TIMEOUT(receiver->contains(entry), qPrintable(entry), 5000);
    {
        QMutexLocker locker(&seenLock);
        QCOMPARE(calibrationSeen, -321);
    }
    const QList<QThread *> threads = receiver->deliveryThreads();
    QVERIFY(!threads.isEmpty());
    // Every logged entry, not only the first, must have been delivered on the receiver's thread.
    for (QThread *thread : threads)
        QCOMPARE(thread, static_cast<QThread *>(&receiverThread));
}

QTEST_GUILESS_MAIN(TestOrinOpen)
#include "tst_orinopen.moc"
