/*
 * Helpers for the line-fault drills. The counters sort everything the simulated dongle received by
 * the little-endian 16-bit words at each message's start. idleCpuShare compares process CPU time
 * with wall time across a qWait, and eventLoopTurns waits for a posted zero-time timer to run.
 */
#include "tests/drills/linedrill.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>

#include <time.h>

#include "link/orinprotocol.h"
#include "tools/donglesim.h"

namespace {

quint16 le16(const QByteArray &m, int at)
{
    // Low byte first: bytes 0x0b 0x20 give 0x200B.
    return quint16(quint8(m.at(at)) | quint8(m.at(at + 1)) << 8);
}

qint64 processCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

int scanRequestCount(const DongleSimulator &sim)
{
    int count = 0;
    for (const QByteArray &m : sim.received())
        count += m.size() == 11 && le16(m, 0) == 0x200B && le16(m, 2) == Orin::ItemScan;
    return count;
}

int statusRequestCount(const DongleSimulator &sim)
{
    int count = 0;
    for (const QByteArray &m : sim.received())
        count += m.size() == 4 && le16(m, 0) == 0x2004 && le16(m, 2) == Orin::ItemStatus;
    return count;
}

int dataBlockCount(const DongleSimulator &sim)
{
    int count = 0;
    for (const QByteArray &m : sim.received())
        count += m.size() >= 2 && (le16(m, 0) >> 13) == Orin::DataBlock;
    return count;
}

double idleCpuShare(int ms)
{
    QElapsedTimer wall;
    const qint64 before = processCpuNs();
    wall.start();
    QTest::qWait(ms);
    // CPU time sums every thread, so one spinning thread alone brings the ratio near 1.
    return double(processCpuNs() - before) / double(wall.nsecsElapsed());
}

bool eventLoopTurns()
{
    // Shared so the lambda's flag still exists if the timer fires after a timeout return.
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, [fired] { *fired = true; });
    QDeadlineTimer deadline(5000);
    while (!*fired && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *fired;
}

QPointF highestPoint(const QVector<QPointF> &curve)
{
    // An empty curve returns (0, -1e9); on equal heights the first point stays.
    QPointF best(0, -1e9);
    for (const QPointF &p : curve) {
        if (p.y() > best.y())
            best = p;
    }
    return best;
}
