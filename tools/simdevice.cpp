/*
 * Implements the dongle's protocol on whole messages. handle takes the 3-bit type from the top of
 * the little-endian 16-bit header and passes data blocks, item requests and item sets to their
 * handlers. Requests are answered with a reply started by reply() and completed by finish(), which
 * writes the type and the 13-bit total length into the header. Sets change the public fields and
 * answer nothing. Boot commands move status between boot idle, programming and running. Data
 * blocks are added to flash only while programming and only at the expected address.
 */
#include "tools/simdevice.h"

#include "link/orinprotocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Caps the serial number text, which shares the message with 4 bytes of header and item plus 1
// terminator, and the scan points, which share it with 4 bytes.
constexpr int MaxMessage = 8191;        // the largest length a 13-bit field can state
constexpr double PeakHalfWidth = 3.5;   // points on each side of a carrier that rise above the floor
constexpr double PeakFall = 10.0;       // level lost per (point distance)^2

quint8 at(const QByteArray &m, int i) { return quint8(m.at(i)); }
quint16 le16(const QByteArray &m, int i) { return quint16(at(m, i) | at(m, i + 1) << 8); }
quint32 le32(const QByteArray &m, int i) { return quint32(le16(m, i)) | quint32(le16(m, i + 2)) << 16; }

void put16(QByteArray &m, quint16 v) { m.append(char(v & 0xFF)); m.append(char(v >> 8)); }
void put32(QByteArray &m, quint32 v) { put16(m, quint16(v & 0xFFFF)); put16(m, quint16(v >> 16)); }

// A type-0 reply: header, item code, then the body; the header's length is set by finish().
QByteArray reply(quint16 item)
{
    QByteArray m;
    put16(m, 0);
    put16(m, item);
    return m;
}

// The total size, header included, goes into bits 0-12 and the type into bits 13-15. Callers keep
// messages at or below MaxMessage bytes, so the mask drops nothing.
QByteArray finish(QByteArray m, quint16 type = Orin::SetItem)
{
    const quint16 header = quint16(type << 13 | (m.size() & 0x1FFF));
    m[0] = char(header & 0xFF);
    m[1] = char(header >> 8);
    return m;
}

} // namespace

// The fixed seed makes every SimDevice produce the same jitter sequence.
SimDevice::SimDevice()
    : noise(20261214)
{
}

QByteArray SimDevice::handle(const QByteArray &m)
{
    // Data blocks only need the 2-byte header here because dataBlock checks its own length; the
    // other types also need the item code.
    if (m.size() < 2)
        return {};
    const int type = at(m, 1) >> 5;
    if (type == Orin::DataBlock)
        return dataBlock(m);
    if (m.size() < 4)
        return {};
    const quint16 item = le16(m, 2);
    if (type == Orin::RequestItem)
        return answerRequest(item, m);
    // Sets, and any type other than the three handled here, get no answer.
    if (type == Orin::SetItem)
        applySet(item, m);
    return {};
}

QByteArray SimDevice::answerRequest(quint16 item, const QByteArray &m)
{
    QByteArray r = reply(item);
    switch (item) {
    case Orin::ItemSerialNumber:
        // Capped so that 4 + 8186 + 1 terminator = 8191 bytes.
        r.append(serialNumber.left(MaxMessage - 5));
        r.append('\0');
        break;
    case Orin::ItemRevision: {
        // Index 0 selects the boot revision and any other index the application's; a request
        // without an index byte counts as index 0.
        const quint8 index = m.size() > 4 ? at(m, 4) : 0;
        r.append(char(index));
        put16(r, index == 0 ? bootRevision : appRevision);
        break;
    }
    case Orin::ItemStatus:
        r.append(char(status));
        break;
    case Orin::ItemUnknown9:
        put16(r, 1);
        break;
    case Orin::ItemExtSwitch:
        r.append(char(extSwitch));
        break;
    case Orin::ItemBootParams:
        r.append(char(0));
        put32(r, maxImageSize);
        put32(r, blockSize);
        put32(r, Orin::FlashBase);
        break;
    case Orin::ItemFreqCalibration:
        put16(r, quint16(calibration));
        break;
    case Orin::ItemScan:
        if (m.size() < 11)
            return {};
        // The point count is in bytes 4-5, the step in byte 6 in units of 100 Hz (125 gives 12500
        // Hz), and the start in bytes 7-10. scan completes its own reply.
        return scan(le16(m, 4), quint32(at(m, 6)) * 100, le32(m, 7));
    default:
        return {};
    }
    return finish(r);
}

void SimDevice::applySet(quint16 item, const QByteArray &m)
{
    switch (item) {
    case Orin::ItemTxOn:
        // Sets that are too short to hold their value are ignored.
        if (m.size() >= 5)
            txOn = at(m, 4);
        break;
    case Orin::ItemExtSwitch:
        if (m.size() >= 5)
            extSwitch = at(m, 4);
        break;
    case Orin::ItemFreqCalibration:
        if (m.size() >= 6)
            calibration = qint16(le16(m, 4));
        break;
    case Orin::ItemCenterFrequency:
        if (m.size() >= 8)
            centerFrequency = le32(m, 4);
        break;
    case Orin::ItemBootCommand:
        bootCommand(m);
        break;
    default:
        break;
    }
}

void SimDevice::bootCommand(const QByteArray &m)
{
    // The command byte sits at 5 and the 4-byte guard at 6..9, so a valid command needs 10 bytes.
    if (m.size() < 10 || std::memcmp(m.constData() + 6, Orin::BootGuard, 4) != 0)
        return;
    switch (at(m, 5)) {
    case Orin::BootEnter:
        status = Orin::StatusBootIdle;
        programming = false;
        break;
    case Orin::BootStartProgramming:
        status = Orin::StatusProgramming;
        programming = true;
        // Each programming run restarts at FlashBase and discards what earlier runs wrote.
        nextAddress = Orin::FlashBase;
        flash.clear();
        break;
    case Orin::BootProgrammingDone:
        status = Orin::StatusRunning;
        programming = false;
        break;
    default:
        break;
    }
}

QByteArray SimDevice::dataBlock(const QByteArray &m)
{
    // Result 1 answers a block that is short, empty, too long, out of order, or sent while not
    // programming. A sound block gets ackResult, and only a result of 0 stores it. For example,
    // 1024 bytes at FlashBase move nextAddress to FlashBase + 1024.
    quint8 result = 1;
    if (m.size() >= 6) {
        const quint32 address = le32(m, 2);
        const qint64 length = m.size() - 6;
        const bool sound = programming && address == nextAddress && length >= 1 && length <= blockSize;
        if (sound) {
            result = ackResult;
            if (result == 0) {
                flash.append(m.constData() + 6, int(length));
                nextAddress += quint32(length);
            }
        }
    }
    // The acknowledge is 3 bytes: the header, then the result.
    QByteArray ack;
    put16(ack, 0);
    ack.append(char(result));
    return finish(ack, Orin::DataAck);
}

QByteArray SimDevice::scan(int points, quint32 stepHz, quint32 startHz)
{
    // Keeps 4 + points within 8191.
    points = std::min(points, MaxMessage - 4);
    std::uniform_int_distribution<int> jitter(-2, 2);
    QByteArray r = reply(Orin::ItemScan);
    r.reserve(4 + points);
    for (int i = 0; i < points; ++i) {
        const double hz = double(startHz) + double(i) * stepHz;
        double level = noiseFloor + jitter(noise);
        for (const DongleSimulator::Carrier &c : carriers) {
            const double offset = hz - double(c.hz);
            // d is the distance in points. With a step of 0, only the exact frequency counts. With
            // a 12500 Hz step, a carrier at -60 and a point 25000 Hz away, d is 2 and the level is
            // -60 - 10*4 = -100, which beats a floor of -120. At d = 4 the point lies beyond 3.5
            // and keeps the floor.
            const double d = stepHz ? std::fabs(offset) / stepHz : (offset == 0 ? 0.0 : HUGE_VAL);
            if (d <= PeakHalfWidth)
                level = std::max(level, c.level - PeakFall * d * d);
        }
        // Rounded and clamped to a signed byte.
        r.append(char(std::clamp(int(std::lround(level)), -128, 127)));
    }
    return finish(r);
}
