#include "tests/iface/simulatedlink.h"

#include <QMutexLocker>
#include <QThread>

bool SimulatedLink::start()
{
    if (!sim.start())
        return false;
    port.configure(sim.slavePath(), linkSettings());
    log.watch(&iface);
    iface.Open(&port);
    return port.isOpen() && iface.isRunning();
}

void SimulatedLink::sendRaw(const QByteArray &bytes)
{
    sim.sendRaw(QByteArray::fromRawData(bytes.constData(), bytes.size()));
}

SerialSettings linkSettings()
{
    return SerialSettings { 230400, 8, 0, 0, 0, 1 };
}

QByteArray deviceMessage(int type, const QByteArray &body)
{
    const int word = (type << 13) | ((body.size() + 2) & 0x1FFF);
    QByteArray m;
    m.append(char(word & 0xFF));
    m.append(char(word >> 8));
    return m + body;
}

QByteArray itemReply(quint16 item, const QByteArray &payload)
{
    QByteArray body;
    body.append(char(item & 0xFF));
    body.append(char(item >> 8));
    return deviceMessage(0, body + payload);
}

QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

void SignalLog::watch(COrinInterface *iface)
{
    connect(iface, &COrinInterface::NewScanData, this, &SignalLog::onScan);
    connect(iface, &COrinInterface::NewInfoData, this, &SignalLog::onInfo);
    connect(iface, &COrinInterface::NewStatus, this, &SignalLog::onStatus);
    connect(iface, &COrinInterface::BootSendDataComplete, this, &SignalLog::onBlockDone);
}

QStringList SignalLog::entries() const
{
    QMutexLocker locker(&logLock);
    return log;
}

QList<QThread *> SignalLog::deliveryThreads() const
{
    QMutexLocker locker(&logLock);
    return threads;
}

bool SignalLog::contains(const QString &entry) const
{
    QMutexLocker locker(&logLock);
    return log.contains(entry);
}

void SignalLog::clear()
{
    QMutexLocker locker(&logLock);
    log.clear();
    threads.clear();
}

void SignalLog::onScan(int numSteps)
{
    add(QStringLiteral("NewScanData(%1)").arg(numSteps));
}

void SignalLog::onInfo()
{
    add(QStringLiteral("NewInfoData"));
}

void SignalLog::onStatus(quint8 status)
{
    add(QStringLiteral("NewStatus(%1)").arg(status));
}

void SignalLog::onBlockDone()
{
    add(QStringLiteral("BootSendDataComplete"));
}

void SignalLog::add(const QString &entry)
{
    QMutexLocker locker(&logLock);
    log.append(entry);
    threads.append(QThread::currentThread());
}

// Qt's own libraries are not built for the thread sanitizer: the lock that hands a queued
// signal's event, slot and arguments from the consumer thread to the receiver's, the waits of
// QThread and QWaitCondition, and QtTest's watchdog synchronise where it cannot see. Slot and
// argument are matched only where they are unpacked (race_top), so a race in a slot's own body
// still shows; a test body's own reads run outside every frame named here.
extern "C" const char *__tsan_default_suppressions()
{
    return "race_top:QtPrivate::FunctorCall\n"
           "race_top:QtPrivate::QSlotObject\n"
           "race:QMetaCallEvent::~QMetaCallEvent\n"
           "race:QCoreApplication::removePostedEvents\n"
           "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:QTest::qRun\n";
}
