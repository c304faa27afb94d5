#ifndef LINK_CONDITIONWAIT_H
#define LINK_CONDITIONWAIT_H

#include <QMutex>
#include <QWaitCondition>

// Waits on cond for at most ms, releasing lock meanwhile; true when a wake ended the wait.
// QWaitCondition lets go of the lock and takes it back inside Qt's own library, where a
// thread-sanitizer build cannot see it; saying so here keeps that build's view of the lock true.
// In other builds the notes compile to nothing.
inline bool waitReleasing(QWaitCondition &cond, QMutex &lock, unsigned long ms)
{
    QBasicMutex *held = &lock;
    QtTsan::mutexPreUnlock(held, 0u);
    QtTsan::mutexPostUnlock(held, 0u);
    const bool woken = cond.wait(&lock, ms);
    QtTsan::mutexPreLock(held, 0u);
    QtTsan::mutexPostLock(held, 0u, 0);
    return woken;
}

#endif
