#include <QIODevice>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "link/serialport.h"
#include "tests/link/linktestsupport.h"
#include "tests/link/recordinglink.h"
#include "tools/ptymaster.h"

namespace {
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };

// The far end of a line that streams short messages while streaming is on. Its writes never
// block, so a line that nobody reads (the port closed) cannot hold it up.
class StreamingLine
{
public:
    StreamingLine() : master(openPtyMaster(&path, O_NONBLOCK)), writer([this] { run(); }) {}
    ~StreamingLine()
    {
        quit = true;
        writer.join();
        if (master >= 0)
            ::close(master);
    }

    QString portName() const { return path; }

    // Returns once no write of the stream is under way.
    void setStreaming(bool on)
    {
        streaming = on;
        if (!on)
            waitUntil([this] { return paused.load(); }, 5000);
    }

    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            pollfd p { master, POLLOUT, 0 };
            ::poll(&p, 1, 100);
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }

private:
    void run()
    {
        const QByteArray chatter = testMessage(6, 0x40, 4);
        qsizetype at = 0;
        while (!quit) {
            if (!streaming) {
                at = 0;
                paused = true;
                QThread::usleep(100);
                continue;
            }
            paused = false;
            const ssize_t n = ::write(master, chatter.constData() + at, size_t(chatter.size() - at));
            if (n > 0)
                at = (at + n) % chatter.size();
            QThread::usleep(n > 0 ? 20 : 200);
        }
    }

    QString path;
    int master;
    std::atomic<bool> streaming { false };
    std::atomic<bool> paused { true };
    std::atomic<bool> quit { false };
    std::thread writer;
};

// A device whose reads can be held, as a read waiting behind a long write is. Hands out the
// bytes fed to it, a little at a time, as a port's read time-out does.
class HeldPort : public QIODevice
{
public:
    HeldPort() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    ~HeldPort() override { release(); }

    bool isSequential() const override { return true; }

    void feed(const QByteArray &bytes)
    {
        QMutexLocker locker(&pendingLock);
        pending += bytes;
    }
    void holdReads() { holding = true; }
    bool readIsHeld(int ms) { return entered.tryAcquire(1, ms); }
    bool heldReadReturned() const { return returned; }
    void release()
    {
        holding = false;
        gate.release(1 << 20);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (holding) {
            entered.release();
            gate.acquire();
            returned = true;
        }
        QThread::usleep(500);
        QMutexLocker locker(&pendingLock);
        const qint64 n = qMin<qint64>(maxSize, pending.size());
        memcpy(data, pending.constData(), size_t(n));
        pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char *, qint64 maxSize) override { return maxSize; }

private:
    QMutex pendingLock; // guards pending
    QByteArray pending;
    std::atomic<bool> holding { false };
    std::atomic<bool> returned { false };
    QSemaphore entered;
    QSemaphore gate;
};
} // namespace

// How the link stops its threads and starts them again: nothing of one opening reaches the next,
// no opening is closed behind the caller, and no thread is deleted while it runs.
class TestLinkStop : public QObject
{
    Q_OBJECT

private slots:
    void closeWhileStreamingLeavesNothingForTheNextOpening();
    void brokenLinkReopenedAtOnceKeepsTheNewOpening();
    void stopWaitsForAThreadHeldPastItsBoundedWait_data();
    void stopWaitsForAThreadHeldPastItsBoundedWait();
};

void TestLinkStop::closeWhileStreamingLeavesNothingForTheNextOpening()
{
    StreamingLine line;
    QSerialPort port;
    port.configure(line.portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    link.Open(&port);

    // A read under way when Close begins brings in bytes after the stop; they must not be
    // framed as the next opening's first message.
    MessageLog quiet;
    for (int round = 0; round < 1000; ++round) {
        line.setStreaming(true);
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        link.Close();
        line.setStreaming(false);

        link.clearFrames();
        QVERIFY(port.open(QIODevice::ReadWrite));
        link.Open(&port);
        const QByteArray reply = testMessage(8, round);
        QVERIFY(line.write(reply));
        QVERIFY2(waitUntil([&] { return link.frameCount() > 0; }, 10000),
                 qPrintable(QStringLiteral("round %1: nothing framed").arg(round)));
        QVERIFY2(link.frames().first().left(reply.size()) == reply,
                 qPrintable(QStringLiteral("round %1: framed %2").arg(round)
                                    .arg(QString::fromLatin1(link.frames().first().left(8).toHex()))));
    }
}

void TestLinkStop::brokenLinkReopenedAtOnceKeepsTheNewOpening()
{
    auto pty = std::make_unique<PtyPair>();
    QSerialPort port;
    port.configure(pty->portName(), LinkSettings);
    QVERIFY(port.open(QIODevice::ReadWrite));
    RecordingLink link;
    link.Open(&port);

    // The dongle drops off the line and the user connects again as soon as the port is seen
    // closed, while the old producer is still returning from its failed read.
    MessageLog log;
    const int rounds = 200;
    int closedBehind = 0;
    for (int round = 0; round < rounds; ++round) {
        auto next = std::make_unique<PtyPair>();
        pty->hangUp();
        QVERIFY(waitUntil([&] { return !port.isOpen(); }, 5000, 0));
        port.configure(next->portName(), LinkSettings);
        QVERIFY(port.open(QIODevice::ReadWrite));
        link.Open(&port);
        closedBehind += port.isOpen() ? 0 : 1;
        pty = std::move(next);
    }
    QCOMPARE(closedBehind, 0);
    QCOMPARE(log.count(QStringLiteral("rxerror")), rounds);

    const QByteArray reply = testMessage(10, 7);
    QVERIFY(pty->write(reply));
    QVERIFY(waitUntil([&] { return link.frameCount() > 0; }, 10000));
    QCOMPARE(link.frames().first().left(reply.size()), reply);
    QVERIFY(port.isOpen());
}

void TestLinkStop::stopWaitsForAThreadHeldPastItsBoundedWait_data()
{
    QTest::addColumn<bool>("holdProducer"); // else the consumer, in ProcessFrame
    QTest::addColumn<bool>("byClose");      // else by a new Open on the open port
    QTest::newRow("producer, Close") << true << true;
    QTest::newRow("producer, Open") << true << false;
    QTest::newRow("consumer, Close") << false << true;
    QTest::newRow("consumer, Open") << false << false;
}

void TestLinkStop::stopWaitsForAThreadHeldPastItsBoundedWait()
{
    QFETCH(bool, holdProducer);
    QFETCH(bool, byClose);
    HeldPort port;
    RecordingLink link;
    if (holdProducer) {
        port.holdReads();
    } else {
        link.holdAfterFirstFrame();
        port.feed(testMessage(5, 1));
    }
    link.Open(&port);
    if (holdProducer)
        QVERIFY(port.readIsHeld(5000));
    else
        QVERIFY(waitUntil([&] { return link.frameCount() == 1; }, 5000));

    // Held well past the 200 ms and 100 ms that the stop waits at first.
    std::thread releaser([&] {
        QThread::msleep(600);
        holdProducer ? port.release() : link.release();
    });
    if (byClose)
        link.Close();
    else
        link.Open(&port);
    const bool heldThreadDone = holdProducer ? port.heldReadReturned() : link.framesDone() == 1;
    releaser.join();

    QVERIFY(heldThreadDone);
    QCOMPARE(link.isRunning(), !byClose);
    link.Close();
    QVERIFY(!link.isRunning());
}

QTEST_GUILESS_MAIN(TestLinkStop)
#include "tst_linkstop.moc"
