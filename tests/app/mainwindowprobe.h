#ifndef TESTS_APP_MAINWINDOWPROBE_H
#define TESTS_APP_MAINWINDOWPROBE_H

#include <QString>

#include "app/mainwindow.h"
#include "link/orininterface.h"
#include "link/serialport.h"

// The tests' access to a main window's fields, through its friend declaration.
class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow &window) : w(window) {}

    bool running() const { return w.running; }
    bool skipNextScan() const { return w.skipNextScan; }
    void setSkipNextScan(bool skip) { w.skipNextScan = skip; }
    int usePeak() const { return w.usePeak; }
    quint32 scanStartHz() const { return w.scanStartHz; }
    quint32 stepHz() const { return w.stepHz; }
    quint32 numSteps() const { return w.numSteps; }
    qint32 centerHz() const { return w.centerHz; }
    qint32 spanIndex() const { return w.spanIndex; }
    qint32 spanHz() const { return w.spanHz; }
    QString firmwarePath() const { return w.firmwarePath; }
    void setFirmwarePath(const QString &path) { w.firmwarePath = path; }
    QSerialPort &port() { return w.serialPort; }
    COrinInterface *iface() const { return w.iface; }

    // Opens the window's interface on a serial device by its absolute path, as the connect
    // action would on the dongle's port.
    bool openOn(const QString &devicePath)
    {
        w.serialPort.configure(devicePath, SerialSettings { 230400, 8, 0, 0, 0, 1 });
        w.iface->Open(&w.serialPort);
        return w.serialPort.isOpen();
    }

private:
    MainWindow &w;
};

#endif
