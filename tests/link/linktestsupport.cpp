/*
 * Gives the link tests a pseudo-terminal, a capture of Qt's log output and a thread count. PtyPair
 * owns the master side opened by openPtyMaster and reads and writes it with POSIX calls; closing
 * it drops the line under the port opened on the other side. MessageLog installs a Qt message
 * handler that appends each line to the one log registered in an atomic pointer. threadsNamed
 * counts this process's threads by the names Linux keeps in /proc/self/task, and the last function
 * gives the thread sanitizer its suppressions.
 */
#include "tests/link/linktestsupport.h"
#include "tools/ptymaster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    master = openPtyMaster(&path);
}

PtyPair::~PtyPair()
{
    hangUp();
}

// Loops over partial writes and retries on EINTR. A zero or failed write returns false, possibly
// after part of the bytes have gone out.
bool PtyPair::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Can return fewer bytes after a timeout or hang-up, or more than asked, since each read takes up
// to 4096.
QByteArray PtyPair::readFor(int bytes, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    char buffer[4096];
    while (out.size() < bytes && !deadline.hasExpired()) {
        pollfd p { master, POLLIN, 0 };
        // Waits at least 1 ms, so a remaining time of 0 or -1 still blocks briefly; a poll timeout
        // or interruption just loops back to the deadline check.
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // End of file or an error, as after a hang-up, ends the read.
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

void PtyPair::hangUp()
{
    // Setting master to -1 makes a second hangUp, or the destructor after one, do nothing.
    if (master >= 0)
        ::close(master);
    master = -1;
}

namespace {
// Atomic because the handler may run on the link's own threads while a test creates or destroys
// its log.
std::atomic<MessageLog *> activeLog { nullptr };
}

MessageLog::MessageLog()
{
    activeLog = this;
    // Lines are only stored here and are not passed on to previous, so they do not reach the
    // console while the log lives.
    previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previous);
    activeLog = nullptr;
}

void MessageLog::handler(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (MessageLog *log = activeLog.load())
        log->add(text);
}

void MessageLog::add(const QString &text)
{
    QMutexLocker locker(&linesLock);
    collected.append(text);
}

QStringList MessageLog::lines() const
{
    QMutexLocker locker(&linesLock);
    return collected;
}

int MessageLog::count(const QString &line) const
{
    // Counts whole-line matches only; countContaining matches parts.
    return int(lines().count(line));
}

int MessageLog::countContaining(const QString &part) const
{
    int n = 0;
    for (const QString &line : lines())
        n += line.contains(part) ? 1 : 0;
    return n;
}

int threadsNamed(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int n = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // Linux keeps at most 15 characters of a thread name in comm, so a longer name would never
        // match.
        if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).trimmed() == name)
            ++n;
    }
    return n;
}

// QThread signals its end and is waited for inside Qt's own libraries, where a thread-sanitizer
// build cannot see it; the condition it wakes (and QtTest's watchdog thread) then look destroyed
// while still in use.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:libQt6Test.so\n";
}
