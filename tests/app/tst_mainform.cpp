/*
 * Checks the main window's form as the window builds it. It covers every named object with its
 * class and parent, the widget and layout properties, the five form rows, what each horizontal row
 * holds in order, the Tools menu, and which window slot each control's signal runs. Before every
 * test function and every data row, init writes span 0 at 146 MHz to the store and builds a fresh
 * window, so each case starts from the form's own values. Each connection case drives one control
 * and compares the slots a SlotRecorder on MainWindow gathered with the expected list.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "app/mainwindow.h"
#include "plot/plotter.h"
#include "tests/app/privatestore.h"
#include "tests/app/slotrecorder.h"

// The main form as the window carries it: objects, properties, rows, menu and the connections
// that reach the window's slots.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before each test function and before each of its data rows, so every case
    // gets a newly built window. Assigning the pointer destroys the previous window.
    void init();
    void objectsAndParents_data();
    void objectsAndParents();
    void widgetProperties();
    void formRows();
    void rowContents_data();
    void rowContents();
    void menu();
    void connectionsRunSlots_data();
    void connectionsRunSlots();

private:
    // Looks up a descendant of the window by object name and type. A missing child stops the whole
    // run through qFatal, because QVERIFY and its kin return without a value and cannot be used in
    // a function that returns a pointer.
    template <typename T> T *child(const char *name) const
    {
        T *object = window->findChild<T *>(QString::fromLatin1(name));
        if (!object)
            qFatal("no child %s", name);
        return object;
    }

    // Owned here so init can replace it. The last window is destroyed together with the test
    // object.
    std::unique_ptr<MainWindow> window;
};

void TestMainForm::init()
{
    // Span 0 at 146 MHz: the form's own values, so construction changes none of them.
    writeStore({ { "span", 0 }, { "centerf", 146000000 } });
    // Built only after the store is written, since the constructor reads its start-up values from
    // it.
    window = std::make_unique<MainWindow>();
}

void TestMainForm::objectsAndParents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    const QString central = "centralWidget";
    // Each row names an object, its most-derived class name as its meta-object reports it, and its
    // parent's object name. Layouts nested in the form layout report the form layout as their
    // parent, while the widgets those layouts arrange report centralWidget.
    const struct { const char *name, *cls, *parent; } rows[] = {
        { "actionFirmware_Update", "QAction", "MainWindow" },
        { "actionExit", "QAction", "MainWindow" },
        { "centralWidget", "QWidget", "MainWindow" },
        { "formLayout", "QFormLayout", "centralWidget" },
        { "PlotterWidget", "Plotter", "centralWidget" },
        { "horizontalLayout", "QHBoxLayout", "formLayout" },
        { "pushButton_Connect", "QPushButton", "centralWidget" },
        { "pushButton_Close", "QPushButton", "centralWidget" },
        { "pushButton_Start", "QPushButton", "centralWidget" },
        { "pushButton_Stop", "QPushButton", "centralWidget" },
        { "checkBox_Usepk", "QCheckBox", "centralWidget" },
        { "pushButton_ResetPk", "QPushButton", "centralWidget" },
        { "horizontalLayout_2", "QHBoxLayout", "formLayout" },
        { "label", "QLabel", "centralWidget" },
        { "doubleSpinBoxCFreq", "QDoubleSpinBox", "centralWidget" },
        { "label_2", "QLabel", "centralWidget" },
        { "horizontalSliderSpan", "QSlider", "centralWidget" },
        { "label_SpanValue", "QLabel", "centralWidget" },
        { "horizontalLayout_3", "QHBoxLayout", "formLayout" },
        { "checkBoxTx", "QCheckBox", "centralWidget" },
        { "spinBoxCal", "QSpinBox", "centralWidget" },
        { "label_3", "QLabel", "centralWidget" },
        { "OrinInfoTxt", "QLabel", "centralWidget" },
        { "comboBox_Switch", "QComboBox", "centralWidget" },
        { "label_4", "QLabel", "centralWidget" },
        { "menuBar", "QMenuBar", "MainWindow" },
        { "menuTools", "QMenu", "menuBar" },
        { "statusBar", "QStatusBar", "MainWindow" },
    };
    // The object name also serves as the data row's tag.
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.name << row.cls << row.parent;
}

void TestMainForm::objectsAndParents()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    // findChildren searches recursively and matches the name exactly, so requiring a size of 1
    // also rejects the same name used twice anywhere under the window.
    const QList<QObject *> found = window->findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    // metaObject gives the runtime class, so a subclass such as Plotter must report its own name
    // rather than QWidget.
    QCOMPARE(QString(found.first()->metaObject()->className()), className);
    // Checked first so the next line never dereferences a null parent.
    QVERIFY(found.first()->parent());
    QCOMPARE(found.first()->parent()->objectName(), parentName);
}

void TestMainForm::widgetProperties()
{
    QCOMPARE(window->objectName(), QString("MainWindow"));
    QCOMPARE(window->minimumSize(), QSize(0, 1));
    QCOMPARE(window->centralWidget(), child<QWidget>("centralWidget"));
    QCOMPARE(window->menuBar(), child<QMenuBar>("menuBar"));
    QCOMPARE(window->statusBar(), child<QStatusBar>("statusBar"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());

    auto *form = child<QFormLayout>("formLayout");
    QCOMPARE(form->horizontalSpacing(), 6);
    QCOMPARE(form->verticalSpacing(), 6);
    QCOMPARE(form->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
    // All three horizontal rows share the same spacing of 6.
    for (const char *row : { "horizontalLayout", "horizontalLayout_2", "horizontalLayout_3" })
        QCOMPARE(child<QHBoxLayout>(row)->spacing(), 6);

    auto *plot = child<Plotter>("PlotterWidget");
    QCOMPARE(plot->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(plot->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(plot->sizePolicy().horizontalStretch(), 0);
    QCOMPARE(plot->sizePolicy().verticalStretch(), 10);
    QCOMPARE(plot->minimumSize(), QSize(400, 100));
    QCOMPARE(plot->frameShape(), QFrame::StyledPanel);
    QCOMPARE(plot->frameShadow(), QFrame::Raised);

    auto *centre = child<QDoubleSpinBox>("doubleSpinBoxCFreq");
    QCOMPARE(centre->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(centre->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(centre->decimals(), 4);
    QCOMPARE(centre->minimum(), 144.0);
    QCOMPARE(centre->maximum(), 450.0);
    QCOMPARE(centre->singleStep(), 0.1);
    // 146.0 holds because init stores 146 MHz with span 0. That matches the form, so construction
    // leaves the value alone.
    QCOMPARE(centre->value(), 146.0);

    auto *span = child<QSlider>("horizontalSliderSpan");
    QCOMPARE(span->minimum(), 0);
    QCOMPARE(span->maximum(), 4);
    QCOMPARE(span->pageStep(), 1);
    QCOMPARE(span->orientation(), Qt::Horizontal);
    QCOMPARE(span->tickPosition(), QSlider::TicksBelow);
    // An interval of 0 leaves the tick spacing to QSlider.
    QCOMPARE(span->tickInterval(), 0);

    auto *cal = child<QSpinBox>("spinBoxCal");
    QCOMPARE(cal->minimum(), -1000);
    QCOMPARE(cal->maximum(), 1000);
    QCOMPARE(cal->singleStep(), 5);
    QCOMPARE(cal->value(), 0);
    QVERIFY(!child<QCheckBox>("checkBoxTx")->isChecked());

    // The span value label and the information label share the same sunken panel frame of width 2.
    for (const char *name : { "label_SpanValue", "OrinInfoTxt" }) {
        auto *label = child<QLabel>(name);
        QCOMPARE(label->frameShape(), QFrame::Panel);
        QCOMPARE(label->frameShadow(), QFrame::Sunken);
        QCOMPARE(label->lineWidth(), 2);
    }
    auto *info = child<QLabel>("OrinInfoTxt");
    QCOMPARE(info->alignment(), Qt::AlignCenter);
    QCOMPARE(info->margin(), 4);
    QCOMPARE(info->indent(), 2);
    QCOMPARE(info->text(), QString("ORIN Information"));
    QCOMPARE(child<QLabel>("label_3")->margin(), 1);
    QCOMPARE(child<QComboBox>("comboBox_Switch")->layoutDirection(), Qt::LeftToRight);
}

void TestMainForm::formRows()
{
    auto *form = child<QFormLayout>("formLayout");
    // Five rows in all: the plotter spans row 0, the button row spans row 1, and row 2 is empty.
    // The other two horizontal layouts sit in the label column of rows 3 and 4, with no field
    // beside them.
    QCOMPARE(form->rowCount(), 5);
    QCOMPARE(form->itemAt(0, QFormLayout::SpanningRole)->widget(), child<QWidget>("PlotterWidget"));
    QCOMPARE(form->itemAt(1, QFormLayout::SpanningRole)->layout(), child<QLayout>("horizontalLayout"));
    // Row 2 must be empty in every role, so itemAt returns null for each role.
    for (QFormLayout::ItemRole role :
         { QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole })
        QVERIFY(!form->itemAt(2, role));
    QCOMPARE(form->itemAt(3, QFormLayout::LabelRole)->layout(), child<QLayout>("horizontalLayout_2"));
    QCOMPARE(form->itemAt(4, QFormLayout::LabelRole)->layout(), child<QLayout>("horizontalLayout_3"));
    QVERIFY(!form->itemAt(3, QFormLayout::FieldRole));
    QVERIFY(!form->itemAt(4, QFormLayout::FieldRole));
}

void TestMainForm::rowContents_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("items");   // "-" stands for a spacer
    QTest::addColumn<QStringList>("texts");   // "": a widget without a text of its own
    // Lists run left to right in layout order. The tags use the form rows the layouts sit in,
    // which is why there is no row 2.
    QTest::newRow("row 1") << "horizontalLayout"
        << QStringList { "pushButton_Connect", "pushButton_Close", "pushButton_Start",
                         "pushButton_Stop", "checkBox_Usepk", "pushButton_ResetPk", "-" }
        << QStringList { "Connect", "Disconnect", "Start", "Stop", "Show Pk", "ResetPK", "-" };
    QTest::newRow("row 3") << "horizontalLayout_2"
        << QStringList { "-", "label", "doubleSpinBoxCFreq", "-", "label_2",
                         "horizontalSliderSpan", "label_SpanValue", "-" }
        << QStringList { "-", "Center Freq", "", "-", "Span Freq", "", "0.1 MHz", "-" };
    QTest::newRow("row 4") << "horizontalLayout_3"
        << QStringList { "checkBoxTx", "spinBoxCal", "label_3", "-", "OrinInfoTxt", "-",
                         "comboBox_Switch", "label_4" }
        << QStringList { "Tx On", "", "Freq Calibration", "-", "ORIN Information", "-", "",
                         "Ext Switch" };
}

void TestMainForm::rowContents()
{
    QFETCH(QString, row);
    QFETCH(QStringList, items);
    QFETCH(QStringList, texts);
    // qPrintable turns the row name into the const char * the helper takes. Its temporary buffer
    // lives until the end of this full expression.
    QLayout *layout = child<QLayout>(qPrintable(row));
    // Comparing the count first keeps every index below in range and stops an extra trailing item
    // from going unnoticed.
    QCOMPARE(layout->count(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (items.at(i) == "-") {
            // Each spacer must have a 40 by 20 size hint, grow horizontally and keep a minimum
            // height.
            QSpacerItem *spacer = item->spacerItem();
            QVERIFY(spacer);
            QCOMPARE(spacer->sizeHint(), QSize(40, 20));
            QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
            continue;
        }
        QVERIFY(item->widget());
        QCOMPARE(item->widget()->objectName(), items.at(i));
        // The text is read through the generic text property, so one check covers buttons, check
        // boxes and labels. An empty expected text skips the spin boxes, slider and combo box,
        // which have none.
        if (!texts.at(i).isEmpty())
            QCOMPARE(item->widget()->property("text").toString(), texts.at(i));
    }
}

void TestMainForm::menu()
{
    auto *bar = child<QMenuBar>("menuBar");
    auto *tools = child<QMenu>("menuTools");
    // The bar holds exactly one action, the one that opens Update Tools.
    QCOMPARE(bar->actions(), QList<QAction *>({ tools->menuAction() }));
    QCOMPARE(tools->title(), QString("Update Tools"));
    // The order is part of the check: Firmware Update comes before Exit.
    QCOMPARE(tools->actions(), QList<QAction *>({ child<QAction>("actionFirmware_Update"),
                                                  child<QAction>("actionExit") }));
    QCOMPARE(tools->actions().at(0)->text(), QString("Firmware Update"));
    QCOMPARE(tools->actions().at(1)->text(), QString("Exit"));
}

void TestMainForm::connectionsRunSlots_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QVariant>("value");   // invalid: click or trigger
    QTest::addColumn<QStringList>("ranSlots");

    // For buttons and actions the value is ignored; a click or trigger runs a slot with no
    // arguments.
    QTest::newRow("Connect") << "pushButton_Connect" << QVariant() << QStringList { "PortConnect()" };
    QTest::newRow("Disconnect") << "pushButton_Close" << QVariant() << QStringList { "PortClose()" };
    QTest::newRow("Start") << "pushButton_Start" << QVariant() << QStringList { "Start()" };
    QTest::newRow("Stop") << "pushButton_Stop" << QVariant() << QStringList { "Stop()" };
    QTest::newRow("ResetPK") << "pushButton_ResetPk" << QVariant() << QStringList { "ResetPk()" };
    // Clicking an unchecked box makes it Qt::Checked, whose value is 2, so the slot receives 2 as
    // the state.
    QTest::newRow("Show Pk") << "checkBox_Usepk" << QVariant() << QStringList { "UsePk(2)" };
    QTest::newRow("Tx On") << "checkBoxTx" << QVariant() << QStringList { "TxOnChanged(2)" };
    QTest::newRow("centre") << "doubleSpinBoxCFreq" << QVariant(147.25)
                            << QStringList { "CenterFreqChanged(147.25)" };
    // 146.00004 rounds to 146.0000 at the spin box's four decimals. That equals the current value,
    // so no change signal is emitted and no slot runs.
    QTest::newRow("centre unchanged") << "doubleSpinBoxCFreq" << QVariant(146.00004)
                                      << QStringList {};
    QTest::newRow("span") << "horizontalSliderSpan" << QVariant(3)
                          << QStringList { "SpanChanged(3)" };
    // 0 is the slider's value after init, so setting it again emits nothing.
    QTest::newRow("span unchanged") << "horizontalSliderSpan" << QVariant(0) << QStringList {};
    // QSlider clamps 9 to its maximum of 4, and the slot sees the clamped value.
    QTest::newRow("span beyond range") << "horizontalSliderSpan" << QVariant(9)
                                       << QStringList { "SpanChanged(4)" };
    QTest::newRow("calibration") << "spinBoxCal" << QVariant(-35)
                                 << QStringList { "CalChanged(-35)" };
    QTest::newRow("switch") << "comboBox_Switch" << QVariant(5)
                            << QStringList { "SwitchComboChanged(5)" };
    // The Exit action reaches the window's close slot, which the recorder reports by its name.
    QTest::newRow("Exit") << "actionExit" << QVariant() << QStringList { "close()" };
    QTest::newRow("Firmware Update") << "actionFirmware_Update" << QVariant()
                                     << QStringList { "FirmwareUpdate()" };
}

void TestMainForm::connectionsRunSlots()
{
    QFETCH(QString, sender);
    QFETCH(QVariant, value);
    QFETCH(QStringList, ranSlots);

    window->show();
    // The firmware dialog runs modally: dismiss whatever modal window comes up.
    QTimer dismisser;
    // Polls every 50 ms rather than firing once, so a dialog is caught whenever it opens. Timers
    // still fire inside a dialog's nested event loop. With no modal widget the lambda does
    // nothing, and the local timer stops when the function returns.
    connect(&dismisser, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    dismisser.start(50);

    // Made after the window is shown and the timer is started, so only the slots run by driving
    // the sender are recorded.
    SlotRecorder recorder("MainWindow");
    QObject *object = window->findChild<QObject *>(sender);
    QVERIFY(object);
    // Branch order matters. Check boxes are QAbstractButton and are clicked, and QDoubleSpinBox is
    // tried before the combo box, slider and integer spin box branches. The row's value is used
    // only by the branches that set a value.
    if (auto *action = qobject_cast<QAction *>(object))
        action->trigger();
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
        QTest::mouseClick(button, Qt::LeftButton);
    else if (auto *centre = qobject_cast<QDoubleSpinBox *>(object))
        centre->setValue(value.toDouble());
    else if (auto *combo = qobject_cast<QComboBox *>(object))
        combo->setCurrentIndex(value.toInt());
    else if (auto *slider = qobject_cast<QAbstractSlider *>(object))
        slider->setValue(value.toInt());
    else if (auto *spin = qobject_cast<QSpinBox *>(object))
        spin->setValue(value.toInt());
    else
        QFAIL("no way to drive this sender");
    // An empty expected list means the drive ran no window slot at all.
    QCOMPARE(recorder.calls(), ranSlots);
}

ORIN_APP_TEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
