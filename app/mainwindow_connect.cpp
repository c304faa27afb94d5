#include "app/mainwindow.h"

#include <QDebug>
#include <QMutexLocker>
#include <QStatusBar>

#include "link/orininterface.h"
#include "platform/usbbridge.h"
#include "ui_MainWindow.h"

namespace {

constexpr char DongleDescription[] = "ORIN Dongle";
constexpr int FailureTimeoutMs = 5000;
constexpr SerialSettings DongleLink { 230400, 8, 0, 0, 0, 1 };

} // namespace

void MainWindow::PortConnect()
{
    // The bridge's handle only tells us the port number; it is closed before the port opens.
    FT_HANDLE handle = nullptr;
    if (FT_OpenEx(DongleDescription, FT_OPEN_BY_DESCRIPTION, &handle) != FT_OK) {
        statusBar()->showMessage(tr("No FTDI Device Found"), FailureTimeoutMs);
        qDebug("No FTDI Device Found");
        return;
    }
    qint32 portNumber = -1;
    const FT_STATUS numberResult = FT_GetComPortNumber(handle, &portNumber);
    FT_Close(handle);

    if (numberResult != FT_OK) {
        statusBar()->showMessage(tr("No FTDI Com port Found"), FailureTimeoutMs);
        qDebug("No FTDI Com port Found");
        return;
    }
    if (portNumber == -1) {
        statusBar()->showMessage(tr("No FTDI Com port Assigned"), FailureTimeoutMs);
        qDebug("No FTDI Com port Assigned");
        return;
    }

    const QString portName = QString::asprintf("COM%d", portNumber);
    serialPort.configure(portName, DongleLink);
    iface->Open(&serialPort);

    // Open reports nothing; a port that stayed closed must not pass for a connection.
    if (!serialPort.isOpen()) {
        statusBar()->showMessage(tr("Cannot open ") + portName, FailureTimeoutMs);
        return;
    }
    statusBar()->showMessage(QStringLiteral("Open ") + portName, 0);
    iface->RequestDeviceInfo();
}

void MainWindow::PortClose()
{
    iface->Close();
    statusBar()->showMessage(tr("Port Closed"), FailureTimeoutMs);
}

void MainWindow::CalChanged(int value)
{
    iface->SetFreqCalibration(value);
}

void MainWindow::InfoChanged()
{
    float appRevision = 0.0f;
    float bootRevision = 0.0f;
    QString serialNumber;
    qint32 calibration = 0;
    qint32 switchMode = 0;
    {
        QMutexLocker locker(&iface->dataLock);
        appRevision = iface->appRevision;
        bootRevision = iface->bootRevision;
        serialNumber = iface->serialNumber;
        calibration = iface->freqCalibration;
        switchMode = iface->extSwitch;
    }

    labelText = QString::asprintf("AppRev %4.2f BootRev %4.2f SN = ", double(appRevision),
                                  double(bootRevision));
    labelText.append(serialNumber);
    form->OrinInfoTxt->setText(labelText);

    // Both setters run their slots when the value changes, which sends it back to the dongle.
    form->spinBoxCal->setValue(calibration);
    // A mode the list does not offer leaves it without a selection.
    form->comboBox_Switch->setCurrentIndex(switchMode);
}

void MainWindow::TxOnChanged(int state)
{
    // The dongle transmits on the centre frequency, so it gets that first.
    if (state != 0) {
        iface->SetCenterFrequency(quint32(centerHz));
        iface->SetTxOn(1);
    } else {
        iface->SetTxOn(0);
    }
}

void MainWindow::SwitchComboChanged(int index)
{
    // -1 is a list without a selection (a mode outside the list was reported): nothing to send.
    if (serialPort.isOpen() && index >= 0)
        iface->SetExtSwitch(index);
}
