/*
 * Renders a real Plotter at 480 x 320 and checks single pixels or small regions of its off-screen
 * image against the palette colours: grid lines, frame and ticks, axis labels, curve colours and
 * stacking, clipping at the frame, the cases where nothing is drawn, and that every data change
 * produces a new image. Each test first shows the widget through showAt so the image exists at the
 * right size, then reads it back as RGB32 with canvasOf. The last test compares that image with
 * what the widget actually paints on screen.
 */
#include <QPainter>
#include <QTest>

#include <limits>

#include "plot/plotscale.h"
#include "plot/plotter.h"
#include "tests/plot/plotfixture.h"

Q_DECLARE_METATYPE(PlotScale)

namespace {

// The 40-pixel margin on each side leaves the plot rectangle from (40, 40) to (439, 279), which
// every expected pixel below is measured from.
const QSize StandardSize(480, 320);

// A level-style y axis from -130 to -40 in nine steps of 10, shared by the label and redraw tests.
PlotScale levelScale()
{
    PlotScale s;
    s.yBottom = -130.0;
    s.yTop = -40.0;
    s.yDivisions = 9;
    return s;
}

// Returns false at the first pixel of another colour; used to tell a blank canvas from one with
// anything drawn on it.
bool backgroundOnly(const QImage &image, QRgb background)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                return false;
    return true;
}

} // namespace

// Rendered images of a real plotter at 480 x 320 (a 400 x 240 plot rectangle).
class PlotterDrawingTest : public QObject
{
    Q_OBJECT

private slots:
    void gridFrameAndTicks_data();
    void gridFrameAndTicks();
    void labels_data();
    void labels();
    void curvePointsAreNotSnappedToGrid();
    void curveColourById_data();
    void curveColourById();
    void higherIdDrawnOnTop_data();
    void higherIdDrawnOnTop();
    void curveClippedInsideFrame_data();
    void curveClippedInsideFrame();
    void drawsOnlyWithPlotRectangleAndUsableScale_data();
    void drawsOnlyWithPlotRectangleAndUsableScale();
    void curvesWithoutALineDrawNothing();
    void everyDataChangeRedraws();
    void paintShowsCanvasAndFocusFrame();
};

void PlotterDrawingTest::gridFrameAndTicks_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QString>("expected");

    // The expected columns are 40 + (i * 399) / 5 in integer division, e.g. i = 1 gives 40 + 79 =
    // 119 and i = 4 gives 40 + 319 = 359; both neighbours must stay background, so each line is
    // one pixel wide.
    for (int x : { 119, 199, 279, 359 }) {
        QTest::addRow("vertical grid x=%d", x) << QPoint(x, 100) << "grid";
        QTest::addRow("right of vertical grid x=%d", x) << QPoint(x + 1, 100) << "background";
        QTest::addRow("left of vertical grid x=%d", x) << QPoint(x - 1, 100) << "background";
    }
    // Rows follow 279 - (j * 239) / 5, e.g. j = 1 gives 279 - 47 = 232 and j = 4 gives 279 - 191 =
    // 88.
    for (int y : { 232, 184, 136, 88 }) {
        QTest::addRow("horizontal grid y=%d", y) << QPoint(80, y) << "grid";
        QTest::addRow("above horizontal grid y=%d", y) << QPoint(80, y - 1) << "background";
        QTest::addRow("below horizontal grid y=%d", y) << QPoint(80, y + 1) << "background";
    }
    QTest::newRow("frame left") << QPoint(40, 100) << "light";
    QTest::newRow("frame right") << QPoint(439, 100) << "light";
    QTest::newRow("frame top") << QPoint(80, 40) << "light";
    QTest::newRow("frame bottom") << QPoint(80, 279) << "light";
    QTest::newRow("frame top-left corner") << QPoint(40, 40) << "light";
    QTest::newRow("frame bottom-right corner") << QPoint(439, 279) << "light";
    QTest::newRow("inside frame left") << QPoint(41, 100) << "background";
    QTest::newRow("inside frame right") << QPoint(438, 100) << "background";
    QTest::newRow("outside frame right") << QPoint(440, 100) << "background";
    QTest::newRow("outside frame bottom") << QPoint(80, 280) << "background";
    QTest::newRow("outside frame left") << QPoint(39, 100) << "background";
    // Ticks run five pixels outward from the frame: x ticks from row 280 to 284, y ticks from
    // column 35 to 39.
    QTest::newRow("x tick start") << QPoint(119, 280) << "light";
    QTest::newRow("x tick end") << QPoint(119, 284) << "light";
    QTest::newRow("y tick start") << QPoint(35, 232) << "light";
    QTest::newRow("y tick end") << QPoint(39, 232) << "light";
}

void PlotterDrawingTest::gridFrameAndTicks()
{
    QFETCH(QPoint, pixel);
    QFETCH(QString, expected);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const PlotColors colors(plotter);
    const QRgb want = expected == "grid" ? colors.grid : expected == "light" ? colors.light : colors.background;
    // A pixel check could pass on the wrong element if colours coincided, so the palette must keep
    // grid apart from background and light.
    QVERIFY(colors.grid != colors.background && colors.light != colors.grid);
    QCOMPARE(QColor(canvasOf(plotter).pixel(pixel)), QColor(want));
}

void PlotterDrawingTest::labels_data()
{
    QTest::addColumn<PlotScale>("scale");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("text");

    const int under = Qt::AlignHCenter | Qt::AlignTop;
    const int left = Qt::AlignRight | Qt::AlignVCenter;
    const PlotScale defaults;
    // The six tick columns of the default x axis; each label box is 100 wide, centred on its tick,
    // starts at row 284 and holds 0, 2, ..., 10.
    const int xs[] = { 40, 119, 199, 279, 359, 439 };
    for (int i = 0; i <= 5; ++i)
        QTest::addRow("x label %d", i) << defaults << QRect(xs[i] - 50, 284, 100, 20) << under << QString::number(2 * i);
    QTest::newRow("y label 0 at the bottom") << defaults << QRect(0, 269, 35, 20) << left << "0";
    QTest::newRow("y label 10 at the top") << defaults << QRect(0, 30, 35, 20) << left << "10";

    // Level axis: rows at 279 - (j * 239) / 9.
    QTest::newRow("level -130") << levelScale() << QRect(0, 269, 35, 20) << left << "-130";
    // For j = 1, 239 / 9 = 26 gives row 253, and the 20-high box is centred on it.
    QTest::newRow("level -120") << levelScale() << QRect(0, 253 - 10, 35, 20) << left << "-120";
    QTest::newRow("level -40") << levelScale() << QRect(0, 30, 35, 20) << left << "-40";

    PlotScale thirds;
    thirds.xRight = 1.0;
    thirds.xDivisions = 3;
    // x runs 0..1 in three steps, so the first inner tick sits at 40 + 399 / 3 = 173 and its label
    // 1/3 is printed with six significant digits.
    QTest::newRow("six significant digits") << thirds << QRect(173 - 50, 284, 100, 20) << under << "0.333333";
}

void PlotterDrawingTest::labels()
{
    QFETCH(PlotScale, scale);
    QFETCH(QRect, box);
    QFETCH(int, alignment);
    QFETCH(QString, text);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    plotter.setPlotScale(scale);
    const PlotColors colors(plotter);
    const QImage canvas = canvasOf(plotter);

    // The reference is a blank image holding only the expected text, drawn with the plotter's font
    // and light pen, so inside the box the canvas must match it pixel for pixel.
    QImage expected(canvas.size(), QImage::Format_RGB32);
    expected.fill(colors.background);
    {
        QPainter painter(&expected);
        painter.setFont(plotter.font());
        painter.setPen(QColor(colors.light));
        painter.drawText(box, alignment, text);
    }
    // The tick's last pixel shares the top row of an x label's box.
    const QRect compared = box.top() == 284 ? box.adjusted(0, 1, 0, 0) : box;
    int textPixels = 0;
    for (int y = compared.top(); y <= compared.bottom(); ++y) {
        // The leftmost x label box starts at column -10, so the scan is cut at the image edge.
        for (int x = qMax(0, compared.left()); x <= compared.right(); ++x) {
            if (expected.pixel(x, y) != colors.background)
                ++textPixels;
            if (canvas.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("label \"%1\" differs at (%2, %3)").arg(text).arg(x).arg(y)));
        }
    }
    // Requires the reference to hold some glyph pixels, so a box that missed the text cannot pass
    // as a match of two blank areas.
    QVERIFY(textPixels > 0);
}

void PlotterDrawingTest::curvePointsAreNotSnappedToGrid()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const PlotColors colors(plotter);
    // y = 2 maps to row 231.2; the grid line for the same value sits on row 232.
    plotter.setCurve(1, { QPointF(0, 2), QPointF(10, 2) });
    const QImage canvas = canvasOf(plotter);
    // The line fills only row 231, so it follows its own fractional position rather than the grid
    // row just below it.
    QCOMPARE(QColor(canvas.pixel(80, 231)), QColor(Qt::green));
    QCOMPARE(QColor(canvas.pixel(80, 232)), QColor(colors.grid));
    QCOMPARE(QColor(canvas.pixel(80, 230)), QColor(colors.background));
}

void PlotterDrawingTest::curveColourById_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QColor>("color");
    QTest::newRow("0 red") << 0 << QColor(Qt::red);
    QTest::newRow("1 green") << 1 << QColor(Qt::green);
    QTest::newRow("2 blue") << 2 << QColor(Qt::blue);
    QTest::newRow("3 cyan") << 3 << QColor(Qt::cyan);
    QTest::newRow("4 magenta") << 4 << QColor(Qt::magenta);
    QTest::newRow("5 yellow") << 5 << QColor(Qt::yellow);
    QTest::newRow("6 wraps to red") << 6 << QColor(Qt::red);
    // The expected colours match the id converted to unsigned and taken modulo 6: -1 becomes
    // 4294967295, which leaves 3, cyan; -2 leaves 2, blue; the lowest int becomes 2147483648,
    // which also leaves 2.
    QTest::newRow("-1 unsigned gives cyan") << -1 << QColor(Qt::cyan);
    QTest::newRow("-2 unsigned gives blue") << -2 << QColor(Qt::blue);
    QTest::newRow("lowest int unsigned gives blue") << std::numeric_limits<int>::min() << QColor(Qt::blue);
}

void PlotterDrawingTest::curveColourById()
{
    QFETCH(int, id);
    QFETCH(QColor, color);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    plotter.setCurve(id, { QPointF(0, 4), QPointF(10, 4) });
    // Pixel (80, 183) lies on the y = 4 line, since 279 - 0.4 * 239 = 183.4.
    QCOMPARE(QColor(canvasOf(plotter).pixel(80, 183)), color);
}

void PlotterDrawingTest::higherIdDrawnOnTop_data()
{
    QTest::addColumn<int>("horizontalId");
    QTest::addColumn<int>("verticalId");
    QTest::addColumn<QColor>("onTop");
    QTest::newRow("higher id set last") << 1 << 4 << QColor(Qt::magenta);
    QTest::newRow("higher id set first") << 4 << 1 << QColor(Qt::magenta);
    // Stacking follows the signed id, so -1 stays under 1 even though -1 as unsigned would be the
    // larger number.
    QTest::newRow("negative id below") << 1 << -1 << QColor(Qt::green);
    // Ids 6 and 5 give red and yellow; 6 still wins although its colour index wrapped to 0.
    QTest::newRow("6 over 5") << 6 << 5 << QColor(Qt::red);
}

void PlotterDrawingTest::higherIdDrawnOnTop()
{
    QFETCH(int, horizontalId);
    QFETCH(int, verticalId);
    QFETCH(QColor, onTop);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    // Crossing at (3, 4), which maps to (159.7, 183.4).
    plotter.setCurve(horizontalId, { QPointF(0, 4), QPointF(10, 4) });
    plotter.setCurve(verticalId, { QPointF(3, 0), QPointF(3, 10) });
    const QImage canvas = canvasOf(plotter);
    QCOMPARE(QColor(canvas.pixel(159, 183)), onTop);
    // Guards against both curves having one colour, which would make the crossing check
    // meaningless.
    QVERIFY(QColor(canvas.pixel(80, 183)) != QColor(canvas.pixel(159, 100)));
}

void PlotterDrawingTest::curveClippedInsideFrame_data()
{
    QTest::addColumn<QPointF>("farPoint");
    QTest::addColumn<QPoint>("lastInside");
    QTest::addColumn<QPoint>("onFrame");
    QTest::addColumn<QPoint>("beyondFrame");
    // For each direction the last pixel inside the frame is blue, the frame keeps its light colour
    // over the curve, and a pixel past the frame stays background.
    QTest::newRow("far up") << QPointF(3, 1000) << QPoint(159, 41) << QPoint(159, 40) << QPoint(159, 20);
    QTest::newRow("far down") << QPointF(3, -1000) << QPoint(159, 278) << QPoint(159, 279) << QPoint(159, 310);
    QTest::newRow("far right") << QPointF(1000, 4) << QPoint(438, 183) << QPoint(439, 183) << QPoint(460, 183);
    QTest::newRow("far left") << QPointF(-1000, 4) << QPoint(41, 183) << QPoint(40, 183) << QPoint(20, 183);
}

void PlotterDrawingTest::curveClippedInsideFrame()
{
    QFETCH(QPointF, farPoint);
    QFETCH(QPoint, lastInside);
    QFETCH(QPoint, onFrame);
    QFETCH(QPoint, beyondFrame);

    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const PlotColors colors(plotter);
    plotter.setCurve(2, { QPointF(3, 4), farPoint });
    const QImage canvas = canvasOf(plotter);
    QCOMPARE(QColor(canvas.pixel(lastInside)), QColor(Qt::blue));
    QCOMPARE(QColor(canvas.pixel(onFrame)), QColor(colors.light));
    QCOMPARE(QColor(canvas.pixel(beyondFrame)), QColor(colors.background));
}

void PlotterDrawingTest::drawsOnlyWithPlotRectangleAndUsableScale_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PlotScale>("scale");
    QTest::addColumn<bool>("drawn");

    const PlotScale defaults;
    QTest::newRow("480 x 320") << StandardSize << defaults << true;
    // 80 pixels leave a zero-wide plot rectangle after the two 40-pixel margins, while 81 x 81
    // leaves a 1 x 1 rectangle that still draws.
    QTest::newRow("80 wide") << QSize(80, 320) << defaults << false;
    QTest::newRow("80 high") << QSize(480, 80) << defaults << false;
    QTest::newRow("81 x 81") << QSize(81, 81) << defaults << true;

    PlotScale s = defaults;
    s.xDivisions = 0;
    QTest::newRow("no x ticks") << StandardSize << s << false;
    s = defaults;
    s.yDivisions = -3;
    QTest::newRow("negative y ticks") << StandardSize << s << false;
    s = defaults;
    s.xRight = s.xLeft;
    QTest::newRow("empty x range") << StandardSize << s << false;
    s = defaults;
    s.yTop = -1.0;
    QTest::newRow("inverted y range") << StandardSize << s << false;
}

void PlotterDrawingTest::drawsOnlyWithPlotRectangleAndUsableScale()
{
    QFETCH(QSize, size);
    QFETCH(PlotScale, scale);
    QFETCH(bool, drawn);

    Plotter plotter;
    QVERIFY(showAt(plotter, size));
    plotter.setPlotScale(scale);
    // The curve runs diagonally past all four edges, so any drawn plot touches pixels off the
    // background.
    plotter.setCurve(0, { QPointF(-5, -5), QPointF(15, 15) });
    QCOMPARE(plotter.image().size(), size);
    QCOMPARE(!backgroundOnly(canvasOf(plotter), PlotColors(plotter).background), drawn);
}

void PlotterDrawingTest::curvesWithoutALineDrawNothing()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    const QImage bare = canvasOf(plotter);

    // An empty curve and a one-point curve are both stored, but neither forms a line, so the
    // canvas stays identical to the bare one.
    plotter.setCurve(3, {});
    plotter.setCurve(4, { QPointF(5, 5) });
    QVERIFY(plotter.hasCurve(3));
    QVERIFY(plotter.hasCurve(4));
    QCOMPARE(plotter.curve(4).size(), 1);
    QCOMPARE(canvasOf(plotter), bare);

    plotter.setCurve(4, { QPointF(0, 4), QPointF(10, 4) });
    QVERIFY(canvasOf(plotter) != bare);
    // Removing the only drawn curve returns the image to exactly the bare canvas.
    plotter.removeCurve(4);
    QVERIFY(!plotter.hasCurve(4));
    QCOMPARE(canvasOf(plotter), bare);
}

void PlotterDrawingTest::everyDataChangeRedraws()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));

    QVector<QPointF> points { QPointF(0, 4), QPointF(10, 4) };
    // The cache key changes whenever the image is replaced or altered, so a new key shows that a
    // redraw happened.
    qint64 key = plotter.image().cacheKey();
    plotter.setCurve(2, points);
    QVERIFY(plotter.image().cacheKey() != key);

    // The plotter keeps its own copy.
    points[0] = QPointF(0, 9);
    QCOMPARE(plotter.curve(2).at(0), QPointF(0, 4));

    key = plotter.image().cacheKey();
    // Removing an id that was never set still redraws and leaves curve 2 in place.
    plotter.removeCurve(99);
    QVERIFY(plotter.image().cacheKey() != key);
    QVERIFY(plotter.hasCurve(2));

    key = plotter.image().cacheKey();
    plotter.setPlotScale(levelScale());
    QVERIFY(plotter.image().cacheKey() != key);
    QVERIFY(plotter.hasCurve(2));
}

void PlotterDrawingTest::paintShowsCanvasAndFocusFrame()
{
    Plotter plotter;
    QVERIFY(showAt(plotter, StandardSize));
    plotter.setCurve(2, { QPointF(0, 4), QPointF(10, 4) });
    plotter.clearFocus();
    // QTRY_VERIFY waits, because focus changes arrive through the event loop.
    QTRY_VERIFY(!plotter.hasFocus());
    // Without focus the on-screen picture is exactly the image, so painting adds nothing of its
    // own.
    QCOMPARE(plotter.grab().toImage().convertToFormat(QImage::Format_RGB32), canvasOf(plotter));

    // Focus by keyboard, as Tab gives it, so every style draws the focus frame.
    plotter.activateWindow();
    plotter.setAttribute(Qt::WA_KeyboardFocusChange);
    plotter.setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(plotter.hasFocus());
    // With keyboard focus the grab differs from the image, which is the focus frame painted over
    // it.
    QVERIFY(plotter.grab().toImage().convertToFormat(QImage::Format_RGB32) != canvasOf(plotter));
}

QTEST_MAIN(PlotterDrawingTest)
#include "tst_plotterdrawing.moc"
