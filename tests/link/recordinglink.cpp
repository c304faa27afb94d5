/*
 * Builds framed test messages and a CBrelIOBase consumer that records each frame handed to it.
 * ProcessFrame copies the full frame buffer under framesLock, then blocks on the gate while
 * holding is set, sleeps delayUs and counts the call in done. release clears holding and frees the
 * gate so that a held consumer goes on.
 */
#include "tests/link/recordinglink.h"

#include <QMutexLocker>
#include <QThread>

QByteArray testMessage(int size, int seed, int type)
{
    QByteArray m(size, Qt::Uninitialized);
    // Byte 0 gets the low 8 bits of the field, and byte 1 the next 5 bits with the type above
    // them. Size 300, type 0 gives 2C 01; size 40, type 4 gives 28 80. Size must be at least 2.
    const int field = size == 8194 ? 0 : size;
    m[0] = char(field & 0xFF);
    m[1] = char(((field >> 8) & 0x1F) | (type << 5));
    for (int i = 2; i < size; ++i)
        m[i] = char(seed + i);
    return m;
}

RecordingLink::~RecordingLink()
{
    // Frees a consumer held on the gate before Close runs.
    release();
    Close();
}

QList<QByteArray> RecordingLink::frames() const
{
    QMutexLocker locker(&framesLock);
    return recorded;
}

int RecordingLink::frameCount() const
{
    QMutexLocker locker(&framesLock);
    return int(recorded.size());
}

void RecordingLink::clearFrames()
{
    QMutexLocker locker(&framesLock);
    recorded.clear();
}

void RecordingLink::release()
{
    holding = false;
    // The large count lets any acquire that still sees holding set go through as well.
    gate.release(1 << 20);
}

void RecordingLink::ProcessFrame(CBrelFrame *frame)
{
    {
        QMutexLocker locker(&framesLock);
        recorded.append(QByteArray(reinterpret_cast<const char *>(frame->data), CBrelFrame::Size));
    }
    if (holding)
        gate.acquire();
    if (delayUs > 0)
        QThread::usleep(delayUs);
    ++done;
}
