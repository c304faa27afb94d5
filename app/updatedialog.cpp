#include "app/updatedialog.h"

#include <QFile>
#include <QFileDialog>
#include <QMutexLocker>
#include <QTimer>

#include <cstring>
#include <new>

#include "link/orininterface.h"
#include "link/orinprotocol.h"

namespace {

constexpr qint64 MinImageSize = 1000;
constexpr int StatusPollMs = 1000;

} // namespace

CUpdateDialog::CUpdateDialog(QWidget *parent, COrinInterface *iface)
    : QDialog(parent), iface(iface)
{
    form.setupUi(this);

    // The interface emits on its consumer thread: these arrive queued.
    connect(iface, SIGNAL(NewStatus(quint8)), this, SLOT(GotNewStatus(quint8)));
    connect(iface, SIGNAL(BootSendDataComplete()), this, SLOT(BootSendDataComplete()));

    statusTimer = new QTimer(this);
    connect(statusTimer, SIGNAL(timeout()), this, SLOT(ReqStatus()));
    statusTimer->start(StatusPollMs);

    filePath = QStringLiteral("");
    form.labelUpdateStatus->setText(QStringLiteral("Not Connected"));
}

CUpdateDialog::~CUpdateDialog()
{
    disconnect(iface, nullptr, this, nullptr);
    disconnect(statusTimer, nullptr, this, nullptr);
    statusTimer->stop();
    delete statusTimer;
    statusTimer = nullptr;
}

void CUpdateDialog::SetFilePath(const QString &path)
{
    filePath = path;
    form.labelFileTxt->setText(path);
}

bool CUpdateDialog::LoadImageFile()
{
    quint32 maxImageSize = 0;
    quint32 block = 0;
    {
        QMutexLocker lock(&iface->dataLock);
        maxImageSize = iface->bootMaxImageSize;
        block = iface->bootBlockSize;
    }

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    const qint64 size = file.size();
    if (size < MinImageSize || size > qint64(maxImageSize))
        return false;
    // The padding is taken modulo the block, and a block must fit the 13-bit message length.
    if (block == 0 || block > quint32(Orin::MaxBootBlock))
        return false;

    const qint64 padded = size + qint64(block) - size % qint64(block);
    image.reset();
    imageSize = 0;
    image.reset(new (std::nothrow) quint8[size_t(padded)]);
    if (!image)
        return false;
    imageSize = padded;
    blockSize = block;
    std::memset(image.get(), 0xFF, size_t(imageSize));

    if (file.read(reinterpret_cast<char *>(image.get()), size) != size)
        return false;
    return std::memcmp(image.get() + Orin::BootGuardOffset, Orin::BootGuard,
                       sizeof Orin::BootGuard) == 0;
}

void CUpdateDialog::Start()
{
    // The buffer being sent must stay as it is until the end command.
    if (transferring)
        return;

    fileLoaded = LoadImageFile();
    if (!fileLoaded || lastStatus == Orin::StatusProgramming)
        return;

    bootRequested = true;
    statusText = QStringLiteral("Entering Boot mode");
    form.labelUpdateStatus->setText(statusText);
    form.pushButtonStart->setEnabled(false);
    iface->BootCommand(Orin::BootEnter);
}

void CUpdateDialog::FileSelect()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("File Open"), filePath,
                                                      tr("Prog Files *.bin"));
    if (path.isEmpty())
        return;

    filePath = path;
    form.labelFileTxt->setText(path);
    // A file chosen during a transfer is kept by path only; Start reads it.
    if (!transferring)
        fileLoaded = LoadImageFile();
}

void CUpdateDialog::GotNewStatus(quint8 status)
{
    if (!statusSeen) {
        statusSeen = true;
        fileLoaded = LoadImageFile();
    }
    lastStatus = status;
    // A programming dongle reports 15 until the end command. Running or Boot Idle means it
    // left programming, so the blocks still owed will never be acknowledged.
    if (transferring && (status == Orin::StatusRunning || status == Orin::StatusBootIdle))
        transferring = false;

    if (!fileLoaded) {
        statusText = QStringLiteral("File Not Loaded");
        form.pushButtonStart->setEnabled(false);
    } else if (status == Orin::StatusBootIdle && bootRequested) {
        statusText = QStringLiteral("Programming Flash");
        BeginTransfer();
    } else if (status == Orin::StatusBootIdle) {
        statusText = QStringLiteral("Boot Idle");
        form.pushButtonStart->setEnabled(true);
    } else if (status == Orin::StatusProgramming) {
        statusText = QStringLiteral("Programming Flash");
        form.pushButtonStart->setEnabled(false);
    } else if (status == Orin::StatusRunning) {
        statusText = QStringLiteral("Ready");
        form.pushButtonStart->setEnabled(true);
        progress = 0;
    }

    form.progressBarProg->setValue(progress);
    form.labelUpdateStatus->setText(statusText);
}

void CUpdateDialog::BeginTransfer()
{
    // The start command and block 0 go out back to back.
    iface->BootCommand(Orin::BootStartProgramming);
    bootRequested = false;
    transferring = true;
    // A status 0 while the enter command was pending may have enabled Start; it does nothing now.
    form.pushButtonStart->setEnabled(false);
    flashAddress = Orin::FlashBase;
    bytesSent = 0;
    SendBlock();
}

void CUpdateDialog::SendBlock()
{
    iface->SendBootData(flashAddress, image.get() + bytesSent, int(blockSize));
    bytesSent += qint64(blockSize);
    flashAddress += blockSize;
}

void CUpdateDialog::BootSendDataComplete()
{
    if (!transferring)
        return;

    if (bytesSent < imageSize) {
        SendBlock();
        progress = int((bytesSent * 100) / imageSize);
        return;
    }

    progress = 100;
    GotNewStatus(Orin::StatusProgramming);
    transferring = false;
    iface->BootCommand(Orin::BootProgrammingDone);
}

void CUpdateDialog::ReqStatus()
{
    iface->RequestStatus();
}
