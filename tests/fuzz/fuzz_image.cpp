// Arbitrary firmware image files under arbitrary boot parameters through the update dialog:
// load, check and pad on Start, then the whole transfer block by block.
// Input: the largest accepted image (4 bytes), the block size (4 bytes), then the file.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/updatedialog.h"
#include "link/orininterface.h"
#include "link/orinprotocol.h"

namespace {

constexpr size_t PrefixLength = 8;
// Larger limits change nothing but the fuzzer's time spent allocating.
constexpr quint32 MaxImageCap = 4u << 20;
constexpr qint64 MinImageSize = 1000;

// One dialog for the whole run; each input leaves it as it found it (status 0, no transfer).
struct Bench
{
    QTemporaryDir dir;
    QString path;
    COrinInterface iface;       // never opened: every send goes nowhere
    CUpdateDialog dialog { nullptr, &iface };
    QLabel *status = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *start = nullptr;
};

Bench *bench = nullptr;

void check(bool holds)
{
    if (!holds)
        abort();
}

quint32 le32(const uint8_t *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

bool writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// What the dialog must decide about this file, worked out independently of it.
bool acceptable(const uint8_t *file, qint64 size, quint32 maxImage, quint32 block)
{
    return size >= MinImageSize && size <= qint64(maxImage) && block >= 1
        && block <= quint32(Orin::MaxBootBlock)
        && std::memcmp(file + Orin::BootGuardOffset, Orin::BootGuard, sizeof Orin::BootGuard) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_image";
    static char *argv[] = { name, nullptr };
    new QApplication(argc, argv);

    bench = new Bench;
    check(bench->dir.isValid());
    bench->path = bench->dir.filePath(QStringLiteral("image.bin"));
    bench->status = bench->dialog.findChild<QLabel *>(QStringLiteral("labelUpdateStatus"));
    bench->bar = bench->dialog.findChild<QProgressBar *>(QStringLiteral("progressBarProg"));
    bench->start = bench->dialog.findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    check(bench->status && bench->bar && bench->start);
    // The first status reply loads the file once; have it behind us so every input starts alike.
    bench->dialog.GotNewStatus(Orin::StatusRunning);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < PrefixLength)
        return 0;
    const quint32 maxImage = qMin(le32(data), MaxImageCap);
    const quint32 block = le32(data + 4);
    const uint8_t *file = data + PrefixLength;
    const qint64 fileSize = qint64(size - PrefixLength);

    check(writeFile(bench->path, file, size_t(fileSize)));
    {
        QMutexLocker locker(&bench->iface.dataLock);
        bench->iface.bootMaxImageSize = maxImage;
        bench->iface.bootBlockSize = block;
    }
    CUpdateDialog &dialog = bench->dialog;
    dialog.SetFilePath(bench->path);
    const QString before = bench->status->text();

    dialog.Start();

    if (!acceptable(file, fileSize, maxImage, block)) {
        // Refused quietly: nothing shown until the next status reply.
        check(bench->status->text() == before);
        return 0;
    }
    check(bench->status->text() == QLatin1String("Entering Boot mode"));
    check(!bench->start->isEnabled());

    // Boot loader idle: the start command and block 0; then one acknowledge per block, the
    // last one ending the transfer. Every block is read from the padded buffer.
    const qint64 padded = fileSize + block - fileSize % block;
    const qint64 blocks = padded / block;
    dialog.GotNewStatus(Orin::StatusBootIdle);
    check(bench->status->text() == QLatin1String("Programming Flash"));
    for (qint64 k = 1; k < blocks; ++k)
        dialog.BootSendDataComplete();
    check(bench->bar->value() == 0);    // not ended early: the end sets the bar to 100
    dialog.BootSendDataComplete();
    check(bench->bar->value() == 100);
    check(!bench->start->isEnabled());

    // A stray acknowledge after the end changes nothing; status 0 makes the dialog ready again.
    dialog.BootSendDataComplete();
    dialog.GotNewStatus(Orin::StatusRunning);
    check(bench->status->text() == QLatin1String("Ready"));
    check(bench->bar->value() == 0);
    check(bench->start->isEnabled());
    return 0;
}
