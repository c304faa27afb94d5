#ifndef LINK_ORINPROTOCOL_H
#define LINK_ORINPROTOCOL_H

#include <QtGlobal>

// The dongle's message types (header bits 13-15), control items and status codes.
namespace Orin {

enum MessageType : quint16 {
    SetItem = 0,
    RequestItem = 1,
    DataAck = 3,
    DataBlock = 4,
};

enum Item : quint16 {
    ItemSerialNumber = 0x0002,
    ItemRevision = 0x0004,
    ItemStatus = 0x0005,
    ItemUnknown9 = 0x0009,      // asked for with the device information; its reply is ignored
    ItemTxOn = 0x002A,
    ItemExtSwitch = 0x011A,
    ItemCenterFrequency = 0x0220,
    ItemBootCommand = 0x0300,
    ItemBootParams = 0x0302,
    ItemFreqCalibration = 0x0400,
    ItemScan = 0x0404,
};

enum Status : quint8 {
    StatusRunning = 0,
    StatusBootIdle = 14,
    StatusProgramming = 15,
};

enum BootCommandCode : int {
    BootEnter = 0,
    BootStartProgramming = 1,
    BootProgrammingDone = 2,
};

constexpr int MaxScanPoints = 800;
constexpr int MaxBootBlock = 8185;          // 6 + block must fit the 13-bit length field
constexpr quint32 FlashBase = 0x104000;      // byte 0 of a firmware image goes here
constexpr int BootGuardOffset = 80;          // where a firmware image carries the guard

// Carried by every boot-loader command and required at BootGuardOffset of every image.
constexpr quint8 BootGuard[4] = { 0x4F, 0x52, 0x42, 0x4C };   // "ORBL"

} // namespace Orin

#endif
