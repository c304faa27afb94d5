// The update procedure over the real link: status replies, the block-by-block transfer and its
// acknowledges, against the simulated dongle's boot loader on a pty.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/updatedialog.h"
#include "link/orinprotocol.h"
#include "tests/update/updatelink.h"

namespace {

constexpr int ReplyMs = 10000;
constexpr int TransferMs = 60000;
constexpr quint32 MaxImage = 0x40000;

using BootMessages = QList<UpdateLink::BootMessage>;

// What becomes of the image file between a stalled transfer and the next Start.
enum class FileAfter { Same, Rewritten, Chosen };

// Checks that traffic holds exactly image's blocks of blockSize, in order from the flash base.
void verifyBlocks(const BootMessages &traffic, int first, const QByteArray &image, int blockSize)
{
    const int blocks = int(image.size() / blockSize);
    QVERIFY(traffic.size() >= first + blocks);
    for (int k = 0; k < blocks; ++k) {
        const UpdateLink::BootMessage &m = traffic[first + k];
        QCOMPARE(m.command, -1);
        QCOMPARE(m.address, Orin::FlashBase + quint32(k * blockSize));
        QCOMPARE(m.data, image.mid(k * blockSize, blockSize));
    }
}

} // namespace

Q_DECLARE_METATYPE(FileAfter)

class TestUpdateTransfer : public QObject
{
    Q_OBJECT

private slots:
    void wholeUpdate_data();
    void wholeUpdate();
    void threeBlocksStepByStep();
    void statusTable_data();
    void statusTable();
    void startWhileProgrammingOnlyRereads();
    void refusedBlockStallsTheTransfer();
    void stalledTransferStartsAfresh_data();
    void stalledTransferStartsAfresh();
    void healthyTransferWithStatusReplies_data();
    void healthyTransferWithStatusReplies();
    void strayAcknowledge_data();
    void strayAcknowledge();
    void fileChosenDuringTransfer();
    void closingMidTransferSendsNothingFurther();
};

void TestUpdateTransfer::wholeUpdate_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("paddedSize");
    QTest::addColumn<int>("deviceStatus");
    QTest::addColumn<QString>("firstText");

    QTest::newRow("1000 bytes pad to 1024") << qint64(1000) << 256 << 1024 << 0 << "Ready";
    QTest::newRow("1024 bytes gain a block of 0xFF") << qint64(1024) << 256 << 1280 << 0
                                                     << "Ready";
    QTest::newRow("from boot idle, 5000 bytes") << qint64(5000) << 1024 << 5120 << 14
                                                << "Boot Idle";
    QTest::newRow("largest block") << qint64(20000) << 8185 << 24555 << 0 << "Ready";
    QTest::newRow("64 KiB in 1024-byte blocks") << qint64(65536) << 1024 << 66560 << 0 << "Ready";
}

// Start to "Ready": the flash ends up holding the padded image, sent block by block to rising
// addresses, between the start and the end command.
void TestUpdateTransfer::wholeUpdate()
{
    QFETCH(qint64, size);
    QFETCH(int, blockSize);
    QFETCH(int, paddedSize);
    QFETCH(int, deviceStatus);
    QFETCH(QString, firstText);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = firmwareImage(size);
    const QByteArray padded = paddedImage(image, blockSize);
    QCOMPARE(padded.size(), paddedSize);
    QVERIFY(padded.endsWith(QByteArray(paddedSize - int(size), char(0xFF))));

    UpdateLink link;
    QVERIFY(link.start(MaxImage, quint32(blockSize)));
    link.sim.setStatus(quint8(deviceStatus));
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(writeFile(dir, "image.bin", image));

    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), firstText, ReplyMs);
    QVERIFY(form.pushButtonStart->isEnabled());
    form.pushButtonStart->click();
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Entering Boot mode"));
    QVERIFY(!form.pushButtonStart->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(link.sim.flashed(), padded, TransferMs);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);
    QCOMPARE(form.progressBarProg->value(), 0);
    QVERIFY(form.pushButtonStart->isEnabled());

    const BootMessages traffic = link.bootTraffic();
    const int blocks = paddedSize / blockSize;
    QCOMPARE(traffic.size(), 3 + blocks);
    QCOMPARE(traffic[0].command, int(Orin::BootEnter));
    QCOMPARE(traffic[1].command, int(Orin::BootStartProgramming));
    verifyBlocks(traffic, 2, padded, blockSize);
    QCOMPARE(traffic.last().command, int(Orin::BootProgrammingDone));

    // The start command and block 0 go out back to back, with no status request between.
    const QList<QByteArray> raw = link.sim.received();
    const QByteArray startCommand = QByteArray::fromHex("0a0000030001")
        + QByteArray(reinterpret_cast<const char *>(Orin::BootGuard), 4);
    const qsizetype at = raw.indexOf(startCommand);
    QVERIFY(at >= 0 && at + 1 < raw.size());
    QCOMPARE(quint8(raw[at + 1][1]) >> 5, int(Orin::DataBlock));
}

// The three-block example, one reply at a time: the simulator only listens, the dialog gets its
// replies as the interface would deliver them.
void TestUpdateTransfer::threeBlocksStepByStep()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int blockSize = 400;
    const QByteArray padded = paddedImage(firmwareImage(1000), blockSize);
    QCOMPARE(padded.size(), 3 * blockSize);

    UpdateLink link;
    QVERIFY(link.start(MaxImage, blockSize));
    link.sim.setSilent(true);
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(writeFile(dir, "image.bin", firmwareImage(1000)));

    dialog.GotNewStatus(Orin::StatusRunning);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Ready"));
    dialog.Start();
    dialog.GotNewStatus(Orin::StatusBootIdle);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
    QTRY_COMPARE(link.bootTraffic().size(), 3);

    const int expectedBar[] = { 66, 100 };
    for (int ack = 1; ack <= 2; ++ack) {
        const int shown = form.progressBarProg->value();
        dialog.BootSendDataComplete();
        QTRY_COMPARE(link.bootTraffic().size(), 3 + ack);
        QCOMPARE(form.progressBarProg->value(), shown);    // the bar waits for a status reply
        dialog.GotNewStatus(Orin::StatusProgramming);
        QCOMPARE(form.progressBarProg->value(), expectedBar[ack - 1]);
    }
    // A code other than 0, 14 and 15 between blocks leaves the transfer where it is.
    dialog.GotNewStatus(9);
    QCOMPARE(form.progressBarProg->value(), 100);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));

    dialog.BootSendDataComplete();
    QTRY_COMPARE(link.bootTraffic().size(), 6);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
    QCOMPARE(form.progressBarProg->value(), 100);
    QVERIFY(!form.pushButtonStart->isEnabled());

    BootMessages traffic = link.bootTraffic();
    QCOMPARE(traffic[0].command, int(Orin::BootEnter));
    QCOMPARE(traffic[1].command, int(Orin::BootStartProgramming));
    verifyBlocks(traffic, 2, padded, blockSize);
    QCOMPARE(traffic[5].command, int(Orin::BootProgrammingDone));

    // An acknowledge after the end command is stray.
    dialog.BootSendDataComplete();
    QVERIFY(link.waitForPolls());
    QCOMPARE(link.bootTraffic().size(), 6);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
    QCOMPARE(form.progressBarProg->value(), 100);

    // A further update may follow in the same dialog.
    dialog.GotNewStatus(Orin::StatusRunning);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Ready"));
    QCOMPARE(form.progressBarProg->value(), 0);
    QVERIFY(form.pushButtonStart->isEnabled());
    dialog.Start();
    dialog.GotNewStatus(Orin::StatusBootIdle);
    QTRY_COMPARE(link.bootTraffic().size(), 9);
    traffic = link.bootTraffic();
    QCOMPARE(traffic[6].command, int(Orin::BootEnter));
    QCOMPARE(traffic[7].command, int(Orin::BootStartProgramming));
    verifyBlocks(traffic, 8, padded.left(blockSize), blockSize);
}

void TestUpdateTransfer::statusTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("fileGood");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("startEnabled");

    QTest::newRow("running") << 0 << true << "Ready" << true;
    QTest::newRow("boot idle, no Start pending") << 14 << true << "Boot Idle" << true;
    QTest::newRow("programming") << 15 << true << "Programming Flash" << false;
    QTest::newRow("unknown code as the first reply") << 3 << true << "" << true;
    QTest::newRow("file not loaded, running") << 0 << false << "File Not Loaded" << false;
    QTest::newRow("file not loaded, boot idle") << 14 << false << "File Not Loaded" << false;
}

// The device's status polled once a second sets the label and Start by the status table; a
// later unknown code changes neither.
void TestUpdateTransfer::statusTable()
{
    QFETCH(int, status);
    QFETCH(bool, fileGood);
    QFETCH(QString, text);
    QFETCH(bool, startEnabled);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdateLink link;
    QVERIFY(link.start(MaxImage, 1024));
    link.sim.setStatus(quint8(status));
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(writeFile(dir, "image.bin", firmwareImage(fileGood ? 4000 : 999)));

    QTRY_VERIFY_WITH_TIMEOUT(form.labelUpdateStatus->text() != "Not Connected", ReplyMs);
    QCOMPARE(form.labelUpdateStatus->text(), text);
    QCOMPARE(form.pushButtonStart->isEnabled(), startEnabled);
    QCOMPARE(form.progressBarProg->value(), 0);
    QVERIFY(link.bootTraffic().isEmpty());

    link.sim.setStatus(9);
    QVERIFY(link.waitForPolls(2));
    QCOMPARE(form.labelUpdateStatus->text(), text);
    QCOMPARE(form.pushButtonStart->isEnabled(), startEnabled);
}

// Start while the last status is 15 reads the file again and sends nothing.
void TestUpdateTransfer::startWhileProgrammingOnlyRereads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdateLink link;
    QVERIFY(link.start(MaxImage, 1024));
    link.sim.setStatus(Orin::StatusProgramming);
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    const QString path = writeFile(dir, "image.bin", firmwareImage(4000));
    dialog.SetFilePath(path);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"),
                              ReplyMs);

    QByteArray spoiled = firmwareImage(4000);
    spoiled[80] = 0;
    QCOMPARE(writeFile(dir, "image.bin", spoiled), path);
    dialog.Start();
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
    QVERIFY(link.waitForPolls());
    QVERIFY(link.bootTraffic().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("File Not Loaded"),
                              ReplyMs);
}

// A block answered with a non-zero result is never followed by another; the dialog goes on
// polling and showing the status, and closes cleanly.
void TestUpdateTransfer::refusedBlockStallsTheTransfer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdateLink link;
    QVERIFY(link.start(MaxImage, 1024));
    link.sim.setAckResult(2);
    {
        CUpdateDialog dialog(nullptr, &link.iface);
        UpdateForm form(dialog);
        dialog.SetFilePath(writeFile(dir, "image.bin", firmwareImage(5000)));
        QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);
        form.pushButtonStart->click();
        QTRY_COMPARE_WITH_TIMEOUT(link.bootTraffic().size(), 3, ReplyMs);

        QVERIFY(link.waitForPolls(2));
        const BootMessages traffic = link.bootTraffic();
        QCOMPARE(traffic.size(), 3);
        QCOMPARE(traffic[2].address, Orin::FlashBase);
        QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
        QVERIFY(!form.pushButtonStart->isEnabled());
        QVERIFY(link.sim.flashed().isEmpty());
    }
    QVERIFY(link.iface.isRunning());
}

void TestUpdateTransfer::stalledTransferStartsAfresh_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<FileAfter>("fileAfter");

    QTest::newRow("no acknowledge") << false << FileAfter::Same;
    QTest::newRow("refused acknowledge") << true << FileAfter::Same;
    QTest::newRow("no acknowledge, file rewritten") << false << FileAfter::Rewritten;
    QTest::newRow("refused acknowledge, another file chosen") << true << FileAfter::Chosen;
}

// A transfer stalled after block 0 is over once the dongle reports Running or Boot Idle: the
// status table holds again, a late acknowledge sends nothing, a chosen file loads, and Start
// sends the enter command and flashes the file as it is then.
void TestUpdateTransfer::stalledTransferStartsAfresh()
{
    QFETCH(bool, refused);
    QFETCH(FileAfter, fileAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int blockSize = 1024;
    QByteArray image = firmwareImage(5000, 1);
    const QString path = writeFile(dir, "image.bin", image);

    UpdateLink link;
    QVERIFY(link.start(MaxImage, blockSize));
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(path);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);

    // The dongle refuses block 0, or goes quiet after the enter command and its Boot Idle.
    if (refused) {
        link.sim.setAckResult(2);
        form.pushButtonStart->click();
    } else {
        link.sim.setSilent(true);
        form.pushButtonStart->click();
        link.sim.sendRaw(statusReply(Orin::StatusBootIdle));
    }
    QTRY_COMPARE_WITH_TIMEOUT(link.bootTraffic().size(), 3, ReplyMs);
    QVERIFY(link.waitForPolls(2));
    QCOMPARE(link.bootTraffic().size(), 3);
    QCOMPARE(link.bootTraffic()[2].address, Orin::FlashBase);
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
    QVERIFY(!form.pushButtonStart->isEnabled());

    // Power-cycled: the dongle runs its firmware again.
    link.sim.setAckResult(0);
    link.sim.setStatus(Orin::StatusRunning);
    link.sim.setSilent(false);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);
    QVERIFY(form.pushButtonStart->isEnabled());
    QCOMPARE(form.progressBarProg->value(), 0);

    // A late acknowledge of block 0; replies reach the dialog in order, so it is handled
    // before the Boot Idle that follows it.
    link.sim.sendRaw(blockAck(0));
    link.sim.setStatus(Orin::StatusBootIdle);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Boot Idle"),
                              ReplyMs);
    QVERIFY(form.pushButtonStart->isEnabled());
    QVERIFY(link.waitForPolls());
    QCOMPARE(link.bootTraffic().size(), 3);

    if (fileAfter == FileAfter::Rewritten) {
        image = firmwareImage(7000, 3);
        QCOMPARE(writeFile(dir, "image.bin", image), path);
    } else if (fileAfter == FileAfter::Chosen) {
        {
            FileDialogAnswer answer(writeFile(dir, "short.bin", firmwareImage(999, 3)));
            form.pushButtonFileSelect->click();
            QVERIFY(answer.answered);
        }
        QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(),
                                  QStringLiteral("File Not Loaded"), ReplyMs);
        QVERIFY(!form.pushButtonStart->isEnabled());

        image = firmwareImage(3000, 4);
        FileDialogAnswer answer(writeFile(dir, "other.bin", image));
        form.pushButtonFileSelect->click();
        QVERIFY(answer.answered);
        QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Boot Idle"),
                                  ReplyMs);
        QVERIFY(form.pushButtonStart->isEnabled());
    }

    form.pushButtonStart->click();
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Entering Boot mode"));
    QVERIFY(!form.pushButtonStart->isEnabled());
    const QByteArray padded = paddedImage(image, blockSize);
    QTRY_COMPARE_WITH_TIMEOUT(link.sim.flashed(), padded, TransferMs);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);
    QVERIFY(form.pushButtonStart->isEnabled());

    const BootMessages traffic = link.bootTraffic();
    const int blocks = int(padded.size() / blockSize);
    QCOMPARE(traffic.size(), 3 + 3 + blocks);
    QCOMPARE(traffic[3].command, int(Orin::BootEnter));
    QCOMPARE(traffic[4].command, int(Orin::BootStartProgramming));
    verifyBlocks(traffic, 5, padded, blockSize);
    QCOMPARE(traffic.last().command, int(Orin::BootProgrammingDone));
}

void TestUpdateTransfer::healthyTransferWithStatusReplies_data()
{
    QTest::addColumn<QByteArray>("codes");      // one before each acknowledge, in turn

    QTest::newRow("programming, as the dongle reports") << QByteArray::fromHex("0f");
    QTest::newRow("other codes") << QByteArray::fromHex("030980ff");
    QTest::newRow("programming and other codes") << QByteArray::fromHex("0f070f01");
}

// Status replies between the acknowledges of a healthy transfer neither end nor restart it,
// and Start stays disabled throughout, even where a status 0 while the enter command was
// pending had enabled it; an acknowledge after the end command sends nothing.
void TestUpdateTransfer::healthyTransferWithStatusReplies()
{
    QFETCH(QByteArray, codes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int blockSize = 512;
    const QByteArray image = firmwareImage(3000);
    const QByteArray padded = paddedImage(image, blockSize);
    const int blocks = int(padded.size() / blockSize);

    UpdateLink link;
    QVERIFY(link.start(MaxImage, blockSize));
    link.sim.setSilent(true);
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(writeFile(dir, "image.bin", image));
    link.sim.sendRaw(statusReply(Orin::StatusRunning));
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);

    // The answer to a poll that went out before the enter command enables Start again, and a
    // second press sends the enter command again.
    for (int press = 1; press <= 2; ++press) {
        form.pushButtonStart->click();
        QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Entering Boot mode"));
        QVERIFY(!form.pushButtonStart->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(link.bootTraffic().size(), press, ReplyMs);
        link.sim.sendRaw(statusReply(Orin::StatusRunning));
        QTRY_VERIFY_WITH_TIMEOUT(form.pushButtonStart->isEnabled(), ReplyMs);
        QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Ready"));
    }
    link.sim.sendRaw(statusReply(Orin::StatusBootIdle));
    QTRY_COMPARE_WITH_TIMEOUT(link.bootTraffic().size(), 4, ReplyMs);
    // Start is disabled; run all the same, it sends nothing (the counts below would show it).
    dialog.Start();

    // Each block reaches the dongle from the handler of the acknowledge before it, so once it
    // is there the dialog has handled that acknowledge and the reply ahead of it.
    for (int k = 1; k <= blocks; ++k) {
        QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
        QVERIFY(!form.pushButtonStart->isEnabled());
        link.sim.sendRaw(statusReply(quint8(codes[(k - 1) % codes.size()])) + blockAck(0));
        QTRY_COMPARE_WITH_TIMEOUT(link.bootTraffic().size(), 4 + k, ReplyMs);
    }
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Programming Flash"));
    QCOMPARE(form.progressBarProg->value(), 100);
    QVERIFY(!form.pushButtonStart->isEnabled());

    link.sim.sendRaw(blockAck(0) + statusReply(Orin::StatusRunning));
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);
    QVERIFY(link.waitForPolls());

    const BootMessages traffic = link.bootTraffic();
    QCOMPARE(traffic.size(), 4 + blocks);
    QCOMPARE(traffic[0].command, int(Orin::BootEnter));
    QCOMPARE(traffic[1].command, int(Orin::BootEnter));
    QCOMPARE(traffic[2].command, int(Orin::BootStartProgramming));
    verifyBlocks(traffic, 3, padded, blockSize);
    QCOMPARE(traffic.last().command, int(Orin::BootProgrammingDone));
}

void TestUpdateTransfer::strayAcknowledge_data()
{
    QTest::addColumn<bool>("startFirst");
    QTest::addColumn<int>("marker");            // a status reply sent after the acknowledge
    QTest::addColumn<QString>("markerText");

    QTest::newRow("before Start") << false << 14 << "Boot Idle";
    QTest::newRow("Start pending, before the transfer") << true << 0 << "Ready";
}

// An accepted-block acknowledge that comes while no transfer runs sends nothing.
void TestUpdateTransfer::strayAcknowledge()
{
    QFETCH(bool, startFirst);
    QFETCH(int, marker);
    QFETCH(QString, markerText);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdateLink link;
    QVERIFY(link.start(MaxImage, 1024));
    link.sim.setSilent(true);
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(writeFile(dir, "image.bin", firmwareImage(5000)));
    link.sim.sendRaw(statusReply(Orin::StatusRunning));
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);
    if (startFirst) {
        form.pushButtonStart->click();
        QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Entering Boot mode"));
    }

    // Signals reach the dialog in the order of their replies: once the marker shows, the
    // acknowledge has been handled.
    link.sim.sendRaw(blockAck(0) + statusReply(quint8(marker)));
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), markerText, ReplyMs);
    QVERIFY(link.waitForPolls());
    const BootMessages traffic = link.bootTraffic();
    QCOMPARE(traffic.size(), startFirst ? 1 : 0);
    QCOMPARE(form.progressBarProg->value(), 0);
}

// A file chosen while blocks go out is kept by path; the transfer finishes with the old image,
// and the next Start sends the new one.
void TestUpdateTransfer::fileChosenDuringTransfer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int blockSize = 400;
    const QByteArray oldImage = firmwareImage(1000, 1);
    const QByteArray newImage = firmwareImage(1500, 2);
    const QString newPath = writeFile(dir, "new.bin", newImage);

    UpdateLink link;
    QVERIFY(link.start(MaxImage, blockSize));
    link.sim.setSilent(true);
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(writeFile(dir, "old.bin", oldImage));
    dialog.GotNewStatus(Orin::StatusRunning);
    dialog.Start();
    dialog.GotNewStatus(Orin::StatusBootIdle);
    QTRY_COMPARE(link.bootTraffic().size(), 3);

    FileDialogAnswer answer(newPath);
    form.pushButtonFileSelect->click();
    QVERIFY(answer.answered);
    QCOMPARE(dialog.filePath, newPath);
    QCOMPARE(form.labelFileTxt->text(), newPath);

    dialog.Start();     // a reload now would swap the buffer under the transfer
    for (int ack = 1; ack <= 3; ++ack)
        dialog.BootSendDataComplete();
    QTRY_COMPARE(link.bootTraffic().size(), 6);
    BootMessages traffic = link.bootTraffic();
    verifyBlocks(traffic, 2, paddedImage(oldImage, blockSize), blockSize);
    QCOMPARE(traffic[5].command, int(Orin::BootProgrammingDone));

    dialog.GotNewStatus(Orin::StatusRunning);
    dialog.Start();
    dialog.GotNewStatus(Orin::StatusBootIdle);
    QTRY_COMPARE(link.bootTraffic().size(), 9);
    traffic = link.bootTraffic();
    QCOMPARE(traffic[6].command, int(Orin::BootEnter));
    QCOMPARE(traffic[8].data, newImage.left(blockSize));
}

// Closing ends the dialog where it stands: no further block, no end command, no status poll.
void TestUpdateTransfer::closingMidTransferSendsNothingFurther()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int blockSize = 256;
    const QByteArray padded = paddedImage(firmwareImage(MaxImage), blockSize);

    UpdateLink link;
    QVERIFY(link.start(MaxImage, blockSize));
    link.sim.setPaced(true);
    {
        CUpdateDialog dialog(nullptr, &link.iface);
        UpdateForm form(dialog);
        dialog.SetFilePath(writeFile(dir, "image.bin", firmwareImage(MaxImage)));
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            if (form.labelUpdateStatus->text() == "Ready" && form.pushButtonStart->isEnabled()
                && link.bootTraffic().isEmpty())
                form.pushButtonStart->click();
            else if (link.sim.flashed().size() >= 8 * blockSize)
                dialog.reject();
        });
        watch.start(5);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    // Let what was written before the close arrive, then look for anything later.
    int settled = int(link.sim.received().size());
    for (int round = 0; round < 30; ++round) {
        QTest::qWait(300);
        const int now = int(link.sim.received().size());
        if (now == settled)
            break;
        settled = now;
    }
    QTest::qWait(2500);     // more than two poll periods
    QCOMPARE(int(link.sim.received().size()), settled);

    const BootMessages traffic = link.bootTraffic();
    QVERIFY(traffic.size() < 3 + padded.size() / blockSize);
    QVERIFY(traffic.last().command == -1);
    QVERIFY(link.sim.flashed().size() < padded.size());
}

QTEST_MAIN(TestUpdateTransfer)
#include "tst_updatetransfer.moc"
