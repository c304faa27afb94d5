#ifndef TOOLS_SIMDEVICE_H
#define TOOLS_SIMDEVICE_H

#include "tools/donglesim.h"

#include <QByteArray>
#include <QVector>

#include <random>

// The dongle's side of the protocol without any I/O: takes one whole message from the host,
// updates the device's state and gives back the bytes the device answers with (often none).
// Not thread-safe: DongleSimulator holds its lock around every call.
class SimDevice
{
public:
    SimDevice();

    QByteArray handle(const QByteArray &message);

    QByteArray serialNumber = "ORIN0001";
    quint16 bootRevision = 100;
    quint16 appRevision = 102;
    quint32 maxImageSize = 0x3C000;
    quint32 blockSize = 1024;
    quint8 extSwitch = 0;
    qint16 calibration = 0;
    quint8 status = 0;
    quint8 txOn = 0;
    quint32 centerFrequency = 0;
    int noiseFloor = -120;
    QVector<DongleSimulator::Carrier> carriers;
    quint8 ackResult = 0;
    QByteArray flash;

private:
    QByteArray answerRequest(quint16 item, const QByteArray &m);
    void applySet(quint16 item, const QByteArray &m);
    void bootCommand(const QByteArray &m);
    QByteArray dataBlock(const QByteArray &m);
    QByteArray scan(int points, quint32 stepHz, quint32 startHz);

    quint32 nextAddress = 0;
    bool programming = false;
    std::minstd_rand noise;
};

#endif
