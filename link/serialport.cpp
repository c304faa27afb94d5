/*
 * Gives QIODevice a COM port through the Win32 serial calls. configure stores the device name and
 * settings, and open uses them. open creates the handle, then sets the queue sizes, the read
 * time-out and the line state from those settings, and only then marks the device open and
 * unbuffered. readData and writeData each make one synchronous call. When either call fails, it
 * closes the handle and marks the device not open, so later calls return -1. Every step that
 * touches the handle or the open state holds portMutex, so the reading thread and the writing
 * thread take turns.
 */
#include "link/serialport.h"

#include <QDebug>
#include <QMutexLocker>

#include <iterator>

namespace {

// The flow-control and modem-line bits for flowControl 0 (none), 1 (hardware), 2 (XON/XOFF).
struct FlowBits
{
    DWORD outxCtsFlow;
    DWORD dtrControl;
    DWORD xonXoff;
    DWORD rtsControl;
};
// Indexed by settings.flowControl, so the row order must stay none, hardware, XON/XOFF; open
// refuses any index outside the table.
constexpr FlowBits FlowControlBits[] = {
    { 0, DTR_CONTROL_DISABLE, 0, RTS_CONTROL_DISABLE },
    { 1, DTR_CONTROL_ENABLE, 0, RTS_CONTROL_ENABLE },
    { 0, DTR_CONTROL_DISABLE, 1, RTS_CONTROL_DISABLE },
};

// Callers ask for at most a ring's worth; a negative size asks for nothing.
DWORD countOf(qint64 size)
{
    // Clamps into DWORD's positive range: -5 asks for 0 bytes, and 2^33 is cut to 0x7FFFFFFF.
    return DWORD(qBound(qint64(0), size, qint64(0x7FFFFFFF)));
}
} // namespace

QSerialPort::QSerialPort()
    : handle(INVALID_HANDLE_VALUE)
{
}

QSerialPort::~QSerialPort()
{
    QSerialPort::close();
}

void QSerialPort::configure(const QString &name, const SerialSettings &newSettings)
{
    QMutexLocker locker(&portMutex);
    // "COM3" becomes "\\.\COM3", the form CreateFileA expects for a device.
    portName = QStringLiteral("\\\\.\\") + name;
    settings = newSettings;
    // A constant of 0 with the other time-out fields also 0 means no time-out at all, so a read
    // would block until the whole request arrived; 1 ms keeps every read bounded.
    if (settings.readTimeoutMs <= 0)
        settings.readTimeoutMs = 1;
}

QString QSerialPort::devicePath() const
{
    QMutexLocker locker(&portMutex);
    return portName;
}

SerialSettings QSerialPort::currentSettings() const
{
    QMutexLocker locker(&portMutex);
    return settings;
}

bool QSerialPort::isSequential() const
{
    // A stream with no position: QIODevice then keeps no position that the reading and the
    // writing thread would both update.
    return true;
}

bool QSerialPort::open(OpenMode mode)
{
    QMutexLocker locker(&portMutex);
    // NotOpen opens nothing and only reports the current state.
    if (mode == QIODevice::NotOpen)
        return isOpen();

    handle = CreateFileA(portName.toLatin1().constData(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        QIODevice::open(QIODevice::NotOpen);
        qDebug() << "Cannot open com port " << portName;
        return false;
    }

    // Closes the half-set-up handle again and reports the step that failed.
    auto fail = [this](const char *text) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        if (text != nullptr) {
            QIODevice::open(QIODevice::NotOpen);
            qDebug() << text << portName;
        }
        return false;
    };

    if (!SetupComm(handle, 16384, 16384))
        return fail("Cannot Set Queue sizes com port ");

    COMMTIMEOUTS timeouts {};
    // Only the total constant is set, so a read returns after at most readTimeoutMs with whatever
    // bytes have arrived, possibly none.
    timeouts.ReadTotalTimeoutConstant = DWORD(settings.readTimeoutMs);
    if (!SetCommTimeouts(handle, &timeouts))
        return fail("Cannot Set Timeouts com port ");

    DCB dcb {};
    if (!GetCommState(handle, &dcb))
        return fail("Cannot Get dcb settings com port ");

    dcb.BaudRate = DWORD(settings.baudRate);
    dcb.ByteSize = BYTE(settings.dataBits);
    // Only bit 0 is taken, and it turns on parity checking; the parity scheme itself stays as
    // GetCommState reported it.
    dcb.fParity = settings.parity & 1;
    dcb.StopBits = BYTE(settings.stopBits);
    // An unknown flow-control value fails without a log line and without touching the open state.
    if (settings.flowControl < 0 || settings.flowControl >= int(std::size(FlowControlBits)))
        return fail(nullptr);
    const FlowBits &flow = FlowControlBits[settings.flowControl];
    dcb.fOutxCtsFlow = flow.outxCtsFlow;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = flow.dtrControl;
    dcb.fOutX = flow.xonXoff;
    dcb.fInX = flow.xonXoff;
    dcb.fRtsControl = flow.rtsControl;

    if (!SetCommState(handle, &dcb))
        return fail("Cannot Set dcb settings com port ");

    // Unbuffered, so every QIODevice read and write goes straight to readData and writeData.
    QIODevice::open(mode | QIODevice::Unbuffered);
    // Settle QIODevice's lazily cached access mode here, under the lock, rather than in the
    // first read and the first write racing on two threads.
    QIODevice::bytesAvailable();
    return isOpen();
}

void QSerialPort::close()
{
    QMutexLocker locker(&portMutex);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    CancelIo(handle);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    QIODevice::close();
}

qint64 QSerialPort::readData(char *data, qint64 maxSize)
{
    QMutexLocker locker(&portMutex);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    DWORD count = 0;
    // A read that times out with nothing returns success with a count of 0, which the caller sees
    // as 0 bytes, not as an error.
    if (!ReadFile(handle, data, countOf(maxSize), &count, nullptr)) {
        // After a failure the handle is gone and the device is marked not open; the next read or
        // write returns -1 at the check above.
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        QIODevice::open(QIODevice::NotOpen);
        return -1;
    }
    return count;
}

qint64 QSerialPort::writeData(const char *data, qint64 maxSize)
{
    QMutexLocker locker(&portMutex);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    DWORD count = 0;
    if (!WriteFile(handle, data, countOf(maxSize), &count, nullptr)) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        QIODevice::open(QIODevice::NotOpen);
        return -1;
    }
    return count;
}
