// Every reply the dongle can send, hand-made on the simulator's line, parsed into the public data.
#include <QtTest>

#include "link/orinprotocol.h"
#include "tests/iface/simulatedlink.h"

namespace {

// Every scan array has this many entries; snapshot walks all of them, so a write past a short
// scan's end shows up as a changed "trace[i]" or "peak[i]".
constexpr int Points = Orin::MaxScanPoints;
// Status 165 (0xA5) is sent after every row's replies; once it is in the log, all earlier replies
// have been parsed.
const QString Marker = QStringLiteral("NewStatus(165)");

// Every public field; the arrays by index, as "trace[12]".
QVariantMap snapshot(const COrinInterface &iface)
{
    // The lock is held for the whole copy, so the fields cannot change halfway through it.
    QMutexLocker locker(&iface.dataLock);
    QVariantMap values {
        { "serialNumber", iface.serialNumber },
        { "bootRevision", iface.bootRevision },
        { "appRevision", iface.appRevision },
        { "freqCalibration", iface.freqCalibration },
        { "extSwitch", iface.extSwitch },
        { "bootMaxImageSize", iface.bootMaxImageSize },
        { "bootBlockSize", iface.bootBlockSize },
        { "scanNumSteps", iface.scanNumSteps },
    };
    for (int i = 0; i < Points; ++i) {
        values.insert(QStringLiteral("trace[%1]").arg(i), iface.trace[i]);
        values.insert(QStringLiteral("peak[%1]").arg(i), iface.peak[i]);
    }
    return values;
}

// Fills the receive buffer with 0x77 from byte 4 on, so a short reply read past its end would
// take those stale bytes as values.
QByteArray staleFill()
{
    return itemReply(Orin::ItemUnknown9, QByteArray(1000, '\x77'));
}

// Byte i is (i * 37) % 256 - 128: i = 0 gives -128, i = 1 gives -91 and i = 4 gives 20. Because 37
// is odd, each run of 256 bytes holds every value from -128 to 127 once.
QByteArray levels(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(qint8((i * 37) % 256 - 128));
    return bytes;
}

// Trace and peak are both expected to equal the level: peak starts at -150 (checked in peakHold)
// and no signed byte is below -128, so every stored level raises it.
QVariantMap scanChanges(const QByteArray &levels, int count)
{
    QVariantMap changes;
    for (int i = 0; i < count; ++i) {
        // The qint8 cast reads each byte as signed, so 0xC4 becomes -60, not 196.
        changes.insert(QStringLiteral("trace[%1]").arg(i), double(qint8(levels[i])));
        changes.insert(QStringLiteral("peak[%1]").arg(i), double(qint8(levels[i])));
    }
    return changes;
}

QVector<double> doubles(std::initializer_list<double> values)
{
    return QVector<double>(values);
}

} // namespace

class TestOrinReplies : public QObject
{
    Q_OBJECT

private slots:
    void replyParsed_data();
    void replyParsed();
    void peakHold_data();
    void peakHold();
    void valuesStoredBeforeSignal();
};

void TestOrinReplies::replyParsed_data()
{
    QTest::addColumn<int>("requestPoints");     // a scan request first; -1 none
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QVariantMap>("changes");   // every other field must keep its value
    QTest::addColumn<QStringList>("signalsSeen");

    using Map = QVariantMap;
    using Log = QStringList;
    // Four bytes with no terminating zero; if parsing ran past the message, the 0x77 bytes left by
    // staleFill would show up in the serial number.
    const QByteArray noZero = "XY12";

    QTest::newRow("serial number") << -1 << itemReply(Orin::ItemSerialNumber, QByteArray("ORN-0042\0", 9))
                                   << Map { { "serialNumber", "ORN-0042" } } << Log {};
    // Only the bytes before the first zero count, so the "CD" after it is dropped.
    QTest::newRow("serial number ends at the first zero")
        << -1 << itemReply(Orin::ItemSerialNumber, QByteArray("AB\0CD\0", 6))
        << Map { { "serialNumber", "AB" } } << Log {};
    QTest::newRow("serial number without a zero byte ends with the message")
        << -1 << staleFill() + itemReply(Orin::ItemSerialNumber, noZero)
        << Map { { "serialNumber", "XY12" } } << Log {};
    // Header 00 00 has length field 0, which stands for an 8194-byte message, as testMessage sends
    // it. That is 4 header and item bytes plus 8190 'S' with no zero, so the whole body becomes
    // the serial number.
    QTest::newRow("serial number filling a message of length field 0")
        << -1 << hexBytes("00 00 02 00") + QByteArray(8190, 'S') << Map { { "serialNumber", QString(8190, 'S') } }
        << Log {};
    // The second reply has an empty payload, and the field must be cleared rather than left at
    // "OLD".
    QTest::newRow("empty serial number replaces the old one")
        << -1 << itemReply(Orin::ItemSerialNumber, QByteArray("OLD\0", 4)) + itemReply(Orin::ItemSerialNumber, "")
        << Map { { "serialNumber", "" } } << Log {};
    // After the length 07 and item bytes 04 00 come an index byte and a 16-bit little-endian value
    // in hundredths, so 0x0066 = 102 becomes 1.02.
    QTest::newRow("revision index 0 is the boot loader's") << -1 << hexBytes("07 00 04 00 00 66 00")
                                                           << Map { { "bootRevision", 1.02f } } << Log {};
    QTest::newRow("revision index 1 is the application's") << -1 << hexBytes("07 00 04 00 01 66 00")
                                                            << Map { { "appRevision", 1.02f } } << Log {};
    // Index 7 also lands in appRevision, so it is not only index 1 that does; 0x00C8 = 200 gives
    // 2.0.
    QTest::newRow("revision index 7 is the application's") << -1 << hexBytes("07 00 04 00 07 C8 00")
                                                           << Map { { "appRevision", 2.0f } } << Log {};
    // 0x3C000 appears in the payload as the little-endian bytes 00 C0 03 00, and 1024 as 00 04 00
    // 00.
    QTest::newRow("boot parameters")
        << -1 << itemReply(Orin::ItemBootParams, hexBytes("09 00 C0 03 00 00 04 00 00 EF BE AD DE"))
        << Map { { "bootMaxImageSize", 0x3C000u }, { "bootBlockSize", 1024u } } << Log {};
    // A single value byte: 0xC8 = 200.
    QTest::newRow("external switch 200") << -1 << hexBytes("05 00 1A 01 C8") << Map { { "extSwitch", 200 } }
                                         << Log {};
    // The calibration is a signed 16-bit little-endian value, 0xFFFB = -5. In these rows only the
    // calibration reply emits NewInfoData.
    QTest::newRow("calibration FB FF is -5") << -1 << hexBytes("06 00 00 04 FB FF")
                                             << Map { { "freqCalibration", -5 } } << Log { "NewInfoData" };
    // 0x8000 is the lowest 16-bit value, which checks the sign at the bottom of the range.
    QTest::newRow("calibration 00 80 is -32768") << -1 << hexBytes("06 00 00 04 00 80")
                                                 << Map { { "freqCalibration", -32768 } } << Log { "NewInfoData" };
    // The status value byte goes to NewStatus and nothing is stored in the public fields.
    QTest::newRow("status 3 passed on") << -1 << hexBytes("05 00 05 00 03") << Map {} << Log { "NewStatus(3)" };
    QTest::newRow("status 15 passed on") << -1 << hexBytes("05 00 05 00 0F") << Map {} << Log { "NewStatus(15)" };
    // Header 03 60 means length 3 with type 3 in the top three bits; a result byte of 0 emits
    // BootSendDataComplete.
    QTest::newRow("acknowledge 0") << -1 << hexBytes("03 60 00") << Map {} << Log { "BootSendDataComplete" };
    // A length field of 1 is shorter than the header, yet the message is still three bytes long
    // and its third byte is read, as the framing test's "length field 1" row also shows.
    QTest::newRow("acknowledge with length field 1 still holds its result")
        << -1 << hexBytes("01 60 00") << Map {} << Log { "BootSendDataComplete" };
    // Only result 0 is reported; result 1 gives no signal.
    QTest::newRow("acknowledge 1 ignored") << -1 << hexBytes("03 60 01") << Map {} << Log {};
    QTest::newRow("item 0x0009 ignored") << -1 << itemReply(Orin::ItemUnknown9, hexBytes("01 02 03")) << Map {}
                                         << Log {};
    // An item id with no handler is skipped whole, zero-terminated text included.
    QTest::newRow("unlisted item ignored") << -1 << itemReply(0x1234, QByteArray("ZZZ\0", 4)) << Map {} << Log {};
    // The bodies copy a serial number, a status and a calibration, which count only in type-0
    // messages such as "06 00 00 04 FB FF".
    QTest::newRow("types 1, 2 and 7 ignored")
        << -1
        << deviceMessage(1, hexBytes("02 00 5A 5A 00")) + deviceMessage(2, hexBytes("05 00 03"))
               + deviceMessage(7, hexBytes("00 04 FB FF"))
        << Map {} << Log {};

    const QByteArray full = levels(Points);
    // Only as many levels as were requested are stored and announced; entries 500 to 799 keep
    // their values.
    QTest::newRow("scan of 800 levels after a request for 500")
        << 500 << itemReply(Orin::ItemScan, full) << scanChanges(full, 500) << Log { "NewScanData(500)" };
    // With no request the point count is 0, so the signal still fires, with 0, and no entry
    // changes.
    QTest::newRow("scan before any request stores nothing")
        << -1 << itemReply(Orin::ItemScan, full) << Map {} << Log { "NewScanData(0)" };

    // Each short row starts with the 0x77 fill, so reading past the message would pick up nonzero
    // bytes and change a field. "05 00 04 00 01" ends after the index, before the revision value.
    QTest::newRow("short revision") << -1 << staleFill() + hexBytes("05 00 04 00 01") << Map {} << Log {};
    QTest::newRow("short boot parameters")
        << -1 << staleFill() + itemReply(Orin::ItemBootParams, hexBytes("00 00 C0 03 00 00 04 00")) << Map {}
        << Log {};
    QTest::newRow("short external switch") << -1 << staleFill() + hexBytes("04 00 1A 01") << Map {} << Log {};
    QTest::newRow("short calibration") << -1 << staleFill() + hexBytes("05 00 00 04 FB") << Map {} << Log {};
    // A status header without its value byte must fire no NewStatus.
    QTest::newRow("short status") << -1 << staleFill() + hexBytes("04 00 05 00") << Map {} << Log {};
    // Item 0x7700 leaves a zero at byte 2, where a header-only acknowledge would find its result.
    QTest::newRow("header-only acknowledge")
        << -1 << itemReply(0x7700, "") + hexBytes("02 60") << Map {} << Log {};
    // 499 levels for a 500-point request store nothing and fire no NewScanData, unlike the longer
    // scan above.
    QTest::newRow("scan shorter than the request")
        << 500 << staleFill() + itemReply(Orin::ItemScan, full.left(499)) << Map {} << Log {};
}

void TestOrinReplies::replyParsed()
{
    QFETCH(int, requestPoints);
    QFETCH(QByteArray, replies);
    QFETCH(QVariantMap, changes);
    QFETCH(QStringList, signalsSeen);

    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());
    // StartScan runs before the snapshot, so whatever it changes is part of the baseline and not a
    // difference.
    if (requestPoints >= 0)
        link.iface.StartScan(144000000, quint32(requestPoints), 5000);

    QVariantMap expected = snapshot(link.iface);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // A misspelt key in a row fails here, with its name, rather than as a puzzling mismatch
        // later.
        QVERIFY2(expected.contains(it.key()), qPrintable(it.key()));
        expected[it.key()] = it.value();
    }

    // Replies are parsed in order, so once the marker's status is in, so is everything before it.
    link.sendRaw(replies + hexBytes("05 00 05 00 A5"));
    QTRY_VERIFY_WITH_TIMEOUT(link.log.contains(Marker), 5000);

    // The marker must be last, and what comes before it must equal the row's signals in order, so
    // an extra or missing signal fails.
    QStringList seen = link.log.entries();
    QCOMPARE(seen.takeLast(), Marker);
    QCOMPARE(seen, signalsSeen);

    const QVariantMap actual = snapshot(link.iface);
    // Every field is compared, so a reply that writes a field it should not, or writes past its
    // end, is caught.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1 is %2, expected %3")
                                .arg(it.key(), actual.value(it.key()).toString(), it.value().toString())));
}

void TestOrinReplies::peakHold_data()
{
    QTest::addColumn<QStringList>("steps");     // "scan L0 L1 ..." or "reset"
    QTest::addColumn<QVector<double>>("trace");
    QTest::addColumn<QVector<double>>("peak");
    QTest::addColumn<double>("restOfPeak");     // the points no scan covered

    // The first scan sets the peak to its levels, since all exceed -150. The second raises point 1
    // to -60 and leaves point 0 at -60, while trace shows only the latest levels.
    QTest::newRow("higher level raises the peak, lower does not")
        << QStringList { "scan -60 -70 -100", "scan -70 -60 -100" } << doubles({ -70, -60, -100 })
        << doubles({ -60, -60, -100 }) << -150.0;
    QTest::newRow("extremes over the open values")
        << QStringList { "scan -128 127 0" } << doubles({ -128, 127, 0 }) << doubles({ -128, 127, 0 }) << -150.0;
    // After the reset the peak is -130 at every point, the two scanned ones included, while trace
    // keeps -50 and -40.
    QTest::newRow("reset drops the peak and keeps the trace")
        << QStringList { "scan -50 -40", "reset" } << doubles({ -50, -40 }) << doubles({ -130, -130 }) << -130.0;
    // -128 is above -130, so even the lowest signed level raises a freshly reset peak.
    QTest::newRow("after a reset the next scan sets the peak")
        << QStringList { "scan -50 -40", "reset", "scan -128 -90" } << doubles({ -128, -90 })
        << doubles({ -128, -90 }) << -130.0;
}

void TestOrinReplies::peakHold()
{
    QFETCH(QStringList, steps);
    QFETCH(QVector<double>, trace);
    QFETCH(QVector<double>, peak);
    QFETCH(double, restOfPeak);

    SimulatedLink link;
    link.sim.setSilent(true);
    QVERIFY(link.start());
    {
        // Start-up values are -120 for trace and -150 for peak; points that no scan touches are
        // expected to keep them.
        QMutexLocker locker(&link.iface.dataLock);
        for (int i = 0; i < Points; ++i) {
            QCOMPARE(link.iface.trace[i], -120.0);
            QCOMPARE(link.iface.peak[i], -150.0);
        }
    }

    int scans = 0;
    for (const QString &step : steps) {
        // ResetPeak must add nothing to the log, since the wait below compares the entry count
        // with scans only.
        if (step == "reset") {
            link.iface.ResetPeak();
            continue;
        }
        QByteArray bytes;
        // "scan -60 -70 -100" gives three values, each cast to one signed byte, so 3 points are
        // requested.
        const QStringList values = step.split(' ').mid(1);
        for (const QString &value : values)
            bytes.append(char(qint8(value.toInt())));
        link.iface.StartScan(144000000, quint32(values.size()), 5000);
        link.sendRaw(itemReply(Orin::ItemScan, bytes));
        ++scans;
        // Waits for this scan's NewScanData before the next step, so the steps never overlap.
        QTRY_COMPARE_WITH_TIMEOUT(int(link.log.entries().size()), scans, 5000);
        QCOMPARE(link.log.entries().last(), QStringLiteral("NewScanData(%1)").arg(values.size()));
    }

    QMutexLocker locker(&link.iface.dataLock);
    for (int i = 0; i < Points; ++i) {
        QCOMPARE(link.iface.trace[i], i < trace.size() ? trace[i] : -120.0);
        // Uncovered peaks are restOfPeak: -150 if untouched, or -130 after a reset, which sets
        // every point.
        QCOMPARE(link.iface.peak[i], i < peak.size() ? peak[i] : restOfPeak);
    }
}

// A probe called on the consumer thread at the moment of emission finds the announced values
// already stored, and the data lock free.
void TestOrinReplies::valuesStoredBeforeSignal()
{
    SimulatedLink link;
    // 103 and 215 are read back as 1.03 and 2.15.
    link.sim.setSerialNumber("SN-777");
    link.sim.setRevisions(103, 215);
    link.sim.setBootParams(0x20000, 2048);
    link.sim.setExtSwitch(4);
    link.sim.setCalibration(-77);
    QVERIFY(link.start());

    QMutex probeLock;   // guards infoSeen and scanSeen
    QVariantMap infoSeen;
    QVector<double> scanSeen;
    COrinInterface &iface = link.iface;
    // A direct connection runs the probe in the emitting thread, during the emit. tryLock with a
    // timeout means a lock still held shows up as the sentinel map instead of a hang.
    connect(&iface, &COrinInterface::NewInfoData, &iface, [&] {
        QVariantMap seen { { "dataLock", "held across the emission" } };
        if (iface.dataLock.tryLock(2000)) {
            seen = { { "serialNumber", iface.serialNumber }, { "bootRevision", iface.bootRevision },
                     { "appRevision", iface.appRevision }, { "bootMaxImageSize", iface.bootMaxImageSize },
                     { "bootBlockSize", iface.bootBlockSize }, { "extSwitch", iface.extSwitch },
                     { "freqCalibration", iface.freqCalibration } };
            iface.dataLock.unlock();
        }
        QMutexLocker locker(&probeLock);
        infoSeen = seen;
    }, Qt::DirectConnection);
    connect(&iface, &COrinInterface::NewScanData, &iface, [&](int numSteps) {
        QVector<double> seen { 1.0 };   // no level is positive here: marks a held lock
        if (iface.dataLock.tryLock(2000)) {
            // Copies exactly the numSteps levels the signal announces, straight from trace.
            seen = QVector<double>(iface.trace, iface.trace + numSteps);
            iface.dataLock.unlock();
        }
        QMutexLocker locker(&probeLock);
        scanSeen = seen;
    }, Qt::DirectConnection);

    // Empty until the probe has run; both sentinels are non-empty, so a held lock still ends the
    // wait and then fails the comparison.
    const auto infoProbed = [&] { QMutexLocker locker(&probeLock); return !infoSeen.isEmpty(); };
    const auto scanProbed = [&] { QMutexLocker locker(&probeLock); return !scanSeen.isEmpty(); };

    iface.RequestDeviceInfo();
    QTRY_VERIFY_WITH_TIMEOUT(infoProbed(), 5000);
    {
        QMutexLocker locker(&probeLock);
        const QVariantMap expected { { "serialNumber", "SN-777" }, { "bootRevision", 1.03f },
                                     { "appRevision", 2.15f }, { "bootMaxImageSize", 0x20000u },
                                     { "bootBlockSize", 2048u }, { "extSwitch", 4 }, { "freqCalibration", -77 } };
        QCOMPARE(infoSeen, expected);
    }

    link.sim.setSilent(true);
    iface.StartScan(144000000, 3, 5000);
    // As signed bytes, C4 BA 81 are -60, -70 and -127.
    link.sendRaw(itemReply(Orin::ItemScan, hexBytes("C4 BA 81")));
    QTRY_VERIFY_WITH_TIMEOUT(scanProbed(), 5000);
    QMutexLocker locker(&probeLock);
    QCOMPARE(scanSeen, doubles({ -60, -70, -127 }));
}

QTEST_GUILESS_MAIN(TestOrinReplies)
#include "tst_orinreplies.moc"
