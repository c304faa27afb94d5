// Every message the interface sends, byte for byte as the simulated dongle receives it.
#include <QtTest>

#include <functional>

#include "link/orinprotocol.h"
#include "tests/iface/simulatedlink.h"

using Send = std::function<void(COrinInterface &)>;
// Registers the callable type, so each row can carry its own calls on the interface as a data
// column.
Q_DECLARE_METATYPE(Send)

namespace {

// The four bytes of Orin::BootGuard that end each boot command below.
QByteArray guard()
{
    return QByteArray(reinterpret_cast<const char *>(Orin::BootGuard), 4);
}

// Byte i is (i * 7 + 3) & 0xFF, giving 3, 10, 17 and so on. The pattern repeats every 256 bytes,
// so a shifted or dropped byte breaks the comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

} // namespace

class TestOrinSend : public QObject
{
    Q_OBJECT

private slots:
    void sentBytes_data();
    void sentBytes();
};

void TestOrinSend::sentBytes_data()
{
    QTest::addColumn<Send>("send");
    QTest::addColumn<QList<QByteArray>>("expected");

    // Header 0B 20 means length 11 and type 1. Then come 800 as 20 03, the step 5000 / 100 = 50 as
    // 32, and 144000000 as 00 44 95 08, all little-endian.
    QTest::newRow("scan 800 x 5 kHz from 144 MHz")
        << Send([](COrinInterface &i) { i.StartScan(144000000, 800, 5000); })
        << QList<QByteArray> { hexBytes("0B 20 04 04 20 03 32 00 44 95 08") };
    QTest::newRow("scan 500 x 200 Hz from 145.95 MHz")
        << Send([](COrinInterface &i) { i.StartScan(145950000, 500, 200); })
        << QList<QByteArray> { hexBytes("0B 20 04 04 F4 01 02 30 05 B3 08") };
    // 25999 / 100 truncates to 259, whose low byte is 3. The frequency 0x01020304 shows the byte
    // order, lowest first.
    QTest::newRow("scan step keeps the low 8 bits of hundreds, truncated")
        << Send([](COrinInterface &i) { i.StartScan(0x01020304, 1, 25999); })
        << QList<QByteArray> { hexBytes("0B 20 04 04 01 00 03 04 03 02 01") };
    // 801 is one past the 800-point scan, so nothing may reach the simulator.
    QTest::newRow("scan of 801 points is not sent")
        << Send([](COrinInterface &i) { i.StartScan(144000000, 801, 5000); })
        << QList<QByteArray> {};
    // Type-0 header (second byte 00); 146000000 = 0x08B3C880 goes out as 80 C8 B3 08.
    QTest::newRow("centre frequency 146 MHz")
        << Send([](COrinInterface &i) { i.SetCenterFrequency(146000000); })
        << QList<QByteArray> { hexBytes("08 00 20 02 80 C8 B3 08") };
    // Any nonzero argument goes out as 01.
    QTest::newRow("transmitter on, off, any nonzero is on")
        << Send([](COrinInterface &i) { i.SetTxOn(1); i.SetTxOn(0); i.SetTxOn(5); })
        << QList<QByteArray> { hexBytes("05 00 2A 00 01"), hexBytes("05 00 2A 00 00"),
                               hexBytes("05 00 2A 00 01") };
    // -1000 is 0xFC18, sent low byte first as 18 FC.
    QTest::newRow("calibration -5 and -1000")
        << Send([](COrinInterface &i) { i.SetFreqCalibration(-5); i.SetFreqCalibration(-1000); })
        << QList<QByteArray> { hexBytes("06 00 00 04 FB FF"), hexBytes("06 00 00 04 18 FC") };
    // Only the low byte is sent, so 258 = 0x102 goes out as 02.
    QTest::newRow("external switch 3 and 258")
        << Send([](COrinInterface &i) { i.SetExtSwitch(3); i.SetExtSwitch(258); })
        << QList<QByteArray> { hexBytes("05 00 1A 01 03"), hexBytes("05 00 1A 01 02") };
    QTest::newRow("status request")
        << Send([](COrinInterface &i) { i.RequestStatus(); })
        << QList<QByteArray> { hexBytes("04 20 05 00") };
    // The seventh request carries item 00 04, the same bytes as the calibration reply that emits
    // NewInfoData in the reply tests.
    QTest::newRow("device information, seven requests in order")
        << Send([](COrinInterface &i) { i.RequestDeviceInfo(); })
        << QList<QByteArray> { hexBytes("04 20 02 00"), hexBytes("05 20 04 00 00"),
                               hexBytes("05 20 04 00 01"), hexBytes("05 20 02 03 00"),
                               hexBytes("04 20 09 00"), hexBytes("04 20 1A 01"),
                               hexBytes("04 20 00 04") };
    // Length 10 is six header and command bytes plus the four guard bytes.
    QTest::newRow("boot commands carry the guard")
        << Send([](COrinInterface &i) { i.BootCommand(0); i.BootCommand(1); i.BootCommand(2); })
        << QList<QByteArray> { hexBytes("0A 00 00 03 00 00") + guard(),
                               hexBytes("0A 00 00 03 00 01") + guard(),
                               hexBytes("0A 00 00 03 00 02") + guard() };

    const QByteArray block = pattern(1024);
    // 6 + 1024 = 1030 = 0x406 gives 06, then 04 with type 4 in the top bits, making 84; the
    // address follows as 00 40 10 00.
    QTest::newRow("block of 1024 bytes at 0x104000")
        << Send([block](COrinInterface &i) {
               i.SendBootData(0x104000, reinterpret_cast<const quint8 *>(block.constData()), 1024);
           })
        << QList<QByteArray> { hexBytes("06 84 00 40 10 00") + block };
    const QByteArray largest = pattern(Orin::MaxBootBlock + 1);
    // 6 + 8185 = 8191 = 0x1FFF, the largest length the 13-bit field holds, which gives FF 9F with
    // type 4.
    QTest::newRow("largest block, 8185 bytes")
        << Send([largest](COrinInterface &i) {
               i.SendBootData(0x12345678, reinterpret_cast<const quint8 *>(largest.constData()), 8185);
           })
        << QList<QByteArray> { hexBytes("FF 9F 78 56 34 12") + largest.left(8185) };
    QTest::newRow("empty block is the address alone")
        << Send([](COrinInterface &i) { i.SendBootData(0x104400, nullptr, 0); })
        << QList<QByteArray> { hexBytes("06 80 00 44 10 00") };
    // 8186 bytes would need a length of 8192, past the field's 8191, so neither call may send
    // anything.
    QTest::newRow("block of 8186 or of a negative length is not sent")
        << Send([largest](COrinInterface &i) {
               const auto *bytes = reinterpret_cast<const quint8 *>(largest.constData());
               i.SendBootData(0x104000, bytes, 8186);
               i.SendBootData(0x104000, bytes, -1);
           })
        << QList<QByteArray> {};
}

void TestOrinSend::sentBytes()
{
    QFETCH(Send, send);
    QFETCH(QList<QByteArray>, expected);

    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());

    send(link.iface);
    // A last request marks the end, so a message that should not go out has had its chance.
    link.iface.RequestStatus();
    const QByteArray marker = hexBytes("04 20 05 00");

    // Waits for one message more than expected, the marker; the exact count then fails any extra
    // message.
    QVERIFY(link.sim.waitForMessages(int(expected.size()) + 1, 5000));
    QList<QByteArray> received = link.sim.received();
    QCOMPARE(received.size(), expected.size() + 1);
    // Comparing hex text makes a mismatch readable byte by byte.
    QCOMPARE(received.takeLast().toHex(' '), marker.toHex(' '));
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(received.at(i).toHex(' '), expected.at(i).toHex(' '));
}

QTEST_GUILESS_MAIN(TestOrinSend)
#include "tst_orinsend.moc"
