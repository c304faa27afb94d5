// The simulated dongle's line: framing and recording, hang-up, reconnect, and the faults on request.
#include "tests/sim/hostend.h"
#include "tools/donglesim.h"
#include "tools/ptymaster.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// With no status set, the simulator answers the status request with status byte 00.
const QByteArray StatusRequest = hex("04 20 05 00");
const QByteArray StatusReply = hex("05 00 05 00 00");

// Builds size bytes of fill behind a request header: the field's low byte, then 0x20 with the
// field's upper five bits. withLength(8191) starts FF 3F and withLength(0) starts 00 20.
QByteArray withLength(int field, int size, char fill)
{
    QByteArray m(size, fill);
    m[0] = char(field & 0xFF);
    m[1] = char(0x20 | ((field >> 8) & 0x1F));
    return m;
}

} // namespace

class TestSimLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsWholeMessages_data();
    void recordsWholeMessages();
    void waitForMessagesTimesOut();
    void hangUpIsSeenByTheHost();
    void hostMayReconnect();
    void silentRecordsButAnswersNothing();
    void rawBytesArriveAsGiven();
    void pacedRepliesTakeTheirLineTime();
    void servesAGivenDescriptor();
    void serveProgramPrintsPathAndStopsOnTerm();

private:
    std::unique_ptr<DongleSimulator> sim;
    HostEnd host;
};

void TestSimLine::init()
{
    sim = std::make_unique<DongleSimulator>();
    QVERIFY(sim->start());
    QVERIFY(host.open(sim->slavePath()));
}

void TestSimLine::cleanup()
{
    host.close();
    sim.reset();
}

// The stream is cut by each header's 13-bit length, however the bytes are written.
void TestSimLine::recordsWholeMessages_data()
{
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<int>("chunk");     // bytes a write; 0: everything in one write
    // Ends with a status request, so the last reply shows every message before it was framed.
    const QList<QByteArray> mixed { hex("05 00 2A 00 01"), hex("0B 20 04 04 20 03 32 00 44 95 08"), hex("02 20"),
                                    hex("08 00 20 02 80 C8 B3 08"), StatusRequest };
    QTest::newRow("mixed, one write") << mixed << 0;
    QTest::newRow("mixed, a byte a write") << mixed << 1;
    QTest::newRow("mixed, three bytes a write") << mixed << 3;
    QTest::newRow("length 1 is three bytes") << QList<QByteArray> { hex("01 20 AA"), StatusRequest } << 0;
    // The stream of 8198 bytes goes out in nine writes of up to 1000 bytes, the last one 198.
    QTest::newRow("length 0 is 8194 bytes") << QList<QByteArray> { withLength(0, 8194, 'x'), StatusRequest } << 1000;
    // 8191 is 0x1FFF, the largest value the 13-bit field holds.
    QTest::newRow("longest field, 8191") << QList<QByteArray> { withLength(8191, 8191, 'y'), StatusRequest } << 0;
}

void TestSimLine::recordsWholeMessages()
{
    QFETCH(QList<QByteArray>, messages);
    QFETCH(int, chunk);
    QByteArray stream;
    for (const QByteArray &m : messages)
        stream += m;
    // With chunk 0 the loop steps by the whole stream, so a single write where mid(at, -1) takes
    // everything. Otherwise pieces of chunk bytes go out 1 ms apart, so a message may be split
    // anywhere, even inside its header.
    for (int at = 0; at < stream.size(); at += chunk ? chunk : stream.size()) {
        QVERIFY(host.write(stream.mid(at, chunk ? chunk : -1)));
        if (chunk)
            QTest::qWait(1);
    }
    // received() must equal the list exactly, so every boundary fell where each header's length
    // put it.
    QVERIFY(sim->waitForMessages(messages.size(), 5000));
    QCOMPARE(sim->received(), messages);
    // The scan request among the mixed messages draws an 804-byte reply first. Only the last five
    // bytes are compared: the status reply answering the final request.
    QCOMPARE(host.readAvailable(300).right(5).toHex(' '), StatusReply.toHex(' '));
    sim->clearReceived();
    QVERIFY(sim->received().isEmpty());
}

// waitForMessages gives false when fewer messages than asked arrive before the time-out, and
// waiting does not change what was recorded.
void TestSimLine::waitForMessagesTimesOut()
{
    QVERIFY(host.write(StatusRequest));
    QVERIFY(sim->waitForMessages(1, 5000));
    QVERIFY(!sim->waitForMessages(2, 100));
    QCOMPARE(sim->received().size(), 1);
}

void TestSimLine::hangUpIsSeenByTheHost()
{
    QVERIFY(host.write(StatusRequest));
    QCOMPARE(host.readMessage().toHex(' '), StatusReply.toHex(' '));
    // After hangUp the host sees POLLHUP, a read returns 0 for end of file, and write fails.
    sim->hangUp();
    pollfd p { host.fd(), POLLIN, 0 };
    QCOMPARE(::poll(&p, 1, 5000), 1);
    QVERIFY(p.revents & POLLHUP);
    char byte;
    QCOMPARE(::read(host.fd(), &byte, 1), ssize_t(0));
    QVERIFY(!host.write(StatusRequest));
    sim->hangUp();      // a second hang-up is harmless
}

// The host closing its end is no hang-up: it opens the path again and is answered.
void TestSimLine::hostMayReconnect()
{
    for (int round = 0; round < 3; ++round) {
        // Each round opens afresh; open closes any earlier descriptor itself.
        QVERIFY(host.open(sim->slavePath()));
        QVERIFY(host.write(StatusRequest));
        QCOMPARE(host.readMessage().toHex(' '), StatusReply.toHex(' '));
        host.close();
        QTest::qWait(30);   // let the simulator see the line without a host for a moment
    }
    // One recorded request per round: the record is kept across the host's reconnects.
    QCOMPARE(sim->received().size(), 3);
}

// While silent, the simulator still records both messages but sends nothing within 200 ms. Once
// silence ends it answers again, and the record holds all three.
void TestSimLine::silentRecordsButAnswersNothing()
{
    sim->setSilent(true);
    QVERIFY(host.write(StatusRequest + hex("04 20 02 00")));
    QVERIFY(sim->waitForMessages(2, 5000));
    QVERIFY(host.readAvailable(200).isEmpty());
    sim->setSilent(false);
    QVERIFY(host.write(StatusRequest));
    QCOMPARE(host.readMessage().toHex(' '), StatusReply.toHex(' '));
    QCOMPARE(sim->received().size(), 3);
}

// The 3000 bytes follow no framing and must arrive unchanged. The acknowledge sent next must then
// read as one whole message, so nothing was added or left behind.
void TestSimLine::rawBytesArriveAsGiven()
{
    QByteArray garbage;
    for (int i = 0; i < 3000; ++i)
        garbage.append(char((i * 131 + 17) & 0xFF));
    sim->sendRaw(garbage);
    QCOMPARE(host.read(garbage.size(), 5000), garbage);
    sim->sendRaw(hex("03 60 01"));
    QCOMPARE(host.readMessage().toHex(' '), hex("03 60 01").toHex(' '));
}

// 804 bytes at 23040 bytes a second need about 35 ms on the line; paced, they cannot come sooner.
void TestSimLine::pacedRepliesTakeTheirLineTime()
{
    sim->setPaced(true);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.write(hex("0B 20 04 04 20 03 32 00 44 95 08")));
    const QByteArray reply = host.readMessage(5000);
    const qint64 elapsedUs = clock.nsecsElapsed() / 1000;
    QCOMPARE(reply.size(), 804);
    // 804 × 10 × 1 000 000 / 230400 is 34895 µs in integer arithmetic, at ten bits a byte; the
    // bound allows 1 ms less, 33895 µs, for timing slack.
    QVERIFY2(elapsedUs >= 804LL * 10 * 1000000 / 230400 - 1000, qPrintable(QString::number(elapsedUs)));
    // With pacing off again, a normal reply still comes whole.
    sim->setPaced(false);
    QVERIFY(host.write(StatusRequest));
    QCOMPARE(host.readMessage().toHex(' '), StatusReply.toHex(' '));
}

// A simulator given a pty master has no slave path of its own, so the host opens the path that
// openPtyMaster returned. The serial FD comes back with length 07: four leading bytes, two
// characters and the ending zero.
void TestSimLine::servesAGivenDescriptor()
{
    QString path;
    const int master = openPtyMaster(&path);
    QVERIFY(master >= 0);
    HostEnd other;
    QVERIFY(other.open(path));
    DongleSimulator given(master);
    QVERIFY(given.slavePath().isEmpty());
    QVERIFY(given.start());
    given.setSerialNumber("FD");
    QVERIFY(other.write(hex("04 20 02 00")));
    QCOMPARE(other.readMessage().toHex(' '), QByteArray(hex("07 00 02 00") + "FD" + '\0').toHex(' '));
    given.hangUp();
    pollfd p { other.fd(), POLLIN, 0 };
    QCOMPARE(::poll(&p, 1, 5000), 1);
    QVERIFY(p.revents & POLLHUP);
}

// Runs the serve program whose path ORINSIM_SERVE gives, with --serial PROG7. Its first output
// line must be a /dev/pts path that a host can open. The serial comes back with length 0A: four
// bytes, five characters and a zero. terminate sends SIGTERM, after which the program must exit
// normally with code 0.
void TestSimLine::serveProgramPrintsPathAndStopsOnTerm()
{
    QProcess serve;
    serve.start(QStringLiteral(ORINSIM_SERVE), { QStringLiteral("--serial"), QStringLiteral("PROG7") });
    QVERIFY(serve.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(serve.canReadLine(), 5000);
    const QString path = QString::fromLocal8Bit(serve.readLine()).trimmed();
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
    HostEnd other;
    QVERIFY(other.open(path));
    QVERIFY(other.write(hex("04 20 02 00")));
    QCOMPARE(other.readMessage().toHex(' '), QByteArray(hex("0A 00 02 00") + "PROG7" + '\0').toHex(' '));
    serve.terminate();
    QVERIFY(serve.waitForFinished(5000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "tst_simline.moc"
