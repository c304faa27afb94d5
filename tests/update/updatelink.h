#ifndef TESTS_UPDATE_UPDATELINK_H
#define TESTS_UPDATE_UPDATELINK_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "link/orininterface.h"
#include "link/serialport.h"
#include "tools/donglesim.h"

class CUpdateDialog;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QTimer;

// The real link end to end: the simulated dongle on a pty, the serial port on its slave end,
// the interface over the port. Members go in reverse: the interface closes before the port.
struct UpdateLink
{
    DongleSimulator sim;
    QSerialPort port;
    COrinInterface iface;

    // Starts the simulator with these boot parameters and opens the interface on it. With
    // askInfo it requests the device information and waits until the boot parameters are in.
    bool start(quint32 maxImageSize, quint32 blockSize, bool askInfo = true);

    // One boot-loader command or data block as the simulator received it.
    struct BootMessage
    {
        int command = -1;           // 0, 1, 2; -1 for a data block
        quint32 address = 0;        // data block only
        QByteArray data;            // data block only
    };
    QList<BootMessage> bootTraffic() const;
    int statusRequests() const;
    // Waits (running the event loop) until the dialog's poll has sent count more status
    // requests: every send made before that point has reached the simulator by then.
    bool waitForPolls(int count = 1);
};

// A firmware image of size bytes with the boot guard at its place; seed varies the content.
QByteArray firmwareImage(qint64 size, int seed = 1);
// What the dialog must send for image: padded with 0xFF by a whole block beyond its last byte.
QByteArray paddedImage(const QByteArray &image, int blockSize);
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);
// A status reply or a data-block acknowledge, as the dongle sends them.
QByteArray statusReply(quint8 status);
QByteArray blockAck(quint8 result);

// The dialog's widgets, found by their object names.
struct UpdateForm
{
    explicit UpdateForm(CUpdateDialog &dialog);

    QDialogButtonBox *buttonBox = nullptr;
    QProgressBar *progressBarProg = nullptr;
    QLabel *labelUpdateStatus = nullptr;
    QPushButton *pushButtonStart = nullptr;
    QLabel *labelFileTxt = nullptr;
    QPushButton *pushButtonFileSelect = nullptr;
};

// Answers the next file-open dialog that shows up: chooses path, or cancels when it is empty.
// Notes what the dialog offered.
class FileDialogAnswer : public QObject
{
    Q_OBJECT

public:
    explicit FileDialogAnswer(const QString &path);

    bool answered = false;
    QString caption;
    QString directory;
    QStringList nameFilters;

private slots:
    void look();

private:
    QString path;
    QTimer *timer = nullptr;
};

#endif
