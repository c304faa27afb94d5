// Figures of the link over a pseudo-terminal: framing throughput (far end -> producer -> ring ->
// consumer -> ProcessFrame) against the dongle's line rate, and the CPU an open, idle link uses
// against a bare loop that makes the same wake-ups, measured in the same run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "bench/benchreport.h"
#include "link/breliobase.h"
#include "link/serialport.h"
#include "tools/ptymaster.h"

namespace {
constexpr double LinkBytesPerSecond = 23040.0; // 230400 baud, 10 bits a byte
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };
constexpr int ConsumerWaitMs = 2;   // the consumer's look at the ring when nothing wakes it
constexpr unsigned long IdleMs = 5000;
constexpr unsigned long SettleMs = 200;
constexpr double IdleAllowance = 1.25;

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

long voluntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Process CPU and voluntary context switches (each one a wake-up to come) over wall time in
// which this thread only sleeps.
struct IdleSpan
{
    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    long switches = 0;

    double percentOfCore() const { return cpuSeconds / wallSeconds * 100.0; }
    double wakesPerSecond() const { return double(switches) / wallSeconds; }
    IdleSpan &operator+=(const IdleSpan &other)
    {
        cpuSeconds += other.cpuSeconds;
        wallSeconds += other.wallSeconds;
        switches += other.switches;
        return *this;
    }
};

IdleSpan measureIdle(unsigned long ms)
{
    const double cpu0 = processCpuSeconds();
    const long switches0 = voluntarySwitches();
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(ms);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return { processCpuSeconds() - cpu0, seconds, voluntarySwitches() - switches0 };
}

// What an idle link cannot do without: one thread polls a silent line for the read time-out,
// one waits on a condition for the consumer's time-out. No port, ring or framing.
class BareWakeLoop
{
public:
    explicit BareWakeLoop(int pollMs) : pollNs(long(pollMs) * 1000000L) {}

    bool open()
    {
        QString path;
        master = openPtyMaster(&path);
        if (master < 0)
            return false;
        line = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return line >= 0;
    }

    ~BareWakeLoop()
    {
        if (line >= 0)
            ::close(line);
        if (master >= 0)
            ::close(master);
    }

    // Runs both threads for ms after a settling time like the link's, and measures them.
    IdleSpan measure(unsigned long ms)
    {
        stopping = false;
        std::thread poller([this] {
            while (!stopping) {
                pollfd p { line, POLLIN, 0 };
                const timespec wait { 0, pollNs };
                ::ppoll(&p, 1, &wait, nullptr);
            }
        });
        std::thread waiter([this] {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stopping)
                ready.wait_for(lock, std::chrono::milliseconds(ConsumerWaitMs));
        });
        QThread::msleep(SettleMs);
        const IdleSpan span = measureIdle(ms);
        stopping = true;
        ready.notify_all();
        poller.join();
        waiter.join();
        return span;
    }

private:
    long pollNs;
    int master = -1;    // held open and silent, so the line never hangs up
    int line = -1;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::condition_variable ready;
};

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

    // Idle: an open link with nothing arriving, and the bare loop for as long, half of it before
    // and half after the link, so a change in the machine's load weighs on both alike.
    {
        BareWakeLoop bare(port.currentSettings().readTimeoutMs);
        if (!bare.open())
            return 1;
        IdleSpan bareIdle = bare.measure(IdleMs / 2);
        IdleSpan linkIdle;
        {
            CountingLink link;
            link.Open(&port);
            QThread::msleep(SettleMs);
            linkIdle = measureIdle(IdleMs);
        }
        bareIdle += bare.measure(IdleMs - IdleMs / 2);

        std::printf("idle wake-ups a second: link %.0f, bare loop %.0f\n", linkIdle.wakesPerSecond(),
                    bareIdle.wakesPerSecond());
        const double ratio = linkIdle.percentOfCore() / bareIdle.percentOfCore();
        char boundText[96];
        std::snprintf(boundText, sizeof boundText, "bare loop (%d ms poll, %d ms wait) %.3g %% of a core",
                      port.currentSettings().readTimeoutMs, ConsumerWaitMs, bareIdle.percentOfCore());
        char targetText[48];
        std::snprintf(targetText, sizeof targetText, "<= %.3g x bare loop", IdleAllowance);
        reportFigure("link idle CPU, open with nothing arriving", linkIdle.percentOfCore(), "% of a core",
                     targetText, boundText, ratio, ratio <= IdleAllowance);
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
