#ifndef PLATFORM_WIN32SERIAL_H
#define PLATFORM_WIN32SERIAL_H

// The serial-communications calls of the Win32 API that the serial port uses, done over POSIX
// termios so that one port class drives a /dev/ttyUSB* and a pseudo-terminal alike. On Windows
// the real API takes this file's place; nothing outside platform/ knows which one is underneath.

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using HANDLE = void *;
using LPCSTR = const char *;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

inline HANDLE invalidHandleValue() { return reinterpret_cast<HANDLE>(~std::uintptr_t(0)); }
#define INVALID_HANDLE_VALUE (invalidHandleValue())

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;

constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;

constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// The port's line settings.
struct DCB
{
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};

struct COMMTIMEOUTS
{
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void *securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts);
BOOL GetCommState(HANDLE file, DCB *dcb);
BOOL SetCommState(HANDLE file, DCB *dcb);
BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD toWrite, DWORD *written, void *overlapped);
BOOL CancelIo(HANDLE file);
BOOL CloseHandle(HANDLE object);

// A seam for tests: make calls of one name fail, and count the calls made. The names are the
// functions' own ("CreateFileA", "ReadFile", ...). Safe to use from any thread.
namespace Win32SerialSeam {
struct ModemLines
{
    bool dtr; // high
    bool rts;
};

void failNext(const char *callName, int count = 1); // the next count calls of that name fail
void reset();                                       // nothing armed, every count back to 0
int callCount(const char *callName);                // calls made since the last reset
DCB lastSetState();                                 // what the last successful SetCommState applied
// The lines that call drove, or would have on a device without modem lines (a pty).
ModemLines lastModemLines();
}

#endif
