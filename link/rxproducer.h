#ifndef LINK_RXPRODUCER_H
#define LINK_RXPRODUCER_H

#include <QThread>

#include <atomic>

class QIODevice;
class CBrelIOBase;

// The producer thread: reads the port in chunks and appends the bytes to its owner's ring.
class CRxProducer : public QThread
{
    Q_OBJECT

public:
    CRxProducer(QIODevice *port, CBrelIOBase *owner);

    // When set before the stop, the loop's end leaves the port alone: it may already be a
    // new opening that the next producer is to read.
    void leavePortOpen() { keepPort = true; }

protected:
    void run() override;

private:
    int WaitForRoom();
    void IdleUntilStopped();

    QIODevice *port = nullptr;          // not owned
    CBrelIOBase *owner = nullptr;       // not owned; outlives this thread
    std::atomic<bool> keepPort { false };
};

#endif
