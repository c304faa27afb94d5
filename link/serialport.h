#ifndef LINK_SERIALPORT_H
#define LINK_SERIALPORT_H

#include <QIODevice>
#include <QMutex>
#include <QString>

#include "platform/win32serial.h"

// The link settings, in the order the port applies them.
struct SerialSettings
{
    qint32 baudRate;
    qint32 dataBits;
    qint32 parity;        // bit 0: parity checking on
    qint32 stopBits;      // 0 one, 1 one and a half, 2 two
    qint32 flowControl;   // 0 none, 1 hardware, 2 software; others refused by open
    qint32 readTimeoutMs; // one read's total time-out
};

// A COM port over the Win32 serial API: synchronous, unbuffered reads and writes, every call on
// the handle and every change of the open state under portMutex.
class QSerialPort : public QIODevice
{
    Q_OBJECT

public:
    QSerialPort();
    ~QSerialPort() override;

    void configure(const QString &portName, const SerialSettings &settings);

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override;

    QString devicePath() const;            // "\\.\" followed by the configured name
    SerialSettings currentSettings() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    SerialSettings settings {};
    QString portName;
    mutable QMutex portMutex;
    HANDLE handle;
};

#endif
