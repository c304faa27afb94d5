#ifndef LINK_ORININTERFACE_H
#define LINK_ORININTERFACE_H

#include <QMutex>
#include <QString>

#include "link/breliobase.h"
#include "link/orinprotocol.h"

// Speaks the dongle's protocol: builds every message it is sent and parses every reply into the
// public data below, announcing each kind with a signal emitted after the values are stored.
class COrinInterface : public CBrelIOBase
{
    Q_OBJECT

public:
    explicit COrinInterface(QObject *parent = nullptr);
    ~COrinInterface() override;

    void Open(QIODevice *port) override;

    void RequestDeviceInfo();
    void RequestStatus();
    void StartScan(quint32 startHz, quint32 numSteps, quint32 stepHz);    // > 800 points: not sent
    void ResetPeak();
    void SetCenterFrequency(quint32 hz);
    void SetTxOn(int on);
    void SetFreqCalibration(int value);
    void SetExtSwitch(int mode);
    void BootCommand(int command);
    void SendBootData(quint32 flashAddress, const quint8 *data, int length);   // > 8185: not sent

    // Guards every public field below against the consumer thread's writes. Readers on the GUI
    // thread hold it (QMutexLocker) only while they copy; never across a call into a widget,
    // and never while sending.
    mutable QMutex dataLock;

    double trace[Orin::MaxScanPoints];
    double peak[Orin::MaxScanPoints];
    QString serialNumber;
    float bootRevision = 0.0f;
    float appRevision = 0.0f;
    qint32 freqCalibration = 0;
    qint32 extSwitch = 0;
    quint32 bootMaxImageSize = 0;
    quint32 bootBlockSize = 0;
    quint32 scanNumSteps = 0;       // 0 until the first request: an early scan reply stores nothing

signals:
    void NewScanData(int NumSteps);
    void NewInfoData();
    void NewStatus(quint8 status);
    void BootSendDataComplete();

protected:
    void ProcessFrame(CBrelFrame *frame) override;

private:
    void ProcessScanData(const quint8 *levels, int available);

    CBrelFrame txFrame;
};

#endif
