// The simulated dongle's answers to the host's requests, seen from the host's end of the pty.
#include "tests/sim/hostend.h"
#include "tools/donglesim.h"

#include <QtTest>

class TestSimReplies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersRequests_data();
    void answersRequests();
    void staysQuietOn_data();
    void staysQuietOn();
    void setsChangeWhatIsReported_data();
    void setsChangeWhatIsReported();
    void scanHasRequestedLength_data();
    void scanHasRequestedLength();
    void carriersPeakAtTheirPoint_data();
    void carriersPeakAtTheirPoint();

private:
    QVector<int> scanLevels(int points, int stepByte, quint32 startHz);

    std::unique_ptr<DongleSimulator> sim;
    HostEnd host;
};

// The rows expect these values: revisions 100 and 102 appear as 64 00 and 66 00, switch 200 as C8,
// calibration -5 as FB FF, and status 3 as the last byte of the status reply.
void TestSimReplies::init()
{
    sim = std::make_unique<DongleSimulator>();
    QVERIFY(sim->start());
    QVERIFY(host.open(sim->slavePath()));
    sim->setSerialNumber("SN12345");
    sim->setRevisions(100, 102);
    sim->setBootParams(0x3C000, 1024);
    sim->setExtSwitch(200);
    sim->setCalibration(-5);
    sim->setStatus(3);
}

void TestSimReplies::cleanup()
{
    host.close();
    sim.reset();
}

void TestSimReplies::answersRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // Reply length 0C is 12: four leading bytes, seven characters and the ending zero. Replies
    // carry 00 where requests carry 20 in the second header byte.
    QTest::newRow("serial number, zero-ended") << hex("04 20 02 00") << QByteArray(hex("0C 00 02 00") + "SN12345" + '\0');
    QTest::newRow("application revision") << hex("05 20 04 00 01") << hex("07 00 04 00 01 66 00");
    QTest::newRow("boot revision") << hex("05 20 04 00 00") << hex("07 00 04 00 00 64 00");
    // Index 7 gets the application revision just as index 1 does; in these rows only index 0 gives
    // the boot one.
    QTest::newRow("revision index 7 is the application's") << hex("05 20 04 00 07") << hex("07 00 04 00 07 66 00");
    // After the echoed 02 03 00 come init's 0x3C000 and 1024 as little-endian 32-bit values, 00 C0
    // 03 00 and 00 04 00 00.
    QTest::newRow("boot params") << hex("05 20 02 03 00")
                                 << hex("11 00 02 03 00 00 C0 03 00 00 04 00 00 00 40 10 00");
    QTest::newRow("item 9") << hex("04 20 09 00") << hex("06 00 09 00 01 00");
    QTest::newRow("switch 200") << hex("04 20 1A 01") << hex("05 00 1A 01 C8");
    QTest::newRow("calibration -5") << hex("04 20 00 04") << hex("06 00 00 04 FB FF");
    QTest::newRow("status 3") << hex("04 20 05 00") << hex("05 00 05 00 03");
}

void TestSimReplies::answersRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QVERIFY(host.write(request));
    QCOMPARE(host.readMessage().toHex(' '), reply.toHex(' '));
}

// Each of these gets no answer: the status reply that follows is the first thing to arrive.
void TestSimReplies::staysQuietOn_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("transmitter on") << hex("05 00 2A 00 01");
    QTest::newRow("centre frequency") << hex("08 00 20 02 80 C8 B3 08");
    QTest::newRow("unknown item request") << hex("04 20 77 00");
    QTest::newRow("scan request too short") << hex("06 20 04 04 20 03");
    QTest::newRow("acknowledge from the host") << hex("03 60 00");
    QTest::newRow("header only") << hex("02 20");
    QTest::newRow("unused type 2") << hex("04 40 05 00");
}

// The message and a status request go in one write. The first reply read must be the status reply,
// so the message drew nothing, and the record must show the message first and whole.
void TestSimReplies::staysQuietOn()
{
    QFETCH(QByteArray, message);
    QVERIFY(host.write(message + hex("04 20 05 00")));
    QCOMPARE(host.readMessage().toHex(' '), hex("05 00 05 00 03").toHex(' '));
    QVERIFY(sim->waitForMessages(2, 5000));
    QCOMPARE(sim->received().first(), message);
}

void TestSimReplies::setsChangeWhatIsReported_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // Each set is followed by its read-back, and the new value shows in the reply.
    QTest::newRow("switch 3") << hex("05 00 1A 01 03") << hex("04 20 1A 01") << hex("05 00 1A 01 03");
    // 1000 is 0x03E8, sent E8 03; -1000 is 0xFC18 in 16-bit two's complement, sent 18 FC.
    QTest::newRow("calibration 1000") << hex("06 00 00 04 E8 03") << hex("04 20 00 04") << hex("06 00 00 04 E8 03");
    QTest::newRow("calibration -1000") << hex("06 00 00 04 18 FC") << hex("04 20 00 04") << hex("06 00 00 04 18 FC");
    // Only one value byte is sent where two are needed, so the value stays at init's -5.
    QTest::newRow("short set leaves it") << hex("05 00 00 04 01") << hex("04 20 00 04") << hex("06 00 00 04 FB FF");
}

void TestSimReplies::setsChangeWhatIsReported()
{
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // Set and request share one write; the first reply read must answer the request, so the set
    // drew none.
    QVERIFY(host.write(set + request));
    QCOMPARE(host.readMessage().toHex(' '), reply.toHex(' '));
}

// Sends the 11-byte scan request: 0B 20 04 04, the point count as 16 bits, the step byte, then the
// start frequency as 32 bits, all least significant byte first. The reply must echo 04 04 and have
// zero in the top three bits of its second header byte. Every byte after the first four is read as
// one signed level per point. Any other reply, or a failed write, gives an empty list.
QVector<int> TestSimReplies::scanLevels(int points, int stepByte, quint32 startHz)
{
    QByteArray request = hex("0B 20 04 04");
    request.append(char(points & 0xFF)).append(char(points >> 8)).append(char(stepByte));
    for (int shift = 0; shift < 32; shift += 8)
        request.append(char((startHz >> shift) & 0xFF));
    if (!host.write(request))
        return {};
    const QByteArray reply = host.readMessage();
    if (reply.size() < 4 || reply.mid(2, 2) != hex("04 04") || (quint8(reply[1]) >> 5) != 0)
        return {};
    QVector<int> levels;
    for (int i = 4; i < reply.size(); ++i)
        levels.append(qint8(reply[i]));
    return levels;
}

void TestSimReplies::scanHasRequestedLength_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("stepByte");
    QTest::addColumn<quint32>("startHz");
    // The row names read the step byte in 100 Hz units: 50 is 5 kHz and 2 is 200 Hz. Even step 0
    // must give its ten points.
    QTest::newRow("800 of 5 kHz") << 800 << 50 << 144000000u;
    QTest::newRow("500 of 200 Hz") << 500 << 2 << 145950000u;
    QTest::newRow("one point") << 1 << 20 << 430000000u;
    QTest::newRow("step 0") << 10 << 0 << 145000000u;
}

// With no carriers, every point must lie within 3 of the -120 floor.
void TestSimReplies::scanHasRequestedLength()
{
    QFETCH(int, points);
    QFETCH(int, stepByte);
    QFETCH(quint32, startHz);
    sim->setNoiseFloor(-120);
    sim->setCarriers({});
    const QVector<int> levels = scanLevels(points, stepByte, startHz);
    QCOMPARE(levels.size(), points);
    for (int level : levels)
        QVERIFY2(level >= -123 && level <= -117, qPrintable(QString::number(level)));
}

void TestSimReplies::carriersPeakAtTheirPoint_data()
{
    QTest::addColumn<quint32>("carrierHz");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("peakIndex");   // -1: outside the span
    // 800 points of 5 kHz from 144 MHz.
    QTest::newRow("mid span") << 146000000u << -60 << 400;
    // The index is (carrier - 144 MHz) / 5 kHz: 146 MHz gives 400, 147.995 MHz gives 799 and 145
    // MHz gives 200. 150 MHz would be 1200, past the last index 799.
    QTest::newRow("first point") << 144000000u << -80 << 0;
    QTest::newRow("last point") << 147995000u << -50 << 799;
    // 127 is the largest value one signed level byte holds.
    QTest::newRow("strongest level") << 145000000u << 127 << 200;
    QTest::newRow("beyond the span") << 150000000u << -40 << -1;
}

void TestSimReplies::carriersPeakAtTheirPoint()
{
    QFETCH(quint32, carrierHz);
    QFETCH(int, level);
    QFETCH(int, peakIndex);
    sim->setNoiseFloor(-120);
    sim->setCarriers({ { carrierHz, level } });
    const QVector<int> levels = scanLevels(800, 50, 144000000u);
    QCOMPARE(levels.size(), 800);
    for (int i = 0; i < levels.size(); ++i) {
        // Rows outside the span use distance 1000, so every point must then stay in the noise
        // band. At the peak the level is exact, and the two neighbours rise above -110 yet stay
        // below it. Points two to four away are not checked.
        const int distance = peakIndex < 0 ? 1000 : qAbs(i - peakIndex);
        if (distance == 0)
            QCOMPARE(levels[i], level);
        else if (distance == 1)
            QVERIFY2(levels[i] > -110 && levels[i] < level, qPrintable(QString::number(i)));
        else if (distance > 4)
            QVERIFY2(levels[i] >= -123 && levels[i] <= -117, qPrintable(QString::number(i)));
    }
}

QTEST_GUILESS_MAIN(TestSimReplies)
#include "tst_simreplies.moc"
