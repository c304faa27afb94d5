// The device controls against a simulated dongle behind the udev test bed: the information
// line, the values a reply feeds back through the spin box and the list, and what the user's
// changes send.

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "app/mainwindow.h"
#include "tests/connect/connectfixture.h"
#include "tools/donglesim.h"

using Messages = QList<QByteArray>;

class DeviceControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void informationLine_data();
    void informationLine();
    void calibrationReply_data();
    void calibrationReply();
    void switchReply_data();
    void switchReply();
    void userChanges_data();
    void userChanges();
    void changesWithPortClosed();

private:
    ScratchSettings settings;
};

void DeviceControlsTest::init()
{
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
}

void DeviceControlsTest::informationLine_data()
{
    QTest::addColumn<int>("bootTimes100");
    QTest::addColumn<int>("appTimes100");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("line");

    // Revisions are given times 100 as boot then app: boot 100 and app 102 show as "AppRev 1.02
    // BootRev 1.00".
    QTest::newRow("1.02, 1.00, A1B2") << 100 << 102 << QByteArray("A1B2")
                                      << "AppRev 1.02 BootRev 1.00 SN = A1B2";
    // A four-digit value shows as 12.50: the field widens rather than cutting digits.
    QTest::newRow("width is a minimum") << 100 << 1250 << QByteArray("A1B2")
                                        << "AppRev 12.50 BootRev 1.00 SN = A1B2";
    // Boot 65535 gives 655.35, and app 0 still keeps two decimals as 0.00.
    QTest::newRow("largest revisions") << 65535 << 0 << QByteArray("SN-0000042")
                                       << "AppRev 0.00 BootRev 655.35 SN = SN-0000042";
}

void DeviceControlsTest::informationLine()
{
    QFETCH(int, bootTimes100);
    QFETCH(int, appTimes100);
    QFETCH(QByteArray, serial);
    QFETCH(QString, line);

    // Each row builds its own fixture and dongle on ttyUSB7, so no window or simulator state
    // carries over between rows.
    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    sim->setRevisions(quint16(bootTimes100), quint16(appTimes100));
    sim->setSerialNumber(serial);

    Messages sent;
    QVERIFY(f.connectAndTakeSent(sim, &sent));
    QCOMPARE(f.infoText(), line);
    // Reported values equal to the shown ones send nothing back.
    QCOMPARE(sent, infoRequests());
}

void DeviceControlsTest::calibrationReply_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("shownAfter");
    QTest::addColumn<Messages>("sentBack");

    // The correction is 06000004 followed by the shown value as a little-endian 16-bit number: 20
    // is 0x0014, sent as 1400.
    QTest::newRow("20 while 0") << 0 << 20 << 20 << Messages { hexBytes("060000041400") };
    QTest::newRow("equal to the shown value") << 35 << 35 << 35 << Messages();
    // The spin box clamps the reply to its range, and the clamped value goes back: 1000 is 0x03e8,
    // sent as e803.
    QTest::newRow("above the range") << 0 << 5000 << 1000 << Messages { hexBytes("06000004e803") };
    // -1000 is 0xfc18 in two's complement, sent as 18fc.
    QTest::newRow("below the range") << 0 << -3000 << -1000
                                     << Messages { hexBytes("0600000418fc") };
    QTest::newRow("range end itself") << 1000 << 1000 << 1000 << Messages();
}

void DeviceControlsTest::calibrationReply()
{
    QFETCH(int, shown);
    QFETCH(int, reply);
    QFETCH(int, shownAfter);
    QFETCH(Messages, sentBack);

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    sim->setCalibration(qint16(reply));
    auto *spin = f.widget<QSpinBox>("spinBoxCal");
    // Set before connecting, while the port is still closed, so this change sends nothing to the
    // simulator.
    spin->setValue(shown);

    Messages sent;
    QVERIFY(f.connectAndTakeSent(sim, &sent));
    QCOMPARE(spin->value(), shownAfter);
    // The correction, if any, follows all seven information requests.
    QCOMPARE(sent, infoRequests() + sentBack);
}

void DeviceControlsTest::switchReply_data()
{
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("index");
    QTest::addColumn<Messages>("sentBack");

    // The switch message is 05001a01 followed by the mode byte, so mode 3 ends in 03.
    QTest::newRow("3 while at 0") << 3 << 3 << Messages { hexBytes("05001a0103") };
    QTest::newRow("equal to the shown mode") << 0 << 0 << Messages();
    QTest::newRow("last mode") << 6 << 6 << Messages { hexBytes("05001a0106") };
    // A mode the list does not offer: no selection, and nothing made up is sent back.
    QTest::newRow("200, not in the list") << 200 << -1 << Messages();
}

void DeviceControlsTest::switchReply()
{
    QFETCH(int, reply);
    QFETCH(int, index);
    QFETCH(Messages, sentBack);

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    sim->setExtSwitch(quint8(reply));
    auto *list = f.widget<QComboBox>("comboBox_Switch");
    // Confirms the list starts at 0, the mode plugIn gives the simulator.
    QCOMPARE(list->currentIndex(), 0);

    Messages sent;
    QVERIFY(f.connectAndTakeSent(sim, &sent));
    QCOMPARE(list->currentIndex(), index);
    QCOMPARE(sent, infoRequests() + sentBack);
}

void DeviceControlsTest::userChanges_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<double>("centreMHz");
    QTest::addColumn<int>("value");
    QTest::addColumn<Messages>("sent");

    const QByteArray txOn = hexBytes("05002a0001");
    QTest::newRow("Tx On checked at 146 MHz")
            << "tx" << 146.0 << 1 << Messages { hexBytes("0800200280c8b308"), txOn };
    // 433500000 is 0x19d6af60, hence 60afd619.
    QTest::newRow("Tx On checked at 433.5 MHz")
            << "tx" << 433.5 << 1 << Messages { hexBytes("0800200260afd619"), txOn };
    QTest::newRow("Tx On unchecked") << "tx" << 146.0 << 0 << Messages { hexBytes("05002a0000") };
    QTest::newRow("calibration -5") << "cal" << 146.0 << -5 << Messages { hexBytes("06000004fbff") };
    QTest::newRow("switch to DTMF 'A'") << "switch" << 146.0 << 6
                                        << Messages { hexBytes("05001a0106") };
}

void DeviceControlsTest::userChanges()
{
    QFETCH(QString, control);
    QFETCH(double, centreMHz);
    QFETCH(int, value);
    QFETCH(Messages, sent);

    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    Messages before;
    QVERIFY(f.connectAndTakeSent(sim, &before));

    auto *tx = f.widget<QCheckBox>("checkBoxTx");
    f.widget<QDoubleSpinBox>("doubleSpinBoxCFreq")->setValue(centreMHz);
    if (control == "tx" && value == 0)
        tx->setChecked(true);
    QVERIFY(f.takeSent(sim, &before));

    if (control == "tx")
        tx->setChecked(value != 0);
    else if (control == "cal")
        f.widget<QSpinBox>("spinBoxCal")->setValue(value);
    else
        f.widget<QComboBox>("comboBox_Switch")->setCurrentIndex(value);

    Messages after;
    QVERIFY(f.takeSent(sim, &after));
    QCOMPARE(after, sent);
}

// Sends to a closed port are lost without a word; the switch list does not even try.
void DeviceControlsTest::changesWithPortClosed()
{
    ConnectFixture f;
    DongleSimulator *sim = f.plugIn(7);
    QVERIFY(sim != nullptr);
    Messages sent;
    QVERIFY(f.connectAndTakeSent(sim, &sent));
    // The port is closed after a full connect, so the window has the interface and port it would
    // normally use.
    f.window().PortClose();
    QCOMPARE(f.status(), QStringLiteral("Port Closed"));
    f.log.clear();

    f.widget<QCheckBox>("checkBoxTx")->setChecked(true);
    f.widget<QSpinBox>("spinBoxCal")->setValue(-5);
    f.widget<QComboBox>("comboBox_Switch")->setCurrentIndex(3);
    f.widget<QCheckBox>("checkBoxTx")->setChecked(false);

    // Gives any queued send time to arrive before checking that none did.
    QTest::qWait(300);
    QVERIFY(sim->received().isEmpty());
    QCOMPARE(f.status(), QStringLiteral("Port Closed"));
    // Even the debug output stays silent: the lost sends log nothing.
    QVERIFY(f.log.lines().isEmpty());
}

QTEST_MAIN(DeviceControlsTest)
#include "tst_devicecontrols.moc"
