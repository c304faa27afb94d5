#include "app/mainwindow.h"

// Placeholder until the firmware-update dialog lands.
void MainWindow::FirmwareUpdate() {}
