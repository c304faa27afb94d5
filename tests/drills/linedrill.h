#ifndef TESTS_DRILLS_LINEDRILL_H
#define TESTS_DRILLS_LINEDRILL_H

#include <QByteArray>
#include <QPointF>
#include <QVector>

class DongleSimulator;

// Scan requests the simulated dongle has received.
int scanRequestCount(const DongleSimulator &sim);
// Status requests and data blocks it has received.
int statusRequestCount(const DongleSimulator &sim);
int dataBlockCount(const DongleSimulator &sim);

// The share of one core that the whole process used while the event loop idled for ms: near 0
// when every thread sleeps, 1 or more when one spins.
double idleCpuShare(int ms);

// True once a zero-time timer posted now has fired, within a few seconds.
bool eventLoopTurns();

// The highest point of a curve (a carrier in the simulator's noise).
QPointF highestPoint(const QVector<QPointF> &curve);

#endif
