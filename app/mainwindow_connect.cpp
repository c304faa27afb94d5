#include "app/mainwindow.h"

// Placeholder until the connect and device-control slots land.
void MainWindow::PortConnect() {}
void MainWindow::PortClose() {}
void MainWindow::CalChanged(int) {}
void MainWindow::InfoChanged() {}
void MainWindow::TxOnChanged(int) {}
void MainWindow::SwitchComboChanged(int) {}
