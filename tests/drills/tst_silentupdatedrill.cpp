// The dongle stops answering during a firmware update started from the main window's menu:
// the dialog goes on asking for the status every second, sends no further block, and closes
// at the user's word without sending anything more.

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "app/updatedialog.h"
#include "link/orinprotocol.h"
#include "tests/connect/connectfixture.h"
#include "tests/drills/linedrill.h"
#include "tools/donglesim.h"

namespace {

constexpr int Wait = 20000;
constexpr quint32 BlockSize = 256;

// An image of size bytes with the boot guard in its place.
QByteArray firmwareImage(int size)
{
    QByteArray image(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 13 + (i >> 8)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        image[Orin::BootGuardOffset + i] = char(Orin::BootGuard[i]);
    return image;
}

// The boot-loader commands the dongle received (0 enter, 1 start programming, 2 done).
QList<int> bootCommands(const DongleSimulator &sim)
{
    QList<int> commands;
    for (const QByteArray &m : sim.received()) {
        const bool command = m.size() >= 6 && quint8(m.at(2)) == (Orin::ItemBootCommand & 0xFF)
                && quint8(m.at(3)) == (Orin::ItemBootCommand >> 8) && (quint8(m.at(1)) >> 5) == 0;
        if (command)
            commands.append(quint8(m.at(4)));
    }
    return commands;
}

} // namespace

class SilentUpdateDrill : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void silentDuringUpdate_data();
    void silentDuringUpdate();

private:
    // Runs inside the dialog's own event loop; closes the dialog however it ends.
    void driveDialog(DongleSimulator *sim, int blocksBeforeSilence, const QString &shown);

    ScratchSettings settings;
    bool driven = false;
};

void SilentUpdateDrill::init()
{
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
    driven = false;
}

void SilentUpdateDrill::silentDuringUpdate_data()
{
    QTest::addColumn<int>("blocksBeforeSilence");
    QTest::addColumn<QString>("shown");
    QTest::newRow("before the boot loader answers") << 0 << "Entering Boot mode";
    QTest::newRow("after the first block") << 1 << "Programming Flash";
    QTest::newRow("mid-transfer") << 40 << "Programming Flash";
}

void SilentUpdateDrill::silentDuringUpdate()
{
    QFETCH(int, blocksBeforeSilence);
    QFETCH(QString, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("image.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(firmwareImage(64 * 1024)), qint64(64 * 1024));
    }
    {
        QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
        store.clear();
        store.setValue("MainWindow/filepath", path);
    }

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(6);
    QVERIFY(sim != nullptr);
    sim->setBootParams(256 * 1024, BlockSize);
    // At the line's rate 257 blocks take seconds, so silence finds the transfer under way.
    sim->setPaced(true);

    QAction *update = f.window().findChild<QAction *>("actionFirmware_Update");
    QVERIFY(update != nullptr);
    QTimer::singleShot(0, this, [=] { driveDialog(sim, blocksBeforeSilence, shown); });
    update->trigger();
    // Back from the dialog: the drill inside it must have run to its end.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(driven);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Nothing goes out once the dialog is gone: no poll, no block, no command.
    const int after = sim->received().size();
    QTest::qWait(2500);
    QCOMPARE(sim->received().size(), after);
    QVERIFY(!bootCommands(*sim).contains(Orin::BootProgrammingDone));
    QVERIFY(eventLoopTurns());
}

void SilentUpdateDrill::driveDialog(DongleSimulator *sim, int blocksBeforeSilence,
                                    const QString &shown)
{
    CUpdateDialog *dialog = nullptr;
    // Cancel as the user would; whatever else is modal is closed, so exec() always returns.
    auto close = qScopeGuard([&dialog] {
        auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>("buttonBox") : nullptr;
        if (buttons != nullptr)
            buttons->button(QDialogButtonBox::Cancel)->click();
        else if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = qobject_cast<CUpdateDialog *>(QApplication::activeModalWidget())), Wait);
    auto *label = dialog->findChild<QLabel *>("labelUpdateStatus");

    // The first status reply loads the remembered file.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Ready"), Wait);
    QTest::mouseClick(dialog->findChild<QPushButton *>("pushButtonStart"), Qt::LeftButton);
    if (blocksBeforeSilence > 0)
        QTRY_VERIFY_WITH_TIMEOUT(dataBlockCount(*sim) >= blocksBeforeSilence, Wait);
    sim->setSilent(true);

    // Replies already on the wire may move the transfer on by a block; then it stands.
    const int firstPolls = statusRequestCount(*sim);
    QTRY_VERIFY_WITH_TIMEOUT(statusRequestCount(*sim) >= firstPolls + 1, Wait);
    const int blocks = dataBlockCount(*sim);
    const QList<int> commands = bootCommands(*sim);
    const int polls = statusRequestCount(*sim);
    QTRY_VERIFY_WITH_TIMEOUT(statusRequestCount(*sim) >= polls + 2, Wait);
    QCOMPARE(dataBlockCount(*sim), blocks);
    QVERIFY(blocks < 64 * 1024 / int(BlockSize));
    QCOMPARE(bootCommands(*sim), commands);
    QCOMPARE(label->text(), shown);
    QVERIFY(dialog->isVisible());
    driven = true;
}

QTEST_MAIN(SilentUpdateDrill)
#include "tst_silentupdatedrill.moc"
