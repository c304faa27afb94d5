#include "tools/simbed/simbed.h"

#include "tools/donglesim.h"

#include <umockdev.h>

#include <fcntl.h>

namespace {

constexpr char UsbName[] = "1-1";

} // namespace

SimBed::SimBed()
    : bed(umockdev_testbed_new())
{
}

SimBed::~SimBed()
{
    // The simulator closes the master end first, so the program sees a hang-up, not a stall.
    sim.reset();
    forgetDevices();
    g_object_unref(bed);
}

bool SimBed::isMocked() const
{
    // Asked only once a bed exists: the answer is cached by the first call.
    return umockdev_in_mock_environment();
}

QString SimBed::rootDir() const
{
    gchar *dir = umockdev_testbed_get_root_dir(bed);
    const QString root = QString::fromLocal8Bit(dir);
    g_free(dir);
    return root;
}

bool SimBed::addDongle(const QByteArray &product)
{
    if (!usbSyspath.isEmpty())
        return false;
    gchar *path = umockdev_testbed_add_device(bed, "usb", UsbName, nullptr,
                                              "idVendor", "0403", "idProduct", "6001",
                                              "product", product.constData(), nullptr,
                                              "DEVTYPE", "usb_device", nullptr);
    if (path == nullptr)
        return false;
    usbSyspath = QString::fromLocal8Bit(path);
    g_free(path);
    return true;
}

DongleSimulator *SimBed::addTty(int number)
{
    if (usbSyspath.isEmpty() || !ttySyspath.isEmpty() || number < 0)
        return nullptr;

    // Only a record with a P: line makes umockdev create a working pty for the node; an
    // "A: dev=" line would make its preload stop treating the node as a tty.
    const QString name = QStringLiteral("ttyUSB%1").arg(number);
    const QString node = QStringLiteral("/dev/") + name;
    const QString syspath = usbSyspath + QLatin1Char('/') + name;
    const QString record = QStringLiteral("P: %1\nN: %2\nE: SUBSYSTEM=tty\nE: DEVNAME=%3\n"
                                          "E: MAJOR=188\nE: MINOR=%4\n\n")
                                   .arg(syspath.mid(4), name, node).arg(number);
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(bed, record.toLocal8Bit().constData(), &error)) {
        g_clear_error(&error);
        return nullptr;
    }
    ttySyspath = syspath;
    devNode = node;

    const int master = umockdev_testbed_get_dev_fd(bed, node.toLocal8Bit().constData());
    if (master < 0)
        return nullptr;
    // A child holding a copy would keep the line up after the simulator hangs up.
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);

    auto simulator = std::make_unique<DongleSimulator>(master);
    if (!simulator->start())
        return nullptr;
    sim = std::move(simulator);
    return sim.get();
}

bool SimBed::addTtyWithoutNode(int number)
{
    if (usbSyspath.isEmpty() || !ttySyspath.isEmpty() || number < 0)
        return false;
    // A DEVNAME property alone lists the node in udev but creates none.
    const QByteArray name = QStringLiteral("ttyUSB%1").arg(number).toLatin1();
    const QByteArray node = "/dev/" + name;
    gchar *path = umockdev_testbed_add_device(bed, "tty", name.constData(),
                                              usbSyspath.toLocal8Bit().constData(), nullptr,
                                              "DEVNAME", node.constData(), nullptr);
    if (path == nullptr)
        return false;
    ttySyspath = QString::fromLocal8Bit(path);
    devNode = QString::fromLatin1(node);
    g_free(path);
    return true;
}

DongleSimulator *SimBed::simulator() const
{
    return sim.get();
}

QString SimBed::ttyPath() const
{
    return devNode;
}

void SimBed::unplug()
{
    if (sim)
        sim->hangUp();
    forgetDevices();
}

void SimBed::forgetDevices()
{
    if (!ttySyspath.isEmpty())
        umockdev_testbed_remove_device(bed, ttySyspath.toLocal8Bit().constData());
    if (!usbSyspath.isEmpty())
        umockdev_testbed_remove_device(bed, usbSyspath.toLocal8Bit().constData());
    ttySyspath.clear();
    usbSyspath.clear();
}
