// A settings file that another program, an old version or a disk fault has left with values of
// the wrong type and out of range: the window starts from defaults and clamps, and the next
// close writes a store that reads back sound.

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "app/mainwindow.h"
#include "tests/app/mainwindowprobe.h"
#include "tests/app/privatestore.h"

namespace {

// Where the window's store lies under the test's private XDG_CONFIG_HOME.
QString storeFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Ombrelune/ORINUtil.conf");
}

bool writeRawStore(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(storeFile()).absolutePath());
    QFile file(storeFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

QByteArray group(const QByteArray &lines)
{
    return "[MainWindow]\n" + lines;
}

} // namespace

class BadSettingsDrill : public QObject
{
    Q_OBJECT

private slots:
    void startsSoundFromABadStore_data();
    void startsSoundFromABadStore();
};

void BadSettingsDrill::startsSoundFromABadStore_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("spanIndex");
    QTest::addColumn<int>("centerHz");
    QTest::addColumn<bool>("peakShown");
    QTest::addColumn<QString>("firmwarePath");
    QTest::addColumn<bool>("minimized");

    const QString noPath = QStringLiteral("c:\\");
    // Text where a number belongs reads as 0: span index 0, and a centre of 0 Hz that the band
    // clamp lifts to its lower edge (144 MHz plus half the span).
    QTest::newRow("span a word") << group("span=wide\n") << 0 << 146000000 << false << noPath
                                 << false;
    QTest::newRow("span 99") << group("span=99\n") << 4 << 146000000 << false << noPath << false;
    QTest::newRow("span -2") << group("span=-2\n") << 4 << 146000000 << false << noPath << false;
    QTest::newRow("span 1.7") << group("span=1.7\n") << 0 << 146000000 << false << noPath << false;
    QTest::newRow("centerf a word") << group("span=0\ncenterf=abc\n") << 0 << 144050000 << false
                                    << noPath << false;
    QTest::newRow("centerf negative") << group("span=2\ncenterf=-433000000\n") << 2 << 144500000
                                      << false << noPath << false;
    // Beyond 32 bits the number is cut to its low 32 bits (1215752191), above the band.
    QTest::newRow("centerf beyond int") << group("span=0\ncenterf=99999999999\n") << 0 << 449950000
                                        << false << noPath << false;
    QTest::newRow("centerf above band") << group("span=1\ncenterf=2147483647\n") << 1 << 449800000
                                        << false << noPath << false;
    QTest::newRow("usepk 7") << group("usepk=7\n") << 4 << 146000000 << true << noPath << false;
    QTest::newRow("usepk a word") << group("usepk=yes\n") << 4 << 146000000 << false << noPath
                                  << false;
    QTest::newRow("size, pos, state garbage")
        << group("size=garbage\npos=@Point(x y z)\nstate=@ByteArray(\\x1\\xff nonsense)\n")
        << 4 << 146000000 << false << noPath << false;
    QTest::newRow("size, pos, state of other types")
        << group("size=@Point(3 4)\npos=12\nstate=@Size(1 2)\n") << 4 << 146000000 << false
        << noPath << false;
    // Any text but "", "0" and "false" is true to QVariant.
    QTest::newRow("minstate maybe") << group("minstate=maybe\n") << 4 << 146000000 << false
                                    << noPath << true;
    QTest::newRow("minstate false") << group("minstate=false\n") << 4 << 146000000 << false
                                    << noPath << false;
    QTest::newRow("filepath a number") << group("filepath=42\n") << 4 << 146000000 << false
                                       << QStringLiteral("42") << false;
    QTest::newRow("all at once")
        << group("span=\"4 MHz\"\ncenterf=-1\nusepk=7\nsize=@Size(a b)\npos=@Point(\nstate=x\n"
                 "minstate=maybe\nfilepath=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x7)\n")
        << 0 << 144050000 << true << QStringLiteral("7") << true;
    QTest::newRow("no group, binary noise")
        << QByteArray("\x00\xff\x13[\n=\x80\x81\r\n==\n[[[]]\nspan\n", 24) << 4 << 146000000
        << false << noPath << false;
    QTest::newRow("keys outside the group")
        << QByteArray("span=1\ncenterf=300000000\n[Other]\nspan=2\n") << 4 << 146000000 << false
        << noPath << false;
}

void BadSettingsDrill::startsSoundFromABadStore()
{
    QFETCH(QByteArray, file);
    QFETCH(int, spanIndex);
    QFETCH(int, centerHz);
    QFETCH(bool, peakShown);
    QFETCH(QString, firmwarePath);
    QFETCH(bool, minimized);
    static const int spans[] = { 100000, 400000, 1000000, 2000000, 4000000 };

    QVERIFY(writeRawStore(file));
    {
        MainWindow window;
        MainWindowProbe probe(window);
        QCOMPARE(probe.spanIndex(), spanIndex);
        QCOMPARE(probe.spanHz(), spans[spanIndex]);
        QCOMPARE(window.findChild<QSlider *>("horizontalSliderSpan")->value(), spanIndex);
        QCOMPARE(probe.centerHz(), centerHz);
        QCOMPARE(window.findChild<QDoubleSpinBox *>("doubleSpinBoxCFreq")->value(), centerHz / 1e6);
        QCOMPARE(window.findChild<QCheckBox *>("checkBox_Usepk")->isChecked(), peakShown);
        QCOMPARE(probe.usePeak() != 0, peakShown);
        QCOMPARE(probe.firmwarePath(), firmwarePath);
        QCOMPARE(window.isMinimized(), minimized);

        // The window works as on any start: shown, driven, closed.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window) || minimized);
        QTest::mouseClick(window.findChild<QPushButton *>("pushButton_Stop"), Qt::LeftButton);
        window.findChild<QSlider *>("horizontalSliderSpan")->setValue(1);
        QCOMPARE(probe.spanHz(), spans[1]);
        QVERIFY(window.close());
    }

    // What the close wrote back reads as the types the window writes, with the span in range.
    QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
    store.beginGroup("MainWindow");
    QCOMPARE(store.value("span").toInt(), 1);
    QCOMPARE(store.value("centerf").metaType(), QMetaType::fromType<int>());
    QVERIFY(store.value("size").toSize().isValid());
    QCOMPARE(store.value("size").metaType(), QMetaType::fromType<QSize>());
    QCOMPARE(store.value("pos").metaType(), QMetaType::fromType<QPoint>());
    QCOMPARE(store.value("state").metaType(), QMetaType::fromType<QByteArray>());
    QCOMPARE(store.value("filepath").toString(), firmwarePath);
}

ORIN_APP_TEST_MAIN(BadSettingsDrill)
#include "tst_badsettingsdrill.moc"
