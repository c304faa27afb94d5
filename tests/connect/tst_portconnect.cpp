// Connect and Disconnect against a udev test bed: what the status bar and the debug output say,
// whether the port opened, and what reached the simulated dongle.

#include <QtTest>

#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "app/mainwindow.h"
#include "platform/usbbridge.h"
#include "tests/connect/connectfixture.h"
#include "tools/donglesim.h"

namespace {

enum class Tty { None, Served, WithoutNode, HeldByOther };

// An open file with the advisory lock that marks a port as taken, as another program holds it.
class HeldPort
{
public:
    explicit HeldPort(const QString &path)
        : fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

// The dongle pulled in the instant after the lookup has read its name, before the bridge asks for
// its port number. No test-bed state lies between those two calls, so the pull rides on libudev's
// reading of the name; while armed, the first reading of "ORIN Dongle" pulls it.
class PullAtNameRead
{
public:
    explicit PullAtNameRead(SimBed &bed)
    {
        armed = &bed;
        pulled = false;
    }
    ~PullAtNameRead() { armed = nullptr; }
    PullAtNameRead(const PullAtNameRead &) = delete;
    PullAtNameRead &operator=(const PullAtNameRead &) = delete;

    bool happened() const { return pulled; }

    static void nameRead(const char *sysattr, const char *value)
    {
        if (armed == nullptr || value == nullptr || std::strcmp(sysattr, "product") != 0
            || std::strcmp(value, "ORIN Dongle") != 0)
            return;
        // The line stays up and only udev forgets the dongle: a port opened by mistake would
        // still carry what the window sent.
        std::exchange(armed, nullptr)->forgetDevices();
        pulled = true;
    }

private:
    static inline SimBed *armed = nullptr;
    static inline bool pulled = false;
};

// The time-out the status bar's message was shown with, read from the timer Qt runs to clear it:
// its interval, 0 when none runs (a message kept until replaced), -1 when several run.
int messageTimeout(const QStatusBar *bar)
{
    int timeout = 0;
    int running = 0;
    for (const QTimer *timer : bar->findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
        if (timer->isActive()) {
            timeout = timer->interval();
            ++running;
        }
    }
    return running > 1 ? -1 : timeout;
}

} // namespace

// The bridge is linked in statically, so its attribute readings come here first; each is handed
// on unchanged from libudev.
extern "C" const char *udev_device_get_sysattr_value(udev_device *device, const char *sysattr)
{
    using Reader = const char *(*)(udev_device *, const char *);
    static const auto libudevReader =
            reinterpret_cast<Reader>(dlsym(RTLD_NEXT, "udev_device_get_sysattr_value"));
    const char *value = libudevReader(device, sysattr);
    PullAtNameRead::nameRead(sysattr, value);
    return value;
}

Q_DECLARE_METATYPE(Tty)

class PortConnectTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void connectFails_data();
    void connectFails();
    void connectsAndAsksForInformation();
    void connectWhileConnected_data();
    void connectWhileConnected();
    void disconnect_data();
    void disconnect();
    void statusTextsKeepTheirTime();
    void statusTextTimeOuts_data();
    void statusTextTimeOuts();
    void unpluggedAndPluggedInAgain();

private:
    ScratchSettings settings;
};

void PortConnectTest::init()
{
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
}

void PortConnectTest::connectFails_data()
{
    QTest::addColumn<QByteArray>("product");    // empty: no USB device
    QTest::addColumn<Tty>("tty");
    QTest::addColumn<bool>("pulledAtLookup");   // gone once the lookup has read its name
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("debugLines");
    QTest::addColumn<bool>("onlyThoseLines");

    QTest::newRow("no dongle") << QByteArray() << Tty::None << false << "No FTDI Device Found"
                               << QStringList { "No FTDI Device Found" } << true;
    QTest::newRow("another product on ttyUSB7")
            << QByteArray("USB Serial") << Tty::Served << false << "No FTDI Device Found"
            << QStringList { "No FTDI Device Found" } << true;
    QTest::newRow("dongle without tty") << QByteArray("ORIN Dongle") << Tty::None << false
                                        << "No FTDI Com port Assigned"
                                        << QStringList { "No FTDI Com port Assigned" } << true;
    // No " Port Open" or " Open Failed" either: Open is never called.
    QTest::newRow("dongle on ttyUSB7 pulled before the port query")
            << QByteArray("ORIN Dongle") << Tty::Served << true << "No FTDI Com port Found"
            << QStringList { "No FTDI Com port Found" } << true;
    QTest::newRow("ttyUSB7 listed without node")
            << QByteArray("ORIN Dongle") << Tty::WithoutNode << false << "Cannot open COM7"
            << QStringList { "Open Failed" } << false;
    QTest::newRow("ttyUSB7 held by another program")
            << QByteArray("ORIN Dongle") << Tty::HeldByOther << false << "Cannot open COM7"
            << QStringList { "Open Failed" } << false;
}

void PortConnectTest::connectFails()
{
    QFETCH(QByteArray, product);
    QFETCH(Tty, tty);
    QFETCH(bool, pulledAtLookup);
    QFETCH(QString, status);
    QFETCH(QStringList, debugLines);
    QFETCH(bool, onlyThoseLines);

    ConnectFixture f;
    if (!product.isEmpty())
        QVERIFY(f.bed.addDongle(product));
    DongleSimulator *sim = nullptr;
    if (tty == Tty::Served || tty == Tty::HeldByOther)
        QVERIFY((sim = f.bed.addTty(7)) != nullptr);
    if (tty == Tty::WithoutNode)
        QVERIFY(f.bed.addTtyWithoutNode(7));
    std::unique_ptr<HeldPort> other;
    if (tty == Tty::HeldByOther) {
        other = std::make_unique<HeldPort>(f.bed.ttyPath());
        QVERIFY(other->held());
    }
    std::optional<PullAtNameRead> pull;
    if (pulledAtLookup)
        pull.emplace(f.bed);

    f.window().PortConnect();

    if (pull)
        QVERIFY(pull->happened());
    QCOMPARE(f.status(), status);
    QCOMPARE(f.log.connectLines(), debugLines);
    if (onlyThoseLines)
        QCOMPARE(f.log.lines().size(), debugLines.size());
    QVERIFY(!f.portOpen());
    QCOMPARE(FT_OpenHandleCount(), 0);
    // The information label only changes on a reply; none can come.
    QCOMPARE(f.infoText(), QStringLiteral("ORIN Information"));
    if (sim != nullptr) {
        QTest::qWait(200);
        QVERIFY(sim->received().isEmpty());
    }
}

void PortConnectTest::connectsAndAsksForInformation()
{
    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);

    f.window().PortConnect();

    QCOMPARE(f.status(), QStringLiteral("Open COM7"));
    QVERIFY(f.portOpen());
    QCOMPARE(f.devicePath(), QStringLiteral("\\\\.\\COM7"));
    QCOMPARE(f.portSettings(), (QList<int> { 230400, 8, 0, 0, 0, 1 }));
    QCOMPARE(f.log.connectLines(), QStringList { "Port Open" });
    QCOMPARE(FT_OpenHandleCount(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(f.infoText().startsWith("AppRev"), 10000);
    QList<QByteArray> sent;
    QVERIFY(f.takeSent(sim, &sent));
    QCOMPARE(sent, infoRequests());
}

void PortConnectTest::connectWhileConnected_data()
{
    QTest::addColumn<bool>("stillListed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<QByteArray>>("sentAgain");

    QTest::newRow("dongle still listed") << true << "Open COM7" << infoRequests();
    QTest::newRow("dongle no longer listed") << false << "No FTDI Device Found"
                                             << QList<QByteArray>();
}

void PortConnectTest::connectWhileConnected()
{
    QFETCH(bool, stillListed);
    QFETCH(QString, status);
    QFETCH(QList<QByteArray>, sentAgain);

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    f.window().PortConnect();
    QTRY_VERIFY_WITH_TIMEOUT(f.infoText().startsWith("AppRev"), 10000);
    QList<QByteArray> sent;
    QVERIFY(f.takeSent(sim, &sent));
    f.log.clear();

    if (!stillListed)
        f.bed.forgetDevices();
    f.window().PortConnect();

    QCOMPARE(f.status(), status);
    // The open port is left as it runs: no second " Port Open", and it still carries messages.
    QVERIFY(f.portOpen());
    QCOMPARE(f.log.connectLines(), stillListed ? QStringList() : QStringList { status });
    QVERIFY(f.takeSent(sim, &sent));
    QCOMPARE(sent, sentAgain);
}

void PortConnectTest::disconnect_data()
{
    QTest::addColumn<bool>("connectFirst");

    QTest::newRow("never connected") << false;
    QTest::newRow("connected") << true;
}

void PortConnectTest::disconnect()
{
    QFETCH(bool, connectFirst);

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    if (connectFirst) {
        f.window().PortConnect();
        QTRY_VERIFY_WITH_TIMEOUT(f.infoText().startsWith("AppRev"), 10000);
        QList<QByteArray> sent;
        QVERIFY(f.takeSent(sim, &sent));
    }
    f.log.clear();

    f.window().PortClose();

    QCOMPARE(f.status(), QStringLiteral("Port Closed"));
    QVERIFY(!f.portOpen());
    QVERIFY(f.log.connectLines().isEmpty());
    if (!connectFirst)
        QVERIFY(f.log.lines().isEmpty());

    // Nothing leaves a closed port ...
    f.widget<QCheckBox>("checkBoxTx")->setChecked(true);
    QTest::qWait(200);
    QVERIFY(sim->received().isEmpty());

    // ... and Connect opens it again.
    f.window().PortConnect();
    QCOMPARE(f.status(), QStringLiteral("Open COM7"));
    QVERIFY(f.portOpen());
    QList<QByteArray> sent;
    QVERIFY(f.takeSent(sim, &sent));
    QCOMPARE(sent, infoRequests());
}

// A failure text goes after 5000 ms; "Open COMn" stays until something replaces it.
void PortConnectTest::statusTextsKeepTheirTime()
{
    ConnectFixture f;
    QVERIFY(f.plugIn(7) != nullptr);

    f.window().PortConnect();
    QCOMPARE(f.status(), QStringLiteral("Open COM7"));
    QTest::qWait(6000);
    QCOMPARE(f.status(), QStringLiteral("Open COM7"));

    f.bed.forgetDevices();
    QElapsedTimer shown;
    shown.start();
    f.window().PortConnect();
    QCOMPARE(f.status(), QStringLiteral("No FTDI Device Found"));
    QTRY_VERIFY_WITH_TIMEOUT(f.status().isEmpty(), 30000);
    // Qt's coarse timers may fire up to 5% early, never late by design.
    QVERIFY2(shown.elapsed() >= 4700, qPrintable(QString::number(shown.elapsed())));
}

void PortConnectTest::statusTextTimeOuts_data()
{
    QTest::addColumn<bool>("pulledDongle");     // a dongle there, pulled once its name is read
    QTest::addColumn<QByteArray>("before");     // the button pressed first; empty: none
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("timeoutMs");         // 0: until replaced

    QTest::newRow("port number not readable") << true << QByteArray()
                                              << QByteArray("pushButton_Connect")
                                              << "No FTDI Com port Found" << 5000;
    // Start drops the time-out that Stop's text was running.
    QTest::newRow("sweep started") << false << QByteArray("pushButton_Stop")
                                   << QByteArray("pushButton_Start") << "Running" << 0;
    QTest::newRow("sweep stopped") << false << QByteArray("pushButton_Start")
                                   << QByteArray("pushButton_Stop") << "Stopped" << 2000;
}

void PortConnectTest::statusTextTimeOuts()
{
    QFETCH(bool, pulledDongle);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, button);
    QFETCH(QString, text);
    QFETCH(int, timeoutMs);

    ConnectFixture f;
    std::optional<PullAtNameRead> pull;
    if (pulledDongle) {
        QVERIFY(f.bed.addDongle());
        pull.emplace(f.bed);
    }
    if (!before.isEmpty())
        QTest::mouseClick(f.widget<QPushButton>(before.constData()), Qt::LeftButton);

    QTest::mouseClick(f.widget<QPushButton>(button.constData()), Qt::LeftButton);

    QCOMPARE(f.status(), text);
    QCOMPARE(messageTimeout(f.window().statusBar()), timeoutMs);
    // And that timer is the one that takes the text away; a text without one outlasts the
    // 2000 ms of the text it replaced.
    if (timeoutMs > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(f.status().isEmpty(), 30000);
    } else {
        QTest::qWait(2500);
        QCOMPARE(f.status(), text);
    }
}

// The port closes itself when the line drops; Connect then finds nothing until the dongle is
// back, and opens its new port once it is.
void PortConnectTest::unpluggedAndPluggedInAgain()
{
    ConnectFixture f;
    QVERIFY(f.plugIn(7) != nullptr);
    QList<QByteArray> sent;
    QVERIFY(f.connectAndTakeSent(f.bed.simulator(), &sent));

    f.bed.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!f.portOpen(), 10000);
    f.window().PortConnect();
    QCOMPARE(f.status(), QStringLiteral("No FTDI Device Found"));

    DongleSimulator *sim = f.plugIn(8);
    QVERIFY(sim != nullptr);
    sim->setSerialNumber("AGAIN");
    QVERIFY(f.connectAndTakeSent(sim, &sent));
    QCOMPARE(f.status(), QStringLiteral("Open COM8"));
    QVERIFY(f.portOpen());
    QCOMPARE(f.devicePath(), QStringLiteral("\\\\.\\COM8"));
    QCOMPARE(sent, infoRequests());
    QVERIFY(f.infoText().endsWith("SN = AGAIN"));
}

QTEST_MAIN(PortConnectTest)
#include "tst_portconnect.moc"
