#ifndef LINK_BRELIOBASE_H
#define LINK_BRELIOBASE_H

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

#include "link/brelframe.h"

class QIODevice;
class CRxProducer;

// The receiving side of the serial link and its one path for sending. A producer thread reads
// the port into a ring; this object's own thread (the consumer) cuts the ring's bytes into
// messages and hands each to ProcessFrame.
class CBrelIOBase : public QThread
{
    Q_OBJECT

public:
    static constexpr int RingSize = 16384;
    static constexpr int RingMask = RingSize - 1;

    explicit CBrelIOBase(QObject *parent = nullptr);
    ~CBrelIOBase() override;

    virtual void Open(QIODevice *port);
    virtual void Close();

    void SendFrame(CBrelFrame *frame);

protected:
    void run() override;
    // Consumer thread only; the frame is valid during the call alone.
    virtual void ProcessFrame(CBrelFrame *frame);

    // One received byte through the framing state machine (consumer thread).
    void FrameByte(quint8 byte);

private:
    friend class CRxProducer;

    void ProcessRxBytes();
    // Ends both threads, then empties the ring; the port is closed only for Close.
    void StopThreads(bool closePort);
    void SettleWithFinishedThread();
    void EmptyRing();

    std::atomic<bool> stopFlag { false };
    QWaitCondition rxReady;             // the producer appended bytes
    QWaitCondition rxSpace;             // the consumer made room, or the link is stopping
    QMutex ioLock;                      // guards ring, ringWrite, ringRead, producerWaiting;
                                        // held for every send
    bool producerWaiting = false;       // the producer waits for room in the ring
    std::unique_ptr<quint8[]> ring;
    int ringWrite = 0;
    int ringRead = 0;
    QIODevice *port = nullptr;          // not owned
    std::unique_ptr<CRxProducer> producer;
    int rxLength = 0;
    int rxCount = 0;
    int rxState = 0;
    CBrelFrame rxFrame;
};

#endif
