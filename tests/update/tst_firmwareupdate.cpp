// The main window's Firmware Update action: the dialog runs modally over the window's own
// interface after the connect action, starts from the remembered path and hands back the path
// it ended with, accepted or cancelled. Against a simulated dongle found on the udev test bed.
#include <QAction>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/mainwindow.h"
#include "app/updatedialog.h"
#include "tests/connect/connectfixture.h"
#include "tests/update/updatelink.h"
#include "tools/donglesim.h"

namespace {

// The tick presses the close button once this much time has passed since the dialog first showed,
// whatever the step. A stuck update then still ends the modal dialog, and the checks after
// trigger() fail instead of hanging.
constexpr int GiveUpMs = 60000;
constexpr int NoDeviceWaitMs = 2500;    // more than two status polls

// Writes the same group and key that rememberedPath reads. The test sets the path the dialog must
// start from with it, and compares against it after the window closes.
void rememberPath(const QString &path)
{
    QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
    store.beginGroup("MainWindow");
    store.setValue("filepath", path);
}

// Gives an empty string when nothing is stored, since an invalid QVariant converts to an empty
// QString.
QString rememberedPath()
{
    QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
    store.beginGroup("MainWindow");
    return store.value("filepath").toString();
}

} // namespace

class FirmwareUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pathHandedBack_data();
    void pathHandedBack();

private:
    ScratchSettings settings;
};

void FirmwareUpdateTest::init()
{
    // init runs before every data row, so each row is skipped on its own when the preload is
    // absent.
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
}

void FirmwareUpdateTest::pathHandedBack_data()
{
    QTest::addColumn<bool>("dongle");
    QTest::addColumn<QDialogButtonBox::StandardButton>("close");

    QTest::newRow("update, then Ok") << true << QDialogButtonBox::Ok;
    QTest::newRow("update, then Cancel") << true << QDialogButtonBox::Cancel;
    QTest::newRow("no dongle, Cancel") << false << QDialogButtonBox::Cancel;
}

void FirmwareUpdateTest::pathHandedBack()
{
    QFETCH(bool, dongle);
    QFETCH(QDialogButtonBox::StandardButton, close);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = writeFile(dir, "first.bin", firmwareImage(3000, 1));
    const QByteArray chosenImage = firmwareImage(5000, 2);
    const QString chosen = writeFile(dir, "chosen.bin", chosenImage);
    const QByteArray padded = paddedImage(chosenImage, 1024);
    rememberPath(first);

    ConnectFixture f;
    DongleSimulator *sim = nullptr;
    if (dongle) {
        sim = f.plugIn(4);
        QVERIFY(sim != nullptr);
        sim->setBootParams(0x40000, 1024);
    }

    // Drives the modal dialog from inside its own event loop, one step per tick.
    QString startPath;
    QString shownWithoutDongle;
    bool updated = false;
    int step = 0;
    QElapsedTimer sinceOpen;
    QTimer tick;
    FileDialogAnswer *answer = nullptr;
    QObject::connect(&tick, &QTimer::timeout, &f.window(), [&] {
        auto *dialog = f.window().findChild<CUpdateDialog *>();
        // Ticks before the dialog exists do nothing, and so do ticks during the file selection's
        // nested loop, while step is -1.
        if (!dialog || step < 0)
            return;
        UpdateForm form(*dialog);
        const QString status = form.labelUpdateStatus->text();
        if (step == 0) {
            step = -1;      // the file dialog below runs a loop of its own
            sinceOpen.start();
            startPath = form.labelFileTxt->text();
            // Parenting to tick deletes the answer with the timer at scope end; the raw pointer is
            // kept only to check answered after trigger() returns.
            answer = new FileDialogAnswer(chosen);
            answer->setParent(&tick);
            form.pushButtonFileSelect->click();
            step = 1;
        } else if (step == 1 && dongle && status == "Ready") {
            form.pushButtonStart->click();
            step = 2;
        } else if (step == 2 && status == "Ready" && sim->flashed() == padded) {
            updated = true;
            step = 3;
        } else if (step == 1 && !dongle && sinceOpen.elapsed() > NoDeviceWaitMs) {
            shownWithoutDongle = status;
            step = 3;
        }
        if (step == 3 || sinceOpen.elapsed() > GiveUpMs)
            form.buttonBox->button(close)->click();
    });
    tick.start(20);

    // trigger() returns only after the dialog's modal loop ends, so every interaction above runs
    // from the tick.
    f.window().findChild<QAction *>("actionFirmware_Update")->trigger();
    tick.stop();

    QVERIFY(answer && answer->answered);
    QVERIFY(!f.window().findChild<CUpdateDialog *>());
    QCOMPARE(startPath, first);
    if (dongle) {
        QVERIFY(updated);
        QVERIFY(f.portOpen());
    } else {
        QCOMPARE(shownWithoutDongle, QStringLiteral("Not Connected"));
        QVERIFY(!f.portOpen());
    }

    // The window stores the path on closing, so the stored value is read only afterwards; both Ok
    // and Cancel rows expect the chosen path.
    f.window().close();
    QCOMPARE(rememberedPath(), chosen);
}

QTEST_MAIN(FirmwareUpdateTest)
#include "tst_firmwareupdate.moc"
