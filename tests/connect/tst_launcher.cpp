// orinsim-launch: the program it starts finds the simulated dongle through udev and talks to
// it; its exit code and the signals meant for it are passed on.

#include <QtTest>

#include <csignal>

// Starts ORINSIM_LAUNCH as a child process with the given program and arguments, both paths
// supplied by the build. The launcher's output and exit status are checked.
class LauncherTest : public QObject
{
    Q_OBJECT

private slots:
    void runsTheProgram_data();
    void runsTheProgram();
    void passesTerminationOn();
};

void LauncherTest::runsTheProgram_data()
{
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("finds and asks the dongle") << QStringList { LAUNCH_PROBE } << 0
                                               << "COM0 SIM0001\n";
    QTest::newRow("exit code passed on") << QStringList { "/bin/sh", "-c", "exit 5" } << 5
                                         << QString();
    // 127 is the shell's code for a command that could not be found.
    QTest::newRow("program missing") << QStringList { "/nonexistent/orinutil" } << 127
                                     << QString();
}

void LauncherTest::runsTheProgram()
{
    QFETCH(QStringList, program);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QProcess launcher;
    launcher.start(ORINSIM_LAUNCH, program);
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(launcher.readAllStandardOutput());
    // The launcher's own banner line always comes first, ahead of the program's output.
    QCOMPARE(out, "Simulated ORIN Dongle on /dev/ttyUSB0 (COM0)\n" + output);
}

void LauncherTest::passesTerminationOn()
{
    QProcess launcher;
    launcher.start(ORINSIM_LAUNCH, { "/bin/sh", "-c", "exec sleep 60" });
    QVERIFY(launcher.waitForStarted(10000));
    // Waits for the banner, so the child is running before the signal is sent.
    QTRY_VERIFY_WITH_TIMEOUT(launcher.bytesAvailable() > 0, 10000);
    launcher.terminate();
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    // NormalExit means the launcher exited on its own. 128 plus SIGTERM, which is 143 on Linux,
    // reports a child ended by the forwarded signal.
    QCOMPARE(launcher.exitCode(), 128 + SIGTERM);
}

QTEST_GUILESS_MAIN(LauncherTest)
#include "tst_launcher.moc"
