#include "tools/donglesim.h"
#include "tools/ptymaster.h"

#include "tools/simdevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 LineRate = 230400;     // baud
constexpr qint64 BitNs = 1000000000LL;  // a bit lasts BitNs / LineRate ns
constexpr qint64 BitsPerByte = 10;      // start, 8 data, stop
constexpr int ReadChunk = 4096;
constexpr int HangUpRetryMs = 20;       // a master without a slave reports POLLHUP until one opens

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Qt tests whether an array is shared with a relaxed load, which a thread-sanitizer build cannot
// order after another thread's release of it; bytes that cross to or from the simulator's thread
// are therefore copied into storage of their own instead of shared.
QByteArray ownCopy(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

} // namespace

struct DongleSimulator::State
{
    // Guards everything from here to the thread's own fields.
    mutable std::mutex stateLock;
    mutable std::condition_variable stateChanged;   // a message recorded, a hang-up done
    SimDevice device;
    QList<QByteArray> received;
    QByteArray txQueue;
    bool paced = false;
    bool silent = false;
    bool hangUpRequested = false;
    bool hungUp = false;
    int masterFd = -1;
    int slaveFd = -1;       // held so that the host may close and reopen its end
    QString slavePath;
    Clock::time_point paceStart;    // when the first byte of the current burst began on the line
    qint64 pacedBytes = 0;          // bytes of that burst written so far

    // Set before the thread starts; the thread's own after that.
    bool ownPty = true;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    QByteArray rxMessage;
    int rxLength = 0;
    Clock::time_point retryAt;

    bool makePty();
    void run();
    void wake() const;
    void closeLine();
    void readFromHost();
    void frame(const char *bytes, int n);
    void writeToHost();
    void queueForHost(const QByteArray &bytes);
    int pacingDelayMs();
};

bool DongleSimulator::State::makePty()
{
    QString name;
    const int master = openPtyMaster(&name);
    if (master < 0)
        return false;
    int slave = ::open(name.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios tio {};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B230400);
    cfsetospeed(&tio, B230400);
    tcsetattr(slave, TCSANOW, &tio);
    masterFd = master;
    slaveFd = slave;
    slavePath = name;
    return true;
}

void DongleSimulator::State::wake() const
{
    const quint64 one = 1;
    if (wakeFd >= 0)
        (void)!::write(wakeFd, &one, sizeof one);
}

void DongleSimulator::State::closeLine()
{
    closeFd(masterFd);
    closeFd(slaveFd);
    txQueue.clear();
    hungUp = true;
    hangUpRequested = false;
    stateChanged.notify_all();
}

void DongleSimulator::State::run()
{
    while (!stopRequested.load()) {
        int fd;
        bool pending;
        {
            std::lock_guard<std::mutex> lock(stateLock);
            if (hangUpRequested)
                closeLine();
            fd = masterFd;
            pending = !txQueue.isEmpty();
        }
        pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { -1, 0, 0 } };
        int timeout = -1;
        const bool waitingForSlave = Clock::now() < retryAt;
        if (fd >= 0 && !waitingForSlave) {
            fds[1].fd = fd;
            fds[1].events = POLLIN;
        }
        if (waitingForSlave)
            timeout = HangUpRetryMs;
        if (fd >= 0 && pending) {
            const int delay = pacingDelayMs();
            if (delay == 0)
                fds[1].events |= POLLOUT;
            else
                timeout = timeout < 0 ? delay : std::min(timeout, delay);
        }
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            quint64 count;
            (void)!::read(wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN)
            readFromHost();
        else if (fds[1].revents & (POLLHUP | POLLERR))
            retryAt = Clock::now() + std::chrono::milliseconds(HangUpRetryMs);
        if (fd >= 0 && pending)
            writeToHost();
    }
}

void DongleSimulator::State::readFromHost()
{
    char buffer[ReadChunk];
    int fd;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        fd = masterFd;
    }
    const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : -1;
    if (n > 0)
        frame(buffer, int(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        retryAt = Clock::now() + std::chrono::milliseconds(HangUpRetryMs);
}

// Cuts the stream the way the host does: a length field of 0 means 8194 bytes, and every byte
// after a whole message starts the next header.
void DongleSimulator::State::frame(const char *bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        rxMessage.append(bytes[i]);
        if (rxMessage.size() == 2) {
            rxLength = (quint8(rxMessage[0]) | quint8(rxMessage[1]) << 8) & 0x1FFF;
            if (rxLength == 0)
                rxLength = 8194;
        }
        const int size = rxMessage.size();
        const bool whole = size == 2 ? rxLength == 2 : size > 2 && size >= rxLength;
        if (!whole)
            continue;
        std::lock_guard<std::mutex> lock(stateLock);
        received.append(rxMessage);
        if (!silent)
            queueForHost(device.handle(rxMessage));
        rxMessage.clear();
        stateChanged.notify_all();
    }
}

// Caller holds stateLock. Every byte is written only once its time on the line is over, so an
// empty queue means an idle line and the next burst starts its clock now.
void DongleSimulator::State::queueForHost(const QByteArray &bytes)
{
    if (txQueue.isEmpty()) {
        paceStart = Clock::now();
        pacedBytes = 0;
    }
    txQueue.append(bytes.constData(), bytes.size());
}

// Milliseconds until the next byte may leave at the line rate (0: now, or not paced).
int DongleSimulator::State::pacingDelayMs()
{
    std::lock_guard<std::mutex> lock(stateLock);
    if (!paced)
        return 0;
    const auto due = paceStart + std::chrono::nanoseconds((pacedBytes + 1) * BitsPerByte * BitNs / LineRate);
    const auto wait = due - Clock::now();
    if (wait <= Clock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void DongleSimulator::State::writeToHost()
{
    std::lock_guard<std::mutex> lock(stateLock);
    if (masterFd < 0 || txQueue.isEmpty())
        return;
    qint64 count = txQueue.size();
    if (paced) {
        // Bytes whose last bit has left the line by now.
        const qint64 elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - paceStart).count();
        const qint64 done = elapsed * LineRate / (BitsPerByte * BitNs);
        count = std::min(count, std::max<qint64>(0, done - pacedBytes));
    }
    if (count == 0)
        return;
    const ssize_t n = ::write(masterFd, txQueue.constData(), size_t(count));
    if (n > 0) {
        txQueue.remove(0, int(n));
        pacedBytes += n;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        txQueue.clear();     // nobody at the other end: the bytes are lost on the line
    }
}

DongleSimulator::DongleSimulator()
    : d(std::make_unique<State>())
{
}

DongleSimulator::DongleSimulator(int fd)
    : d(std::make_unique<State>())
{
    d->ownPty = false;
    d->masterFd = fd;
}

DongleSimulator::~DongleSimulator()
{
    stop();
    closeFd(d->masterFd);
    closeFd(d->slaveFd);
    closeFd(d->wakeFd);
}

bool DongleSimulator::start()
{
    if (d->thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(d->stateLock);
        if (d->masterFd < 0 && d->ownPty && !d->hungUp && !d->makePty())
            return false;
        if (d->masterFd < 0)
            return false;
        fcntl(d->masterFd, F_SETFL, fcntl(d->masterFd, F_GETFL) | O_NONBLOCK);
    }
    if (d->wakeFd < 0)
        d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        return false;
    d->stopRequested = false;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void DongleSimulator::stop()
{
    if (!d->thread.joinable())
        return;
    d->stopRequested = true;
    d->wake();
    d->thread.join();
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->stateChanged.notify_all();   // a hangUp() waiting on the thread gives up
}

QString DongleSimulator::slavePath() const
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    return d->slavePath;
}

void DongleSimulator::setSerialNumber(const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.serialNumber = text;
}

void DongleSimulator::setRevisions(quint16 bootTimes100, quint16 appTimes100)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.bootRevision = bootTimes100;
    d->device.appRevision = appTimes100;
}

void DongleSimulator::setBootParams(quint32 maxImageSize, quint32 blockSize)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.maxImageSize = maxImageSize;
    d->device.blockSize = blockSize;
}

void DongleSimulator::setExtSwitch(quint8 mode)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.extSwitch = mode;
}

void DongleSimulator::setCalibration(qint16 value)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.calibration = value;
}

void DongleSimulator::setStatus(quint8 status)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.status = status;
}

void DongleSimulator::setNoiseFloor(int level)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.noiseFloor = level;
}

void DongleSimulator::setCarriers(const QVector<Carrier> &carriers)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.carriers = carriers;
}

void DongleSimulator::setPaced(bool paced)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->paced = paced;
}

void DongleSimulator::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->silent = silent;
}

void DongleSimulator::setAckResult(quint8 result)
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->device.ackResult = result;
}

void DongleSimulator::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(d->stateLock);
        d->queueForHost(bytes);
    }
    d->wake();
}

void DongleSimulator::hangUp()
{
    std::unique_lock<std::mutex> lock(d->stateLock);
    if (!d->thread.joinable()) {
        d->closeLine();
        return;
    }
    d->hangUpRequested = true;
    lock.unlock();
    d->wake();
    lock.lock();
    d->stateChanged.wait(lock, [this] { return d->hungUp || d->stopRequested.load(); });
}

QList<QByteArray> DongleSimulator::received() const
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    QList<QByteArray> copy;
    copy.reserve(d->received.size());
    for (const QByteArray &message : d->received)
        copy.append(ownCopy(message));
    return copy;
}

void DongleSimulator::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    d->received.clear();
}

bool DongleSimulator::waitForMessages(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->stateLock);
    return d->stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return d->received.size() >= count; });
}

QByteArray DongleSimulator::flashed() const
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    return ownCopy(d->device.flash);
}

quint8 DongleSimulator::status() const
{
    std::lock_guard<std::mutex> lock(d->stateLock);
    return d->device.status;
}
