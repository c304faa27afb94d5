#ifndef TESTS_LINK_RECORDINGLINK_H
#define TESTS_LINK_RECORDINGLINK_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>

#include <atomic>

#include "link/breliobase.h"

// A message of the given total size whose body counts from seed; a size of 8194 is sent with
// the length field 0, as the dongle sends it.
QByteArray testMessage(int size, int seed, int type = 0);

// Records every framed message (the whole buffer, since only the sender knows the message's
// size); can hold the consumer in ProcessFrame, or slow it down.
class RecordingLink : public CBrelIOBase
{
public:
    ~RecordingLink() override;

    QList<QByteArray> frames() const;
    int frameCount() const;
    void clearFrames();
    // ProcessFrame calls that have returned.
    int framesDone() const { return done; }
    void holdAfterFirstFrame() { holding = true; }
    void release();
    void setDelayUs(int us) { delayUs = us; }

protected:
    void ProcessFrame(CBrelFrame *frame) override;

private:
    mutable QMutex framesLock; // guards recorded
    QList<QByteArray> recorded;
    std::atomic<bool> holding { false };
    std::atomic<int> delayUs { 0 };
    std::atomic<int> done { 0 };
    QSemaphore gate;
};

#endif
