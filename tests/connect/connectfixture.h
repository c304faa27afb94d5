#ifndef TESTS_CONNECT_CONNECTFIXTURE_H
#define TESTS_CONNECT_CONNECTFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "tools/simbed/simbed.h"

class COrinInterface;
class DongleSimulator;
class MainWindow;
class QWidget;

// Captures the debug output while it lives; lines may come from any thread.
class DebugLog
{
public:
    DebugLog();
    ~DebugLog();

    QStringList lines() const;
    // The lines the connect action and the interface's Open write, trimmed, in order.
    QStringList connectLines() const;
    void clear();

private:
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static inline DebugLog *active = nullptr;

    mutable QMutex linesLock;
    QStringList captured;
    QtMessageHandler previous = nullptr;
};

// Points the per-user settings at a directory of its own for the life of the test object; made
// before any QSettings, since Qt reads the location once.
class ScratchSettings
{
public:
    ScratchSettings();

private:
    QTemporaryDir dir;
};

// A main window beside a udev test bed that starts empty. The window goes before the bed, as
// the program goes before the dongle.
class ConnectFixture
{
public:
    ConnectFixture();
    ~ConnectFixture();

    // The dongle on /dev/ttyUSBn with a simulator behind it that answers with calibration 0
    // and switch mode 0, the values the window starts with.
    DongleSimulator *plugIn(int tty);

    MainWindow &window() { return *mainWindow; }
    COrinInterface *iface() const;
    QString status() const;
    bool portOpen() const;
    QString devicePath() const;
    QList<int> portSettings() const;
    QString infoText() const;

    template<typename T> T *widget(const char *name) const;

    // Every message the window sent since the last call, proven complete by a status request
    // sent after them; false if that request never reached the simulator.
    bool takeSent(DongleSimulator *sim, QList<QByteArray> *sent);

    // Connect, wait until the window has shown the next information reply, then takeSent.
    bool connectAndTakeSent(DongleSimulator *sim, QList<QByteArray> *sent);
    // Device-information replies the window has handled (counted after its own slot ran).
    int infoShown() const { return infoCount; }
    bool waitForInfoShown(int count);

    SimBed bed;
    DebugLog log;

private:
    QWidget *findWidget(const char *name) const;

    std::unique_ptr<MainWindow> mainWindow;
    int infoCount = 0;
};

template<typename T> T *ConnectFixture::widget(const char *name) const
{
    return qobject_cast<T *>(findWidget(name));
}

// The seven device-information requests, in the order they go out.
QList<QByteArray> infoRequests();
QByteArray hexBytes(const char *hex);

#endif
