/*
 * Runs the real main window against a simulated dongle on the udev test bed and reports what it
 * showed, logged and sent. DebugLog keeps debug messages from any thread, and ScratchSettings
 * gives each test object its own settings directory. ConnectFixture plugs a dongle in, reads the
 * window's port and widgets, and collects what reached the simulator. A test usually calls plugIn
 * and then connectAndTakeSent. That call waits until the window has handled one information reply,
 * then sends a status request as an end marker. The waits spin the event loop with QTest::qWait,
 * so queued signals and the counter set up in the constructor get to run.
 */
#include "tests/connect/connectfixture.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "app/mainwindow.h"
#include "link/orininterface.h"
#include "tools/donglesim.h"

// The window's own fields that no widget shows.
class MainWindowProbe
{
public:
    // Hands back a reference, so isOpen and the settings read the live port rather than a copy.
    static const QSerialPort &port(const MainWindow &window) { return window.serialPort; }
};

DebugLog::DebugLog()
{
    // One log is active at a time; a newer instance takes over the pointer and later restores
    // whatever handler was installed before it.
    active = this;
    previous = qInstallMessageHandler(&DebugLog::capture);
}

DebugLog::~DebugLog()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

void DebugLog::capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Non-debug messages, and any that arrive while no log is active, are dropped rather than
    // passed to the previous handler.
    if (active == nullptr || type != QtDebugMsg)
        return;
    // The lock is needed because the handler can run on any thread that logs.
    QMutexLocker locker(&active->linesLock);
    active->captured.append(text);
}

QStringList DebugLog::lines() const
{
    QMutexLocker locker(&linesLock);
    return captured;
}

QStringList DebugLog::connectLines() const
{
    static const QStringList known = { "No FTDI Device Found", "No FTDI Com port Found",
                                       "No FTDI Com port Assigned", "Port Open", "Open Failed" };
    QStringList found;
    // Only whole lines match after trimming, so " Port Open" counts as "Port Open" while "Port
    // Open now" does not; repeats are kept in their order.
    for (const QString &line : lines()) {
        if (known.contains(line.trimmed()))
            found.append(line.trimmed());
    }
    return found;
}

void DebugLog::clear()
{
    QMutexLocker locker(&linesLock);
    captured.clear();
}

ScratchSettings::ScratchSettings()
{
    // Points Qt's per-user config location at the temporary directory, which is deleted with this
    // object.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
}

ConnectFixture::ConnectFixture()
{
    mainWindow = std::make_unique<MainWindow>();
    mainWindow->show();
    // Queued like the window's own connection and made after it, so it runs after InfoChanged.
    QObject::connect(iface(), &COrinInterface::NewInfoData, mainWindow.get(),
                     [this] { ++infoCount; });
    // Drops the output from building and showing the window, so a test sees only the lines its own
    // actions cause.
    log.clear();
}

ConnectFixture::~ConnectFixture()
{
    // Destroys the window in the body, while the bed and the log are still alive for anything it
    // does on teardown.
    mainWindow.reset();
}

DongleSimulator *ConnectFixture::plugIn(int tty)
{
    // Returns nullptr if either the dongle or its tty could not be added.
    if (!bed.addDongle())
        return nullptr;
    DongleSimulator *sim = bed.addTty(tty);
    if (sim != nullptr) {
        // These match the spin box value 0 and list index 0 that the window starts with, so a
        // connect sends no correction back.
        sim->setCalibration(0);
        sim->setExtSwitch(0);
    }
    return sim;
}

COrinInterface *ConnectFixture::iface() const
{
    return mainWindow->findChild<COrinInterface *>();
}

QString ConnectFixture::status() const
{
    return mainWindow->statusBar()->currentMessage();
}

bool ConnectFixture::portOpen() const
{
    return MainWindowProbe::port(*mainWindow).isOpen();
}

QString ConnectFixture::devicePath() const
{
    return MainWindowProbe::port(*mainWindow).devicePath();
}

QList<int> ConnectFixture::portSettings() const
{
    const SerialSettings s = MainWindowProbe::port(*mainWindow).currentSettings();
    // The order gives the list the tests compare against, e.g. { 230400, 8, 0, 0, 0, 1 }.
    return { s.baudRate, s.dataBits, s.parity, s.stopBits, s.flowControl, s.readTimeoutMs };
}

QString ConnectFixture::infoText() const
{
    return widget<QLabel>("OrinInfoTxt")->text();
}

QWidget *ConnectFixture::findWidget(const char *name) const
{
    return mainWindow->findChild<QWidget *>(QString::fromLatin1(name));
}

bool ConnectFixture::takeSent(DongleSimulator *sim, QList<QByteArray> *sent)
{
    // The status request goes out after everything the window already queued. Once it is the last
    // message received, all earlier ones are in: after a connect, eight entries arrive, the marker
    // is removed and seven remain.
    const QByteArray marker = hexBytes("04200500");
    iface()->RequestStatus();
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QList<QByteArray> all = sim->received();
        if (!all.isEmpty() && all.last() == marker) {
            // Cleared before returning, so the next call only sees later traffic.
            sim->clearReceived();
            all.removeLast();
            *sent = all;
            return true;
        }
        QTest::qWait(5);
    }
    return false;
}

bool ConnectFixture::waitForInfoShown(int count)
{
    QDeadlineTimer deadline(10000);
    while (infoCount < count && !deadline.hasExpired())
        QTest::qWait(5);
    return infoCount >= count;
}

bool ConnectFixture::connectAndTakeSent(DongleSimulator *sim, QList<QByteArray> *sent)
{
    // The count is read before connecting, so a reply from an earlier connect cannot end the wait;
    // takeSent runs only if a reply came.
    const int before = infoCount;
    mainWindow->PortConnect();
    return waitForInfoShown(before + 1) && takeSent(sim, sent);
}

QList<QByteArray> infoRequests()
{
    return { hexBytes("04200200"), hexBytes("0520040000"), hexBytes("0520040001"),
             hexBytes("0520020300"), hexBytes("04200900"), hexBytes("04201a01"),
             hexBytes("04200004") };
}

QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}
