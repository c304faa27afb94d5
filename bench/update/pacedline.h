#ifndef BENCH_UPDATE_PACEDLINE_H
#define BENCH_UPDATE_PACEDLINE_H

#include <QString>

#include <atomic>
#include <thread>

// A serial line between the host and the simulated dongle on which bytes take their time both
// ways: 10 bits a byte at 230400 baud, one after the other, to the nanosecond. The host opens
// hostPath().
class PacedLine
{
public:
    PacedLine() = default;
    ~PacedLine();

    PacedLine(const PacedLine &) = delete;
    PacedLine &operator=(const PacedLine &) = delete;

    bool start(const QString &devicePath);
    void stop();
    QString hostPath() const { return path; }

private:
    void run();

    int hostMaster = -1;
    int hostSlave = -1;     // held so the line stays up while the host reopens its end
    int device = -1;
    QString path;
    std::thread thread;
    std::atomic<bool> stopping { false };
};

#endif
