#include "app/mainwindow.h"

#include "app/updatedialog.h"

void MainWindow::FirmwareUpdate()
{
    // Built first, so that its status poll and signal connections are in place before the
    // connect slot sends anything.
    CUpdateDialog dialog(this, iface);
    PortConnect();
    dialog.SetFilePath(firmwarePath);
    dialog.exec();
    // The chosen path is kept even when the user cancels.
    firmwarePath = dialog.filePath;
}
