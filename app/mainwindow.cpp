#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QDebug>
#include <QEvent>
#include <QIcon>
#include <QVariant>

#include <iterator>

#include "link/orininterface.h"
#include "ui_MainWindow.h"

namespace {

// The external-switch modes, by index; shown as they stand, untranslated.
constexpr const char *SwitchTexts[] = {
    "Off", "On", "TxOn", "RxOn", "SqOn", "DTMF 'A''B'", "DTMF 'A'",
};

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , form(new Ui_MainWindow())
{
    // The form connects its widgets before they get the restored values below, so each value
    // that differs from the form's own runs its slot just as a user's change would.
    form->setupUi(this);
    qDebug("Program Started");

    running = false;
    skipNextScan = false;
    loadSettings();

    form->horizontalSliderSpan->setSliderPosition(spanIndex);
    spanHz = SpanTable[spanIndex];
    labelText = QString::asprintf("%g MHz", SpanTable[spanIndex] / 1000000.0);
    form->label_SpanValue->setText(labelText);
    form->doubleSpinBoxCFreq->setValue(centerHz / 1000000.0);
    form->PlotterWidget->show();

    iface = new COrinInterface(this);
    connect(iface, SIGNAL(NewScanData(int)), this, SLOT(GotScanData(int)));
    connect(iface, SIGNAL(NewInfoData()), this, SLOT(InfoChanged()));
    connect(form->actionExit, SIGNAL(triggered()), this, SLOT(close()));
    connect(form->actionFirmware_Update, SIGNAL(triggered()), this, SLOT(FirmwareUpdate()));

    for (int i = 0; i < int(std::size(SwitchTexts)); ++i)
        form->comboBox_Switch->insertItem(i, QString::fromLatin1(SwitchTexts[i]), QVariant(i));
    form->checkBox_Usepk->setCheckState(Qt::CheckState(usePeak));

    setWindowIcon(QIcon(QStringLiteral(":/resources/calculator.png")));
    setWindowTitle(QStringLiteral("ORIN Util -- Ver 1.02"));
}

MainWindow::~MainWindow()
{
    delete form;
    form = nullptr;
    // The interface's threads use serialPort, so they stop before the port object goes.
    delete iface;
    iface = nullptr;
}

void MainWindow::closeEvent(QCloseEvent *)
{
    saveSettings();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && form)
        form->retranslateUi(this);
}
