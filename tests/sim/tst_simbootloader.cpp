// The simulated dongle's boot loader: commands, status, block checks, acknowledges, the flash.
#include "tests/sim/hostend.h"
#include "link/orinprotocol.h"
#include "tools/donglesim.h"

#include <QtTest>

namespace {

// A block of this size is accepted and one byte more is refused; init passes it to the simulator
// with setBootParams.
constexpr quint32 BlockSize = 256;

// Ten bytes in all: header 0A 00, three fixed bytes, the command byte, then the four guard bytes,
// Orin::BootGuard unless a test passes others.
QByteArray bootCommand(int command, const QByteArray &guard = QByteArray(reinterpret_cast<const char *>(Orin::BootGuard), 4))
{
    return hex("0A 00 00 03 00") + char(command) + guard;
}

QByteArray dataBlock(quint32 address, const QByteArray &bytes)
{
    // The length counts the header, the four address bytes and the data: a 256-byte block gives 6
    // + 256 = 0x106, plus 0x8000 makes 0x8106, sent as 06 81; the 0x8000 bit lies above the 13-bit
    // length field.
    const quint16 header = quint16(0x8000 + 6 + bytes.size());
    QByteArray m;
    m.append(char(header & 0xFF)).append(char(header >> 8));
    // The address goes out least significant byte first.
    for (int shift = 0; shift < 32; shift += 8)
        m.append(char((address >> shift) & 0xFF));
    return m + bytes;
}

QByteArray pattern(int size, int seed)
{
    // Byte i is (7i + seed) mod 256, so each seed gives a block that flashed() can tell from the
    // others; seed 2 starts 02 09 10.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

const QByteArray StatusRequest = hex("04 20 05 00");
// The acknowledge's last byte carries the result: 00 accepts a block and 01 refuses it.
const QByteArray Accepted = hex("03 60 00");
const QByteArray Refused = hex("03 60 01");

} // namespace

class TestSimBootLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeUpdate();
    void commandNeedsGuard_data();
    void commandNeedsGuard();
    void badBlockIsRefused_data();
    void badBlockIsRefused();
    void ackResultOnRequest();
    void restartProgrammingStartsAfresh();

private:
    quint8 askStatus();
    void startProgramming();

    std::unique_ptr<DongleSimulator> sim;
    HostEnd host;
};

// Each test gets a new simulator and a freshly opened host end, with the boot parameters set
// before any command is sent.
void TestSimBootLoader::init()
{
    sim = std::make_unique<DongleSimulator>();
    QVERIFY(sim->start());
    QVERIFY(host.open(sim->slavePath()));
    sim->setBootParams(0x3C000, BlockSize);
}

void TestSimBootLoader::cleanup()
{
    host.close();
    sim.reset();
}

// Returns the fifth byte of a five-byte reply that begins 05 00 05 00; a failed write or any other
// reply gives 0xFF.
quint8 TestSimBootLoader::askStatus()
{
    if (!host.write(StatusRequest))
        return 0xFF;
    const QByteArray reply = host.readMessage();
    return reply.size() == 5 && reply.startsWith(hex("05 00 05 00")) ? quint8(reply[4]) : 0xFF;
}

// Brings the boot loader from running to programming and checks the status after each command:
// BootEnter must give StatusBootIdle before BootStartProgramming gives StatusProgramming. A failed
// check leaves only this helper; the calling test goes on with the failure recorded.
void TestSimBootLoader::startProgramming()
{
    QVERIFY(host.write(bootCommand(Orin::BootEnter)));
    QCOMPARE(askStatus(), quint8(Orin::StatusBootIdle));
    QVERIFY(host.write(bootCommand(Orin::BootStartProgramming)));
    QCOMPARE(askStatus(), quint8(Orin::StatusProgramming));
}

// Starting from StatusRunning, sends five full blocks at FlashBase, FlashBase + 256 and so on,
// each accepted with the status still programming. It then sends a 10-byte block at offset 1280
// and BootProgrammingDone, after which the flash must equal the 1290 bytes sent, in order.
void TestSimBootLoader::wholeUpdate()
{
    QCOMPARE(askStatus(), quint8(Orin::StatusRunning));
    startProgramming();
    QByteArray image;
    for (int k = 0; k < 5; ++k) {
        const QByteArray block = pattern(BlockSize, k);
        QVERIFY(host.write(dataBlock(Orin::FlashBase + k * BlockSize, block)));
        QCOMPARE(host.readMessage().toHex(' '), Accepted.toHex(' '));
        image += block;
        QCOMPARE(askStatus(), quint8(Orin::StatusProgramming));
    }
    // A short last block is within the checks too.
    QVERIFY(host.write(dataBlock(Orin::FlashBase + 5 * BlockSize, pattern(10, 9))));
    QCOMPARE(host.readMessage().toHex(' '), Accepted.toHex(' '));
    image += pattern(10, 9);
    QVERIFY(host.write(bootCommand(Orin::BootProgrammingDone)));
    QCOMPARE(askStatus(), quint8(Orin::StatusRunning));
    QCOMPARE(sim->flashed(), image);
    QCOMPARE(sim->status(), quint8(Orin::StatusRunning));
}

void TestSimBootLoader::commandNeedsGuard_data()
{
    QTest::addColumn<QByteArray>("command");
    // Each row spoils one part of a guarded command; a wrong last guard byte alone is enough to
    // leave the command without effect.
    QTest::newRow("last guard byte wrong") << bootCommand(0, hex("4F 52 42 4D"));
    QTest::newRow("guard all zero") << bootCommand(0, hex("00 00 00 00"));
    // Header 08 00 matches the eight bytes actually sent: three fixed bytes, command 0 and only
    // two guard bytes.
    QTest::newRow("guard cut short") << QByteArray(hex("08 00 00 03 00 00") + QByteArray(reinterpret_cast<const char *>(Orin::BootGuard), 2));
    // The good command with 20 as its second header byte, the form the status request takes.
    QTest::newRow("request, not a set") << QByteArray(hex("0A 20") + bootCommand(0).mid(2));
}

// None of these may move the status from running, yet the simulator must still record each one
// first and byte for byte, so it was framed and then ignored.
void TestSimBootLoader::commandNeedsGuard()
{
    QFETCH(QByteArray, command);
    QVERIFY(host.write(command));
    QCOMPARE(askStatus(), quint8(Orin::StatusRunning));
    QCOMPARE(sim->received().first(), command);
}

void TestSimBootLoader::badBlockIsRefused_data()
{
    QTest::addColumn<bool>("programming");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("length");
    // One row is outside programming; the rest break the address or the length while programming.
    QTest::newRow("not programming") << false << Orin::FlashBase << 16;
    QTest::newRow("address off by one") << true << Orin::FlashBase + 1 << 16;
    QTest::newRow("address a block ahead") << true << Orin::FlashBase + BlockSize << 16;
    QTest::newRow("empty block") << true << Orin::FlashBase << 0;
    QTest::newRow("block too long") << true << Orin::FlashBase << int(BlockSize) + 1;
}

// A refused block must leave the flash empty. While programming, a correct block at FlashBase is
// then accepted, so the refusal did not move the next expected address.
void TestSimBootLoader::badBlockIsRefused()
{
    QFETCH(bool, programming);
    QFETCH(quint32, address);
    QFETCH(int, length);
    if (programming)
        startProgramming();
    QVERIFY(host.write(dataBlock(address, pattern(length, 1))));
    QCOMPARE(host.readMessage().toHex(' '), Refused.toHex(' '));
    QVERIFY(sim->flashed().isEmpty());
    if (!programming)
        return;
    // The refused block moved nothing: the first address is still the one expected.
    QVERIFY(host.write(dataBlock(Orin::FlashBase, pattern(BlockSize, 2))));
    QCOMPARE(host.readMessage().toHex(' '), Accepted.toHex(' '));
    QCOMPARE(sim->flashed(), pattern(BlockSize, 2));
}

// setAckResult(2) makes the next acknowledge carry 02, and that block is not flashed. After
// setAckResult(0) the same block at FlashBase is accepted, so the unflashed block did not move the
// expected address either.
void TestSimBootLoader::ackResultOnRequest()
{
    startProgramming();
    sim->setAckResult(2);
    QVERIFY(host.write(dataBlock(Orin::FlashBase, pattern(BlockSize, 3))));
    QCOMPARE(host.readMessage().toHex(' '), hex("03 60 02").toHex(' '));
    QVERIFY(sim->flashed().isEmpty());
    sim->setAckResult(0);
    QVERIFY(host.write(dataBlock(Orin::FlashBase, pattern(BlockSize, 3))));
    QCOMPARE(host.readMessage().toHex(' '), Accepted.toHex(' '));
    QCOMPARE(sim->flashed(), pattern(BlockSize, 3));
}

// Repeating BootStartProgramming after one accepted block takes the next address back to
// FlashBase, and the flash then holds only the second block. No status is asked between the
// command and the block; the simulator takes them in the order written.
void TestSimBootLoader::restartProgrammingStartsAfresh()
{
    startProgramming();
    QVERIFY(host.write(dataBlock(Orin::FlashBase, pattern(BlockSize, 4))));
    QCOMPARE(host.readMessage().toHex(' '), Accepted.toHex(' '));
    QVERIFY(host.write(bootCommand(Orin::BootStartProgramming)));
    QVERIFY(host.write(dataBlock(Orin::FlashBase, pattern(BlockSize, 5))));
    QCOMPARE(host.readMessage().toHex(' '), Accepted.toHex(' '));
    QCOMPARE(sim->flashed(), pattern(BlockSize, 5));
}

QTEST_GUILESS_MAIN(TestSimBootLoader)
#include "tst_simbootloader.moc"
