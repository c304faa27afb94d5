// Opening the interface on an open, a closed and a failing port, and the way its signals travel.
#include <QtTest>

#include <QThread>

#include "link/orinprotocol.h"
#include "tests/iface/simulatedlink.h"

namespace {

// Collects the debug lines written while it exists.
class DebugCapture
{
public:
    DebugCapture() : previous(qInstallMessageHandler(&DebugCapture::handle)) { current = this; }
    ~DebugCapture()
    {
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
        QMutexLocker locker(&current->linesLock);
        current->captured.append(text);
    }

    static inline DebugCapture *current = nullptr;
    QtMessageHandler previous = nullptr;
    mutable QMutex linesLock;   // guards captured
    QStringList captured;
};

// Levels at points 0..2, and waits for the interface to store them.
bool scanThreePoints(SimulatedLink &link, SignalLog &log, const QByteArray &levels)
{
    const int before = int(log.entries().count(QStringLiteral("NewScanData(3)")));
    link.iface.StartScan(144000000, 3, 5000);
    link.sim.sendRaw(itemReply(Orin::ItemScan, levels));
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        if (log.entries().count(QStringLiteral("NewScanData(3)")) > before)
            return true;
        QThread::msleep(5);
    }
    return false;
}

void compareLevels(COrinInterface &iface, const QVector<double> &trace, const QVector<double> &peak)
{
    QMutexLocker locker(&iface.dataLock);
    for (int i = 0; i < Orin::MaxScanPoints; ++i) {
        QCOMPARE(iface.trace[i], trace.value(i, trace.last()));
        QCOMPARE(iface.peak[i], peak.value(i, peak.last()));
    }
}

// A thread that is stopped however the test leaves.
class ReceiverThread : public QThread
{
public:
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
    SignalLog log;
    log.watch(&link.iface);
    QVERIFY(scanThreePoints(link, log, hexBytes("C4 BA 9C")));

    {
        DebugCapture capture;
        link.iface.Open(&link.port);
        QCOMPARE(capture.lines(), QStringList());
    }
    QVERIFY(link.iface.isRunning());
    compareLevels(link.iface, { -60, -70, -100, -120 }, { -60, -70, -100, -150 });

    // The link still answers on the threads it had.
    QVERIFY(scanThreePoints(link, log, hexBytes("D8 C4 9C")));
    compareLevels(link.iface, { -40, -60, -100, -120 }, { -40, -60, -100, -150 });
}

void TestOrinOpen::openAfterCloseRunsAgain()
{
    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());
    SignalLog log;
    log.watch(&link.iface);
    QVERIFY(scanThreePoints(link, log, hexBytes("C4 BA 9C")));

    link.iface.Close();
    QVERIFY(!link.iface.isRunning());
    QVERIFY(!link.port.isOpen());

    QTest::ignoreMessage(QtDebugMsg, " Port Open");
    link.iface.Open(&link.port);
    QVERIFY(link.port.isOpen());
    QVERIFY(link.iface.isRunning());
    compareLevels(link.iface, { -120 }, { -150 });

    QVERIFY(scanThreePoints(link, log, hexBytes("81 7F 00")));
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
    SignalLog log;
    log.watch(&link.iface);
    QVERIFY(scanThreePoints(link, log, hexBytes("C4 BA 9C")));
    link.iface.ResetPeak();
    link.iface.Close();

    QSerialPort holder;
    if (failure == "missing") {
        link.port.configure(QStringLiteral("/dev/orin-no-such-port"), linkSettings());
    } else if (failure == "busy") {
        holder.configure(link.sim.slavePath(), linkSettings());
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
    SimulatedLink link;
    link.sim.setCalibration(-321);
    QVERIFY(link.start());

    // The thread goes first, so the receiver is deleted only once its thread has ended.
    auto receiver = std::make_unique<SignalLog>();
    ReceiverThread receiverThread;
    receiverThread.start();
    receiver->moveToThread(&receiverThread);
    receiver->watch(&link.iface);

    QMutex seenLock;    // guards calibrationSeen
    int calibrationSeen = 0;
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
    link.sim.sendRaw(hexBytes("03 60 00"));

    const QStringList all { "NewInfoData", "NewStatus(0)", "NewScanData(100)", "BootSendDataComplete" };
    for (const QString &entry : all)
        QTRY_VERIFY2_WITH_TIMEOUT(receiver->contains(entry), qPrintable(entry), 5000);
    {
        QMutexLocker locker(&seenLock);
        QCOMPARE(calibrationSeen, -321);
    }
    const QList<QThread *> threads = receiver->deliveryThreads();
    QVERIFY(!threads.isEmpty());
    for (QThread *thread : threads)
        QCOMPARE(thread, static_cast<QThread *>(&receiverThread));
}

QTEST_GUILESS_MAIN(TestOrinOpen)
#include "tst_orinopen.moc"
