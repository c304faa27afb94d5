#include "link/breliobase.h"

#include <QIODevice>
#include <QMutexLocker>

#include "link/conditionwait.h"
#include "link/rxproducer.h"

namespace {
constexpr unsigned long ConsumerWaitMs = 2;
constexpr unsigned long ProducerStopMs = 200;
constexpr unsigned long ConsumerStopMs = 100;
} // namespace

CBrelIOBase::CBrelIOBase(QObject *parent)
    : QThread(parent), ring(new quint8[RingSize])
{
}

CBrelIOBase::~CBrelIOBase()
{
    Close();
}

void CBrelIOBase::Open(QIODevice *newPort)
{
    // Threads of an earlier opening (a failed read broke the link) end first; the port they
    // read is the caller's new opening now, so it stays open.
    if (producer || isRunning())
        StopThreads(false);

    port = newPort;
    stopFlag = false;
    rxState = 0;
    rxCount = 0;
    rxLength = 0;
    if (port == nullptr)
        return;

    producer.reset(new CRxProducer(port, this));
    producer->start(QThread::InheritPriority);
    start(QThread::InheritPriority);
}

void CBrelIOBase::Close()
{
    StopThreads(true);
}

void CBrelIOBase::StopThreads(bool closePort)
{
    // Before the stop flag: a producer that sees the flag must already know to leave the port,
    // which may be the caller's new opening.
    if (producer && !closePort)
        producer->leavePortOpen();
    stopFlag = true;
    if (closePort && port != nullptr)
        port->close();
    {
        // Woken under the lock, so neither thread can test stopFlag and then miss the wake.
        QMutexLocker locker(&ioLock);
        rxReady.wakeAll();
        rxSpace.wakeAll();
    }
    // The bounded waits are the normal case; a thread object is never deleted while it runs.
    if (producer) {
        if (!producer->wait(ProducerStopMs))
            producer->wait();
        SettleWithFinishedThread();
        producer.reset();
    }
    if (QThread::currentThread() != this && !wait(ConsumerStopMs))
        wait();
    EmptyRing();
}

void CBrelIOBase::SettleWithFinishedThread()
{
    // Each worker's last act is a hold of ioLock; taking it after the wait orders all of that
    // thread's work before what this thread does next (such as deleting it).
    QMutexLocker locker(&ioLock);
}

void CBrelIOBase::EmptyRing()
{
    // Only once both threads have finished: a read that was under way when the stop began
    // still appends, and none of its bytes may reach the next opening.
    QMutexLocker locker(&ioLock);
    ringWrite = 0;
    ringRead = 0;
}

void CBrelIOBase::SendFrame(CBrelFrame *frame)
{
    const int length = frame->length();
    if (port == nullptr)
        return;
    QMutexLocker locker(&ioLock);
    // A closed port fails the send silently, without QIODevice's warning.
    if (length > 0 && port->isOpen())
        port->write(reinterpret_cast<const char *>(frame->data), length);
}

void CBrelIOBase::ProcessFrame(CBrelFrame *)
{
}

void CBrelIOBase::run()
{
    while (!stopFlag) {
        ioLock.lock();
        const bool woken = waitReleasing(rxReady, ioLock, ConsumerWaitMs);
        const bool pending = ringWrite != ringRead;
        ioLock.unlock();
        if (woken || pending)
            ProcessRxBytes();
    }
    // Orders this thread's work before the thread that next takes the lock (see CRxProducer).
    QMutexLocker last(&ioLock);
}

void CBrelIOBase::ProcessRxBytes()
{
    for (;;) {
        quint8 byte;
        {
            QMutexLocker locker(&ioLock);
            if (ringWrite == ringRead) {
                if (producerWaiting)
                    rxSpace.wakeAll();
                return;
            }
            byte = ring[ringRead];
            ringRead = (ringRead + 1) & RingMask;
            // A producer held up by a full ring gets going again once half of it is free.
            if (producerWaiting && ((ringWrite - ringRead) & RingMask) <= RingSize / 2)
                rxSpace.wakeAll();
        }
        FrameByte(byte);
    }
}

void CBrelIOBase::FrameByte(quint8 byte)
{
    switch (rxState) {
    case 0:
        rxFrame.data[0] = byte;
        rxState = 1;
        break;
    case 1:
        rxFrame.data[1] = byte;
        rxLength = rxFrame.header() & 0x1FFF;
        rxCount = 2;
        if (rxLength == 2) {
            rxState = 0;
            ProcessFrame(&rxFrame);
        } else {
            if (rxLength == 0)
                rxLength = CBrelFrame::Size;
            rxState = 2;
        }
        break;
    default:
        rxFrame.data[rxCount] = byte;
        ++rxCount;
        if (rxCount >= rxLength) {
            rxState = 0;
            rxCount = 0;
            ProcessFrame(&rxFrame);
        }
        break;
    }
}
