// Drives the main window as a user would (Connect, Start with peak hold on), lets the sweep run,
// then saves a picture of the window: orinshot OUTPUT.png. Run it inside orinsim-launch so that
// Connect finds the simulated dongle; scripts/screenshot does both under Xvfb.

#include "app/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int ConnectAfterMs = 500;
constexpr int StartAfterMs = 1500;
constexpr int ShootAfterMs = 6000;

void click(MainWindow &window, const char *name)
{
    if (auto *button = window.findChild<QAbstractButton *>(name))
        button->click();
    else
        std::fprintf(stderr, "orinshot: no button %s\n", name);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("orin.png");

    MainWindow window;
    window.show();

    int result = 1;
    QTimer::singleShot(ConnectAfterMs, &window, [&] { click(window, "pushButton_Connect"); });
    QTimer::singleShot(StartAfterMs, &window, [&] {
        if (auto *peak = window.findChild<QCheckBox *>("checkBox_Usepk"))
            peak->setChecked(true);
        click(window, "pushButton_Start");
    });
    QTimer::singleShot(ShootAfterMs, &window, [&] {
        result = window.grab().save(output) ? 0 : 1;
        if (result != 0)
            std::fprintf(stderr, "orinshot: cannot write %s\n", qPrintable(output));
        click(window, "pushButton_Stop");
        app.quit();
    });
    app.exec();
    return result;
}
