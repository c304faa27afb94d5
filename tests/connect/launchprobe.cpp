// Run by the launcher's test inside orinsim-launch: finds the dongle as Connect does, asks it
// for its information over the link and prints "COMn serial". Exit codes: 0 answered,
// 3 no device, 4 port not opened, 5 no answer.

#include <QCoreApplication>
#include <QMutexLocker>
#include <QTimer>

#include <cstdio>

#include "link/orininterface.h"
#include "link/serialport.h"
#include "platform/usbbridge.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    FT_HANDLE handle = nullptr;
    if (FT_OpenEx("ORIN Dongle", FT_OPEN_BY_DESCRIPTION, &handle) != FT_OK)
        return 3;
    std::int32_t number = -1;
    const FT_STATUS found = FT_GetComPortNumber(handle, &number);
    FT_Close(handle);
    if (found != FT_OK || number < 0)
        return 3;

    QSerialPort port;
    port.configure(QString::asprintf("COM%d", number), { 230400, 8, 0, 0, 0, 1 });
    COrinInterface iface;
    iface.Open(&port);
    if (!port.isOpen())
        return 4;

    QObject::connect(&iface, &COrinInterface::NewInfoData, &app, [&] {
        QMutexLocker locker(&iface.dataLock);
        std::printf("COM%d %s\n", number, qPrintable(iface.serialNumber));
        std::fflush(stdout);
        app.quit();
    });
    QTimer::singleShot(10000, &app, [&] { app.exit(5); });
    iface.RequestDeviceInfo();
    return app.exec();
}
