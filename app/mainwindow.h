/*
 * Declares the window that finds and opens the dongle's port, runs the repeated sweep and plots
 * each reply. The centre and span fields feed UpdateScanParams, which derives the start, step and
 * step count that Start and every accepted reply pass to the interface.
 */
#ifndef APP_MAINWINDOW_H
#define APP_MAINWINDOW_H

#include <QMainWindow>
#include <QString>

#include "link/serialport.h"

class COrinInterface;
class Ui_MainWindow;

// The main window: connection, sweep, peak hold, device controls, settings.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void PortConnect();
    void PortClose();
    void Start();
    void Stop();
    void ResetPk();
    void UsePk(int state);
    void GotScanData(int points);
    void CenterFreqChanged(double);
    void SpanChanged(int);
    void CalChanged(int);
    void InfoChanged();
    void TxOnChanged(int);
    void SwitchComboChanged(int);

private slots:
    void FirmwareUpdate();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class MainWindowProbe;   // the tests' window into the fields below

    // Indexed by spanIndex: the span, the distance between points and the x grid intervals.
    static constexpr qint32 SpanTable[5] = { 100000, 400000, 1000000, 2000000, 4000000 };
    // Each span divided by its step gives the point count, for example 4000000 / 5000 = 800 and
    // 100000 / 200 = 500.
    static constexpr qint32 StepTable[5] = { 200, 500, 2000, 2500, 5000 };
    static constexpr qint32 XTickTable[5] = { 10, 8, 10, 10, 8 };

    void loadSettings();
    void saveSettings();
    void UpdateScanParams();
    void ClampCenterFreq();

    Ui_MainWindow *form = nullptr;
    bool running = false;
    // Set when the centre or span changes, so the next reply, requested with the old parameters,
    // is dropped.
    bool skipNextScan = false;
    int usePeak = 0;
    quint32 scanStartHz = 0;
    quint32 stepHz = 0;
    quint32 numSteps = 0;
    qint32 centerHz = 0;
    qint32 spanIndex = 0;
    qint32 spanHz = 0;
    QString firmwarePath;
    QString labelText;
    // PortConnect passes its address to iface, and its open state decides whether the sweep and
    // switch slots send anything.
    QSerialPort serialPort;
    COrinInterface *iface = nullptr;
};

#endif
