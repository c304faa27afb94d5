// orinsim-serve: a simulated dongle on a new pseudo-terminal. Prints the terminal's path on one
// line and serves it until SIGINT or SIGTERM.
#include "tools/donglesim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Parses MHZ:LEVEL, so "145.5:-60" gives 145500000 Hz at -60; it returns false unless there are
// exactly two parts that both parse, MHz is above 0 and at most 4000, and the level is in
// -128..127.
bool parseCarrier(const QString &text, DongleSimulator::Carrier *carrier)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool okHz = false;
    bool okLevel = false;
    if (parts.size() != 2)
        return false;
    const double mhz = parts[0].toDouble(&okHz);
    const int level = parts[1].toInt(&okLevel);
    // The 4000 MHz cap keeps mhz * 1e6 below the quint32 limit of about 4294 MHz, so the rounding
    // conversion that follows cannot overflow.
    if (!okHz || !okLevel || mhz <= 0 || mhz > 4000 || level < -128 || level > 127)
        return false;
    *carrier = { quint32(mhz * 1e6 + 0.5), level };
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a simulated ORIN dongle on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption carrierOption(QStringLiteral("carrier"),
        QStringLiteral("A carrier at MHZ with LEVEL (repeatable), e.g. 145.5:-60."), QStringLiteral("MHZ:LEVEL"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QStringLiteral("Serial number."), QStringLiteral("TEXT"));
    const QCommandLineOption blockOption(QStringLiteral("block-size"), QStringLiteral("Boot loader block size."), QStringLiteral("BYTES"));
    const QCommandLineOption pacedOption(QStringLiteral("paced"), QStringLiteral("Send at 230400 baud, 10 bits a byte."));
    parser.addOptions({ carrierOption, serialOption, blockOption, pacedOption });
    // process handles --help and any unknown option itself and ends the program there.
    parser.process(app);

    DongleSimulator sim;
    QVector<DongleSimulator::Carrier> carriers;
    // Without --carrier the two defaults are served; any --carrier given replaces both of them.
    const QStringList carrierTexts = parser.isSet(carrierOption) ? parser.values(carrierOption)
        : QStringList { QStringLiteral("145.5:-60"), QStringLiteral("433.92:-75") };
    for (const QString &text : carrierTexts) {
        DongleSimulator::Carrier carrier {};
        // A single bad carrier ends the program with exit code 2 before any pty exists.
        if (!parseCarrier(text, &carrier)) {
            std::fprintf(stderr, "bad carrier: %s\n", qPrintable(text));
            return 2;
        }
        carriers.append(carrier);
    }
    sim.setCarriers(carriers);
    if (parser.isSet(serialOption))
        sim.setSerialNumber(parser.value(serialOption).toLatin1());
    if (parser.isSet(blockOption)) {
        bool ok = false;
        const uint block = parser.value(blockOption).toUInt(&ok);
        if (!ok || block < 1 || block > 8185) {
            std::fprintf(stderr, "bad block size\n");
            return 2;
        }
        // Only the block size comes from the command line; the maximum image size stays at
        // 0x3C000.
        sim.setBootParams(0x3C000, block);
    }
    // Pacing is set either way, so it is off when --paced is absent.
    sim.setPaced(parser.isSet(pacedOption));

    // Block the signals before the simulator's thread exists so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!sim.start()) {
        std::fprintf(stderr, "cannot make a pseudo-terminal\n");
        return 1;
    }
    // The path is printed only after start succeeds. The flush makes it reach a reader at once
    // when stdout is a pipe.
    std::printf("%s\n", qPrintable(sim.slavePath()));
    std::fflush(stdout);

    int signal = 0;
    // Waits for SIGINT or SIGTERM. Either one stops the simulator and exits with 0; the signal
    // number is not used.
    sigwait(&stopSignals, &signal);
    sim.stop();
    return 0;
}
