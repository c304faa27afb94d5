// Arbitrary received bytes through the framing state machine into the interface's parse.
// Input: two bytes that pick the point count of the last scan request (0 to 800), then the
// byte stream as the dongle would send it.

#include <QMutexLocker>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "link/orininterface.h"

namespace {

constexpr int PrefixLength = 2;

// Feeds bytes as the consumer thread would, with no port and no threads.
class FramingProbe : public COrinInterface
{
public:
    void Feed(const quint8 *bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            FrameByte(bytes[i]);
    }

    int framesParsed = 0;
    int scansAnnounced = 0;

protected:
    void ProcessFrame(CBrelFrame *frame) override
    {
        ++framesParsed;
        COrinInterface::ProcessFrame(frame);
    }
};

void check(bool holds)
{
    if (!holds)
        abort();
}

// " Open Failed" for every input would drown the fuzzer's own output.
void dropDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropDebug);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < PrefixLength)
        return 0;
    const quint32 points = quint32(data[0] | (data[1] << 8)) % (Orin::MaxScanPoints + 1);

    FramingProbe probe;
    QObject::connect(&probe, &COrinInterface::NewScanData, [&probe](int count) {
        check(count >= 0 && count <= Orin::MaxScanPoints);
        ++probe.scansAnnounced;
    });
    probe.Open(nullptr);        // fills the level arrays; no port, so nothing starts
    probe.StartScan(144000000, points, 5000);
    probe.Feed(data + PrefixLength, size - PrefixLength);

    // Every level stored comes from one signed byte; untouched points keep the fill values.
    QMutexLocker locker(&probe.dataLock);
    check(probe.scanNumSteps == points);
    for (int i = 0; i < Orin::MaxScanPoints; ++i) {
        const double trace = probe.trace[i];
        const double peak = probe.peak[i];
        check(trace == -120.0 || (trace >= -128.0 && trace <= 127.0));
        check(peak >= trace || i >= int(points) || probe.scansAnnounced == 0);
        check(i < int(points) || trace == -120.0);
    }
    check(probe.framesParsed <= int(size));
    check(probe.serialNumber.size() < CBrelFrame::Size);
    return 0;
}
