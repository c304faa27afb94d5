// Figures of the link over a pseudo-terminal: framing throughput (far end -> producer -> ring ->
// consumer -> ProcessFrame) against the dongle's line rate, and the CPU an open, idle link uses.
// Prints one line per figure: name, value, target, ratio.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "bench/benchreport.h"
#include "link/breliobase.h"
#include "link/serialport.h"
#include "tools/ptymaster.h"

namespace {
constexpr double LinkBytesPerSecond = 23040.0; // 230400 baud, 10 bits a byte
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };

class CountingLink : public CBrelIOBase
{
public:
    ~CountingLink() override { Close(); }
    std::atomic<qint64> bytes { 0 };
    std::atomic<qint64> frames { 0 };

protected:
    void ProcessFrame(CBrelFrame *frame) override
    {
        const int length = frame->length();
        bytes += length == 0 ? CBrelFrame::Size : length;
        ++frames;
    }
};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString slave;
    const int master = openPtyMaster(&slave);
    if (master < 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    QSerialPort port;
    port.configure(slave, LinkSettings);
    if (!port.open(QIODevice::ReadWrite))
        return 1;

    // Idle: an open link with nothing arriving, for 5 s.
    {
        CountingLink link;
        link.Open(&port);
        QThread::msleep(200);
        const double cpu0 = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        QThread::sleep(5);
        const double share = (processCpuSeconds() - cpu0) / (timer.nsecsElapsed() / 1e9) * 100.0;
        // The wire gives no bound here; the ratio is to the target.
        reportFigure("link idle CPU, open with nothing arriving", share, "% of a core", "< 2",
                     "target", share / 2.0, share < 2.0);
    }

    // Throughput: 16 MiB in 1000-byte messages, as fast as the far end can write them.
    {
        if (!port.open(QIODevice::ReadWrite))
            return 1;
        CountingLink link;
        link.Open(&port);
        constexpr int MessageSize = 1000;
        constexpr int Messages = 16 * 1024 * 1024 / MessageSize;
        QByteArray block;
        for (int m = 0; m < 64; ++m) {
            QByteArray msg(MessageSize, char(m));
            msg[0] = char(MessageSize & 0xFF);
            msg[1] = char(MessageSize >> 8);
            block += msg;
        }
        QElapsedTimer timer;
        timer.start();
        std::thread writer([&] {
            for (int sent = 0; sent < Messages; sent += 64)
                writeAll(master, block);
        });
        const qint64 wanted = qint64((Messages + 63) / 64) * 64;
        while (link.frames < wanted && timer.elapsed() < 120000)
            QThread::msleep(1);
        const double seconds = timer.nsecsElapsed() / 1e9;
        writer.join();
        const double rate = double(link.bytes) / seconds;
        reportFigure("link framing throughput", rate / 1e6, "MB/s", ">= 100 x wire",
                     "23040 B/s wire", rate / LinkBytesPerSecond, rate >= 100 * LinkBytesPerSecond);
        link.Close();
    }
    ::close(master);
    return 0;
}
