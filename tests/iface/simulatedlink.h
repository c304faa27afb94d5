#ifndef TESTS_IFACE_SIMULATEDLINK_H
#define TESTS_IFACE_SIMULATEDLINK_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include "link/orininterface.h"
#include "link/serialport.h"
#include "tools/donglesim.h"

class QThread;

// Writes down every signal of an interface as text, e.g. "NewStatus(3)", in arrival order, with
// the thread each one was delivered on. Lives (and is delivered to) wherever it is moved.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    void watch(COrinInterface *iface);
    QStringList entries() const;
    QList<QThread *> deliveryThreads() const;
    bool contains(const QString &entry) const;
    void clear();

public slots:
    void onScan(int numSteps);
    void onInfo();
    void onStatus(quint8 status);
    void onBlockDone();

private:
    void add(const QString &entry);

    mutable QMutex logLock;     // guards log and threads
    QStringList log;
    QList<QThread *> threads;
};

// The real link end to end: a simulated dongle on a pty, the serial port on its slave end and
// the interface over the port, its signals written down in log. Members go in reverse: the
// interface's threads stop before the port closes, and before log, their receiver, goes.
struct SimulatedLink
{
    SignalLog log;
    DongleSimulator sim;
    QSerialPort port;
    COrinInterface iface;

    // Starts the simulator and opens the interface on it; true when the threads run.
    bool start();

    // Hand-made bytes onto the line. The simulator gets them as a copy of its own: a shared
    // array would be released inside Qt, where the thread sanitizer cannot see the hand-over.
    void sendRaw(const QByteArray &bytes);
};

// The serial settings the application uses.
SerialSettings linkSettings();

// Hand-made device messages.
QByteArray deviceMessage(int type, const QByteArray &body);         // header from the body's size
QByteArray itemReply(quint16 item, const QByteArray &payload);      // type 0, item code first
QByteArray hexBytes(const char *hex);                               // "05 00 2A 00 01"

#endif
