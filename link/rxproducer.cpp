#include "link/rxproducer.h"

#include <QDebug>
#include <QIODevice>
#include <QMutexLocker>

#include "link/breliobase.h"
#include "link/conditionwait.h"

namespace {
// A bounded wait, so a stop is seen even if a wake were ever missed.
constexpr unsigned long IdleWaitMs = 50;
} // namespace

CRxProducer::CRxProducer(QIODevice *device, CBrelIOBase *link)
    : port(device), owner(link)
{
}

// Free slots in the ring, waiting (without spinning) while there are none; 0 once stopping.
int CRxProducer::WaitForRoom()
{
    QMutexLocker locker(&owner->ioLock);
    for (;;) {
        if (owner->stopFlag)
            return 0;
        const int unread = (owner->ringWrite - owner->ringRead) & CBrelIOBase::RingMask;
        const int room = CBrelIOBase::RingMask - unread;
        if (room > 0) {
            owner->producerWaiting = false;
            return room;
        }
        owner->producerWaiting = true;
        waitReleasing(owner->rxSpace, owner->ioLock, IdleWaitMs);
    }
}

// After a failed read nothing more can arrive on this opening: sleep until Close or Open.
void CRxProducer::IdleUntilStopped()
{
    QMutexLocker locker(&owner->ioLock);
    while (!owner->stopFlag)
        waitReleasing(owner->rxSpace, owner->ioLock, IdleWaitMs);
}

void CRxProducer::run()
{
    char buffer[CBrelIOBase::RingSize];
    while (!owner->stopFlag) {
        const int room = WaitForRoom();
        if (room == 0)
            break;
        // A closed port would make QIODevice warn; it is a failed read all the same.
        const qint64 n = port->isOpen() ? port->read(buffer, room) : -1;
        if (n > 0) {
            QMutexLocker locker(&owner->ioLock);
            for (qint64 i = 0; i < n; ++i) {
                owner->ring[owner->ringWrite] = quint8(buffer[i]);
                owner->ringWrite = (owner->ringWrite + 1) & CBrelIOBase::RingMask;
            }
            owner->rxReady.wakeAll();
        } else if (n < 0) {
            // The failed read closed the port already; closing it again here could shut an
            // opening that a reconnect has made meanwhile.
            qDebug() << "rxerror";
            IdleUntilStopped();
        }
    }
    if (!keepPort)
        port->close();
    qDebug() << " Closed port";
    // A last hold of the lock orders all of this thread's work before whoever takes it next
    // (Close or Open, once their wait has seen the thread finish).
    QMutexLocker last(&owner->ioLock);
}
