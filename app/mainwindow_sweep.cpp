/*
 * Derives the scan parameters from the centre and span, keeps the swept range inside 144 to 450
 * MHz, and drives the sweep. Start sends the first request, and while running, each reply that
 * GotScanData receives asks for the next. A change of centre or span clears the peak curve and the
 * peak hold and sets skipNextScan, so the reply already in flight is dropped. Stop only clears
 * running, so one last reply is still plotted.
 */
#include "app/mainwindow.h"

#include <QMutexLocker>
#include <QPointF>
#include <QStatusBar>
#include <QVector>

#include "link/orininterface.h"
#include "plot/plotscale.h"
#include "ui_MainWindow.h"

namespace {

constexpr qint64 BandLowHz = 144000000;
constexpr qint64 BandHighHz = 450000000;
constexpr int PeakCurve = 0;
constexpr int TraceCurve = 2;

} // namespace

void MainWindow::UpdateScanParams()
{
    // Example: a centre of 146000000 with a 4000000 span starts at 144000000. The half span is
    // computed in double and is exact for these even spans.
    scanStartHz = quint32(qint64(centerHz + (-0.5 * spanHz)));
    stepHz = quint32(StepTable[spanIndex]);
    numSteps = quint32(spanHz) / stepHz;

    PlotScale scale;
    scale.xLeft = scanStartHz / 1000000.0;
    // The right edge is the start plus numSteps times stepHz, which equals the span for every
    // table row, so the example's axis runs from 144 to 148 MHz.
    scale.xRight = scanStartHz / 1000000.0 + quint32(numSteps * stepHz) / 1000000.0;
    scale.xDivisions = XTickTable[spanIndex];
    scale.yBottom = -130.0;
    scale.yTop = -40.0;
    scale.yDivisions = 9;
    form->PlotterWidget->setPlotScale(scale);
}

void MainWindow::ClampCenterFreq()
{
    // 64-bit sums: at start-up centerHz holds whatever the settings gave, up to the int32 limits.
    qint64 half = spanHz / 2;
    // Example: a 4 MHz span at a 449 MHz centre would reach 451 MHz, so the centre becomes 448
    // MHz.
    if (qint64(centerHz) + half > BandHighHz) {
        centerHz = qint32(BandHighHz - half);
        form->doubleSpinBoxCFreq->setValue(centerHz / 1000000.0);
    }
    // The spin box may have run CenterFreqChanged just now, which rewrites centerHz.
    half = spanHz / 2;
    if (qint64(centerHz) - half < BandLowHz) {
        centerHz = qint32(BandLowHz + half);
        form->doubleSpinBoxCFreq->setValue(centerHz / 1000000.0);
    }
}

void MainWindow::CenterFreqChanged(double mhz)
{
    skipNextScan = true;
    centerHz = qint32(mhz * 1000000.0 + 0.5);
    ClampCenterFreq();
    form->PlotterWidget->removeCurve(PeakCurve);
    UpdateScanParams();
    ResetPk();
    if (serialPort.isOpen())
        iface->SetCenterFrequency(quint32(centerHz));
}

void MainWindow::SpanChanged(int index)
{
    skipNextScan = true;
    spanIndex = index;
    spanHz = SpanTable[spanIndex];
    labelText = QString::asprintf("%g MHz", spanHz / 1000000.0);
    form->label_SpanValue->setText(labelText);
    ClampCenterFreq();
    form->PlotterWidget->removeCurve(PeakCurve);
    UpdateScanParams();
    ResetPk();
}

void MainWindow::Start()
{
    skipNextScan = false;
    form->PlotterWidget->removeCurve(PeakCurve);
    UpdateScanParams();
    ResetPk();
    running = true;
    iface->StartScan(scanStartHz, numSteps, stepHz);
    statusBar()->showMessage(tr("Running"), 0);
}

void MainWindow::Stop()
{
    running = false;
    statusBar()->showMessage(tr("Stopped"), 2000);
}

void MainWindow::ResetPk()
{
    if (serialPort.isOpen())
        iface->ResetPeak();
}

void MainWindow::UsePk(int state)
{
    // Any nonzero check state shows the peak curve from the next accepted scan onward.
    usePeak = state;
    if (state == 0)
        form->PlotterWidget->removeCurve(PeakCurve);
    if (serialPort.isOpen())
        iface->ResetPeak();
}

void MainWindow::GotScanData(int points)
{
    if (skipNextScan) {
        // Asked for under the old centre or span: its x values would be wrong, and the interface
        // has already raised the peak values with its levels, so those go as well.
        skipNextScan = false;
        ResetPk();
    } else {
        // The interface's arrays hold 800 levels; a count beyond them is never read.
        const int count = qMin(points, int(Orin::MaxScanPoints));
        const bool withPeak = usePeak != 0;
        QVector<QPointF> traceList;
        QVector<QPointF> peakList;
        traceList.reserve(qMax(count, 0));
        if (withPeak)
            peakList.reserve(qMax(count, 0));
        {
            QMutexLocker dataGuard(&iface->dataLock);
            for (int i = 0; i < count; ++i) {
                // The x value is in MHz. For a 4 MHz span starting at 144 MHz, point i lies at 144
                // + i × 0.005, so point 799 is at 147.995.
                const double x = scanStartHz / 1000000.0 + i * (stepHz / 1000000.0);
                traceList.append(QPointF(x, iface->trace[i]));
                if (withPeak)
                    peakList.append(QPointF(x, iface->peak[i]));
            }
        }
        if (withPeak)
            form->PlotterWidget->setCurve(PeakCurve, peakList);
        form->PlotterWidget->setCurve(TraceCurve, traceList);
    }
    // Both branches ask for the next scan while running, so a dropped reply still keeps the sweep
    // going.
    if (running)
        iface->StartScan(scanStartHz, numSteps, stepHz);
}
