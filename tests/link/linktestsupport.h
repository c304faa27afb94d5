#ifndef TESTS_LINK_LINKTESTSUPPORT_H
#define TESTS_LINK_LINKTESTSUPPORT_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

// A pseudo-terminal whose master end the test drives; the port under test opens slavePath().
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return master >= 0; }
    QString slavePath() const { return path; }
    QString portName() const { return path; }   // configure() puts "\\.\" in front

    bool write(const QByteArray &bytes);         // all of it, blocking
    QByteArray readFor(int bytes, int timeoutMs); // until that many arrived or the time is up
    void hangUp();                               // close the master: the line drops

private:
    int master = -1;
    QString path;
};

// Collects every debug, warning and critical line while it lives.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList lines() const;
    int count(const QString &line) const;
    int countContaining(const QString &part) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    void add(const QString &text);

    mutable QMutex linesLock; // guards collected
    QStringList collected;
    QtMessageHandler previous = nullptr;
};

// Polls cond without an event loop (the link's threads need none) until it holds or ms pass;
// pauseUs 0 spins, to act the moment it holds.
template<typename Cond>
bool waitUntil(Cond cond, int ms, int pauseUs = 100)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        if (pauseUs > 0)
            QThread::usleep(pauseUs);
        else
            QThread::yieldCurrentThread();
    }
    return true;
}

// Running threads of this process with this name (QThread names each after its class).
int threadsNamed(const QString &name);

#endif
