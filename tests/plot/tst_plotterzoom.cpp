/*
 * Drives a real Plotter with mouse, wheel and key events and checks the zoom history, the rubber
 * band, scrolling and the two tool buttons. The history is a list of scales (zoomDepth entries)
 * with a current index (currentZoomLevel): a finished band adds a rounded scale after the current
 * entry, zoom in and out move the index, and setPlotScale starts a new one-entry history. Wheel
 * and arrow keys shift the current scale by whole ticks without adding entries. Redraws are
 * detected through the image's cache key, and scales are compared within 1e-9.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "plot/plotscale.h"
#include "plot/plotter.h"
#include "tests/plot/plotfixture.h"

namespace {

const QSize StandardSize(480, 320);

// Relies on the zoom-in button being the first QToolButton child and zoom-out the second; value()
// yields nullptr if the plotter has fewer.
QToolButton *zoomInButton(Plotter &plotter)
{
    return plotter.findChildren<QToolButton *>().value(0);
}

QToolButton *zoomOutButton(Plotter &plotter)
{
    return plotter.findChildren<QToolButton *>().value(1);
}

bool near(double a, double b)
{
    // Absolute tolerance for scale values that come from pixel-to-value arithmetic and rounding.
    return qAbs(a - b) < 1e-9;
}

// Text for a failed scale comparison, so the message shows the whole scale actually reached.
QString describe(const PlotScale &s)
{
    return QStringLiteral("x %1..%2 /%3, y %4..%5 /%6")
        .arg(s.xLeft).arg(s.xRight).arg(s.xDivisions).arg(s.yBottom).arg(s.yTop).arg(s.yDivisions);
}

bool sameScale(const PlotScale &a, const PlotScale &b)
{
    return near(a.xLeft, b.xLeft) && near(a.xRight, b.xRight) && a.xDivisions == b.xDivisions
        && near(a.yBottom, b.yBottom) && near(a.yTop, b.yTop) && a.yDivisions == b.yDivisions;
}

PlotScale scale(double xLeft, double xRight, int xDivisions, double yBottom, double yTop, int yDivisions)
{
    PlotScale s;
    s.xLeft = xLeft;
    s.xRight = xRight;
    s.xDivisions = xDivisions;
    s.yBottom = yBottom;
    s.yTop = yTop;
    s.yDivisions = yDivisions;
    return s;
}

// The default scale moved by whole ticks of 2.
PlotScale defaultShifted(int xTicks, int yTicks)
{
    // Each tick moves both ends by the default step of 2, e.g. (1, -1) gives x 2..12 and y -2..8.
    return scale(2.0 * xTicks, 10.0 + 2.0 * xTicks, 5, 2.0 * yTicks, 10.0 + 2.0 * yTicks, 5);
}

bool sendWheel(Plotter &plotter, const QPoint &angle)
{
    // (200, 150) lies inside the plot rectangle (40, 40)..(439, 279); no pixel delta is given, so
    // only the angle delta carries the scroll.
    const QPointF at(200, 150);
    QWheelEvent event(at, plotter.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plotter, &event);
    // The accepted flag tells whether the plotter handled the event or let it pass on.
    return event.isAccepted();
}

bool sendKey(Plotter &plotter, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&plotter, &event);
    return event.isAccepted();
}

} // namespace

Q_DECLARE_METATYPE(PlotScale)

// Zoom history, rubber band, wheel and keys on a real plotter driven by real events.
class PlotterZoomTest : public QObject
{
    Q_OBJECT

private slots:
    void historyAndButtons_data();
    void historyAndButtons();
    void zoomAtEitherEndDoesNothing();
    void bandStartsOnlyOnPlotWithLeftButton_data();
    void bandStartsOnlyOnPlotWithLeftButton();
    void bandNeedsFourByFourPixels_data();
    void bandNeedsFourByFourPixels();
    void bandGivesRoundedScale_data();
    void bandGivesRoundedScale();
    void bandOutlinePaintedWithoutRedraw();
    void bandOnWidgetTooSmallZoomsNothing();
    void wheelScrollsByWholeTicks_data();
    void wheelScrollsByWholeTicks();
    void keysScrollWhateverTheModifiers_data();
    void keysScrollWhateverTheModifiers();
    void resizePlacesButtons_data();
    void resizePlacesButtons();
    void scrolledLevelKeptAcrossZoom();
};

void PlotterZoomTest::historyAndButtons_data()
{
    // B: rubber band over the upper-left quarter; + and -: keys (with modifiers);
    // i and o: the slots; S: a new scale.
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("shownXRight");
    QTest::addColumn<bool>("inShown");
    QTest::addColumn<bool>("inEnabled");
    QTest::addColumn<bool>("outShown");
    QTest::addColumn<bool>("outEnabled");

    // Columns: depth and level of the history, x right edge of the current scale, and visibility
    // and enabled state of each button; the band over (40, 40)..(240, 160) halves the range each
    // time, so x right goes 10, 5, 2.5.
    QTest::newRow("constructed") << "" << 1 << 0 << 10.0 << false << true << false << true;
    // After one band the buttons appear; zoom in is disabled because the current entry is the
    // newest, zoom out is enabled.
    QTest::newRow("one band") << "B" << 2 << 1 << 5.0 << false << false << true << true;
    // Stepping back to the first entry disables zoom out and enables zoom in; both buttons stay
    // visible from then on.
    QTest::newRow("band, key out") << "B-" << 2 << 0 << 10.0 << true << true << true << false;
    QTest::newRow("band, slot out") << "Bo" << 2 << 0 << 10.0 << true << true << true << false;
    QTest::newRow("out past the oldest") << "B--" << 2 << 0 << 10.0 << true << true << true << false;
    QTest::newRow("band, out, key in") << "B-+" << 2 << 1 << 5.0 << true << false << true << true;
    QTest::newRow("band, out, slot in") << "B-i" << 2 << 1 << 5.0 << true << false << true << true;
    QTest::newRow("two bands") << "BB" << 3 << 2 << 2.5 << false << false << true << true;
    QTest::newRow("two bands, out once") << "BB-" << 3 << 1 << 5.0 << true << true << true << true;
    QTest::newRow("two bands, out twice") << "BB--" << 3 << 0 << 10.0 << true << true << true << false;
    // Trace: two bands give depth 3, two steps out return to level 0, and the new band replaces
    // the two newer entries, leaving depth 2 at level 1.
    QTest::newRow("band on older level drops newer") << "BB--B" << 2 << 1 << 5.0 << true << false << true << true;
    // A new scale throws the history away, hiding both buttons again as on a fresh widget.
    QTest::newRow("new scale while zoomed") << "BB-S" << 1 << 0 << 10.0 << false << true << false << true;
    // Zoom in with a single entry has nowhere to go.
    QTest::newRow("key in on fresh widget") << "+" << 1 << 0 << 10.0 << false << true << false << true;
}

void PlotterZoomTest::historyAndButtons()
{
    QFETCH(QString, actions);
    QFETCH(int, depth);
    QFETCH(int, level);
    QFETCH(double, shownXRight);
    QFETCH(bool, inShown);
    QFETCH(bool, inEnabled);
    QFETCH(bool, outShown);
    QFETCH(bool, outEnabled);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    plotter.setCurve(2, { QPointF(0, 4), QPointF(10, 4) });
    for (QChar action : actions) {
        switch (action.toLatin1()) {
        case 'B': dragBand(plotter, QPoint(40, 40), QPoint(240, 160)); break;
        // Modifiers are added on purpose; the + and - keys are expected to zoom even with Shift or
        // Control held.
        case '+': QTest::keyClick(&plotter, Qt::Key_Plus, Qt::ShiftModifier); break;
        case '-': QTest::keyClick(&plotter, Qt::Key_Minus, Qt::ControlModifier); break;
        case 'i': plotter.zoomIn(); break;
        case 'o': plotter.zoomOut(); break;
        case 'S': plotter.setPlotScale(PlotScale()); break;
        }
    }
    QCOMPARE(plotter.zoomDepth(), depth);
    QCOMPARE(plotter.currentZoomLevel(), level);
    QCOMPARE(plotter.currentScale().xRight, shownXRight);
    QCOMPARE(!zoomInButton(plotter)->isHidden(), inShown);
    QCOMPARE(zoomInButton(plotter)->isEnabled(), inEnabled);
    QCOMPARE(!zoomOutButton(plotter)->isHidden(), outShown);
    QCOMPARE(zoomOutButton(plotter)->isEnabled(), outEnabled);
    // None of the sequences drops the plotted curve.
    QVERIFY(plotter.hasCurve(2));
}

void PlotterZoomTest::zoomAtEitherEndDoesNothing()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    // A fresh widget has nowhere to zoom in either direction, so neither slot may redraw.
    const qint64 key = plotter.image().cacheKey();
    plotter.zoomIn();
    plotter.zoomOut();
    QCOMPARE(plotter.image().cacheKey(), key);

    dragBand(plotter, QPoint(40, 40), QPoint(240, 160));
    const qint64 zoomedKey = plotter.image().cacheKey();
    QVERIFY(zoomedKey != key);
    // At the newest entry zoom in is likewise a no-op without a redraw.
    plotter.zoomIn();
    QCOMPARE(plotter.image().cacheKey(), zoomedKey);
    QCOMPARE(plotter.currentZoomLevel(), 1);

    // Clicking the visible zoom-out button steps back through the history.
    QTest::mouseClick(zoomOutButton(plotter), Qt::LeftButton);
    QCOMPARE(plotter.currentZoomLevel(), 0);
    QVERIFY(plotter.image().cacheKey() != zoomedKey);
}

void PlotterZoomTest::bandStartsOnlyOnPlotWithLeftButton_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("starts");

    QTest::newRow("left margin") << int(Qt::LeftButton) << QPoint(39, 100) << false;
    QTest::newRow("top margin") << int(Qt::LeftButton) << QPoint(100, 39) << false;
    QTest::newRow("right margin") << int(Qt::LeftButton) << QPoint(440, 100) << false;
    QTest::newRow("bottom margin") << int(Qt::LeftButton) << QPoint(100, 280) << false;
    QTest::newRow("right button on plot") << int(Qt::RightButton) << QPoint(200, 150) << false;
    QTest::newRow("middle button on plot") << int(Qt::MiddleButton) << QPoint(200, 150) << false;
    QTest::newRow("top-left outermost pixel") << int(Qt::LeftButton) << QPoint(40, 40) << true;
    QTest::newRow("bottom-right outermost pixel") << int(Qt::LeftButton) << QPoint(439, 279) << true;
    QTest::newRow("inside") << int(Qt::LeftButton) << QPoint(200, 150) << true;
}

void PlotterZoomTest::bandStartsOnlyOnPlotWithLeftButton()
{
    QFETCH(int, button);
    QFETCH(QPoint, press);
    QFETCH(bool, starts);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const Qt::MouseButton mouseButton = Qt::MouseButton(button);
    // The drag end lies 150 by 100 pixels from the press, pointed back into the widget, so the
    // band is always big enough and only the press position and button decide.
    const QPoint to = press + QPoint(press.x() > 240 ? -150 : 150, press.y() > 160 ? -100 : 100);

    QCOMPARE(plotter.cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(&plotter, mouseButton, Qt::NoModifier, press);
    // While a band is in progress the cursor is a cross; a rejected press keeps the arrow.
    QCOMPARE(plotter.cursor().shape(), starts ? Qt::CrossCursor : Qt::ArrowCursor);
    QTest::mouseMove(&plotter, to);
    QTest::mouseRelease(&plotter, mouseButton, Qt::NoModifier, to);

    QCOMPARE(plotter.zoomDepth(), starts ? 2 : 1);
    // Release restores the arrow in every case.
    QCOMPARE(plotter.cursor().shape(), Qt::ArrowCursor);
}

void PlotterZoomTest::bandNeedsFourByFourPixels_data()
{
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<bool>("zooms");
    // Offsets count both end pixels, so an offset of 2 spans 3 pixels and is rejected while 3
    // spans 4 and zooms; the same holds for height and for drags to the left.
    QTest::newRow("3 wide") << QPoint(2, 100) << false;
    QTest::newRow("4 wide") << QPoint(3, 100) << true;
    QTest::newRow("3 high") << QPoint(100, 2) << false;
    QTest::newRow("4 high") << QPoint(100, 3) << true;
    QTest::newRow("3 wide dragged left") << QPoint(-2, -100) << false;
    QTest::newRow("4 wide dragged left") << QPoint(-3, -100) << true;
    // A press and release at one point is a 1 x 1 band and never zooms.
    QTest::newRow("a click") << QPoint(0, 0) << false;
}

void PlotterZoomTest::bandNeedsFourByFourPixels()
{
    QFETCH(QPoint, corner);
    QFETCH(bool, zooms);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const QPoint anchor(200, 150);
    const qint64 key = plotter.image().cacheKey();
    dragBand(plotter, anchor, anchor + corner);
    QCOMPARE(plotter.zoomDepth(), zooms ? 2 : 1);
    QCOMPARE(plotter.currentZoomLevel(), zooms ? 1 : 0);
    // A rejected band must not even redraw the image.
    QCOMPARE(plotter.image().cacheKey() != key, zooms);
    QCOMPARE(plotter.cursor().shape(), Qt::ArrowCursor);
}

void PlotterZoomTest::bandGivesRoundedScale_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<PlotScale>("expected");

    // 200 of 400 pixels across from x = 0 gives 0..5, and rows 40..160 are the top 120 of 240
    // pixels, y 10..5; all four corner orders give this quarter.
    const PlotScale quarter = scale(0, 5, 5, 5, 10, 5);
    QTest::newRow("down-right") << QPoint(40, 40) << QPoint(240, 160) << QPoint(240, 160) << quarter;
    QTest::newRow("up-left") << QPoint(240, 160) << QPoint(40, 40) << QPoint(40, 40) << quarter;
    QTest::newRow("down-left") << QPoint(240, 40) << QPoint(40, 160) << QPoint(40, 160) << quarter;
    // Only the last move decides the band; the release position does not.
    QTest::newRow("release point ignored") << QPoint(40, 40) << QPoint(240, 160) << QPoint(300, 250) << quarter;
    // x 5..10.75 and y -1.25..5 before rounding: nothing is clamped to the old scale.
    QTest::newRow("beyond the plot rectangle")
        << QPoint(240, 160) << QPoint(470, 310) << QPoint(470, 310) << scale(5, 11, 6, -2, 5, 7);
}

void PlotterZoomTest::bandGivesRoundedScale()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QPoint, releaseAt);
    QFETCH(PlotScale, expected);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    dragBand(plotter, from, to, releaseAt);
    QCOMPARE(plotter.zoomDepth(), 2);
    QVERIFY2(sameScale(plotter.currentScale(), expected), qPrintable(describe(plotter.currentScale())));
}

void PlotterZoomTest::bandOutlinePaintedWithoutRedraw()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    // Without focus no focus frame is painted, so the grab shows only the image and the band.
    plotter.clearFocus();
    const PlotColors colors(plotter);
    const qint64 key = plotter.image().cacheKey();

    QTest::mousePress(&plotter, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QTest::mouseMove(&plotter, QPoint(100, 100));
    QTest::mouseMove(&plotter, QPoint(150, 120));
    // Moving the band draws nothing into the image; the outline exists only in what the widget
    // paints.
    QCOMPARE(plotter.image().cacheKey(), key);

    // The band now spans (150, 120) to (200, 150), both corners included.
    const QImage shown = plotter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both corners and a point on each of the four sides must carry the light outline colour.
    for (const QPoint &edge : { QPoint(150, 120), QPoint(200, 150), QPoint(175, 120), QPoint(150, 145), QPoint(200, 125) })
        QCOMPARE(QColor(shown.pixel(edge)), QColor(colors.light));
    // The outline is not filled: its inside stays background.
    QCOMPARE(QColor(shown.pixel(175, 130)), QColor(colors.background));
    QCOMPARE(QColor(shown.pixel(110, 105)), QColor(colors.background)); // the earlier corner left no trace
    QCOMPARE(QColor(canvasOf(plotter).pixel(150, 120)), QColor(colors.background));

    // A band too small to zoom disappears on release and leaves the picture as it was.
    QTest::mouseMove(&plotter, QPoint(198, 148));
    // From (200, 150) to (198, 148) is a 3 x 3 band, below the four-pixel minimum.
    QTest::mouseRelease(&plotter, Qt::LeftButton, Qt::NoModifier, QPoint(198, 148));
    QCOMPARE(plotter.zoomDepth(), 1);
    QCOMPARE(plotter.image().cacheKey(), key);
    const QImage after = plotter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // After release the outline is gone from the screen as well.
    QCOMPARE(QColor(after.pixel(198, 148)), QColor(colors.background));
}

void PlotterZoomTest::bandOnWidgetTooSmallZoomsNothing()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    QTest::mousePress(&plotter, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(&plotter, QPoint(70, 75));
    // Shrinking to 60 x 60 mid-drag leaves no plot rectangle inside the 40-pixel margins, so the
    // release must zoom nothing.
    plotter.resize(60, 60);
    // QTRY_COMPARE waits until the resize has been handled and the image rebuilt.
    QTRY_COMPARE(plotter.image().size(), QSize(60, 60));
    QTest::mouseRelease(&plotter, Qt::LeftButton, Qt::NoModifier, QPoint(70, 75));
    QCOMPARE(plotter.zoomDepth(), 1);
    QVERIFY(sameScale(plotter.currentScale(), PlotScale()));
}

void PlotterZoomTest::wheelScrollsByWholeTicks_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("xTicks");
    QTest::addColumn<int>("yTicks");

    // One notch is an angle of 120; positive y scrolls up a tick, positive x right a tick, and the
    // default axes step by 2.
    QTest::newRow("one notch away") << QPoint(0, 120) << 1 << 0 << 1;
    QTest::newRow("two notches") << QPoint(0, 240) << 1 << 0 << 2;
    QTest::newRow("one notch towards") << QPoint(0, -120) << 1 << 0 << -1;
    QTest::newRow("half a notch") << QPoint(0, 60) << 1 << 0 << 0;
    // Each 60 is truncated to zero ticks on its own, so two events still scroll nothing.
    QTest::newRow("half notches do not add up") << QPoint(0, 60) << 2 << 0 << 0;
    // -359 / 120 = -2.99, truncated towards zero to -2.
    QTest::newRow("truncated towards zero") << QPoint(0, -359) << 1 << 0 << -2;
    QTest::newRow("horizontal") << QPoint(120, 0) << 1 << 1 << 0;
    QTest::newRow("horizontal back") << QPoint(-240, 0) << 1 << -2 << 0;
    QTest::newRow("mostly horizontal") << QPoint(120, 60) << 1 << 1 << 0;
    // The larger component picks the axis, and a tie goes to the vertical one.
    QTest::newRow("equal parts count as vertical") << QPoint(120, 120) << 1 << 0 << 1;
}

void PlotterZoomTest::wheelScrollsByWholeTicks()
{
    QFETCH(QPoint, angle);
    QFETCH(int, events);
    QFETCH(int, xTicks);
    QFETCH(int, yTicks);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    for (int i = 0; i < events; ++i) {
        const qint64 key = plotter.image().cacheKey();
        QVERIFY(sendWheel(plotter, angle));
        // Every wheel event redraws, even one that scrolls zero ticks.
        QVERIFY(plotter.image().cacheKey() != key);
    }
    QVERIFY2(sameScale(plotter.currentScale(), defaultShifted(xTicks, yTicks)),
             qPrintable(describe(plotter.currentScale())));
    // Scrolling changes the current entry and never adds one to the history.
    QCOMPARE(plotter.zoomDepth(), 1);
}

void PlotterZoomTest::keysScrollWhateverTheModifiers_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("xTicks");
    QTest::addColumn<int>("yTicks");

    QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier) << true << -1 << 0;
    QTest::newRow("shift+left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << true << -1 << 0;
    QTest::newRow("ctrl+left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << true << -1 << 0;
    QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << true << 1 << 0;
    QTest::newRow("alt+ctrl+right") << int(Qt::Key_Right) << int(Qt::AltModifier | Qt::ControlModifier) << true << 1 << 0;
    QTest::newRow("up") << int(Qt::Key_Up) << int(Qt::NoModifier) << true << 0 << 1;
    QTest::newRow("down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << true << 0 << -1;
    // Other keys are left unaccepted for the parent and cause no redraw.
    QTest::newRow("escape passed on") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << 0 << 0;
    QTest::newRow("enter passed on") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 0 << 0;
    QTest::newRow("letter passed on") << int(Qt::Key_A) << int(Qt::NoModifier) << false << 0 << 0;
}

void PlotterZoomTest::keysScrollWhateverTheModifiers()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, handled);
    QFETCH(int, xTicks);
    QFETCH(int, yTicks);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const qint64 before = plotter.image().cacheKey();
    QCOMPARE(sendKey(plotter, key, Qt::KeyboardModifiers(modifiers)), handled);
    QCOMPARE(plotter.image().cacheKey() != before, handled);
    QVERIFY2(sameScale(plotter.currentScale(), defaultShifted(xTicks, yTicks)),
             qPrintable(describe(plotter.currentScale())));
}

void PlotterZoomTest::resizePlacesButtons_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("480 x 320") << StandardSize;
    QTest::newRow("wide") << QSize(900, 300);
    QTest::newRow("narrow") << QSize(250, 170);
}

void PlotterZoomTest::resizePlacesButtons()
{
    QFETCH(QSize, size);

    Plotter plotter;
    // Shown at a different size first, so the checks below see placement redone by the resize.
    QVERIFY(showAt(plotter, QSize(400, 200)));
    plotter.resize(size);
    QTRY_COMPARE(plotter.image().size(), size);

    const QRect in = zoomInButton(plotter)->geometry();
    const QRect out = zoomOutButton(plotter)->geometry();
    QVERIFY(!in.isEmpty() && !out.isEmpty());
    // Both buttons sit 5 pixels below the top with 5 clear pixels between them, and zoom out ends
    // 5 pixels from the right edge.
    QCOMPARE(in.top(), 5);
    QCOMPARE(out.top(), 5);
    QCOMPARE(out.left() - in.right() - 1, 5);
    QCOMPARE(size.width() - 1 - out.right(), 5);
}

void PlotterZoomTest::scrolledLevelKeptAcrossZoom()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    dragBand(plotter, QPoint(40, 40), QPoint(240, 160));
    QTest::keyClick(&plotter, Qt::Key_Right);
    QTest::keyClick(&plotter, Qt::Key_Up);
    QVERIFY(sendWheel(plotter, QPoint(0, 120)));
    // The band gives x 0..5 and y 5..10 in steps of 1; Right adds 1 to x, and Up and the wheel
    // notch add 1 each to y.
    const PlotScale scrolled = scale(1, 6, 5, 7, 12, 5);
    QVERIFY2(sameScale(plotter.currentScale(), scrolled), qPrintable(describe(plotter.currentScale())));

    QTest::keyClick(&plotter, Qt::Key_Minus);
    QVERIFY(sameScale(plotter.currentScale(), PlotScale()));
    QTest::keyClick(&plotter, Qt::Key_Plus);
    // Zooming back in returns the scrolled scale, not the one the band made, so scrolling rewrote
    // the history entry itself.
    QVERIFY2(sameScale(plotter.currentScale(), scrolled), qPrintable(describe(plotter.currentScale())));
}

QTEST_MAIN(PlotterZoomTest)
#include "tst_plotterzoom.moc"
