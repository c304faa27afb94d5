// A whole firmware update of a 256 KiB image in 1024-byte blocks over a line that carries both
// directions at 230400 baud, against the simulated boot loader. The bound is the wire time of
// every byte the update needs (the start command, every block, every acknowledge and the end
// command, at 10 bits a byte) plus one host turnaround per block, since it is stop-and-wait:
// two read time-outs, as for the sweep (the acknowledge waits out a read's time-out, the next
// block's write waits while a read holds the port).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/updatedialog.h"
#include "bench/benchreport.h"
#include "bench/update/pacedline.h"
#include "link/orininterface.h"
#include "link/orinprotocol.h"
#include "link/serialport.h"
#include "tools/donglesim.h"

namespace {

constexpr qint64 ImageSize = 256 * 1024;
constexpr int BlockSize = 1024;
constexpr quint32 MaxImage = 0x40000;
constexpr double SecondsPerByte = 10.0 / 230400.0;
constexpr int CommandBytes = 10;
constexpr int BlockOverhead = 6;    // header and flash address
constexpr int AckBytes = 3;
constexpr int Runs = 3;                 // the best of these counts: others share the machine
constexpr double UpdateAllowance = 1.02;
const SerialSettings LinkSettings { 230400, 8, 0, 0, 0, 1 };

QByteArray image()
{
    QByteArray bytes(ImageSize, Qt::Uninitialized);
    for (qint64 i = 0; i < ImageSize; ++i)
        bytes[i] = char((i * 13 + (i >> 10)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        bytes[Orin::BootGuardOffset + i] = char(Orin::BootGuard[i]);
    return bytes;
}

// Started by the status 14 that begins a transfer, once armed. Its slot is connected before the
// dialog's, so it runs first.
struct TransferClock
{
    QElapsedTimer clock;
    bool armed = false;
};

// One update in the dialog, from the status 14 that begins the transfer to the end command's
// arrival; 0 when it does not get there.
double timedUpdate(CUpdateDialog &dialog, TransferClock &start, DongleSimulator &sim)
{
    auto *label = dialog.findChild<QLabel *>("labelUpdateStatus");
    auto *bar = dialog.findChild<QProgressBar *>("progressBarProg");
    if (!QTest::qWaitFor([&] { return label->text() == "Ready"; }, 10000))
        return 0.0;

    QEventLoop transfer;
    QObject::connect(bar, &QProgressBar::valueChanged, &transfer, [&](int value) {
        if (value == 100)
            transfer.quit();
    });
    QTimer::singleShot(120000, &transfer, [&] { transfer.exit(1); });
    start.clock.invalidate();
    start.armed = true;
    dialog.Start();
    if (transfer.exec() != 0 || !start.clock.isValid())
        return 0.0;
    // A status reply can show 100 while the last block is still out; the end command follows
    // its acknowledge.
    QElapsedTimer deadline;
    deadline.start();
    while (sim.status() != Orin::StatusRunning) {
        if (deadline.hasExpired(10000))
            return 0.0;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return start.clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    DongleSimulator sim;
    sim.setBootParams(MaxImage, BlockSize);
    PacedLine line;
    if (!sim.start() || !line.start(sim.slavePath())) {
        std::fprintf(stderr, "cannot make the simulated line\n");
        return 1;
    }

    QSerialPort port;
    port.configure(line.hostPath(), LinkSettings);
    COrinInterface iface;
    iface.Open(&port);
    iface.RequestDeviceInfo();
    const bool ready = QTest::qWaitFor([&] {
        QMutexLocker lock(&iface.dataLock);
        return iface.bootBlockSize == quint32(BlockSize);
    }, 10000);
    QTemporaryDir dir;
    QFile file(dir.filePath("image.bin"));
    if (!ready || !file.open(QIODevice::WriteOnly) || file.write(image()) != ImageSize) {
        std::fprintf(stderr, "no boot parameters from the simulator, or no image file\n");
        return 1;
    }
    file.close();

    TransferClock start;
    QObject::connect(&iface, &COrinInterface::NewStatus, &app, [&start](quint8 status) {
        if (start.armed && status == Orin::StatusBootIdle) {
            start.clock.start();
            start.armed = false;
        }
    });
    CUpdateDialog dialog(nullptr, &iface);
    dialog.SetFilePath(file.fileName());
    const qint64 padded = ImageSize + BlockSize - ImageSize % BlockSize;
    const qint64 blocks = padded / BlockSize;
    double seconds = 0.0;
    for (int run = 0; run < Runs; ++run) {
        const double s = timedUpdate(dialog, start, sim);
        if (s <= 0.0 || sim.flashed().size() != padded) {
            std::fprintf(stderr, "the update did not finish with the padded image in flash\n");
            return 1;
        }
        seconds = run == 0 ? s : std::min(seconds, s);
    }

    const qint64 wireBytes = 2 * CommandBytes + blocks * (BlockOverhead + BlockSize + AckBytes);
    const double wire = wireBytes * SecondsPerByte;
    // The time-out as the port applies it: configure raises 0 or less to 1 ms.
    const double floorMs = 2.0 * port.currentSettings().readTimeoutMs;
    const double bound = wire + blocks * floorMs / 1e3;
    const double turnaroundMs = (seconds - wire) * 1e3 / blocks;

    const double ratio = seconds / bound;
    char targetText[48];
    std::snprintf(targetText, sizeof targetText, "<= %.3g x bound", UpdateAllowance);
    char boundText[96];
    std::snprintf(boundText, sizeof boundText, "wire %.3f s + %lld x %g ms = %.3f s", wire,
                  static_cast<long long>(blocks), floorMs, bound);
    reportFigure("firmware update, 256 KiB in 1024-byte blocks", seconds, "s", targetText, boundText,
                 ratio, ratio <= UpdateAllowance);
    reportTurnaround("update turnaround per block", turnaroundMs, port.currentSettings().readTimeoutMs);

    iface.Close();
    line.stop();
    sim.stop();
    return 0;
}
