/*
 * Drives CBrelIOBase through a real serial port opened on a pseudo-terminal, with a RecordingLink
 * as the consumer, to check how the byte stream is cut into messages. The far end writes whole
 * messages or pieces of them, and the link must hand over each message once and in order, whatever
 * chunking, ring filling, closing or hang-up comes between. Other tests check that SendFrame
 * writes only on an open port and that Close can be called at any time. They also check that a
 * reopened link starts at a fresh header and that a dropped line is reported once.
 */
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "link/breliobase.h"
#include "link/serialport.h"
#include "tests/link/linktestsupport.h"
#include "tests/link/recordinglink.h"

namespace {
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };

// Messages of `size` bytes (the last one shorter) that add up to total bytes.
QList<QByteArray> messagesOf(int total, int size)
{
    QList<QByteArray> out;
    int seed = 0;
    while (total > 0) {
        int n = qMin(size, total);
        if (total - n == 1) // a 1-byte rest cannot be a message
            --n;
        out.append(testMessage(n, seed++));
        total -= n;
    }
    return out;
}

// Running producer and consumer threads.
QPair<int, int> workerThreads()
{
    // Threads are counted by class name; (1, 1) means one producer and one consumer are running.
    return qMakePair(threadsNamed(QStringLiteral("CRxProducer")), threadsNamed(QStringLiteral("CBrelIOBase")));
}

QByteArray joined(const QList<QByteArray> &parts)
{
    QByteArray all;
    for (const QByteArray &p : parts)
        all += p;
    return all;
}
} // namespace

class TestBrelIOBase : public QObject
{
    Q_OBJECT

private slots:
    void framesTheByteStream_data();
    void framesTheByteStream();
    void keepsEveryByteWhenTheRingFills_data();
    void keepsEveryByteWhenTheRingFills();
    void sendFrameWritesOnlyOnAnOpenPort_data();
    void sendFrameWritesOnlyOnAnOpenPort();
    void closeBeforeOpenAndTwiceReturns();
    void reopenStartsAtAHeader();
    void brokenLinkReportsOnceAndReopens();

private:
    void compareFrames(const RecordingLink &link, const QList<QByteArray> &sent);
};

void TestBrelIOBase::compareFrames(const RecordingLink &link, const QList<QByteArray> &sent)
{
    // Frames hold the whole frame buffer, so only the first sent[i].size() bytes are compared.
    const QList<QByteArray> got = link.frames();
    QCOMPARE(got.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(got[i].left(sent[i].size()) == sent[i], qPrintable(QString("message %1").arg(i)));
}

void TestBrelIOBase::framesTheByteStream_data()
{
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<int>("chunk"); // bytes per write of the far end; 0: all in one write

    // Lengths 6, 40, 4 and 300 with types 0, 4, 1 and 0; chunks of 7 split headers as well as
    // bodies.
    const QList<QByteArray> mixed { testMessage(6, 1), testMessage(40, 2, 4), testMessage(4, 3, 1), testMessage(300, 4) };
    QTest::newRow("several in one read") << mixed << 0;
    QTest::newRow("split over reads") << mixed << 7;
    QTest::newRow("byte by byte") << QList<QByteArray> { testMessage(9, 5), testMessage(5, 6) } << 1;
    QTest::newRow("header only") << QList<QByteArray> { testMessage(2, 0) } << 0;
    QTest::newRow("header only, split") << QList<QByteArray> { testMessage(2, 0), testMessage(2, 0, 3) } << 1;
    // A length field of 1 is still framed as three bytes; taking fewer would start the next frame
    // at 0x7f.
    QTest::newRow("length field 1") << QList<QByteArray> { QByteArray("\x01\x00\x7f", 3), testMessage(5, 7) } << 0;
    // 8194 bytes with length field 0, written 1000 at a time, so one message spans nine writes.
    QTest::newRow("length field 0") << QList<QByteArray> { testMessage(8194, 8), testMessage(4, 9) } << 1000;
    // 8191 is the largest 13-bit length, followed by a length-0 message.
    QTest::newRow("longest field") << QList<QByteArray> { testMessage(8191, 10, 4), testMessage(8194, 11) } << 0;
}

void TestBrelIOBase::framesTheByteStream()
{
    QFETCH(QList<QByteArray>, messages);
    QFETCH(int, chunk);
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    link.Open(&port);

    const QByteArray all = joined(messages);
    if (chunk == 0) {
        QVERIFY(pty.write(all));
    } else {
        for (int at = 0; at < all.size(); at += chunk) {
            QVERIFY(pty.write(all.mid(at, chunk)));
            QThread::msleep(3); // let each piece be read on its own
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(link.frameCount(), int(messages.size()), 10000);
    compareFrames(link, messages);
}

void TestBrelIOBase::keepsEveryByteWhenTheRingFills_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("delayUs");
    // The first row is one byte under RingSize; the others overrun the ring several times while
    // the consumer is held or slowed.
    QTest::newRow("ring exactly full") << (CBrelIOBase::RingSize - 1) << 100 << 0;
    QTest::newRow("four rings, slow consumer") << 4 * CBrelIOBase::RingSize << 300 << 200;
    QTest::newRow("long messages") << 3 * CBrelIOBase::RingSize << 8194 << 2000;
}

void TestBrelIOBase::keepsEveryByteWhenTheRingFills()
{
    QFETCH(int, total);
    QFETCH(int, size);
    QFETCH(int, delayUs);
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    link.setDelayUs(delayUs);
    // Holding is set before Open, so the very first frame blocks the consumer.
    link.holdAfterFirstFrame();
    link.Open(&port);

    // The first message holds the consumer, so everything after it piles up in the ring.
    QList<QByteArray> sent { testMessage(4, 99) };
    QVERIFY(pty.write(sent.first()));
    // The first frame is recorded before the consumer blocks, so this count reaches 1 while it is
    // held.
    QTRY_COMPARE_WITH_TIMEOUT(link.frameCount(), 1, 5000);

    const QList<QByteArray> burst = messagesOf(total, size);
    sent += burst;
    const QByteArray bytes = joined(burst);
    std::atomic<bool> written { false };
    // The write runs on its own thread since it may block while the link is not reading. The 300
    // ms pause lets the burst pile up before release.
    std::thread writer([&] { written = pty.write(bytes); });
    QThread::msleep(300);
    link.release();
    writer.join();
    QVERIFY(written);
    // 30 s covers the slow rows, at up to 2 ms per frame.
    QTRY_COMPARE_WITH_TIMEOUT(link.frameCount(), int(sent.size()), 30000);
    compareFrames(link, sent);
}

void TestBrelIOBase::sendFrameWritesOnlyOnAnOpenPort_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("arrives");
    QTest::newRow("open") << "open" << 9 << true;
    QTest::newRow("length 0") << "open" << 0 << false;
    QTest::newRow("before open") << "before" << 9 << false;
    QTest::newRow("after close") << "closed" << 9 << false;
}

void TestBrelIOBase::sendFrameWritesOnlyOnAnOpenPort()
{
    QFETCH(QString, when);
    QFETCH(int, length);
    QFETCH(bool, arrives);
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    if (when != QLatin1String("before"))
        link.Open(&port);
    if (when == QLatin1String("closed"))
        link.Close();

    CBrelFrame frame;
    // Type 1 (bit 13) and length field 2; the seven appended bytes make the 9 bytes expected on
    // the wire.
    frame.setHeader(quint16((1 << 13) | 2));
    for (int i = 2; i < 9; ++i)
        frame.Append8(quint8(0xA0 + i));
    // With length field 0, SendFrame must not write even on an open port.
    if (length == 0)
        frame.setHeader(quint16(1 << 13));

    MessageLog log;
    link.SendFrame(&frame);
    // Rows where nothing should arrive wait only 200 ms.
    const QByteArray wire = pty.readFor(9, arrives ? 5000 : 200);
    if (arrives)
        QCOMPARE(wire, QByteArray(reinterpret_cast<const char *>(frame.data), 9));
    else
        QCOMPARE(wire, QByteArray());
    // A skipped write must not log a "not open" line either.
    QCOMPARE(log.countContaining(QStringLiteral("not open")), 0);
}

void TestBrelIOBase::closeBeforeOpenAndTwiceReturns()
{
    PtyPair pty;
    QSerialPort port; // outlives the link, as the window's port outlives the interface
    RecordingLink link;
    // Close before any Open must simply return.
    link.Close();
    QVERIFY(!link.isRunning());

    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    link.Open(&port);
    QVERIFY(link.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(workerThreads(), qMakePair(1, 1), 5000);

    MessageLog log;
    link.Close();
    QVERIFY(!link.isRunning());
    // Close also closes the port it was given.
    QVERIFY(!port.isOpen());
    link.Close();
    QVERIFY(!link.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(workerThreads(), qMakePair(0, 0), 5000);
    // Only the first Close logs; the second does nothing.
    QCOMPARE(log.count(QStringLiteral(" Closed port")), 1);
    QVERIFY(log.count(QStringLiteral("rxerror")) <= 1); // a read cut short by the close
}

void TestBrelIOBase::reopenStartsAtAHeader()
{
    PtyPair pty;
    QSerialPort port;
    port.configure(pty.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    link.Open(&port);

    // Half a message, then the link goes down: nothing of it may be left behind.
    QVERIFY(pty.write(testMessage(20, 1).left(9)));
    QThread::msleep(100);
    link.Close();
    // The half message never became a frame, and Close must drop it.
    QCOMPARE(link.frameCount(), 0);

    QVERIFY(port.open(QIODevice::ReadWrite));
    link.Open(&port);
    const QList<QByteArray> sent { testMessage(12, 2), testMessage(3, 3) };
    QVERIFY(pty.write(joined(sent)));
    QTRY_COMPARE_WITH_TIMEOUT(link.frameCount(), 2, 5000);
    // The frames match only if the new run began at the 12-byte message's header, not inside the
    // old 9 bytes.
    compareFrames(link, sent);
}

void TestBrelIOBase::brokenLinkReportsOnceAndReopens()
{
    auto pty = std::make_unique<PtyPair>();
    QSerialPort port;
    port.configure(pty->portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    link.Open(&port);
    QTRY_COMPARE_WITH_TIMEOUT(workerThreads(), qMakePair(1, 1), 5000);

    MessageLog log;
    // Closing the master drops the line under the open port.
    pty->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("rxerror")), 1, 5000);
    // The link closes the port itself after the error.
    QVERIFY(!port.isOpen());
    // Broken: the producer idles instead of failing read after read.
    QThread::msleep(300);
    QCOMPARE(log.count(QStringLiteral("rxerror")), 1);
    // Its threads keep running after the error.
    QVERIFY(link.isRunning());

    // Connect again without a Close: the old threads end, the new opening stays open.
    pty = std::make_unique<PtyPair>();
    port.configure(pty->portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    link.Open(&port);
    // This Open ends the old run, which logs " Closed port" once, yet leaves the newly opened port
    // open.
    QCOMPARE(log.count(QStringLiteral(" Closed port")), 1);
    QVERIFY(port.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(workerThreads(), qMakePair(1, 1), 5000);

    // 60 messages of 50 bytes each.
    const QList<QByteArray> sent = messagesOf(3000, 50);
    QVERIFY(pty->write(joined(sent)));
    QTRY_COMPARE_WITH_TIMEOUT(link.frameCount(), int(sent.size()), 10000);
    compareFrames(link, sent);
    // The new run must read without a second error.
    QCOMPARE(log.count(QStringLiteral("rxerror")), 1);
}

QTEST_GUILESS_MAIN(TestBrelIOBase)
#include "tst_breliobase.moc"
