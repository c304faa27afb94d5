// Starts a program inside a udev test bed that holds a simulated "ORIN Dongle" on /dev/ttyUSB0,
// so that its Connect finds the simulator: orinsim-launch PROGRAM [ARGS...]. Exits with the
// program's exit code once it ends; Ctrl-C and SIGTERM go to the program.

#include "tools/donglesim.h"
#include "tools/simbed/simbed.h"

#include <QByteArray>
#include <QVector>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int PortNumber = 0;
constexpr char Preload[] = "libumockdev-preload.so.0";

void setUpDongle(DongleSimulator *sim)
{
    sim->setSerialNumber("SIM0001");
    sim->setRevisions(100, 102);
    sim->setBootParams(0x3C000, 1024);
    sim->setNoiseFloor(-120);
    // A few carriers in the bands the program sweeps by default.
    sim->setCarriers({ { 145500000, -62 }, { 146000000, -48 }, { 146520000, -75 },
                       { 433920000, -58 }, { 446006250, -70 } });
    sim->setPaced(true);
}

void preloadTestBed()
{
    QByteArray preload = Preload;
    const char *existing = std::getenv("LD_PRELOAD");
    if (existing != nullptr && *existing != '\0')
        preload += QByteArray(":") + existing;
    setenv("LD_PRELOAD", preload.constData(), 1);
}

// Runs argv[0] with the signals the launcher waits on unblocked again; returns its exit code.
int runProgram(char **argv, const sigset_t &waited)
{
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &waited, nullptr);
        preloadTestBed();
        execvp(argv[0], argv);
        std::fprintf(stderr, "orinsim-launch: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }

    for (;;) {
        int signal = 0;
        if (sigwait(&waited, &signal) != 0)
            continue;
        if (signal != SIGCHLD) {
            kill(child, signal);
            continue;
        }
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }

    // Blocked before any thread starts, so every thread inherits the mask and sigwait alone
    // takes them.
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGHUP);
    sigprocmask(SIG_BLOCK, &waited, nullptr);

    SimBed bed;
    DongleSimulator *sim = bed.addDongle() ? bed.addTty(PortNumber) : nullptr;
    if (sim == nullptr) {
        std::fprintf(stderr, "orinsim-launch: cannot make the udev test bed\n");
        return 1;
    }
    setUpDongle(sim);
    std::printf("Simulated ORIN Dongle on %s (COM%d)\n", qPrintable(bed.ttyPath()), PortNumber);
    std::fflush(stdout);

    return runProgram(argv + 1, waited);
}
