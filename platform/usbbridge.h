#ifndef PLATFORM_USBBRIDGE_H
#define PLATFORM_USBBRIDGE_H

// The USB-to-serial bridge's three operations that the connect action needs: open a device by
// its USB product description, ask for its COM port number, close the handle. Results are 0 on
// success. On Linux the device is found through udev and its tty gives the port number.

#include <cstdint>

using FT_HANDLE = void *;
using FT_STATUS = unsigned long;

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_INVALID_PARAMETER = 3;
constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 2;

FT_STATUS FT_OpenEx(const char *description, std::uint32_t flags, FT_HANDLE *handle);
FT_STATUS FT_GetComPortNumber(FT_HANDLE handle, std::int32_t *portNumber);  // -1: none assigned
FT_STATUS FT_Close(FT_HANDLE handle);

// Handles opened and not yet closed, across the process; lets a caller prove it leaks none.
int FT_OpenHandleCount();

#endif
