/*
 * Declares the plot widget. Its public setters rebuild the cached image, and its read-only
 * accessors report the current scale, the zoom history and the curves.
 */
#ifndef PLOT_PLOTTER_H
#define PLOT_PLOTTER_H

#include <QFrame>
#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QVector>

#include "plot/plotscale.h"

class QToolButton;

// Curves of (x, y) points kept by id, drawn over a grid with numbered axes through an
// off-screen image; zoom history, rubber band, wheel and key scrolling.
class Plotter : public QFrame
{
    Q_OBJECT

public:
    explicit Plotter(QWidget *parent = nullptr);
    ~Plotter() override;

    void setPlotScale(const PlotScale &scale);
    void setCurve(int id, const QVector<QPointF> &points);
    void removeCurve(int id);

    // Read-only views for the application and its tests.
    PlotScale currentScale() const { return zoomHistory.at(zoomLevel); }
    int zoomDepth() const { return zoomHistory.size(); }
    int currentZoomLevel() const { return zoomLevel; }
    bool hasCurve(int id) const { return curves.contains(id); }
    QVector<QPointF> curve(int id) const { return curves.value(id); }
    const QPixmap &image() const { return canvas; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

public slots:
    void zoomIn();
    void zoomOut();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The margin in pixels between the widget edge and the plot rectangle, which holds the ticks
    // and labels. mouseReleaseEvent subtracts it to map band pixels to values.
    enum { PlotInset = 40 };

    QRect plotRect() const;
    void rebuildPixmap();
    void paintGrid(QPainter *painter);
    void paintCurves(QPainter *painter);
    QRect bandArea() const;
    void repaintBandEdges();

    QToolButton *zoomInTool = nullptr;
    QToolButton *zoomOutTool = nullptr;
    // Keyed by id, and iterated in ascending id order when drawn.
    QMap<int, QVector<QPointF>> curves;
    // Entry 0 is the scale last given to setPlotScale, and each rubber-band zoom appends one more.
    QVector<PlotScale> zoomHistory;
    // The index of the shown scale, kept between 0 and size-1 by setPlotScale, zoomIn, zoomOut and
    // the band's truncate-then-append.
    int zoomLevel = 0;
    bool bandActive = false;
    // topLeft holds the press point and bottomRight the current pointer, in either order; bandArea
    // orders them.
    QRect bandRect;
    QPixmap canvas;
};

#endif
