#include "platform/win32serial.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a HANDLE points to: the descriptor and what Windows would remember about the port.
struct SerialHandle
{
    int fd = -1;
    COMMTIMEOUTS timeouts {};
    DCB state {};
    bool stateSet = false;
};

struct Seam
{
    std::mutex lock; // guards everything below
    std::map<std::string, int> armed;
    std::map<std::string, int> calls;
    DCB lastSet {};
    Win32SerialSeam::ModemLines lastLines {};
};

Seam &seam()
{
    static Seam instance;
    return instance;
}

// Counts the call and tells whether it was armed to fail.
bool failing(const char *name)
{
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.calls[name];
    auto it = s.armed.find(name);
    if (it == s.armed.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

SerialHandle *toSerial(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<SerialHandle *>(h);
}

// "\\.\COMn" is the n-th USB serial adapter; "\\.\/some/path" is that path (ptys, the simulator).
std::string devicePathFor(const char *name)
{
    static const char prefix[] = "\\\\.\\";
    if (name == nullptr || std::strncmp(name, prefix, 4) != 0)
        return {};
    const char *rest = name + 4;
    if (rest[0] == '/')
        return rest;
    if (std::strncmp(rest, "COM", 3) != 0 || rest[3] == '\0')
        return {};
    for (const char *c = rest + 3; *c; ++c) {
        if (*c < '0' || *c > '9')
            return {};
    }
    return std::string("/dev/ttyUSB") + (rest + 3);
}

struct Rate
{
    DWORD baud;
    speed_t code;
};

constexpr Rate rates[] = {
    { 300, B300 },     { 600, B600 },       { 1200, B1200 },     { 2400, B2400 },
    { 4800, B4800 },   { 9600, B9600 },     { 19200, B19200 },   { 38400, B38400 },
    { 57600, B57600 }, { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 },
    { 921600, B921600 },
};

bool speedCode(DWORD baud, speed_t *code)
{
    for (const Rate &r : rates) {
        if (r.baud == baud) {
            *code = r.code;
            return true;
        }
    }
    return false;
}

DWORD baudOf(speed_t code)
{
    for (const Rate &r : rates) {
        if (r.code == code)
            return r.baud;
    }
    return 0;
}

// Waits for the descriptor to become readable until deadline (none: for ever). ppoll, since a
// whole-millisecond poll() would round a time-out of 1 ms below one millisecond down to 0.
int pollUntil(pollfd *p, const std::chrono::steady_clock::time_point *deadline)
{
    if (deadline == nullptr)
        return ::ppoll(p, 1, nullptr, nullptr);
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            *deadline - std::chrono::steady_clock::now()).count();
    timespec wait {};
    if (left > 0) {
        wait.tv_sec = time_t(left / 1000000000);
        wait.tv_nsec = long(left % 1000000000);
    }
    return ::ppoll(p, 1, &wait, nullptr);
}

Win32SerialSeam::ModemLines modemLinesFor(const DCB &dcb)
{
    return { dcb.fDtrControl != DTR_CONTROL_DISABLE, dcb.fRtsControl != RTS_CONTROL_DISABLE };
}

// The modem lines, where the device has them; a pty has none, which is no failure.
bool applyModemLines(int fd, Win32SerialSeam::ModemLines wanted)
{
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return true;
    lines = wanted.dtr ? (lines | TIOCM_DTR) : (lines & ~TIOCM_DTR);
    lines = wanted.rts ? (lines | TIOCM_RTS) : (lines & ~TIOCM_RTS);
    return ioctl(fd, TIOCMSET, &lines) == 0;
}

} // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void *, DWORD creationDisposition,
                   DWORD, HANDLE)
{
    if (failing("CreateFileA") || creationDisposition != OPEN_EXISTING)
        return INVALID_HANDLE_VALUE;
    const std::string path = devicePathFor(fileName);
    if (path.empty())
        return INVALID_HANDLE_VALUE;

    int access = O_RDWR;
    if ((desiredAccess & GENERIC_WRITE) == 0)
        access = O_RDONLY;
    else if ((desiredAccess & GENERIC_READ) == 0)
        access = O_WRONLY;

    // Non-blocking only for the open itself, so a modem line without carrier cannot hold it up.
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    const int flags = fcntl(fd, F_GETFL);
    if (!isatty(fd) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Share mode 0 is exclusive; TIOCEXCL would not stop root, an advisory lock does.
    if (shareMode == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Windows hands out a freshly opened port with an empty input queue. A tty keeps what the
    // device sent while nobody had it open, which would start the new framing mid-message.
    tcflush(fd, TCIFLUSH);
    auto *serial = new SerialHandle;
    serial->fd = fd;
    return serial;
}

BOOL SetupComm(HANDLE file, DWORD, DWORD)
{
    // The tty layer sizes its own queues; only the handle needs to be sound.
    return !failing("SetupComm") && toSerial(file) != nullptr;
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts)
{
    SerialHandle *serial = toSerial(file);
    if (failing("SetCommTimeouts") || serial == nullptr || timeouts == nullptr)
        return FALSE;
    serial->timeouts = *timeouts;
    return TRUE;
}

BOOL GetCommState(HANDLE file, DCB *dcb)
{
    SerialHandle *serial = toSerial(file);
    if (failing("GetCommState") || serial == nullptr || dcb == nullptr)
        return FALSE;
    if (serial->stateSet) {
        *dcb = serial->state;
        return TRUE;
    }
    termios tio {};
    if (tcgetattr(serial->fd, &tio) != 0)
        return FALSE;

    DCB state {};
    state.DCBlength = sizeof(DCB);
    state.BaudRate = baudOf(cfgetospeed(&tio));
    state.fBinary = 1;
    state.fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    state.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    state.fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    state.fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    state.fRtsControl = (tio.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    int lines = 0;
    if (ioctl(serial->fd, TIOCMGET, &lines) == 0) {
        state.fDtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        if (!(tio.c_cflag & CRTSCTS))
            state.fRtsControl = (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    switch (tio.c_cflag & CSIZE) {
    case CS5: state.ByteSize = 5; break;
    case CS6: state.ByteSize = 6; break;
    case CS7: state.ByteSize = 7; break;
    default: state.ByteSize = 8; break;
    }
    if (tio.c_cflag & PARENB)
        state.Parity = (tio.c_cflag & PARODD) ? 1 : 2;
    state.StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    state.XonChar = char(tio.c_cc[VSTART]);
    state.XoffChar = char(tio.c_cc[VSTOP]);
    *dcb = state;
    return TRUE;
}

BOOL SetCommState(HANDLE file, DCB *dcb)
{
    SerialHandle *serial = toSerial(file);
    if (failing("SetCommState") || serial == nullptr || dcb == nullptr)
        return FALSE;
    speed_t speed = B0;
    if (!speedCode(dcb->BaudRate, &speed))
        return FALSE;
    termios tio {};
    if (tcgetattr(serial->fd, &tio) != 0)
        return FALSE;

    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (dcb->ByteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return FALSE;
    }
    // Parity is the scheme the line carries (0 none, 1 odd, 2 even); fParity turns checking on.
    if (dcb->Parity == 1 || dcb->Parity == 2) {
        tio.c_cflag |= PARENB;
        if (dcb->Parity == 1)
            tio.c_cflag |= PARODD;
        if (dcb->fParity)
            tio.c_iflag |= INPCK;
    } else if (dcb->Parity != 0) {
        return FALSE;
    }
    if (dcb->StopBits == ONE5STOPBITS || dcb->StopBits == TWOSTOPBITS)
        tio.c_cflag |= CSTOPB;
    else if (dcb->StopBits != ONESTOPBIT)
        return FALSE;
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (dcb->fOutX)
        tio.c_iflag |= IXON;
    if (dcb->fInX)
        tio.c_iflag |= IXOFF;
    if (dcb->XonChar)
        tio.c_cc[VSTART] = cc_t(dcb->XonChar);
    if (dcb->XoffChar)
        tio.c_cc[VSTOP] = cc_t(dcb->XoffChar);
    // Reads wait in poll(), never in the tty layer.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    const Win32SerialSeam::ModemLines lines = modemLinesFor(*dcb);
    if (tcsetattr(serial->fd, TCSANOW, &tio) != 0 || !applyModemLines(serial->fd, lines))
        return FALSE;

    serial->state = *dcb;
    serial->stateSet = true;
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastSet = *dcb;
    s.lastLines = lines;
    return TRUE;
}

BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *)
{
    SerialHandle *serial = toSerial(file);
    if (read != nullptr)
        *read = 0;
    if (failing("ReadFile") || serial == nullptr || (buffer == nullptr && toRead > 0))
        return FALSE;

    const COMMTIMEOUTS &t = serial->timeouts;
    const bool returnAtOnce = t.ReadIntervalTimeout == 0xFFFFFFFFu && t.ReadTotalTimeoutMultiplier == 0
            && t.ReadTotalTimeoutConstant == 0;
    const DWORD totalMs = t.ReadTotalTimeoutConstant + t.ReadTotalTimeoutMultiplier * toRead;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    const bool timed = returnAtOnce || totalMs > 0;

    auto *out = static_cast<char *>(buffer);
    DWORD got = 0;
    while (got < toRead) {
        pollfd p { serial->fd, POLLIN, 0 };
        const auto now = std::chrono::steady_clock::now();
        const int ready = pollUntil(&p, returnAtOnce ? &now : (timed ? &deadline : nullptr));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            if (got > 0)
                break;
            return FALSE;
        }
        if (ready == 0)
            break; // time-out: whatever has arrived
        // Hung up: POLLHUP/POLLERR without POLLIN, or readable with nothing to read. Bytes
        // already taken are handed over; the next read reports the failure.
        const bool readable = (p.revents & POLLIN) != 0;
        const ssize_t n = readable ? ::read(serial->fd, out + got, toRead - got) : 0;
        // errno means something only after a call that failed.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            if (got > 0)
                break;
            return FALSE;
        }
        got += DWORD(n);
    }
    if (read != nullptr)
        *read = got;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD toWrite, DWORD *written, void *)
{
    SerialHandle *serial = toSerial(file);
    if (written != nullptr)
        *written = 0;
    if (failing("WriteFile") || serial == nullptr || (buffer == nullptr && toWrite > 0))
        return FALSE;
    const auto *in = static_cast<const char *>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        const ssize_t n = ::write(serial->fd, in + done, toWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FALSE;
        done += DWORD(n);
    }
    if (written != nullptr)
        *written = done;
    return TRUE;
}

BOOL CancelIo(HANDLE file)
{
    // All I/O here is synchronous, so nothing is ever pending on the handle.
    return !failing("CancelIo") && toSerial(file) != nullptr;
}

BOOL CloseHandle(HANDLE object)
{
    SerialHandle *serial = toSerial(object);
    if (serial == nullptr)
        return FALSE;
    const bool fail = failing("CloseHandle");
    // A failed close still releases the handle: Windows invalidates it either way.
    ::close(serial->fd);
    delete serial;
    return fail ? FALSE : TRUE;
}

namespace Win32SerialSeam {

void failNext(const char *callName, int count)
{
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.armed[callName] = count;
}

void reset()
{
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.armed.clear();
    s.calls.clear();
}

int callCount(const char *callName)
{
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.calls.find(callName);
    return it == s.calls.end() ? 0 : it->second;
}

DCB lastSetState()
{
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.lastSet;
}

ModemLines lastModemLines()
{
    Seam &s = seam();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.lastLines;
}

} // namespace Win32SerialSeam
