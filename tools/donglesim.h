#ifndef TOOLS_DONGLESIM_H
#define TOOLS_DONGLESIM_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <memory>

// A simulated ORIN dongle: serves the device side of the protocol on a pseudo-terminal (or on a
// file descriptor it is given) from a thread of its own. Every setter and reader is thread-safe
// and may be called while it runs.
class DongleSimulator
{
public:
    struct Carrier
    {
        quint32 hz;
        int level;      // dBm-like level at the carrier's point, -128..127
    };

    DongleSimulator();                  // a new pty pair; the host opens slavePath()
    explicit DongleSimulator(int fd);   // serve this master fd (taken over, closed at the end)
    ~DongleSimulator();

    DongleSimulator(const DongleSimulator &) = delete;
    DongleSimulator &operator=(const DongleSimulator &) = delete;

    bool start();                       // false when the pty could not be made
    void stop();
    QString slavePath() const;          // e.g. /dev/pts/7; empty when serving a given fd

    // What the device reports.
    void setSerialNumber(const QByteArray &text);
    void setRevisions(quint16 bootTimes100, quint16 appTimes100);
    void setBootParams(quint32 maxImageSize, quint32 blockSize);
    void setExtSwitch(quint8 mode);
    void setCalibration(qint16 value);
    void setStatus(quint8 status);
    void setNoiseFloor(int level);
    void setCarriers(const QVector<Carrier> &carriers);

    // Faults on request.
    void setPaced(bool paced);          // bytes at 230400 baud, 10 bits a byte
    void setSilent(bool silent);        // receive and record, answer nothing
    void setAckResult(quint8 result);   // result of every data-block acknowledge (0 = accepted)
    void sendRaw(const QByteArray &bytes);  // any bytes, at once (garbage, hand-made replies)
    void hangUp();                      // close the master end: the host sees the line drop

    // What the host sent: every whole message, in order.
    QList<QByteArray> received() const;
    void clearReceived();
    bool waitForMessages(int count, int timeoutMs) const;   // at least count recorded

    // The boot loader's flash: bytes written from Orin::FlashBase on, in order.
    QByteArray flashed() const;
    quint8 status() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

#endif
