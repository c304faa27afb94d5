/*
 * Relays bytes between the host's pseudo-terminal and the simulated dongle's device, holding each
 * direction back to its wire time at 230400 baud. start opens the host pair and the device, makes
 * the host slave and the device raw, then runs run on a thread. stop ends that thread before
 * closing the descriptors. Each pass of run sleeps in ppoll until input arrives or the nearer
 * direction's next bytes are due. It then drains every readable byte into that direction's queue
 * and writes on those whose time has passed.
 */
#include "bench/update/pacedline.h"
#include "tools/ptymaster.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Integer division rounds this down to 43402 ns a byte.
constexpr qint64 NsPerByte = 10LL * 1000000000LL / 230400;     // 10 bits a byte
constexpr qint64 WakeChunk = 64;    // bytes released per wake-up at most, so messages trickle
constexpr long IdleWaitNs = 10 * 1000000L;

bool makeRaw(int fd)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // With VMIN and VTIME both zero, a read returns at once with whatever is waiting, or with
    // nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

qint64 nsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// One direction of the line: bytes leave in order, each once its ten bits have had their time.
struct Direction
{
    int from = -1;
    int to = -1;
    QByteArray queue;
    Clock::time_point burstStart;   // when the line last went from idle to busy
    qint64 released = 0;            // bytes of this burst handed on so far

    void take(const char *bytes, int n)
    {
        // A byte that reaches an idle line starts a new burst, so time the line stood empty earns
        // no credit for later bytes.
        if (queue.isEmpty()) {
            burstStart = Clock::now();
            released = 0;
        }
        queue.append(bytes, n);
    }

    void release()
    {
        if (queue.isEmpty())
            return;
        // The bytes due are those whose whole time since the burst began has passed, less those
        // already written. For example, 5 ms in with 64 released gives 5000000 / 43402 = 115, so
        // 51 more go.
        const qint64 due = std::min<qint64>(nsSince(burstStart) / NsPerByte - released, queue.size());
        if (due <= 0)
            return;
        const ssize_t n = ::write(to, queue.constData(), size_t(due));
        // A short or failed write leaves the rest queued for the next pass; released counts only
        // what actually went.
        if (n > 0) {
            queue.remove(0, int(n));
            released += n;
        }
    }

    // Nanoseconds until the next few bytes are due; IdleWaitNs when nothing waits.
    long wait() const
    {
        if (queue.isEmpty())
            return IdleWaitNs;
        // The wake-up comes when a chunk of up to 64 bytes is due, not at every byte. With 100
        // queued and none released, that is 64 × 43402 ns, about 2.78 ms after the burst began.
        const qint64 next = (released + std::min<qint64>(queue.size(), WakeChunk)) * NsPerByte;
        return long(std::clamp<qint64>(next - nsSince(burstStart), 0, IdleWaitNs));
    }
};

} // namespace

PacedLine::~PacedLine()
{
    stop();
}

bool PacedLine::start(const QString &devicePath)
{
    hostMaster = openPtyMaster(&path, O_NONBLOCK);
    if (hostMaster < 0)
        return false;
    hostSlave = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    device = ::open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // On failure, the descriptors already opened stay open until stop or the destructor closes
    // them.
    if (hostSlave < 0 || device < 0 || !makeRaw(hostSlave) || !makeRaw(device))
        return false;
    thread = std::thread([this] { run(); });
    return true;
}

void PacedLine::stop()
{
    // The thread sees the flag at the top of its next pass, at most one ppoll time-out (10 ms)
    // later.
    stopping = true;
    if (thread.joinable())
        thread.join();
    closeFd(device);
    closeFd(hostSlave);
    closeFd(hostMaster);
}

void PacedLine::run()
{
    Direction toDevice;
    toDevice.from = hostMaster;
    toDevice.to = device;
    Direction toHost;
    toHost.from = device;
    toHost.to = hostMaster;
    char chunk[4096];

    while (!stopping) {
        const timespec wait { 0, std::min(toDevice.wait(), toHost.wait()) };
        pollfd fds[2] = { { hostMaster, POLLIN, 0 }, { device, POLLIN, 0 } };
        // An interrupted ppoll only starts another pass; any other failure ends the relay.
        if (ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR)
            break;
        for (Direction *d : { &toDevice, &toHost }) {
            ssize_t n = 0;
            // The descriptors are non-blocking, so this loop drains all waiting input and stops
            // when read returns 0 or -1.
            while ((n = ::read(d->from, chunk, sizeof chunk)) > 0)
                d->take(chunk, int(n));
            d->release();
        }
    }
}
