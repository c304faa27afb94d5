/*
 * Gives a test the host's side of a pseudo-terminal in plain POSIX calls. open makes the slave raw
 * and non-blocking, write pushes a whole buffer through partial writes, and read gathers up to a
 * count of bytes before one deadline; readMessage and readAvailable are both built on read. The
 * descriptor is the only state, and open and the destructor both pass through close, which leaves
 * it at -1.
 */
#include "tests/sim/hostend.h"

#include <chrono>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

HostEnd::~HostEnd()
{
    close();
}

bool HostEnd::open(const QString &path)
{
    close();
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    termios tio {};
    tcgetattr(m_fd, &tio);
    // Raw mode passes every byte through unchanged, with no echo or line editing.
    cfmakeraw(&tio);
    tcsetattr(m_fd, TCSANOW, &tio);
    return true;
}

void HostEnd::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool HostEnd::write(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        // The descriptor is non-blocking: when the pty is full, wait up to a second for room, then
        // try again.
        if (n < 0 && errno == EAGAIN) {
            pollfd p { m_fd, POLLOUT, 0 };
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray HostEnd::read(int count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray bytes;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, int(left)) <= 0 || !(p.revents & POLLIN))
            break;
        char buffer[4096];
        // Asks only for what is still wanted, so the bytes of a following message stay queued for
        // the next call.
        const ssize_t n = ::read(m_fd, buffer, size_t(std::min<qint64>(count - bytes.size(), sizeof buffer)));
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

QByteArray HostEnd::readMessage(int timeoutMs)
{
    QByteArray message = read(2, timeoutMs);
    if (message.size() < 2)
        return {};
    // The low 13 bits, little-endian, give the whole length with the header included: 0B 20 gives
    // 0x200B & 0x1FFF = 11, so 9 more bytes are read.
    int length = (quint8(message[0]) | quint8(message[1]) << 8) & 0x1FFF;
    if (length == 0)
        length = 8194;
    // Each read gets its own timeoutMs, so the whole call may take about twice that.
    message += read(std::max(length, 2) - 2, timeoutMs);
    return message.size() == std::max(length, 2) ? message : QByteArray();
}

QByteArray HostEnd::readAvailable(int quietMs)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray more = read(65536, quietMs);
        if (more.isEmpty())
            return bytes;
        bytes += more;
    }
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
