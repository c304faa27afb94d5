// The update dialog's form, its image-file checks and the file choice, against the simulated
// dongle on a pty and real files.
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include "app/updatedialog.h"
#include "link/orinprotocol.h"
#include "tests/update/updatelink.h"

namespace {

constexpr int ReplyMs = 10000;      // the first status reply comes with the second's poll

// Bytes of address space this process has mapped now.
qint64 mappedBytes()
{
    // The first field of statm is the total mapped size in pages. Multiplying by the page size
    // gives bytes, and an unreadable file gives -1.
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

// Holds the process's address space to what it has plus a margin while it lives.
class AddressSpaceCap
{
public:
    // Only the soft limit changes; the hard limit is copied from the saved values. Example: 200
    // MiB mapped with a 48 MiB margin caps the address space at 248 MiB.
    explicit AddressSpaceCap(qint64 margin)
    {
        getrlimit(RLIMIT_AS, &saved);
        rlimit cap = saved;
        cap.rlim_cur = rlim_t(mappedBytes() + margin);
        // capped stays false when statm gives no positive size or setrlimit refuses. The caller
        // verifies capped, so the test cannot pass without the cap in force.
        capped = mappedBytes() > 0 && setrlimit(RLIMIT_AS, &cap) == 0;
    }
    // The saved limits come back on destruction, so allocations after the scope ends run uncapped.
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved); }

    bool capped = false;

private:
    rlimit saved {};
};

} // namespace

class TestUpdateDialog : public QObject
{
    Q_OBJECT

private slots:
    void formWidgets_data();
    void formWidgets();
    void formSettings();
    void formButtonsCloseTheDialog_data();
    void formButtonsCloseTheDialog();
    void imageChecks_data();
    void imageChecks();
    void imageTooLargeToHold();
    void fileChoice_data();
    void fileChoice();
    void cancelKeepsChosenPath();
};

void TestUpdateDialog::formWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("buttonBox") << "buttonBox" << QRect(120, 240, 161, 32) << QString();
    QTest::newRow("progressBarProg") << "progressBarProg" << QRect(37, 200, 321, 23) << QString();
    QTest::newRow("labelUpdateStatus") << "labelUpdateStatus" << QRect(40, 160, 281, 20)
                                       << "Not Connected";
    QTest::newRow("pushButtonStart") << "pushButtonStart" << QRect(110, 100, 141, 31)
                                     << "Start Firmware Update";
    QTest::newRow("labelFileTxt") << "labelFileTxt" << QRect(90, 30, 281, 20)
                                  << "Programming File Name";
    QTest::newRow("pushButtonFileSelect") << "pushButtonFileSelect" << QRect(10, 30, 75, 23)
                                          << "Select File...";
}

void TestUpdateDialog::formWidgets()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    COrinInterface iface;
    CUpdateDialog dialog(nullptr, &iface);
    // findChild searches all descendants, so the parent check on the next lines confirms each
    // widget sits directly on the dialog.
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), &dialog);
    QCOMPARE(widget->geometry(), geometry);
    if (!text.isNull())
        QCOMPARE(widget->property("text").toString(), text);
}

void TestUpdateDialog::formSettings()
{
    COrinInterface iface;
    CUpdateDialog dialog(nullptr, &iface);
    UpdateForm form(dialog);

    QCOMPARE(dialog.objectName(), QStringLiteral("DialogUpdate"));
    QCOMPARE(dialog.size(), QSize(379, 300));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Firmware Update Dialog"));

    // Created in this order, and nothing else is a widget of the dialog.
    QStringList order;
    for (QObject *child : dialog.children()) {
        if (child->isWidgetType())
            order << child->objectName();
    }
    QCOMPARE(order, QStringList({ "buttonBox", "progressBarProg", "labelUpdateStatus",
                                  "pushButtonStart", "labelFileTxt", "pushButtonFileSelect" }));

    QCOMPARE(form.buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(form.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(form.progressBarProg->value(), 0);
    QCOMPARE(form.progressBarProg->minimum(), 0);
    QCOMPARE(form.progressBarProg->maximum(), 100);
    for (QLabel *label : { form.labelUpdateStatus, form.labelFileTxt }) {
        QCOMPARE(label->frameShape(), QFrame::Panel);
        QCOMPARE(label->frameShadow(), QFrame::Sunken);
        QCOMPARE(label->lineWidth(), 1);
        QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    }
    // 16777215 is Qt's QWIDGETSIZE_MAX, so the button has no maximum size set.
    QCOMPARE(form.pushButtonFileSelect->maximumSize(), QSize(16777215, 16777215));
    QVERIFY(form.pushButtonStart->isEnabled());

    // The path starts as an empty but non-null string.
    QVERIFY(dialog.filePath.isEmpty());
    QVERIFY(!dialog.filePath.isNull());
}

void TestUpdateDialog::formButtonsCloseTheDialog_data()
{
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<int>("result");

    QTest::newRow("Ok accepts") << QDialogButtonBox::Ok << int(QDialog::Accepted);
    QTest::newRow("Cancel rejects") << QDialogButtonBox::Cancel << int(QDialog::Rejected);
}

void TestUpdateDialog::formButtonsCloseTheDialog()
{
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(int, result);

    COrinInterface iface;
    CUpdateDialog dialog(nullptr, &iface);
    QDialogButtonBox *box = UpdateForm(dialog).buttonBox;
    // A zero timeout fires only once exec() has started its event loop, so the click lands inside
    // the modal loop. The box is the context object, so the call is dropped if the box is gone
    // first.
    QTimer::singleShot(0, box, [box, button] { box->button(button)->click(); });
    QCOMPARE(dialog.exec(), result);
}

void TestUpdateDialog::imageChecks_data()
{
    QTest::addColumn<qint64>("size");           // -1: no such file
    QTest::addColumn<int>("wrongGuardByte");    // -1: guard intact
    QTest::addColumn<quint32>("maxImageSize");
    QTest::addColumn<quint32>("blockSize");
    QTest::addColumn<bool>("askInfo");
    QTest::addColumn<bool>("loads");

    // Rows pair values on either side of a limit. 999 fails and 1000 loads; a size equal to the
    // maximum loads and one byte more fails; block size 8185 loads and 8186 fails.
    QTest::newRow("999 bytes") << qint64(999) << -1 << 0x3C000u << 256u << true << false;
    QTest::newRow("1000 bytes") << qint64(1000) << -1 << 0x3C000u << 256u << true << true;
    QTest::newRow("exactly the maximum") << qint64(4096) << -1 << 4096u << 256u << true << true;
    QTest::newRow("one byte over the maximum") << qint64(4097) << -1 << 4096u << 256u << true
                                               << false;
    // Flipping one bit at offset 80 or at offset 83 is expected to fail the load, so the guard
    // check covers both ends of that span.
    QTest::newRow("guard wrong in byte 80") << qint64(2000) << 80 << 0x3C000u << 256u << true
                                            << false;
    QTest::newRow("guard wrong in byte 83") << qint64(2000) << 83 << 0x3C000u << 256u << true
                                            << false;
    QTest::newRow("boot parameters not arrived") << qint64(2000) << -1 << 0x3C000u << 256u
                                                 << false << false;
    QTest::newRow("no such file") << qint64(-1) << -1 << 0x3C000u << 256u << true << false;
    QTest::newRow("block size 0") << qint64(2000) << -1 << 0x3C000u << 0u << true << false;
    QTest::newRow("block size 8186") << qint64(2000) << -1 << 0x3C000u << 8186u << true << false;
    QTest::newRow("block size 8185") << qint64(2000) << -1 << 0x3C000u << 8185u << true << true;
}

// The first status reply loads the file; the status label and Start tell the outcome, and Start
// sends the enter command only for a loaded file.
void TestUpdateDialog::imageChecks()
{
    QFETCH(qint64, size);
    QFETCH(int, wrongGuardByte);
    QFETCH(quint32, maxImageSize);
    QFETCH(quint32, blockSize);
    QFETCH(bool, askInfo);
    QFETCH(bool, loads);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // This path is never written, so the "no such file" row points at a missing file.
    QString path = dir.filePath("missing.bin");
    if (size >= 0) {
        QByteArray image = firmwareImage(size);
        if (wrongGuardByte >= 0)
            image[wrongGuardByte] = char(image[wrongGuardByte] ^ 0x01);
        path = writeFile(dir, "image.bin", image);
        QVERIFY(!path.isEmpty());
    }

    UpdateLink link;
    QVERIFY(link.start(maxImageSize, blockSize, askInfo));
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    // The file label changes at once; loading happens at the next status reply, which the
    // following wait observes.
    dialog.SetFilePath(path);
    QCOMPARE(form.labelFileTxt->text(), path);

    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(),
                              loads ? QStringLiteral("Ready") : QStringLiteral("File Not Loaded"),
                              ReplyMs);
    QCOMPARE(form.pushButtonStart->isEnabled(), loads);

    link.sim.setSilent(true);   // no status 14 to carry on with
    dialog.Start();
    // This waits for polls, so anything Start queued has gone out before the boot traffic is
    // counted.
    QVERIFY(link.waitForPolls());
    const QList<UpdateLink::BootMessage> sent = link.bootTraffic();
    if (loads) {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().command, int(Orin::BootEnter));
    } else {
        QVERIFY(sent.isEmpty());
    }
}

// A padded image that cannot be allocated leaves the file not loaded; with the memory there,
// the same file loads.
void TestUpdateDialog::imageTooLargeToHold()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers' shadow memory needs an unlimited address space");
#endif
    // The cap allows only Size / 2 beyond what is mapped, so a padded copy of at least Size bytes
    // cannot be allocated.
    constexpr qint64 Size = 96 * 1024 * 1024;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, "large.bin", firmwareImage(1000));
    QFile grow(path);
    // resize extends the file to Size bytes.
    QVERIFY(grow.resize(Size));     // sparse: costs no disk

    UpdateLink link;
    // A maximum image size of 0x10000000 keeps the size check from failing, so only the allocation
    // can leave the file unloaded.
    QVERIFY(link.start(0x10000000, 1024));
    link.sim.setSilent(true);       // the status replies below are the only ones
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(path);
    {
        // GotNewStatus is called directly so the load runs while the cap holds. The block ends
        // before the checks, lifting the cap again.
        AddressSpaceCap cap(Size / 2);
        QVERIFY(cap.capped);
        dialog.GotNewStatus(Orin::StatusRunning);
    }
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("File Not Loaded"));
    QVERIFY(!form.pushButtonStart->isEnabled());

    // Start is called even though the button is disabled; the enter command going out shows the
    // file now loads with memory available.
    dialog.Start();
    QTRY_COMPARE(link.bootTraffic().size(), 1);
    QCOMPARE(link.bootTraffic().first().command, int(Orin::BootEnter));
}

void TestUpdateDialog::fileChoice_data()
{
    QTest::addColumn<QString>("choice");        // "good", "unguarded" or "" (cancel)
    QTest::addColumn<QString>("nextStatus");    // status text at the next reply

    QTest::newRow("a good image") << "good" << "Ready";
    QTest::newRow("an image without the guard") << "unguarded" << "File Not Loaded";
    QTest::newRow("cancelled") << "" << "Ready";
}

// The file label changes at once; the status label and Start only at the next status reply.
void TestUpdateDialog::fileChoice()
{
    QFETCH(QString, choice);
    QFETCH(QString, nextStatus);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = writeFile(dir, "first.bin", firmwareImage(3000, 1));
    QByteArray unguarded = firmwareImage(3000, 2);
    // Zeroing byte 81 breaks the guard, so this image fails at the next status reply.
    unguarded[81] = 0;
    // A second directory lets the check on the file dialog's directory show that it opens where
    // the current file lives, not where the choice lies.
    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    const QString good = writeFile(otherDir, "good.bin", firmwareImage(3000, 3));
    const QString bad = writeFile(otherDir, "unguarded.bin", unguarded);
    // An empty choice makes the answer a cancel.
    const QString chosen = choice == "good" ? good : choice == "unguarded" ? bad : QString();

    UpdateLink link;
    QVERIFY(link.start(0x3C000, 1024));
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(first);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), QStringLiteral("Ready"), ReplyMs);

    // The answer is created before the click so it is in place when the file dialog opens.
    FileDialogAnswer answer(chosen);
    form.pushButtonFileSelect->click();
    QVERIFY(answer.answered);
    QCOMPARE(answer.caption, QStringLiteral("File Open"));
    QCOMPARE(answer.directory, QFileInfo(first).absolutePath());
    QVERIFY(answer.nameFilters.join(';').contains("Prog Files *.bin"));

    // A cancel keeps the previous path, so the label and filePath still hold the first file.
    const QString expectedPath = chosen.isEmpty() ? first : chosen;
    QCOMPARE(dialog.filePath, expectedPath);
    QCOMPARE(form.labelFileTxt->text(), expectedPath);
    // Right after the choice the status and Start are unchanged; the cancelled row stays Ready
    // because the first file remains loaded.
    QCOMPARE(form.labelUpdateStatus->text(), QStringLiteral("Ready"));
    QVERIFY(form.pushButtonStart->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(form.labelUpdateStatus->text(), nextStatus, ReplyMs);
    QCOMPARE(form.pushButtonStart->isEnabled(), nextStatus == "Ready");
}

// The path chosen in the dialog outlives a Cancel: it is what the main window takes back.
void TestUpdateDialog::cancelKeepsChosenPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = writeFile(dir, "first.bin", firmwareImage(2000, 1));
    const QString second = writeFile(dir, "second.bin", firmwareImage(2000, 2));

    UpdateLink link;
    QVERIFY(link.start(0x3C000, 1024));
    CUpdateDialog dialog(nullptr, &link.iface);
    UpdateForm form(dialog);
    dialog.SetFilePath(first);

    FileDialogAnswer answer(second);
    // Both clicks run in one callback inside exec(). The file choice is answered before Cancel
    // closes the dialog.
    QTimer::singleShot(0, &dialog, [&] {
        form.pushButtonFileSelect->click();
        form.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(answer.answered);
    // Rejecting the dialog does not restore the earlier path.
    QCOMPARE(dialog.filePath, second);
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
