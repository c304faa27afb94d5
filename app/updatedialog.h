#ifndef APP_UPDATEDIALOG_H
#define APP_UPDATEDIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

#include "ui_DialogUpdate.h"

class COrinInterface;
class QTimer;

// Replaces the dongle's firmware through its boot loader, one block per acknowledge.
class CUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    CUpdateDialog(QWidget *parent, COrinInterface *iface);
    ~CUpdateDialog() override;

    void SetFilePath(const QString &path);
    QString filePath;

public slots:
    void GotNewStatus(quint8 status);
    void FileSelect();
    void Start();
    void BootSendDataComplete();

private slots:
    void ReqStatus();

private:
    bool LoadImageFile();
    void BeginTransfer();
    void SendBlock();

    bool fileLoaded = false;
    bool statusSeen = false;
    bool bootRequested = false;
    int progress = 0;
    quint8 lastStatus = 0x80;
    std::unique_ptr<quint8[]> image;
    quint32 flashAddress = 0;
    qint64 bytesSent = 0;
    qint64 imageSize = 0;
    QTimer *statusTimer = nullptr;
    QString statusText;
    Ui_DialogUpdate form;
    COrinInterface *iface = nullptr;
    // From the first block to the end command, or until the dongle reports it stopped
    // programming; acknowledges outside it are stray.
    bool transferring = false;
    // The block size the image was padded with; the whole transfer steps by it.
    quint32 blockSize = 0;
};

#endif
