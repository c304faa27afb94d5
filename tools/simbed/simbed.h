#ifndef TOOLS_SIMBED_SIMBED_H
#define TOOLS_SIMBED_SIMBED_H

#include <QByteArray>
#include <QString>

#include <memory>

class DongleSimulator;
struct _UMockdevTestbed;

// A udev test bed that shows libudev a USB device by its product text and, when asked, the tty
// beneath it, /dev/ttyUSBn, whose far end a DongleSimulator serves. A process started under the
// umockdev preload sees the bed in place of the real /sys and /dev; so do its children, which
// inherit UMOCKDEV_DIR.
class SimBed
{
public:
    SimBed();
    ~SimBed();

    SimBed(const SimBed &) = delete;
    SimBed &operator=(const SimBed &) = delete;

    bool isMocked() const;      // this process's libudev and open() see the bed
    QString rootDir() const;    // the bed's directory (UMOCKDEV_DIR)

    // The USB device with this product text; false if the bed refused it or one is there.
    bool addDongle(const QByteArray &product = "ORIN Dongle");
    // /dev/ttyUSBn beneath the dongle, served by a started simulator; nullptr on failure.
    // umockdev keeps a tty's pty for the bed's life, so a replug needs another number.
    DongleSimulator *addTty(int number);
    // A tty that udev lists as /dev/ttyUSBn beneath the dongle but whose node is missing.
    bool addTtyWithoutNode(int number);

    DongleSimulator *simulator() const;
    QString ttyPath() const;    // "/dev/ttyUSBn", empty before addTty

    // The dongle is pulled: the line hangs up, then udev no longer lists either device.
    void unplug();
    // udev no longer lists either device, but the line stays up: an open port keeps working
    // while a new lookup finds nothing.
    void forgetDevices();

private:

    _UMockdevTestbed *bed = nullptr;
    QString usbSyspath;
    QString ttySyspath;
    QString devNode;
    std::unique_ptr<DongleSimulator> sim;
};

#endif
