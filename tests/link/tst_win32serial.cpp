#include <QTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/win32serial.h"
#include "tests/link/linktestsupport.h"

namespace {
HANDLE openPath(const QByteArray &name, DWORD share = 0)
{
    return CreateFileA(name.constData(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

QByteArray pathOf(const PtyPair &pty)
{
    return "\\\\.\\" + pty.slavePath().toLatin1();
}

termios lineOf(const PtyPair &pty)
{
    termios tio {};
    const int fd = ::open(pty.slavePath().toLatin1().constData(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        tcgetattr(fd, &tio);
        ::close(fd);
    }
    return tio;
}

// Opens a new pty master as a port and lets its slave come and go: the master then reports
// POLLHUP without POLLIN, as a USB serial device that vanished can. The master takes the lowest
// free descriptor, which is how the test finds it below the handle.
HANDLE openHungUpMaster()
{
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0)
        return INVALID_HANDLE_VALUE;
    ::close(lowest);
    // Shared: every master is the one /dev/ptmx, which an exclusive opener would lock.
    HANDLE h = openPath("\\\\.\\/dev/ptmx", 3);
    unsigned int number = 0;
    int unlock = 0;
    if (h == INVALID_HANDLE_VALUE || ioctl(lowest, TIOCGPTN, &number) != 0
        || ioctl(lowest, TIOCSPTLCK, &unlock) != 0) {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    const int slave = ::open(QByteArray("/dev/pts/" + QByteArray::number(number)).constData(),
                             O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    ::close(slave);
    return h;
}
} // namespace

// The serial calls themselves, below the port class.
class TestWin32Serial : public QObject
{
    Q_OBJECT

private slots:
    void init() { Win32SerialSeam::reset(); }
    void createRefusesWhatIsNoPort_data();
    void createRefusesWhatIsNoPort();
    void stateRoundTripsThroughTheLine_data();
    void stateRoundTripsThroughTheLine();
    void unsupportedStateIsRefused_data();
    void unsupportedStateIsRefused();
    void readHandsOverBytesBeforeReportingHangUp();
    void hangUpWithoutDataFailsTheRead_data();
    void hangUpWithoutDataFailsTheRead();
};

void TestWin32Serial::createRefusesWhatIsNoPort_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no prefix") << QByteArray("COM1");
    QTest::newRow("COM without number") << QByteArray("\\\\.\\COM");
    QTest::newRow("COM with letters") << QByteArray("\\\\.\\COM1a");
    QTest::newRow("relative path") << QByteArray("\\\\.\\dev/null");
    QTest::newRow("not a tty") << QByteArray("\\\\.\\/dev/null");
    QTest::newRow("missing adapter") << QByteArray("\\\\.\\COM249");
}

void TestWin32Serial::createRefusesWhatIsNoPort()
{
    QFETCH(QByteArray, name);
    QCOMPARE(openPath(name), INVALID_HANDLE_VALUE);
}

void TestWin32Serial::stateRoundTripsThroughTheLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("parity"); // scheme: 0 none, 1 odd, 2 even
    QTest::addColumn<int>("stop");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStops");
    QTest::newRow("link") << 230400 << 8 << 0 << int(ONESTOPBIT) << uint(B230400) << false;
    QTest::newRow("7E2") << 9600 << 7 << 2 << int(TWOSTOPBITS) << uint(B9600) << true;
    QTest::newRow("8O1") << 115200 << 8 << 1 << int(ONESTOPBIT) << uint(B115200) << false;
}

void TestWin32Serial::stateRoundTripsThroughTheLine()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(int, parity);
    QFETCH(int, stop);
    PtyPair pty;
    HANDLE h = openPath(pathOf(pty));
    QVERIFY(h != INVALID_HANDLE_VALUE);

    DCB dcb {};
    QVERIFY(GetCommState(h, &dcb));
    dcb.BaudRate = DWORD(baud);
    dcb.ByteSize = BYTE(bits);
    dcb.Parity = BYTE(parity);
    dcb.fParity = parity != 0;
    dcb.StopBits = BYTE(stop);
    dcb.fDtrControl = DTR_CONTROL_ENABLE; // a pty has no modem lines: kept, not refused
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    QVERIFY(SetCommState(h, &dcb));

    DCB back {};
    QVERIFY(GetCommState(h, &back));
    QCOMPARE(back.BaudRate, DWORD(baud));
    QCOMPARE(int(back.ByteSize), bits);
    QCOMPARE(int(back.Parity), parity);
    QCOMPARE(int(back.StopBits), stop);
    QCOMPARE(int(back.fDtrControl), int(DTR_CONTROL_ENABLE));
    QCOMPARE(int(back.fRtsControl), int(RTS_CONTROL_DISABLE));

    // A pty forces 8 bits without parity on its line, so only these reach it to be seen.
    const termios tio = lineOf(pty);
    QTEST(uint(cfgetospeed(&tio)), "speed");
    QTEST((tio.c_cflag & CSTOPB) != 0, "twoStops");
    QCOMPARE((tio.c_iflag & INPCK) != 0, parity != 0);
    QVERIFY(CloseHandle(h));
}

void TestWin32Serial::unsupportedStateIsRefused_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("stop");
    QTest::newRow("odd rate") << 12345 << 8 << 0;
    QTest::newRow("9 bits") << 9600 << 9 << 0;
    QTest::newRow("stop code 3") << 9600 << 8 << 3;
}

void TestWin32Serial::unsupportedStateIsRefused()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(int, stop);
    PtyPair pty;
    HANDLE h = openPath(pathOf(pty));
    QVERIFY(h != INVALID_HANDLE_VALUE);
    DCB dcb {};
    QVERIFY(GetCommState(h, &dcb));
    const DWORD before = dcb.BaudRate;
    dcb.BaudRate = DWORD(baud);
    dcb.ByteSize = BYTE(bits);
    dcb.StopBits = BYTE(stop);
    QVERIFY(!SetCommState(h, &dcb));
    DCB back {};
    QVERIFY(GetCommState(h, &back));
    QCOMPARE(back.BaudRate, before); // nothing of the refused state was taken
    QVERIFY(CloseHandle(h));
}

void TestWin32Serial::readHandsOverBytesBeforeReportingHangUp()
{
    PtyPair pty;
    HANDLE h = openPath(pathOf(pty));
    QVERIFY(h != INVALID_HANDLE_VALUE);
    DCB dcb {};
    QVERIFY(GetCommState(h, &dcb));
    dcb.BaudRate = 230400;
    dcb.ByteSize = 8;
    QVERIFY(SetCommState(h, &dcb));
    COMMTIMEOUTS t {};
    t.ReadTotalTimeoutConstant = 50;
    QVERIFY(SetCommTimeouts(h, &t));

    // A second exclusive opener is refused while this handle lives.
    QCOMPARE(openPath(pathOf(pty)), INVALID_HANDLE_VALUE);

    QVERIFY(pty.write("abc"));
    char buffer[64];
    DWORD got = 0;
    QVERIFY(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    QCOMPARE(QByteArray(buffer, int(got)), QByteArray("abc"));

    pty.hangUp();
    QVERIFY(!ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    QCOMPARE(got, DWORD(0));
    QVERIFY(!WriteFile(h, "x", 1, &got, nullptr));
    QVERIFY(CloseHandle(h));
}

void TestWin32Serial::hangUpWithoutDataFailsTheRead_data()
{
    QTest::addColumn<int>("staleErrno"); // what an earlier call left in errno
    QTest::newRow("none") << 0;
    QTest::newRow("EAGAIN") << EAGAIN;
    QTest::newRow("EINTR") << EINTR;
}

void TestWin32Serial::hangUpWithoutDataFailsTheRead()
{
    QFETCH(int, staleErrno);
    HANDLE h = openHungUpMaster();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    COMMTIMEOUTS t {};
    t.ReadTotalTimeoutConstant = 1;
    QVERIFY(SetCommTimeouts(h, &t));

    // On its own thread, so a read that never returns fails the test instead of hanging it.
    std::atomic<int> result { -1 };
    std::thread reader([&] {
        char buffer[16];
        DWORD got = 0;
        errno = staleErrno;
        result = ReadFile(h, buffer, sizeof buffer, &got, nullptr) ? 1 : 0;
    });
    if (!waitUntil([&] { return result != -1; }, 10000, 1000)) {
        reader.detach(); // still using the handle: left open
        QFAIL("the read never returned");
    }
    reader.join();
    QCOMPARE(result.load(), 0);
    QVERIFY(CloseHandle(h));
}

QTEST_GUILESS_MAIN(TestWin32Serial)
#include "tst_win32serial.moc"
