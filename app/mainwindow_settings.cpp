/*
 * Restores and stores the window layout, peak option, span index, centre frequency and firmware
 * path under one per-user settings group. The constructor loads them before it sets the widgets,
 * and closeEvent saves them.
 */
#include "app/mainwindow.h"

#include <QByteArray>
#include <QPoint>
#include <QSettings>
#include <QSize>

namespace {

QSettings::Scope const StoreScope = QSettings::UserScope;
const char *const Organisation = "Ombrelune";
const char *const Application = "ORINUtil";
const char *const Group = "MainWindow";

} // namespace

void MainWindow::loadSettings()
{
    QSettings settings(StoreScope, Organisation, Application);
    settings.beginGroup(Group);

    // An empty or missing state makes restoreState fail, which leaves the layout as setupUi built
    // it.
    restoreState(settings.value("state", QByteArray()).toByteArray(), 0);
    resize(settings.value("size", QSize(300, 300)).toSize());
    move(settings.value("pos", QPoint(200, 200)).toPoint());
    const bool minimized = settings.value("minstate", false).toBool();
    // The check state is kept as an int (0 to 2). A missing key gives false, which converts to 0,
    // unchecked.
    usePeak = settings.value("usepk", false).toInt();
    spanIndex = settings.value("span", 4).toInt();
    // The span tables have five rows; anything else starts as a first run does, at the widest.
    if (spanIndex > 4 || spanIndex < 0)
        spanIndex = 4;
    centerHz = settings.value("centerf", 146000000).toInt();
    firmwarePath = settings.value("filepath", QStringLiteral("c:\\")).toString();

    settings.endGroup();
    if (minimized)
        showMinimized();
}

void MainWindow::saveSettings()
{
    QSettings settings(StoreScope, Organisation, Application);
    settings.beginGroup(Group);

    settings.setValue("size", size());
    settings.setValue("pos", pos());
    // saveState and restoreState both use version 0, so the stored layout is accepted on the next
    // start.
    settings.setValue("state", saveState(0));
    settings.setValue("maxstate", isMaximized());
    settings.setValue("minstate", isMinimized());
    settings.setValue("usepk", usePeak);
    settings.setValue("span", spanIndex);
    settings.setValue("centerf", centerHz);
    settings.setValue("filepath", firmwarePath);

    settings.endGroup();
}
