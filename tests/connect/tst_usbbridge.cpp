// The bridge's three operations against a udev test bed: which device the description finds,
// which port number its tty gives, and that every handle is closed again.

#include <QtTest>

#include "platform/usbbridge.h"
#include "tools/simbed/simbed.h"

class UsbBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lookup_data();
    void lookup();
    void refusesBadArguments();
    void dongleGoneBeforeTheQuery();
};

void UsbBridgeTest::init()
{
    SimBed probe;
    if (!probe.isMocked())
        QSKIP("needs the umockdev preload (run through ctest or umockdev-wrapper)");
}

void UsbBridgeTest::lookup_data()
{
    QTest::addColumn<QByteArray>("product");     // empty: no USB device at all
    QTest::addColumn<int>("tty");                // -1: none beneath the device
    QTest::addColumn<bool>("found");
    // portNumber is checked only when found is true; rows without a device put 0 there.
    QTest::addColumn<int>("portNumber");

    QTest::newRow("empty bed") << QByteArray() << -1 << false << 0;
    QTest::newRow("another product") << QByteArray("USB Serial") << 3 << false << 0;
    // This description starts with the one searched for yet is not found, so the match is on the
    // whole string.
    QTest::newRow("description is a prefix") << QByteArray("ORIN Dongle 2") << 3 << false << 0;
    // Without a tty the dongle still opens, and the port query succeeds but reports -1.
    QTest::newRow("dongle without tty") << QByteArray("ORIN Dongle") << -1 << true << -1;
    QTest::newRow("dongle on ttyUSB0") << QByteArray("ORIN Dongle") << 0 << true << 0;
    QTest::newRow("dongle on ttyUSB7") << QByteArray("ORIN Dongle") << 7 << true << 7;
    QTest::newRow("dongle on ttyUSB12") << QByteArray("ORIN Dongle") << 12 << true << 12;
}

void UsbBridgeTest::lookup()
{
    QFETCH(QByteArray, product);
    QFETCH(int, tty);
    QFETCH(bool, found);
    QFETCH(int, portNumber);

    SimBed bed;
    if (!product.isEmpty())
        QVERIFY(bed.addDongle(product));
    if (tty >= 0)
        QVERIFY(bed.addTty(tty) != nullptr);

    FT_HANDLE handle = nullptr;
    // Opening by description looks for a USB device whose product string is "ORIN Dongle".
    const FT_STATUS opened = FT_OpenEx("ORIN Dongle", FT_OPEN_BY_DESCRIPTION, &handle);
    if (!found) {
        QCOMPARE(opened, FT_DEVICE_NOT_FOUND);
        QVERIFY(handle == nullptr);
        // A failed open leaves no handle counted as open.
        QCOMPARE(FT_OpenHandleCount(), 0);
        return;
    }
    QCOMPARE(opened, FT_OK);
    QVERIFY(handle != nullptr);
    QCOMPARE(FT_OpenHandleCount(), 1);

    // Seeded with a value no row expects, so a query that never writes it fails the compare.
    std::int32_t number = 12345;
    QCOMPARE(FT_GetComPortNumber(handle, &number), FT_OK);
    QCOMPARE(number, portNumber);

    QCOMPARE(FT_Close(handle), FT_OK);
    QCOMPARE(FT_OpenHandleCount(), 0);
}

void UsbBridgeTest::refusesBadArguments()
{
    SimBed bed;
    QVERIFY(bed.addDongle());
    QVERIFY(bed.addTty(7) != nullptr);

    // Non-null at first, so the check after a refused open shows it was set to nullptr.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
    // A flag other than FT_OPEN_BY_DESCRIPTION is refused even though a matching dongle is plugged
    // in.
    QCOMPARE(FT_OpenEx("ORIN Dongle", 1, &handle), FT_INVALID_PARAMETER);
    QVERIFY(handle == nullptr);
    QCOMPARE(FT_OpenEx(nullptr, FT_OPEN_BY_DESCRIPTION, &handle), FT_INVALID_PARAMETER);
    QCOMPARE(FT_OpenEx("ORIN Dongle", FT_OPEN_BY_DESCRIPTION, nullptr), FT_INVALID_PARAMETER);

    std::int32_t number = 12345;
    QCOMPARE(FT_GetComPortNumber(nullptr, &number), FT_INVALID_HANDLE);
    // A refused query leaves its output untouched.
    QCOMPARE(number, 12345);
    QCOMPARE(FT_Close(nullptr), FT_INVALID_HANDLE);

    // A valid handle with a null output pointer is still refused, and that handle must close
    // normally so none stay counted.
    QCOMPARE(FT_OpenEx("ORIN Dongle", FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    QCOMPARE(FT_GetComPortNumber(handle, nullptr), FT_INVALID_PARAMETER);
    QCOMPARE(FT_Close(handle), FT_OK);
    QCOMPARE(FT_OpenHandleCount(), 0);
}

// Unplugged between the open and the query: a failure, not "no port assigned".
void UsbBridgeTest::dongleGoneBeforeTheQuery()
{
    SimBed bed;
    QVERIFY(bed.addDongle());
    QVERIFY(bed.addTty(7) != nullptr);

    FT_HANDLE handle = nullptr;
    QCOMPARE(FT_OpenEx("ORIN Dongle", FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    // The device disappears while the handle is already open.
    bed.unplug();

    std::int32_t number = 12345;
    // The query fails as not found instead of reporting -1, and number keeps its seed.
    QCOMPARE(FT_GetComPortNumber(handle, &number), FT_DEVICE_NOT_FOUND);
    QCOMPARE(number, 12345);
    // Closing still succeeds on a handle whose device is gone, and a later open finds nothing.
    QCOMPARE(FT_Close(handle), FT_OK);
    QCOMPARE(FT_OpenEx("ORIN Dongle", FT_OPEN_BY_DESCRIPTION, &handle), FT_DEVICE_NOT_FOUND);
}

QTEST_GUILESS_MAIN(UsbBridgeTest)
#include "tst_usbbridge.moc"
