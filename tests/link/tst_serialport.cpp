/*
 * Tests QSerialPort against a pseudo-terminal pair that stands in for a COM port. Each check looks
 * both at the termios the tty really carries and at what Win32SerialSeam recorded: the last DCB
 * set, the modem lines and per-call counts. Because init resets the seam before each test function
 * and data row, every callCount starts from zero. The tests configure a port, open it, then read,
 * write, hang up, or make one seam call fail, and check how the port refuses, reports or closes
 * itself. Many then open again to show no handle or lock was left behind.
 */
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "link/serialport.h"
#include "tests/link/linktestsupport.h"

namespace {
// The link's line settings; openAppliesLinkSettings expects 230400 baud, 8 data bits, no parity
// and one stop bit from them.
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };

SerialSettings withFlow(int flowControl)
{
    // Copies the link settings and changes only flowControl, so a row differs from the link in
    // that one field; the tests use 0 none, 1 hardware, 2 software and 3 as out of range.
    SerialSettings s = LinkSettings;
    s.flowControl = flowControl;
    return s;
}

// The line Qt's debug stream makes of a text and a device path.
QString failureLine(const char *text, const QString &path)
{
    // Backslashes are doubled as the debug stream quotes them, then the text, a space and the
    // quoted path are joined. Since every text ends in a space, the result has two spaces: "Cannot
    // open com port " with \\.\COM250 gives the literal checked at the end of
    // portAlreadyHeldIsRefused.
    QString quoted = path;
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QString::fromLatin1(text) + QLatin1String(" \"") + quoted + QLatin1Char('"');
}
} // namespace

// Runs the port class's open, read, write and close paths over a real tty while counting the
// serial calls beneath it.
class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void init() { Win32SerialSeam::reset(); }

    void configureStoresPathAndTimeout_data();
    void configureStoresPathAndTimeout();
    void openAppliesLinkSettings();
    void flowControlSetsLines_data();
    void flowControlSetsLines();
    void flowControlOutOfRangeRefused();
    void failingStepLeavesPortClosed_data();
    void failingStepLeavesPortClosed();
    void portAlreadyHeldIsRefused();
    void openNotOpenOnlyReports();
    void readReturnsWhatArrivedOrNothingAfterTimeout_data();
    void readReturnsWhatArrivedOrNothingAfterTimeout();
    void writeReachesFarEnd();
    void hangUpFailsReadAndClosesQuietly();
    void failedWriteClosesPort();
    void concurrentCloseClosesOnce();
    void destructorClosesOpenPort();
};

void TestSerialPort::configureStoresPathAndTimeout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("stored");
    QTest::newRow("zero") << "COM5" << 0 << "\\\\.\\COM5" << 1;
    QTest::newRow("negative") << "COM12" << -5 << "\\\\.\\COM12" << 1;
    QTest::newRow("kept") << "COM3" << 20 << "\\\\.\\COM3" << 20;
}

void TestSerialPort::configureStoresPathAndTimeout()
{
    QFETCH(QString, name);
    QFETCH(int, timeout);
    QSerialPort port;
    SerialSettings s = LinkSettings;
    s.readTimeoutMs = timeout;
    port.configure(name, s);
    QTEST(port.devicePath(), "path");
    QTEST(port.currentSettings().readTimeoutMs, "stored");
    QCOMPARE(port.currentSettings().baudRate, 230400);
    QVERIFY(!port.isOpen());
    // configure only stores the path and settings: no handle is created and the port stays closed.
    QCOMPARE(Win32SerialSeam::callCount("CreateFileA"), 0);
}

void TestSerialPort::openAppliesLinkSettings()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(port.isOpen());
    // The port adds Unbuffered to the mode asked for, so QIODevice keeps no read buffer of its own
    // in front of the line.
    QCOMPARE(port.openMode(), QIODevice::ReadWrite | QIODevice::Unbuffered);
    QVERIFY(port.isSequential());

    // What the tty really carries now, read through a second descriptor of the same line.
    const int fd = ::open(pty.slavePath().toLatin1().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios tio {};
    QCOMPARE(tcgetattr(fd, &tio), 0);
    ::close(fd);
    QCOMPARE(cfgetospeed(&tio), speed_t(B230400));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // No parity, one stop bit and no hardware flow control on the line.
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(0));
    // Raw mode: no line editing, echo or signal characters, so every byte reaches the reader as
    // sent.
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));

    // The DCB handed to the most recent SetCommState, as the seam recorded it.
    const DCB dcb = Win32SerialSeam::lastSetState();
    QCOMPARE(dcb.BaudRate, DWORD(230400));
    QCOMPARE(int(dcb.ByteSize), 8);
    QCOMPARE(int(dcb.fParity), 0);
    QCOMPARE(int(dcb.StopBits), int(ONESTOPBIT));
    QCOMPARE(int(dcb.fBinary), 1); // kept from what the driver reported
}

void TestSerialPort::flowControlSetsLines_data()
{
    QTest::addColumn<int>("flow");
    QTest::addColumn<int>("ctsFlow");
    QTest::addColumn<int>("xonXoff");
    QTest::addColumn<int>("dtr");
    QTest::addColumn<int>("rts");
    QTest::addColumn<bool>("termiosCts");
    QTest::addColumn<bool>("dtrHigh"); // the lines the dongle sees
    QTest::addColumn<bool>("rtsHigh");
    QTest::newRow("none") << 0 << 0 << 0 << int(DTR_CONTROL_DISABLE) << int(RTS_CONTROL_DISABLE) << false
                          << false << false;
    // Hardware flow is the only row that turns on CTS flow and drives DTR and RTS high; software
    // flow only sets XON/XOFF in both directions.
    QTest::newRow("hardware") << 1 << 1 << 0 << int(DTR_CONTROL_ENABLE) << int(RTS_CONTROL_ENABLE) << true
                              << true << true;
    QTest::newRow("software") << 2 << 0 << 1 << int(DTR_CONTROL_DISABLE) << int(RTS_CONTROL_DISABLE) << false
                              << false << false;
}

void TestSerialPort::flowControlSetsLines()
{
    QFETCH(int, flow);
    QFETCH(int, xonXoff);
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), withFlow(flow));
    QVERIFY(port.open(QIODevice::ReadWrite));

    const DCB dcb = Win32SerialSeam::lastSetState();
    QTEST(int(dcb.fOutxCtsFlow), "ctsFlow");
    QCOMPARE(int(dcb.fOutxDsrFlow), 0);
    QCOMPARE(int(dcb.fOutX), xonXoff);
    QCOMPARE(int(dcb.fInX), xonXoff);
    QTEST(int(dcb.fDtrControl), "dtr");
    QTEST(int(dcb.fRtsControl), "rts");
    QTEST(Win32SerialSeam::lastModemLines().dtr, "dtrHigh");
    QTEST(Win32SerialSeam::lastModemLines().rts, "rtsHigh");

    const int fd = ::open(pty.slavePath().toLatin1().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios tio {};
    QCOMPARE(tcgetattr(fd, &tio), 0);
    ::close(fd);
    QTEST((tio.c_cflag & CRTSCTS) != 0, "termiosCts");
    // XON/XOFF must reach the tty for output and input alike, and be off in both when the row does
    // not ask for it.
    QCOMPARE((tio.c_iflag & IXON) != 0, xonXoff == 1);
    QCOMPARE((tio.c_iflag & IXOFF) != 0, xonXoff == 1);
}

void TestSerialPort::flowControlOutOfRangeRefused()
{
    PtyPair pty;
    QSerialPort port;
    // A flow control value of 3 is past the three known schemes.
    port.configure(pty.portName(), withFlow(3));
    {
        MessageLog log;
        QVERIFY(!port.open(QIODevice::ReadWrite));
        // The refusal is silent, unlike a failing serial call, and comes before any state is set.
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('|')));
    }
    QVERIFY(!port.isOpen());
    QCOMPARE(Win32SerialSeam::callCount("SetCommState"), 0);
    // The one CloseHandle shows the handle opened before the check was released, which the second
    // port's successful open confirms.
    QCOMPARE(Win32SerialSeam::callCount("CloseHandle"), 1);

    // The handle was closed: the port can be had again.
    QSerialPort other;
    other.configure(pty.portName(), LinkSettings);
    QVERIFY(other.open(QIODevice::ReadWrite));
}

void TestSerialPort::failingStepLeavesPortClosed_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("closes");
    // Rows follow open's order of steps. A failing CreateFileA leaves no handle and so nothing to
    // close; each later step fails with one handle held, which must be closed once.
    QTest::newRow("create") << QByteArray("CreateFileA") << QByteArray("Cannot open com port ") << 0;
    QTest::newRow("queues") << QByteArray("SetupComm") << QByteArray("Cannot Set Queue sizes com port ") << 1;
    QTest::newRow("timeouts") << QByteArray("SetCommTimeouts") << QByteArray("Cannot Set Timeouts com port ") << 1;
    QTest::newRow("get state") << QByteArray("GetCommState") << QByteArray("Cannot Get dcb settings com port ") << 1;
    QTest::newRow("set state") << QByteArray("SetCommState") << QByteArray("Cannot Set dcb settings com port ") << 1;
}

void TestSerialPort::failingStepLeavesPortClosed()
{
    QFETCH(QByteArray, call);
    QFETCH(QByteArray, text);
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QSignalSpy closing(&port, &QIODevice::aboutToClose);

    Win32SerialSeam::failNext(call.constData());
    {
        MessageLog log;
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QCOMPARE(log.lines(), QStringList { failureLine(text.constData(), port.devicePath()) });
    }
    QVERIFY(!port.isOpen());
    QCOMPARE(port.openMode(), QIODevice::NotOpen);
    QTEST(Win32SerialSeam::callCount("CloseHandle"), "closes");
    // aboutToClose is not emitted, since the port never reached the open state.
    QCOMPARE(closing.count(), 0);

    // Nothing is left held: the next attempt succeeds.
    QVERIFY(port.open(QIODevice::ReadWrite));
}

void TestSerialPort::portAlreadyHeldIsRefused()
{
    PtyPair pty;
    QSerialPort first;
    first.configure(pty.portName(), LinkSettings);
    QVERIFY(first.open(QIODevice::ReadWrite));

    QSerialPort second;
    second.configure(pty.portName(), LinkSettings);
    {
        MessageLog log;
        // A second exclusive opener of the same line is refused with the same message a failing
        // CreateFileA gives.
        QVERIFY(!second.open(QIODevice::ReadWrite));
        QCOMPARE(log.lines(), QStringList { failureLine("Cannot open com port ", second.devicePath()) });
    }
    QVERIFY(!second.isOpen());

    // Another program holding the line is refused the same way.
    first.close();
    const int fd = ::open(pty.slavePath().toLatin1().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    // LOCK_NB makes flock return at once; 0 means this descriptor now holds the exclusive lock the
    // port's open runs into.
    QCOMPARE(flock(fd, LOCK_EX | LOCK_NB), 0);
    {
        MessageLog log;
        QVERIFY(!second.open(QIODevice::ReadWrite));
        QCOMPARE(log.count(failureLine("Cannot open com port ", second.devicePath())), 1);
    }
    ::close(fd);
    // Once the other descriptor is closed the lock is gone and the same port opens.
    QVERIFY(second.open(QIODevice::ReadWrite));

    // A COM name that names no device fails at the first step.
    QSerialPort missing;
    missing.configure(QStringLiteral("COM250"), LinkSettings);
    MessageLog log;
    QVERIFY(!missing.open(QIODevice::ReadWrite));
    QCOMPARE(log.lines(), QStringList { QStringLiteral("Cannot open com port  \"\\\\\\\\.\\\\COM250\"") });
}

void TestSerialPort::openNotOpenOnlyReports()
{
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    // Asking for NotOpen on a closed port fails without creating a handle.
    QVERIFY(!port.open(QIODevice::NotOpen));
    QCOMPARE(Win32SerialSeam::callCount("CreateFileA"), 0);

    QVERIFY(port.open(QIODevice::ReadWrite));
    const int creates = Win32SerialSeam::callCount("CreateFileA");
    // On an open port it reports success and leaves the port open as it is, with no new
    // CreateFileA.
    QVERIFY(port.open(QIODevice::NotOpen));
    QCOMPARE(Win32SerialSeam::callCount("CreateFileA"), creates);
    QVERIFY(port.isOpen());
}

void TestSerialPort::readReturnsWhatArrivedOrNothingAfterTimeout_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("link's 1 ms") << 1;
    QTest::newRow("40 ms") << 40;
}

void TestSerialPort::readReturnsWhatArrivedOrNothingAfterTimeout()
{
    QFETCH(int, timeoutMs);
    PtyPair pty;
    QSerialPort port;
    SerialSettings s = LinkSettings;
    s.readTimeoutMs = timeoutMs;
    port.configure(pty.portName(), s);
    QVERIFY(port.open(QIODevice::ReadWrite));

    // Never sooner than the time-out (a poller that returned at once would spin the producer);
    // later is only the machine being busy.
    char buffer[256];
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
        const qint64 us = timer.nsecsElapsed() / 1000;
        // 50 µs of slack allows for timer granularity: the 40 ms row needs at least 39950 µs per
        // empty read.
        QVERIFY2(us >= timeoutMs * 1000 - 50, qPrintable(QString::number(us)));
    }
    QVERIFY(port.isOpen());

    // The explicit length keeps the embedded zero byte; with 0xff beside it, it shows no byte is
    // treated as text.
    const QByteArray sent("\x01\x02\x00\xff hello", 10);
    QVERIFY(pty.write(sent));
    QByteArray got;
    QElapsedTimer deadline;
    deadline.start();
    // A read may return only part of what was written, so reads are gathered until all ten bytes
    // are in or five seconds pass.
    while (got.size() < sent.size() && deadline.elapsed() < 5000) {
        const qint64 n = port.read(buffer, sizeof buffer);
        QVERIFY(n >= 0);
        got.append(buffer, int(n));
    }
    QCOMPARE(got, sent);
}

void TestSerialPort::writeReachesFarEnd()
{
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QByteArray block(5000, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    QCOMPARE(port.write(block), qint64(block.size()));
    // The far end collects up to the block's size within 5000 ms; the whole block must arrive
    // unchanged.
    QCOMPARE(pty.readFor(block.size(), 5000), block);
}

void TestSerialPort::hangUpFailsReadAndClosesQuietly()
{
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QSignalSpy closing(&port, &QIODevice::aboutToClose);

    pty.hangUp();
    char buffer[64];
    {
        MessageLog log;
        // A hung-up line fails the read with -1 and logs nothing, unlike a failed open.
        QCOMPARE(port.read(buffer, sizeof buffer), qint64(-1));
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('|')));
    }
    QVERIFY(!port.isOpen());
    // The port closes itself with one CloseHandle but does not emit aboutToClose.
    QCOMPARE(closing.count(), 0);
    QCOMPARE(Win32SerialSeam::callCount("CloseHandle"), 1);

    // QIODevice itself warns on writing a closed device and returns -1, so WriteFile is never
    // reached.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
    QCOMPARE(port.write("x", 1), qint64(-1));
    QCOMPARE(Win32SerialSeam::callCount("WriteFile"), 0);
    // With the handle gone, close neither calls CloseHandle again nor emits aboutToClose.
    port.close(); // nothing left to close
    QCOMPARE(Win32SerialSeam::callCount("CloseHandle"), 1);
    QCOMPARE(closing.count(), 0);
}

void TestSerialPort::failedWriteClosesPort()
{
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QSignalSpy closing(&port, &QIODevice::aboutToClose);

    Win32SerialSeam::failNext("WriteFile");
    // A failing WriteFile closes the port the same quiet way a hang-up does.
    QCOMPARE(port.write("abc", 3), qint64(-1));
    QVERIFY(!port.isOpen());
    QCOMPARE(closing.count(), 0);
    QCOMPARE(Win32SerialSeam::callCount("CloseHandle"), 1);

    // A port that closed itself opens again.
    QVERIFY(port.open(QIODevice::ReadWrite));
    QCOMPARE(port.write("abc", 3), qint64(3));
    QCOMPARE(pty.readFor(3, 5000), QByteArray("abc"));
}

void TestSerialPort::concurrentCloseClosesOnce()
{
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    for (int round = 0; round < 20; ++round) {
        // The seam is reset each round because the counts below are checked per round.
        Win32SerialSeam::reset();
        QVERIFY(port.open(QIODevice::ReadWrite));
        // The spy is made after open so it counts only this round's close.
        QSignalSpy closing(&port, &QIODevice::aboutToClose);
        QSemaphore ready;
        QSemaphore go;
        auto closer = [&] {
            ready.release();
            go.acquire();
            port.close();
        };
        std::thread a(closer);
        std::thread b(closer);
        // Both threads have started before either may close: each releases ready, the main thread
        // waits for two, then lets both through at once so the closes race.
        ready.acquire(2);
        go.release(2);
        a.join();
        b.join();
        QVERIFY(!port.isOpen());
        // However the two closes interleave, cancel, close and aboutToClose each happen exactly
        // once.
        QCOMPARE(Win32SerialSeam::callCount("CancelIo"), 1);
        QCOMPARE(Win32SerialSeam::callCount("CloseHandle"), 1);
        QCOMPARE(closing.count(), 1);
    }
}

void TestSerialPort::destructorClosesOpenPort()
{
    PtyPair pty;
    {
        QSerialPort port;
        port.configure(pty.portName(), LinkSettings);
        QVERIFY(port.open(QIODevice::ReadWrite));
    }
    // Leaving scope with the port open cancels pending I/O and closes the handle once, so another
    // port can take the line.
    QCOMPARE(Win32SerialSeam::callCount("CancelIo"), 1);
    QCOMPARE(Win32SerialSeam::callCount("CloseHandle"), 1);
    QSerialPort again;
    again.configure(pty.portName(), LinkSettings);
    QVERIFY(again.open(QIODevice::ReadWrite));
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
