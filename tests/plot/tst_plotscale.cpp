/*
 * Exercises PlotScale on its own: the default range, roundAxis turning a raw low..high pair into a
 * range bounded by whole steps plus its division count, roundAxes doing that for each axis
 * independently, and shiftByTicks moving an axis by whole division steps. No widgets are built, so
 * the test runs without an application object.
 */
#include <QTest>

#include <cmath>

#include "plot/plotscale.h"

// Registers PlotScale with the meta-type system so it can be a column type in the data-driven
// shiftByTicks rows.
Q_DECLARE_METATYPE(PlotScale)

class PlotScaleTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void roundAxis_data();
    void roundAxis();
    void roundAxesRoundsEachAxisOnItsOwn();
    void roundAxisLeavesEmptyRangeAlone_data();
    void roundAxisLeavesEmptyRangeAlone();
    void shiftByTicks_data();
    void shiftByTicks();
    void shiftWithoutTicksKeepsAxis();
};

void PlotScaleTest::defaults()
{
    const PlotScale s;
    QCOMPARE(s.xLeft, 0.0);
    QCOMPARE(s.xRight, 10.0);
    QCOMPARE(s.xDivisions, 5);
    QCOMPARE(s.yBottom, 0.0);
    QCOMPARE(s.yTop, 10.0);
    QCOMPARE(s.yDivisions, 5);
}

void PlotScaleTest::roundAxis_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("roundedLow");
    QTest::addColumn<double>("roundedHigh");
    QTest::addColumn<int>("divisions");

    // Each row's divisions equal the rounded span over its step, e.g. 0..20 with 10 divisions is
    // step 2 and 100..400 with 6 is step 50; the expected bounds are multiples of that step.
    QTest::newRow("0..10 keeps step 2") << 0.0 << 10.0 << 0.0 << 10.0 << 5;
    QTest::newRow("0..20 gross 5 is not above 5x1") << 0.0 << 20.0 << 0.0 << 20.0 << 10;
    QTest::newRow("0..8 gross 2 is not above 2x1") << 0.0 << 8.0 << 0.0 << 8.0 << 8;
    QTest::newRow("0..40 step 10") << 0.0 << 40.0 << 0.0 << 40.0 << 4;
    QTest::newRow("0..1000 step 200") << 0.0 << 1000.0 << 0.0 << 1000.0 << 5;
    QTest::newRow("100..400 step 50") << 100.0 << 400.0 << 100.0 << 400.0 << 6;
    QTest::newRow("0.5..9.7 widens to 0..10") << 0.5 << 9.7 << 0.0 << 10.0 << 5;
    // With step 20, -130 floors to -140 and -40 is already a multiple, so the range grows only at
    // the bottom, to a span of 100 in five steps.
    QTest::newRow("negative floors and ceils outwards") << -130.0 << -40.0 << -140.0 << -40.0 << 5;
    // Step 0.02: 144.93 floors to 144.92 and 145.07 ceils to 145.08, a span of 0.16, which is 8
    // steps.
    QTest::newRow("small span step 0.02") << 144.93 << 145.07 << 144.92 << 145.08 << 8;
    QTest::newRow("gross just above 5x step") << 0.0 << 20.4 << 0.0 << 25.0 << 5;
}

void PlotScaleTest::roundAxis()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, roundedLow);
    QFETCH(double, roundedHigh);
    QFETCH(int, divisions);

    int count = -77; // the incoming count is not read
    PlotScale::roundAxis(low, high, count);
    QCOMPARE(count, divisions);
    // A tolerance is used because decimal steps such as 0.02 have no exact binary form, so an
    // exact compare could fail on the last bit.
    QVERIFY2(qAbs(low - roundedLow) < 1e-9, qPrintable(QString::number(low, 'g', 17)));
    QVERIFY2(qAbs(high - roundedHigh) < 1e-9, qPrintable(QString::number(high, 'g', 17)));
}

void PlotScaleTest::roundAxesRoundsEachAxisOnItsOwn()
{
    PlotScale s;
    s.xLeft = 0.5;
    s.xRight = 9.7;
    s.xDivisions = 1;
    s.yBottom = -130.0;
    s.yTop = -40.0;
    s.yDivisions = 9;
    s.roundAxes();
    QCOMPARE(s.xLeft, 0.0);
    QCOMPARE(s.xRight, 10.0);
    QCOMPARE(s.xDivisions, 5);
    QCOMPARE(s.yBottom, -140.0);
    QCOMPARE(s.yTop, -40.0);
    QCOMPARE(s.yDivisions, 5);
}

void PlotScaleTest::roundAxisLeavesEmptyRangeAlone_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("empty") << 3.0 << 3.0;
    QTest::newRow("inverted") << 5.0 << 1.0;
    QTest::newRow("not a number") << std::nan("") << 1.0;
}

void PlotScaleTest::roundAxisLeavesEmptyRangeAlone()
{
    QFETCH(double, low);
    QFETCH(double, high);
    double l = low;
    double h = high;
    int count = 7;
    PlotScale::roundAxis(l, h, count);
    QCOMPARE(count, 7);
    // NaN never equals itself, so the unchanged-low check for the NaN row has to test both values
    // with isnan.
    QVERIFY(l == low || (std::isnan(l) && std::isnan(low)));
    QCOMPARE(h, high);
}

void PlotScaleTest::shiftByTicks_data()
{
    QTest::addColumn<PlotScale>("before");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<PlotScale>("after");

    const PlotScale defaults;
    PlotScale right = defaults;
    right.xLeft = 2.0;
    right.xRight = 12.0;
    // The default step is (10 - 0) / 5 = 2, so one tick right moves both x ends by 2 and leaves
    // the y axis and both division counts alone.
    QTest::newRow("one tick right") << defaults << 1 << 0 << right;

    PlotScale level = defaults;
    level.yBottom = -130.0;
    level.yTop = -40.0;
    level.yDivisions = 9;
    PlotScale levelDown = level;
    levelDown.yBottom = -140.0;
    levelDown.yTop = -50.0;
    // The level step is 90 / 9 = 10, so dy = -1 lowers both y ends by 10.
    QTest::newRow("one tick down on the level axis") << level << 0 << -1 << levelDown;

    QTest::newRow("no move") << level << 0 << 0 << level;

    PlotScale both = defaults;
    both.xLeft = -6.0;
    both.xRight = 4.0;
    both.yBottom = 4.0;
    both.yTop = 14.0;
    // With step 2, dx = -3 gives x -6..4 and dy = 2 gives y 4..14.
    QTest::newRow("both axes at once") << defaults << -3 << 2 << both;
}

void PlotScaleTest::shiftByTicks()
{
    QFETCH(PlotScale, before);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(PlotScale, after);

    PlotScale s = before;
    s.shiftByTicks(dx, dy);
    QCOMPARE(s.xLeft, after.xLeft);
    QCOMPARE(s.xRight, after.xRight);
    QCOMPARE(s.xDivisions, after.xDivisions);
    QCOMPARE(s.yBottom, after.yBottom);
    QCOMPARE(s.yTop, after.yTop);
    QCOMPARE(s.yDivisions, after.yDivisions);
}

void PlotScaleTest::shiftWithoutTicksKeepsAxis()
{
    PlotScale s;
    // With zero x divisions the x range is expected to stay put while y still moves by its step of
    // 2.
    s.xDivisions = 0;
    s.shiftByTicks(1, 1);
    QCOMPARE(s.xLeft, 0.0);
    QCOMPARE(s.xRight, 10.0);
    QCOMPARE(s.yBottom, 2.0);
    QCOMPARE(s.yTop, 12.0);
}

QTEST_APPLESS_MAIN(PlotScaleTest)
#include "tst_plotscale.moc"
