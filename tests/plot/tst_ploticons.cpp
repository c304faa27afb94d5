/*
 * Checks that the three icon resources load as 32-bit images with an alpha channel at their listed
 * sizes, and that a freshly built Plotter owns exactly two tool buttons, each with a non-null
 * icon, a non-empty size and a picture different from the other's.
 */
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include "plot/plotter.h"

// The icons are compiled into the plot library and registered before main() by linking it alone.
class PlotIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void iconsLoad_data();
    void iconsLoad();
    void zoomButtonsCarryIcons();
};

void PlotIconsTest::iconsLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("zoom in") << ":/resources/zoomin.png" << QSize(22, 22);
    QTest::newRow("zoom out") << ":/resources/zoomout.png" << QSize(22, 22);
    QTest::newRow("calculator") << ":/resources/calculator.png" << QSize(16, 16);
}

void PlotIconsTest::iconsLoad()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
}

void PlotIconsTest::zoomButtonsCarryIcons()
{
    Plotter plotter;
    const QList<QToolButton *> buttons = plotter.findChildren<QToolButton *>();
    QCOMPARE(buttons.size(), 2);
    for (QToolButton *button : buttons) {
        QVERIFY(!button->icon().isNull());
        QVERIFY(button->width() > 0 && button->height() > 0);
    }
    // Rendering both icons at 22 pixels and comparing the images catches two buttons sharing one
    // picture, which the null checks above would let pass.
    QVERIFY(buttons[0]->icon().pixmap(22).toImage() != buttons[1]->icon().pixmap(22).toImage());
}

QTEST_MAIN(PlotIconsTest)
#include "tst_ploticons.moc"
