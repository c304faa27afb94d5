#include "link/orininterface.h"

#include <QDebug>
#include <QIODevice>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>

using namespace Orin;

namespace {

constexpr double OpenTraceLevel = -120.0;
constexpr double OpenPeakLevel = -150.0;
constexpr double ResetPeakLevel = -130.0;

// Payload sizes (header and item code included) below which a reply would be read partly from
// stale bytes of the receive buffer.
constexpr int RevisionReplyLength = 7;
constexpr int StatusReplyLength = 5;
constexpr int ExtSwitchReplyLength = 5;
constexpr int BootParamsReplyLength = 13;   // the trailing unused value is not needed
constexpr int CalibrationReplyLength = 6;
constexpr int ControlHeaderLength = 4;      // header word and item code
constexpr int AckLength = 3;

// The item code goes in first; the length field then points behind it.
void beginControl(CBrelFrame &frame, MessageType type, Item item)
{
    frame.data[2] = quint8(item);
    frame.data[3] = quint8(item >> 8);
    frame.setHeader(quint16((type << 13) + ControlHeaderLength));
}

// How many bytes the framing stored for this message: a length field of 0 stands for a full
// buffer, and one of 1 still takes a third byte.
int receivedLength(const CBrelFrame &frame)
{
    const int field = frame.length();
    if (field == 0)
        return CBrelFrame::Size;
    return field == 1 ? 3 : field;
}

} // namespace

COrinInterface::COrinInterface(QObject *parent)
    : CBrelIOBase(parent)
{
}

COrinInterface::~COrinInterface()
{
    // The consumer thread parses into our members until Close has returned.
    Close();
}

void COrinInterface::Open(QIODevice *port)
{
    if (port && port->isOpen())
        return;

    const bool opened = port && port->open(QIODevice::ReadWrite);
    {
        // Filled before the consumer starts, so no early reply is wiped by the fill.
        QMutexLocker locker(&dataLock);
        std::fill(std::begin(trace), std::end(trace), OpenTraceLevel);
        std::fill(std::begin(peak), std::end(peak), OpenPeakLevel);
    }
    if (opened) {
        qDebug() << " Port Open";
        CBrelIOBase::Open(port);
    } else {
        qDebug() << " Open Failed";
    }
}

void COrinInterface::RequestDeviceInfo()
{
    struct Request
    {
        Item item;
        int index;      // -1: the request carries no index byte
    };
    static constexpr Request requests[] = {
        { ItemSerialNumber, -1 },
        { ItemRevision, 0 },
        { ItemRevision, 1 },
        { ItemBootParams, 0 },
        { ItemUnknown9, -1 },
        { ItemExtSwitch, -1 },
        { ItemFreqCalibration, -1 },
    };
    for (const Request &request : requests) {
        beginControl(txFrame, RequestItem, request.item);
        if (request.index >= 0)
            txFrame.Append8(quint8(request.index));
        SendFrame(&txFrame);
    }
}

void COrinInterface::RequestStatus()
{
    beginControl(txFrame, RequestItem, ItemStatus);
    SendFrame(&txFrame);
}

void COrinInterface::StartScan(quint32 startHz, quint32 numSteps, quint32 stepHz)
{
    // More points than the level arrays hold would have the reply written past them.
    if (numSteps > quint32(MaxScanPoints))
        return;
    {
        QMutexLocker locker(&dataLock);
        scanNumSteps = numSteps;
    }
    CBrelFrame frame;
    beginControl(frame, RequestItem, ItemScan);
    frame.Append16(quint16(numSteps));
    frame.Append8(quint8(stepHz / 100));
    frame.Append32(startHz);
    SendFrame(&frame);
}

void COrinInterface::ResetPeak()
{
    QMutexLocker locker(&dataLock);
    std::fill(std::begin(peak), std::end(peak), ResetPeakLevel);
}

void COrinInterface::SetCenterFrequency(quint32 hz)
{
    beginControl(txFrame, SetItem, ItemCenterFrequency);
    txFrame.Append32(hz);
    SendFrame(&txFrame);
}

void COrinInterface::SetTxOn(int on)
{
    beginControl(txFrame, SetItem, ItemTxOn);
    txFrame.Append8(on ? 1 : 0);
    SendFrame(&txFrame);
}

void COrinInterface::SetFreqCalibration(int value)
{
    beginControl(txFrame, SetItem, ItemFreqCalibration);
    txFrame.Append16(quint16(value));
    SendFrame(&txFrame);
}

void COrinInterface::SetExtSwitch(int mode)
{
    beginControl(txFrame, SetItem, ItemExtSwitch);
    txFrame.Append8(quint8(mode));
    SendFrame(&txFrame);
}

void COrinInterface::BootCommand(int command)
{
    beginControl(txFrame, SetItem, ItemBootCommand);
    txFrame.Append8(0);
    txFrame.Append8(quint8(command));
    for (quint8 byte : BootGuard)
        txFrame.Append8(byte);
    SendFrame(&txFrame);
}

void COrinInterface::SendBootData(quint32 flashAddress, const quint8 *data, int length)
{
    // A longer block would carry into the header's type bits and go out as a different message.
    if (length < 0 || length > MaxBootBlock || (length > 0 && !data))
        return;
    txFrame.setHeader(quint16((DataBlock << 13) + 2));
    txFrame.Append32(flashAddress);
    for (int i = 0; i < length; ++i)
        txFrame.Append8(data[i]);
    SendFrame(&txFrame);
}

void COrinInterface::ProcessFrame(CBrelFrame *frame)
{
    const int length = receivedLength(*frame);

    if (frame->type() == DataAck) {
        if (length >= AckLength && frame->data[2] == 0)
            emit BootSendDataComplete();
        return;
    }
    if (frame->type() != SetItem || length < ControlHeaderLength)
        return;

    frame->cursor = 2;
    const quint16 item = frame->Read16();
    switch (item) {
    case ItemSerialNumber: {
        const char *text = reinterpret_cast<const char *>(frame->data + ControlHeaderLength);
        const int available = length - ControlHeaderLength;
        const QString value = QString::fromLatin1(text, int(qstrnlen(text, uint(available))));
        QMutexLocker locker(&dataLock);
        serialNumber = value;
        break;
    }
    case ItemRevision: {
        if (length < RevisionReplyLength)
            return;
        const quint8 index = frame->Read8();
        const float revision = float(double(frame->Read16()) / 100.0);
        QMutexLocker locker(&dataLock);
        if (index == 0)
            bootRevision = revision;
        else
            appRevision = revision;
        break;
    }
    case ItemStatus:
        if (length >= StatusReplyLength)
            emit NewStatus(frame->Read8());
        break;
    case ItemExtSwitch: {
        if (length < ExtSwitchReplyLength)
            return;
        const qint32 mode = frame->Read8();
        QMutexLocker locker(&dataLock);
        extSwitch = mode;
        break;
    }
    case ItemBootParams: {
        if (length < BootParamsReplyLength)
            return;
        frame->Read8();
        const quint32 maxImage = frame->Read32();
        const quint32 blockSize = frame->Read32();
        QMutexLocker locker(&dataLock);
        bootMaxImageSize = maxImage;
        bootBlockSize = blockSize;
        break;
    }
    case ItemFreqCalibration: {
        if (length < CalibrationReplyLength)
            return;
        const qint32 value = qint16(frame->Read16());
        {
            QMutexLocker locker(&dataLock);
            freqCalibration = value;
        }
        emit NewInfoData();
        break;
    }
    case ItemScan:
        ProcessScanData(frame->data + ControlHeaderLength, length - ControlHeaderLength);
        break;
    default:
        break;
    }
}

void COrinInterface::ProcessScanData(const quint8 *levels, int available)
{
    int count = 0;
    {
        // One pass under the lock, so ResetPeak, Open's fill and a reader never see half a scan.
        QMutexLocker locker(&dataLock);
        count = int(scanNumSteps);
        if (available < count)
            return;
        for (int i = 0; i < count; ++i) {
            const double level = qint8(levels[i]);
            trace[i] = level;
            if (level > peak[i])
                peak[i] = level;
        }
    }
    emit NewScanData(count);
}
