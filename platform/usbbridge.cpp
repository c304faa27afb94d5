/*
 * Provides the USB bridge's open, port-number and close calls on Linux through udev. FT_OpenEx
 * looks for the first whole USB device whose product text exactly matches the description. It
 * hands out a heap BridgeDevice that keeps a udev context and the device's syspath.
 * FT_GetComPortNumber looks the device up again by that syspath, then walks every tty for those
 * whose USB parent has the same syspath, and reports the lowest ttyUSB number among them. FT_Close
 * checks the tag, clears it and frees the handle. A process-wide atomic counter goes up on each
 * successful open and down on each close.
 */
#include "platform/usbbridge.h"

#include <libudev.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// deviceOf accepts a pointer only when this word is present, and FT_Close clears it before
// freeing.
constexpr std::uint32_t HandleTag = 0x4F524E42;    // tells our handles from stray pointers
constexpr char TtyPrefix[] = "/dev/ttyUSB";        // COMn is /dev/ttyUSBn on this platform

// These deleters unref each udev object when its holder leaves scope, early returns included.
struct UdevUnref { void operator()(udev *u) const { udev_unref(u); } };
struct EnumUnref { void operator()(udev_enumerate *e) const { udev_enumerate_unref(e); } };
struct DeviceUnref { void operator()(udev_device *d) const { udev_device_unref(d); } };
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using EnumPtr = std::unique_ptr<udev_enumerate, EnumUnref>;
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;

// What an open handle stands for: the USB device found by its description.
struct BridgeDevice
{
    std::uint32_t tag = HandleTag;
    // Kept for the handle's whole life, so later lookups reuse the same context.
    UdevPtr context;
    // The handle names its device only by this syspath; once the device is unplugged, the lookup
    // by syspath fails.
    std::string usbSyspath;
};

std::atomic<int> &openHandles()
{
    // A function-local static, so it is zero before the first open; it is atomic, so opens and
    // closes on different threads count correctly.
    static std::atomic<int> count { 0 };
    return count;
}

BridgeDevice *deviceOf(FT_HANDLE handle)
{
    auto *device = static_cast<BridgeDevice *>(handle);
    return device != nullptr && device->tag == HandleTag ? device : nullptr;
}

bool isUsbDevice(udev_device *device)
{
    const char *subsystem = udev_device_get_subsystem(device);
    const char *devtype = udev_device_get_devtype(device);
    // Both attributes must match, so only whole devices take part, not their interfaces, which
    // share the subsystem.
    return subsystem != nullptr && devtype != nullptr && std::strcmp(subsystem, "usb") == 0
            && std::strcmp(devtype, "usb_device") == 0;
}

// The syspath of the first USB device whose product text is description; empty when none.
std::string findUsbDevice(udev *context, const char *description)
{
    EnumPtr enumerate(udev_enumerate_new(context));
    if (!enumerate)
        return {};
    udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
    udev_enumerate_scan_devices(enumerate.get());

    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        // Each candidate is unreffed at the end of its iteration; the return below copies the
        // syspath into the string before that happens.
        DevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (!device || !isUsbDevice(device.get()))
            continue;
        const char *product = udev_device_get_sysattr_value(device.get(), "product");
        // Case-sensitive exact match; when several devices match, enumeration order picks the one
        // returned.
        if (product != nullptr && std::strcmp(product, description) == 0)
            return udev_device_get_syspath(device.get());
    }
    return {};
}

// n for "/dev/ttyUSBn", otherwise -1: only those nodes can be reached as COMn.
std::int32_t portNumberOf(const char *devnode)
{
    const std::size_t prefixLength = sizeof(TtyPrefix) - 1;
    if (devnode == nullptr || std::strncmp(devnode, TtyPrefix, prefixLength) != 0)
        return -1;
    const char *digits = devnode + prefixLength;
    // An empty suffix, as in "/dev/ttyUSB", is refused. At most 9 digits keeps strtol inside
    // int32: 999999999 is below 2^31.
    if (*digits == '\0' || std::strlen(digits) > 9)
        return -1;
    for (const char *c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
    }
    // "/dev/ttyUSB12" gives 12; "/dev/ttyUSB1a" was already refused above.
    return static_cast<std::int32_t>(std::strtol(digits, nullptr, 10));
}

// The lowest port number among the ttys beneath the USB device; -1 when it has none.
std::int32_t lowestPortBeneath(udev *context, const std::string &usbSyspath)
{
    EnumPtr enumerate(udev_enumerate_new(context));
    if (!enumerate)
        return -1;
    udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
    udev_enumerate_scan_devices(enumerate.get());

    std::int32_t lowest = -1;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        DevicePtr tty(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (!tty)
            continue;
        // The parent belongs to the tty and is released with it.
        udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb",
                                                                          "usb_device");
        // With ttyUSB3 and ttyUSB1 both under the device, the loop keeps 1.
        if (usb == nullptr || usbSyspath != udev_device_get_syspath(usb))
            continue;
        const std::int32_t number = portNumberOf(udev_device_get_devnode(tty.get()));
        if (number >= 0 && (lowest < 0 || number < lowest))
            lowest = number;
    }
    return lowest;
}

} // namespace

FT_STATUS FT_OpenEx(const char *description, std::uint32_t flags, FT_HANDLE *handle)
{
    if (handle == nullptr)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (description == nullptr || flags != FT_OPEN_BY_DESCRIPTION)
        return FT_INVALID_PARAMETER;

    UdevPtr context(udev_new());
    // No udev context is reported as not found; the caller cannot tell it apart from a missing
    // device.
    if (!context)
        return FT_DEVICE_NOT_FOUND;
    std::string syspath = findUsbDevice(context.get(), description);
    if (syspath.empty())
        return FT_DEVICE_NOT_FOUND;

    // Ownership passes to the caller with release below; only FT_Close frees it.
    auto device = std::make_unique<BridgeDevice>();
    device->context = std::move(context);
    device->usbSyspath = std::move(syspath);
    *handle = device.release();
    // Counted only once a handle has really been handed out, so every failure path leaves the
    // count unchanged.
    ++openHandles();
    return FT_OK;
}

FT_STATUS FT_GetComPortNumber(FT_HANDLE handle, std::int32_t *portNumber)
{
    BridgeDevice *device = deviceOf(handle);
    if (device == nullptr)
        return FT_INVALID_HANDLE;
    if (portNumber == nullptr)
        return FT_INVALID_PARAMETER;

    // A device unplugged since the open has no number to give, not "none assigned".
    DevicePtr usb(udev_device_new_from_syspath(device->context.get(), device->usbSyspath.c_str()));
    if (!usb)
        return FT_DEVICE_NOT_FOUND;

    *portNumber = lowestPortBeneath(device->context.get(), device->usbSyspath);
    return FT_OK;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    BridgeDevice *device = deviceOf(handle);
    if (device == nullptr)
        return FT_INVALID_HANDLE;
    // The tag is cleared before the delete, so the block no longer carries the marker once it is
    // freed.
    device->tag = 0;
    delete device;
    --openHandles();
    return FT_OK;
}

int FT_OpenHandleCount()
{
    return openHandles().load();
}
