#ifndef TESTS_SIM_HOSTEND_H
#define TESTS_SIM_HOSTEND_H

#include <QByteArray>
#include <QString>

// The host's end of the line in plain POSIX calls: opens a pty slave raw, writes bytes, reads
// bytes and whole messages against deadlines. Closes its descriptor when it goes.
class HostEnd
{
public:
    HostEnd() = default;
    ~HostEnd();
    HostEnd(const HostEnd &) = delete;
    HostEnd &operator=(const HostEnd &) = delete;

    bool open(const QString &path);
    void close();
    int fd() const { return m_fd; }

    bool write(const QByteArray &bytes);
    QByteArray read(int count, int timeoutMs);      // fewer bytes when the deadline passes
    QByteArray readMessage(int timeoutMs = 5000);   // framed by the header's length; empty on time-out
    QByteArray readAvailable(int quietMs);          // whatever arrives until quietMs pass without a byte

private:
    int m_fd = -1;
};

QByteArray hex(const char *text);   // "0B 20 04" -> bytes

#endif
