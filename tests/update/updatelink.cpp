/*
 * Test helpers that run the update dialog over the real serial link against a simulated dongle.
 * UpdateLink starts the simulator on a pty, opens the port on its slave end and the interface over
 * the port, then reads back what the simulator received, sorting boot traffic into commands and
 * data blocks. Free functions build firmware images, the padded image the dialog is expected to
 * send, temporary files and dongle replies. UpdateForm looks up the dialog's widgets by name, and
 * FileDialogAnswer checks every 10 ms for a modal file dialog and answers it.
 */
#include "tests/update/updatelink.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/updatedialog.h"
#include "link/orinprotocol.h"

namespace {

constexpr int WaitMs = 10000;
constexpr int PollWaitMs = 5000;    // the dialog polls once a second

const QByteArray StatusRequest = QByteArray::fromHex("04200500");

// Reads four bytes starting at at as little-endian; the caller keeps at + 3 in range, e.g. bytes
// 01 02 00 00 give 513.
quint32 le32(const QByteArray &m, int at)
{
    return quint32(quint8(m[at])) | quint32(quint8(m[at + 1])) << 8
         | quint32(quint8(m[at + 2])) << 16 | quint32(quint8(m[at + 3])) << 24;
}

} // namespace

bool UpdateLink::start(quint32 maxImageSize, quint32 blockSize, bool askInfo)
{
    sim.setBootParams(maxImageSize, blockSize);
    if (!sim.start())
        return false;
    port.configure(sim.slavePath(), SerialSettings { 230400, 8, 0, 0, 0, 1 });
    iface.Open(&port);
    if (!port.isOpen())
        return false;
    if (!askInfo)
        return true;
    iface.RequestDeviceInfo();
    // Polls under dataLock until the interface holds the boot parameters the simulator was given;
    // false once WaitMs passes.
    return QTest::qWaitFor([&] {
        QMutexLocker lock(&iface.dataLock);
        return iface.bootMaxImageSize == maxImageSize && iface.bootBlockSize == blockSize;
    }, WaitMs);
}

QList<UpdateLink::BootMessage> UpdateLink::bootTraffic() const
{
    QList<BootMessage> out;
    for (const QByteArray &m : sim.received()) {
        if (m.size() < 2)
            continue;
        // The message type sits in the top three bits of the second byte.
        const int type = quint8(m[1]) >> 5;
        // The six-byte minimum keeps le32 in range: bytes 2 to 5 are the address, the rest is
        // payload.
        if (type == Orin::DataBlock && m.size() >= 6) {
            BootMessage b;
            b.address = le32(m, 2);
            b.data = m.mid(6);
            out.append(b);
        } else if (type == Orin::SetItem && m.size() == 10 && quint8(m[2]) == 0x00
                   && quint8(m[3]) == 0x03) {
            // Only a ten-byte set-item with bytes 2 and 3 equal to 00 03 counts as a boot command,
            // coded in byte 5; all other messages are skipped.
            BootMessage c;
            c.command = quint8(m[5]);
            out.append(c);
        }
    }
    return out;
}

int UpdateLink::statusRequests() const
{
    return int(sim.received().count(StatusRequest));
}

bool UpdateLink::waitForPolls(int count)
{
    // The target is relative to the current count, so earlier polls don't satisfy it; the timeout
    // grows with count, e.g. 3 polls allow 15000 ms.
    const int target = statusRequests() + count;
    return QTest::qWaitFor([&] { return statusRequests() >= target; }, PollWaitMs * count);
}

QByteArray firmwareImage(qint64 size, int seed)
{
    QByteArray image(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        image[i] = char((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    // The guard is written only when the image reaches past its offset.
    if (size >= Orin::BootGuardOffset + 4) {
        for (int i = 0; i < 4; ++i)
            image[Orin::BootGuardOffset + i] = char(Orin::BootGuard[i]);
    }
    return image;
}

QByteArray paddedImage(const QByteArray &image, int blockSize)
{
    const qint64 size = image.size();
    // Always adds 1 to blockSize bytes: 1000 bytes with blocks of 256 gain 24, making 1024, while
    // 1024 bytes gain a full 256, making 1280.
    return image + QByteArray(blockSize - size % blockSize, char(0xFF));
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty path signals a failed open or a short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QByteArray statusReply(quint8 status)
{
    QByteArray m = QByteArray::fromHex("05000500");
    m.append(char(status));
    return m;
}

QByteArray blockAck(quint8 result)
{
    QByteArray m = QByteArray::fromHex("0360");
    m.append(char(result));
    return m;
}

// A widget whose name isn't found leaves its pointer null.
UpdateForm::UpdateForm(CUpdateDialog &dialog)
    : buttonBox(dialog.findChild<QDialogButtonBox *>("buttonBox")),
      progressBarProg(dialog.findChild<QProgressBar *>("progressBarProg")),
      labelUpdateStatus(dialog.findChild<QLabel *>("labelUpdateStatus")),
      pushButtonStart(dialog.findChild<QPushButton *>("pushButtonStart")),
      labelFileTxt(dialog.findChild<QLabel *>("labelFileTxt")),
      pushButtonFileSelect(dialog.findChild<QPushButton *>("pushButtonFileSelect"))
{
}

FileDialogAnswer::FileDialogAnswer(const QString &path)
    : path(path), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &FileDialogAnswer::look);
    timer->start(10);
}

void FileDialogAnswer::look()
{
    // Runs every tick but acts only while a QFileDialog is the active modal widget.
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog)
        return;
    // The offered caption, folder and filters are noted once, on first sight.
    if (!answered) {
        answered = true;
        caption = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        nameFilters = dialog->nameFilters();
    }
    // An empty path cancels, and the timer stops so later dialogs go unanswered.
    if (path.isEmpty()) {
        timer->stop();
        dialog->reject();
        return;
    }
    // Typed as a user would: selectFile() leaves a focused name field alone, and the dialog
    // selects its starting file once its folder has loaded, which may come after a choice made
    // too early. So type on each tick until the dialog reports the choice.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    else
        dialog->selectFile(path);
    // Keeps ticking until the dialog reports exactly this one file.
    if (dialog->selectedFiles() != QStringList { path })
        return;
    timer->stop();
    static_cast<QDialog *>(dialog)->accept();    // QFileDialog checks the choice
}
