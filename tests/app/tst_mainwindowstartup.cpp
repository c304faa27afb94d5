/*
 * Checks the main window's start-up, shutdown and retranslation against a private settings store.
 * Each test writes the store first, then builds a MainWindow, which reads span, centre, peak hold,
 * geometry, window states and firmware path from it. Closing the window writes those keys back,
 * and the tests read them with readStore. MainWindowProbe exposes the window's private sweep
 * values. A SlotRecorder made before construction shows which slots the constructor's own widget
 * changes run, and in what order.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "app/mainwindow.h"
#include "plot/plotter.h"
#include "tests/app/mainwindowprobe.h"
#include "tests/app/privatestore.h"
#include "tests/app/slotrecorder.h"

// Start-up from the settings store, the window's fixed decorations, closing, language change.
class TestMainWindowStartup : public QObject
{
    Q_OBJECT

private slots:
    // Declared first, and QtTest runs private slots in declaration order, so this runs before any
    // test in this file builds a window.
    void iconsRegisteredBeforeAnyWindow_data();
    void iconsRegisteredBeforeAnyWindow();
    void constructionFromStore_data();
    void constructionFromStore();
    void firstStartDecorations();
    void minimizedWindowStartsMinimized();
    void closingSavesOnceAndReadsBack_data();
    void closingSavesOnceAndReadsBack();
    void maximizedWindowReturnsUnmaximized();
    void exitEndsTheEventLoopWithZero();
    void languageChangeRestoresFormTexts();
};

// Fails the whole run through qFatal for the same reason as the form test's lookup: QVERIFY cannot
// return a pointer.
template <typename T>
static T *child(QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

void TestMainWindowStartup::iconsRegisteredBeforeAnyWindow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("zoom in") << ":/resources/zoomin.png" << QSize(22, 22);
    QTest::newRow("zoom out") << ":/resources/zoomout.png" << QSize(22, 22);
    QTest::newRow("window icon") << ":/resources/calculator.png" << QSize(16, 16);
}

void TestMainWindowStartup::iconsRegisteredBeforeAnyWindow()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // Loads from the Qt resource system by its ":/" path. A null image means the resource could
    // not be read.
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
}

void TestMainWindowStartup::constructionFromStore_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("ranSlots");
    QTest::addColumn<int>("spanIndex");
    QTest::addColumn<int>("centerHz");
    QTest::addColumn<QString>("spanLabel");
    QTest::addColumn<bool>("peakChecked");
    QTest::addColumn<uint>("scanStartHz");
    QTest::addColumn<uint>("stepHz");
    QTest::addColumn<uint>("numSteps");
    QTest::addColumn<int>("xDivisions");

    // Filling the switch list in the constructor runs the switch slot with index 0 in every row.
    // It comes after the sweep slots, and before UsePk where peak hold is stored.
    const QString combo = "SwitchComboChanged(0)";
    // With nothing stored the span becomes index 4 and the centre stays at 146 MHz. The slider
    // moves from 0, so SpanChanged runs, but the spin box value does not change. 4 MHz around 146
    // MHz gives a start of 144 MHz, 800 steps of 5000 Hz and 8 divisions.
    QTest::newRow("empty store")
        << QVariantMap {} << QStringList { "SpanChanged(4)", combo }
        << 4 << 146000000 << "4 MHz" << false << 144000000u << 5000u << 800u << 8;
    // Neither widget changes, so no sweep slot runs and nothing is derived.
    QTest::newRow("span 0 at 146 MHz")
        << QVariantMap { { "span", 0 }, { "centerf", 146000000 } } << QStringList { combo }
        << 0 << 146000000 << "0.1 MHz" << false << 0u << 0u << 0u << 5;
    // 1 MHz around 300 MHz gives a start of 300 − 0.5 = 299.5 MHz, with 500 steps of 2000 Hz and
    // 10 divisions.
    QTest::newRow("span 2 at 300 MHz")
        << QVariantMap { { "span", 2 }, { "centerf", 300000000 } }
        << QStringList { "SpanChanged(2)", "CenterFreqChanged(300)", combo }
        << 2 << 300000000 << "1 MHz" << false << 299500000u << 2000u << 500u << 10;
    // A stored span outside 0 to 4 falls back to 4, the same as an empty store; -3 below behaves
    // alike.
    QTest::newRow("span 7 becomes 4")
        << QVariantMap { { "span", 7 } } << QStringList { "SpanChanged(4)", combo }
        << 4 << 146000000 << "4 MHz" << false << 144000000u << 5000u << 800u << 8;
    QTest::newRow("span -3 becomes 4")
        << QVariantMap { { "span", -3 } } << QStringList { "SpanChanged(4)", combo }
        << 4 << 146000000 << "4 MHz" << false << 144000000u << 5000u << 800u << 8;
    // The spin box bounds 100.0 to 144.0; the clamp then moves the band inside, nested.
    QTest::newRow("centre 100 MHz, span 0")
        << QVariantMap { { "span", 0 }, { "centerf", 100000000 } }
        << QStringList { "CenterFreqChanged(144)", "CenterFreqChanged(144.05)", combo }
        << 0 << 144050000 << "0.1 MHz" << false << 144000000u << 200u << 500u << 10;
    // The span slot clamps the stored centre before the spin box is given it.
    QTest::newRow("centre int32 max")
        << QVariantMap { { "centerf", 2147483647 } }
        << QStringList { "SpanChanged(4)", "CenterFreqChanged(448)", combo }
        << 4 << 448000000 << "4 MHz" << false << 446000000u << 5000u << 800u << 8;
    // The minimum ends at the form's own 146 MHz. The spin box value therefore does not change,
    // and no centre slot runs.
    QTest::newRow("centre int32 min")
        << QVariantMap { { "centerf", -2147483647 - 1 } }
        << QStringList { "SpanChanged(4)", combo }
        << 4 << 146000000 << "4 MHz" << false << 144000000u << 5000u << 800u << 8;
    // The spin box bounds the value to 450.0 first. The clamp then pulls the 0.1 MHz band inside
    // at 449.95 MHz, so the scan starts at 449.9 MHz.
    QTest::newRow("centre int32 max, span 0")
        << QVariantMap { { "span", 0 }, { "centerf", 2147483647 } }
        << QStringList { "CenterFreqChanged(450)", "CenterFreqChanged(449.95)", combo }
        << 0 << 449950000 << "0.1 MHz" << false << 449900000u << 200u << 500u << 10;
    QTest::newRow("peak hold on")
        << QVariantMap { { "usepk", 2 } } << QStringList { "SpanChanged(4)", combo, "UsePk(2)" }
        << 4 << 146000000 << "4 MHz" << true << 144000000u << 5000u << 800u << 8;
    // An unreadable centre ends at 144.2 MHz, the lowest centre whose 0.4 MHz band still starts at
    // 144 MHz, with 800 steps of 500 Hz.
    QTest::newRow("centre not a number")
        << QVariantMap { { "span", 1 }, { "centerf", "abc" } }
        << QStringList { "SpanChanged(1)", "CenterFreqChanged(144.2)", combo }
        << 1 << 144200000 << "0.4 MHz" << false << 144000000u << 500u << 800u << 8;
}

void TestMainWindowStartup::constructionFromStore()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, ranSlots);
    QFETCH(int, spanIndex);
    QFETCH(int, centerHz);
    QFETCH(QString, spanLabel);
    QFETCH(bool, peakChecked);
    QFETCH(uint, scanStartHz);
    QFETCH(uint, stepHz);
    QFETCH(uint, numSteps);
    QFETCH(int, xDivisions);

    writeStore(stored);
    // Made before the window, so the slots run from inside the constructor are recorded.
    SlotRecorder recorder("MainWindow");
    MainWindow window;
    QCOMPARE(recorder.calls(), ranSlots);

    MainWindowProbe probe(window);
    QCOMPARE(probe.spanIndex(), spanIndex);
    // The list gives the span in Hz for slider indexes 0 to 4; index 2, for example, is 1000000.
    QCOMPARE(probe.spanHz(), QList<int>({ 100000, 400000, 1000000, 2000000, 4000000 })[spanIndex]);
    QCOMPARE(probe.centerHz(), centerHz);
    QCOMPARE(child<QSlider>(window, "horizontalSliderSpan")->value(), spanIndex);
    QCOMPARE(child<QDoubleSpinBox>(window, "doubleSpinBoxCFreq")->value(), centerHz / 1e6);
    QCOMPARE(child<QLabel>(window, "label_SpanValue")->text(), spanLabel);
    QCOMPARE(child<QCheckBox>(window, "checkBox_Usepk")->isChecked(), peakChecked);
    QCOMPARE(probe.scanStartHz(), scanStartHz);
    QCOMPARE(probe.stepHz(), stepHz);
    QCOMPARE(probe.numSteps(), numSteps);
    QCOMPARE(probe.running(), false);

    // When numSteps is zero the plot keeps its default-constructed scale. Otherwise x runs in MHz
    // from the scan start to start + numSteps × step, and y from -130 to -40. For span 2 at 300
    // MHz, x runs from 299.5 to 300.5.
    const PlotScale scale = child<Plotter>(window, "PlotterWidget")->currentScale();
    const PlotScale initial;
    QCOMPARE(scale.xLeft, numSteps ? scanStartHz / 1e6 : initial.xLeft);
    QCOMPARE(scale.xRight, numSteps ? (scanStartHz + numSteps * stepHz) / 1e6 : initial.xRight);
    QCOMPARE(scale.xDivisions, xDivisions);
    QCOMPARE(scale.yBottom, numSteps ? -130.0 : initial.yBottom);
    QCOMPARE(scale.yTop, numSteps ? -40.0 : initial.yTop);

    // Nothing reached the dongle: the port stays closed and no status was shown.
    QVERIFY(!probe.port().isOpen());
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
}

void TestMainWindowStartup::firstStartDecorations()
{
    writeStore({});
    // ignoreMessage also fails the test if the constructor never logs this debug line.
    QTest::ignoreMessage(QtDebugMsg, "Program Started");
    MainWindow window;
    MainWindowProbe probe(window);

    QCOMPARE(window.objectName(), QString("MainWindow"));
    QCOMPARE(window.windowTitle(), QString("ORIN Util -- Ver 1.02"));
    QVERIFY(!window.windowIcon().isNull());
    // The icon holds only the 16 by 16 image checked in the icons test.
    QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>({ QSize(16, 16) }));
    // The 300 by 300 size, the 200,200 position and the firmware path are what an empty store
    // yields.
    QCOMPARE(window.size(), QSize(300, 300));
    QCOMPARE(window.pos(), QPoint(200, 200));
    QCOMPARE(probe.firmwarePath(), QString("c:\\"));
    QCOMPARE(probe.usePeak(), 0);
    QVERIFY(!window.isMinimized());

    const QStringList texts { "Off", "On", "TxOn", "RxOn", "SqOn", "DTMF 'A''B'", "DTMF 'A'" };
    QComboBox *list = child<QComboBox>(window, "comboBox_Switch");
    QCOMPARE(list->count(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(list->itemText(i), texts.at(i));
        // Each entry carries its own index as int data; "DTMF 'A'" at index 6 has data 6.
        QCOMPARE(list->itemData(i).typeId(), int(QMetaType::Int));
        QCOMPARE(list->itemData(i).toInt(), i);
    }
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(child<Plotter>(window, "PlotterWidget")->isVisibleTo(&window));
}

void TestMainWindowStartup::minimizedWindowStartsMinimized()
{
    writeStore({ { "minstate", true } });
    MainWindow window;
    // isMinimized reflects the state set in the constructor, even before show.
    QVERIFY(window.isMinimized());
    window.show();
    QVERIFY(window.windowState() & Qt::WindowMinimized);
}

void TestMainWindowStartup::closingSavesOnceAndReadsBack_data()
{
    QTest::addColumn<bool>("byExitAction");
    QTest::newRow("close button") << false;
    QTest::newRow("Exit") << true;
}

void TestMainWindowStartup::closingSavesOnceAndReadsBack()
{
    QFETCH(bool, byExitAction);
    writeStore({});
    auto first = std::make_unique<MainWindow>();
    first->show();
    first->resize(640, 400);
    first->move(120, 90);
    child<QSlider>(*first, "horizontalSliderSpan")->setValue(1);
    child<QDoubleSpinBox>(*first, "doubleSpinBoxCFreq")->setValue(433.5);
    child<QCheckBox>(*first, "checkBox_Usepk")->setCheckState(Qt::Checked);
    MainWindowProbe(*first).setFirmwarePath("/tmp/images/orin.bin");
    // Widget changes alone write nothing; the store stays empty until the window closes.
    QVERIFY(readStore().isEmpty());

    // Both routes must save the same keys. The Exit action goes through the window's close slot.
    if (byExitAction)
        child<QAction>(*first, "actionExit")->trigger();
    else
        first->close();
    QVERIFY(!first->isVisible());

    const QVariantMap saved = readStore();
    // QVariantMap keys come back sorted, so this alphabetical list names exactly the nine keys
    // written.
    QCOMPARE(QStringList(saved.keys()),
             QStringList({ "centerf", "filepath", "maxstate", "minstate", "pos", "size", "span",
                           "state", "usepk" }));
    QCOMPARE(saved.value("span").toInt(), 1);
    // 433.5 MHz with index 1's 0.4 MHz span lies inside the band, so it is stored without
    // clamping.
    QCOMPARE(saved.value("centerf").toInt(), 433500000);
    // 2 is Qt::Checked, taken from the check box.
    QCOMPARE(saved.value("usepk").toInt(), 2);
    QCOMPARE(saved.value("filepath").toString(), QString("/tmp/images/orin.bin"));
    QCOMPARE(saved.value("size").toSize(), QSize(640, 400));
    // Compared with the position the window actually has rather than the requested 120,90, since
    // the window system may place it differently.
    QCOMPARE(saved.value("pos").toPoint(), first->pos());
    QCOMPARE(saved.value("maxstate").toBool(), false);
    QCOMPARE(saved.value("minstate").toBool(), false);
    // The state entry is only required to be non-empty.
    QVERIFY(!saved.value("state").toByteArray().isEmpty());

    // Only the close event writes: destroying the window leaves an emptied store empty.
    writeStore({});
    first.reset();
    QVERIFY(readStore().isEmpty());

    // A second window built from the saved map must restore every value, geometry included.
    writeStore(saved);
    MainWindow second;
    MainWindowProbe probe(second);
    QCOMPARE(probe.spanIndex(), 1);
    QCOMPARE(probe.centerHz(), 433500000);
    QCOMPARE(probe.usePeak(), 2);
    QCOMPARE(probe.firmwarePath(), QString("/tmp/images/orin.bin"));
    QVERIFY(child<QCheckBox>(second, "checkBox_Usepk")->isChecked());
    QCOMPARE(second.size(), QSize(640, 400));
    QCOMPARE(second.pos(), saved.value("pos").toPoint());
}

void TestMainWindowStartup::maximizedWindowReturnsUnmaximized()
{
    writeStore({});
    {
        MainWindow first;
        first.showMaximized();
        QVERIFY(first.isMaximized());
        first.close();
    }
    QCOMPARE(readStore().value("maxstate").toBool(), true);
    MainWindow second;
    second.show();
    // The saved maxstate of true is not applied; the next window opens unmaximized.
    QVERIFY(!second.isMaximized());
}

void TestMainWindowStartup::exitEndsTheEventLoopWithZero()
{
    writeStore({});
    MainWindow window;
    window.show();
    QAction *exitAction = child<QAction>(window, "actionExit");
    // Fires once exec starts the loop. The 10 s timer ends the loop with 99 if Exit never quits
    // it, so a hang fails the comparison instead of blocking the run.
    QTimer::singleShot(0, exitAction, &QAction::trigger);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window.isVisible());
    // Span 4, the empty-store default, was written during the close.
    QCOMPARE(readStore().value("span").toInt(), 4);
}

void TestMainWindowStartup::languageChangeRestoresFormTexts()
{
    writeStore({ { "span", 2 }, { "centerf", 300000000 }, { "usepk", 2 } });
    MainWindow window;
    QLabel *info = child<QLabel>(window, "OrinInfoTxt");
    // Gives the label a text that differs from the form's own, so retranslation has something to
    // restore.
    info->setText("Boot 1.00 App 1.02 SN 0042");
    QCOMPARE(child<QLabel>(window, "label_SpanValue")->text(), QString("1 MHz"));

    // Made after construction, so only slots run by the event are counted.
    SlotRecorder recorder("MainWindow");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&window, &change);

    // Retranslation resets the form's own texts. The title loses its version suffix, and the span
    // label goes back to the form's placeholder instead of 1 MHz.
    QCOMPARE(window.windowTitle(), QString("ORIN Util"));
    QCOMPARE(child<QLabel>(window, "label_SpanValue")->text(), QString("TextLabel"));
    QCOMPARE(info->text(), QString("ORIN Information"));
    QCOMPARE(child<QPushButton>(window, "pushButton_ResetPk")->text(), QString("ResetPK"));
    QCOMPARE(child<QMenu>(window, "menuTools")->title(), QString("Update Tools"));
    // Values, check states and the switch list stay as they were; no slot runs.
    QCOMPARE(recorder.calls(), QStringList());
    QCOMPARE(child<QSlider>(window, "horizontalSliderSpan")->value(), 2);
    QCOMPARE(child<QDoubleSpinBox>(window, "doubleSpinBoxCFreq")->value(), 300.0);
    QVERIFY(child<QCheckBox>(window, "checkBox_Usepk")->isChecked());
    QCOMPARE(child<QComboBox>(window, "comboBox_Switch")->count(), 7);
    QCOMPARE(MainWindowProbe(window).spanIndex(), 2);
}

ORIN_APP_TEST_MAIN(TestMainWindowStartup)
#include "tst_mainwindowstartup.moc"
