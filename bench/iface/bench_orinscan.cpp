// The sweep's pace with a dongle that answers at once: scans a second against the time an
// 800-point reply takes on the wire at 230400 baud, and the host's turnaround from the last byte
// of a scan reply written to the line to the first byte of the next request read from it,
// against two read time-outs: the reply waits out a read's time-out before it is handed over,
// and the request's write waits while the next read holds the port.
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "bench/benchreport.h"
#include "link/orininterface.h"
#include "link/orinprotocol.h"
#include "link/serialport.h"
#include "tools/ptymaster.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Points = Orin::MaxScanPoints;
constexpr int RequestLength = 11;
constexpr int ReplyLength = 4 + Points;
constexpr double WireMs = ReplyLength * 10 * 1000.0 / 230400;   // 10 bits a byte
constexpr int RunMs = 5000;
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };

// The device end of a pty: answers each scan request at once with 800 levels and notes when
// the reply's last byte was written and when the next request's first byte could be read.
class InstantDongle
{
public:
    bool open()
    {
        master = openPtyMaster(&path);
        if (master < 0)
            return false;
        // Held open so the line stays up while the host opens and closes its end.
        slave = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            return false;
        termios tio {};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        reply.assign(ReplyLength, 0);
        reply[0] = quint8(ReplyLength);
        reply[1] = quint8(ReplyLength >> 8);
        reply[2] = quint8(Orin::ItemScan);
        reply[3] = quint8(Orin::ItemScan >> 8);
        for (int i = 0; i < Points; ++i)
            reply[4 + i] = quint8(qint8(-120 + (i * 13) % 40));
        return true;
    }

    void start() { worker = std::thread([this] { serve(); }); }

    void stop()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        ::close(slave);
        ::close(master);
    }

    QString path;
    std::vector<double> turnaroundMs;   // read only after stop()

private:
    void serve()
    {
        quint8 buffer[256];
        int pending = 0;
        Clock::time_point replyDone;
        bool replied = false;
        while (!stopping) {
            pollfd fd { master, POLLIN, 0 };
            if (::poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN))
                continue;
            const Clock::time_point arrived = Clock::now();
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            if (pending == 0 && replied) {
                turnaroundMs.push_back(std::chrono::duration<double, std::milli>(arrived - replyDone).count());
                replied = false;
            }
            pending += int(n);
            if (pending < RequestLength)
                continue;
            pending = 0;
            size_t written = 0;
            while (written < reply.size()) {
                const ssize_t w = ::write(master, reply.data() + written, reply.size() - written);
                if (w <= 0)
                    return;
                written += size_t(w);
            }
            replyDone = Clock::now();
            replied = true;
        }
    }

    int master = -1;
    int slave = -1;
    std::vector<quint8> reply;
    std::atomic<bool> stopping { false };
    std::thread worker;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[size_t(share * double(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InstantDongle dongle;
    if (!dongle.open()) {
        std::fprintf(stderr, "cannot make a pty\n");
        return 1;
    }
    dongle.start();

    QSerialPort port;
    port.configure(dongle.path, LinkSettings);
    COrinInterface iface;
    iface.Open(&port);
    if (!port.isOpen()) {
        dongle.stop();
        std::fprintf(stderr, "cannot open %s\n", qPrintable(dongle.path));
        return 1;
    }

    // As the main window's sweep: every stored scan asks for the next.
    // Where the turnaround goes: from the emission on the consumer thread to the slot, and the
    // send itself (which waits for the port while a read holds it).
    std::atomic<qint64> emittedNs { 0 };
    std::vector<double> deliveryMs;
    std::vector<double> sendMs;
    QObject::connect(&iface, &COrinInterface::NewScanData, &iface, [&](int) {
        emittedNs = Clock::now().time_since_epoch().count();
    }, Qt::DirectConnection);
    int scans = 0;
    QObject::connect(&iface, &COrinInterface::NewScanData, &app, [&](int) {
        ++scans;
        const Clock::time_point slot = Clock::now();
        deliveryMs.push_back((slot.time_since_epoch().count() - emittedNs.load()) / 1e6);
        iface.StartScan(144000000, Points, 5000);
        sendMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - slot).count());
    });
    const Clock::time_point begin = Clock::now();
    iface.StartScan(144000000, Points, 5000);
    QTimer::singleShot(RunMs, &app, &QCoreApplication::quit);
    app.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    iface.Close();
    dongle.stop();

    const double perSecond = scans / seconds;
    const double median = percentile(dongle.turnaroundMs, 0.5);
    const double p99 = percentile(dongle.turnaroundMs, 0.99);
    std::printf("%d scans of %d points in %.2f s; turnaround 99th percentile %.3f ms, largest %.3f ms\n",
                scans, Points, seconds, p99, percentile(dongle.turnaroundMs, 1.0));
    std::printf("median parts: emission to slot %.3f ms, StartScan %.3f ms; the rest is the reply's way "
                "in (read time-out, framing, parse)\n",
                percentile(deliveryMs, 0.5), percentile(sendMs, 0.5));
    reportFigure("sweep: scans a second, 800 points, dongle answers at once", perSecond, "scans/s",
                 "> 28.6 (wire pace)", "34.9 ms a reply on the wire", perSecond * WireMs / 1000.0,
                 perSecond * WireMs / 1000.0 > 1.0);
    // The time-out as the port applies it: configure raises 0 or less to 1 ms.
    reportTurnaround("sweep: host turnaround, reply in to request out (median)", median,
                     port.currentSettings().readTimeoutMs);
    return 0;
}
