// A port opened again after the device went on sending while it was closed: what arrived in
// between is gone, and the first bytes read are the first ones sent after the opening, so a new
// connection starts framing at a message boundary.

#include <QtTest>

#include "link/serialport.h"
#include "tools/donglesim.h"

namespace {

// Everything that arrives within ms, read as the producer reads.
QByteArray drain(QSerialPort &port, int ms)
{
    QByteArray got;
    QDeadlineTimer deadline(ms);
    char buffer[256];
    while (!deadline.hasExpired()) {
        const qint64 n = port.read(buffer, sizeof buffer);
        if (n < 0)
            break;
        got.append(buffer, int(n));
    }
    return got;
}

} // namespace

class ReopenDrill : public QObject
{
    Q_OBJECT

private slots:
    void bytesSentWhileClosedAreNotRead_data();
    void bytesSentWhileClosedAreNotRead();
};

void ReopenDrill::bytesSentWhileClosedAreNotRead_data()
{
    QTest::addColumn<QByteArray>("stale");
    QTest::newRow("one byte") << QByteArray(1, '\x55');
    QTest::newRow("half a reply") << QByteArray::fromHex("2403040480808080");
    QTest::newRow("4 KiB") << QByteArray(4096, '\x7e');
}

void ReopenDrill::bytesSentWhileClosedAreNotRead()
{
    QFETCH(QByteArray, stale);

    DongleSimulator sim;
    QVERIFY(sim.start());
    QSerialPort port;
    port.configure(sim.slavePath(), SerialSettings { 230400, 8, 0, 0, 0, 1 });
    QVERIFY(port.open(QIODevice::ReadWrite));
    const QByteArray first = QByteArray::fromHex("0500050000");
    sim.sendRaw(first);
    QCOMPARE(drain(port, 500), first);
    port.close();

    sim.sendRaw(stale);
    QTest::qWait(300);

    QVERIFY(port.open(QIODevice::ReadWrite));
    const QByteArray fresh = QByteArray::fromHex("050005000e");
    sim.sendRaw(fresh);
    QCOMPARE(drain(port, 500), fresh);
}

QTEST_MAIN(ReopenDrill)
#include "tst_reopendrill.moc"
