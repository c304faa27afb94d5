/*
 * Draws curves held by id over a numbered grid into an off-screen pixmap, which paintEvent copies
 * to the screen before adding the rubber band and the focus frame. Every change to the scale,
 * curves, zoom level or size goes through rebuildPixmap, which repaints the grid and curves from
 * currentScale(). zoomHistory keeps PlotScale entries, and zoomLevel indexes the one shown. A
 * rubber-band drag drops the entries above the current level and appends a rounded new scale. The
 * wheel and arrow keys shift the current entry in place by whole ticks, and the two tool buttons
 * step through the history.
 */
#include "plot/plotter.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QResizeEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// Six colours cycle by id, so ids 0 and 6 are both red, and id -1 wraps to 4294967295, which is 3
// modulo 6 (cyan).
const QColor &curveColor(int id)
{
    static const QColor colors[6] = { Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow };
    // Taken unsigned, so negative ids wrap instead of indexing before the table.
    return colors[quint32(id) % 6u];
}

// Grid and curve mapping divide by the tick counts and the ranges.
bool isDrawable(const PlotScale &s)
{
    // When this is false, paintGrid and paintCurves draw nothing and the pixmap shows only the
    // background fill.
    return s.xDivisions >= 1 && s.yDivisions >= 1 && s.xRight > s.xLeft && s.yTop > s.yBottom;
}

} // namespace

Plotter::Plotter(QWidget *parent)
    : QFrame(parent)
{
    // rebuildPixmap also fills the pixmap with this background role. StrongFocus lets
    // keyPressEvent receive the arrows, plus and minus.
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);

    // adjustSize gives each button the width that resizeEvent uses to place it.
    zoomInTool = new QToolButton(this);
    zoomInTool->setIcon(QIcon(QStringLiteral(":/resources/zoomin.png")));
    zoomInTool->adjustSize();
    connect(zoomInTool, &QToolButton::clicked, this, &Plotter::zoomIn);

    zoomOutTool = new QToolButton(this);
    zoomOutTool->setIcon(QIcon(QStringLiteral(":/resources/zoomout.png")));
    zoomOutTool->adjustSize();
    connect(zoomOutTool, &QToolButton::clicked, this, &Plotter::zoomOut);

    // Installs a range of 0 to 10 on both axes with five ticks each, so zoomHistory holds an entry
    // from construction on.
    setPlotScale(PlotScale());
}

Plotter::~Plotter() = default;

// Replaces the whole history with this scale as level 0, so earlier zoom steps are lost. Both
// buttons stay hidden until a rubber-band zoom adds a level.
void Plotter::setPlotScale(const PlotScale &scale)
{
    zoomHistory.clear();
    zoomHistory.append(scale);
    zoomLevel = 0;
    zoomInTool->hide();
    zoomOutTool->hide();
    rebuildPixmap();
}

// Inserts or replaces the curve for this id. The map iterates in ascending id order, which is also
// the drawing order, so higher ids paint over lower ones.
void Plotter::setCurve(int id, const QVector<QPointF> &points)
{
    curves[id] = points;
    rebuildPixmap();
}

void Plotter::removeCurve(int id)
{
    // Removing an id that is not present still rebuilds the pixmap.
    curves.remove(id);
    rebuildPixmap();
}

QSize Plotter::minimumSizeHint() const
{
    return QSize(240, 160);
}

QSize Plotter::sizeHint() const
{
    return QSize(480, 320);
}

QRect Plotter::plotRect() const
{
    // The area inside a 40-pixel margin on every side, where the ticks and labels go. On a widget
    // 80 pixels or fewer across it has no positive width and is invalid, which paintGrid,
    // paintCurves and mouseReleaseEvent all check.
    return QRect(PlotInset, PlotInset, width() - 2 * PlotInset, height() - 2 * PlotInset);
}

void Plotter::rebuildPixmap()
{
    // Reallocated at the widget's current size on every call, so a resize needs no extra step. A
    // zero size gives a null pixmap, and then only a repaint is queued.
    canvas = QPixmap(size());
    if (canvas.isNull()) {
        update();
        return;
    }
    QPainter painter(&canvas);
    // The background brush makes the pixmap opaque, because paintEvent copies it without clearing
    // first.
    painter.fillRect(canvas.rect(), palette().brush(backgroundRole()));
    painter.setPen(palette().color(foregroundRole()));
    painter.setBackground(palette().brush(backgroundRole()));
    painter.setFont(font());
    paintGrid(&painter);
    paintCurves(&painter);
    update();
}

void Plotter::paintGrid(QPainter *painter)
{
    const QRect rect = plotRect();
    if (!rect.isValid())
        return;
    const PlotScale s = currentScale();
    if (!isDrawable(s))
        return;

    const QPen gridPen(palette().dark().color().lighter(150));
    const QPen lightPen(palette().light().color());
    const int w = rect.width();
    const int h = rect.height();

    // The loop runs up to xDivisions inclusive, giving one line per edge. Lines are spread over
    // w-1 pixels so the last one falls on rect.right(): for w=401 and 5 divisions they sit at
    // offsets 0, 80, …, 400.
    for (int i = 0; i <= s.xDivisions; ++i) {
        // Truncated to whole pixels, so lines stay crisp.
        const int x = rect.left() + int((qint64(i) * (w - 1)) / s.xDivisions);
        painter->setPen(gridPen);
        painter->drawLine(x, rect.top(), x, rect.bottom());
        painter->setPen(lightPen);
        painter->drawLine(x, rect.bottom(), x, rect.bottom() + 5);
        // Label values come from the scale rather than from pixels, so truncating x never changes
        // the printed number.
        const double value = s.xLeft + (s.xRight - s.xLeft) * i / s.xDivisions;
        painter->drawText(x - 50, rect.bottom() + 5, 100, 20, Qt::AlignHCenter | Qt::AlignTop,
                          QString::number(value, 'g', 6));
    }
    for (int j = 0; j <= s.yDivisions; ++j) {
        // Counted up from rect.bottom(), because screen y grows downward while values grow upward.
        const int y = rect.bottom() - int((qint64(j) * (h - 1)) / s.yDivisions);
        painter->setPen(gridPen);
        painter->drawLine(rect.left(), y, rect.right(), y);
        painter->setPen(lightPen);
        painter->drawLine(rect.left() - 5, y, rect.left(), y);
        const double value = s.yBottom + (s.yTop - s.yBottom) * j / s.yDivisions;
        // Labels are right-aligned in the 35-pixel strip to the left of the plot, which is
        // rect.left() minus 5.
        painter->drawText(0, y - 10, rect.left() - 5, 20, Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(value, 'g', 6));
    }
    painter->setPen(lightPen);
    // Shrunk by one pixel on the right and bottom so the outline lies on rect's last column and
    // row.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
}

void Plotter::paintCurves(QPainter *painter)
{
    const PlotScale s = currentScale();
    const QRect rect = plotRect();
    if (!rect.isValid() || !isDrawable(s))
        return;

    // One pixel inside the frame, so no curve ever covers it.
    painter->setClipRect(rect.adjusted(1, 1, -1, -1), Qt::ReplaceClip);

    const int w = rect.width();
    const int h = rect.height();
    for (auto it = curves.constBegin(); it != curves.constEnd(); ++it) {
        const QVector<QPointF> &points = it.value();
        // Uses the grid's mapping in doubles: xLeft maps to rect.left() and xRight to
        // rect.left()+w-1. Points outside the range map outside the plot and are cut off by the
        // clip.
        QPolygonF polyline(points.size());
        for (int k = 0; k < points.size(); ++k) {
            // Fractional pixels: a curve keeps its exact place between grid lines.
            const double px = rect.left() + (points[k].x() - s.xLeft) * (w - 1) / (s.xRight - s.xLeft);
            const double py = rect.bottom() - (points[k].y() - s.yBottom) * (h - 1) / (s.yTop - s.yBottom);
            polyline[k] = QPointF(px, py);
        }
        // The colour follows the id rather than the drawing order, so removing one curve leaves
        // the others' colours unchanged.
        painter->setPen(curveColor(it.key()));
        painter->drawPolyline(polyline);
    }
}

void Plotter::zoomIn()
{
    // A no-op at the deepest level. Only the zoom-out button is shown here, and the zoom-in
    // button's visibility is left as it is.
    if (zoomLevel >= zoomHistory.size() - 1)
        return;
    ++zoomLevel;
    zoomInTool->setEnabled(zoomLevel < zoomHistory.size() - 1);
    zoomOutTool->setEnabled(true);
    zoomOutTool->show();
    rebuildPixmap();
}

void Plotter::zoomOut()
{
    // A no-op at level 0, and the mirror of zoomIn.
    if (zoomLevel <= 0)
        return;
    --zoomLevel;
    zoomOutTool->setEnabled(zoomLevel > 0);
    zoomInTool->setEnabled(true);
    zoomInTool->show();
    rebuildPixmap();
}

void Plotter::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Only a left press inside the plot rectangle starts a band. Both corners start at the press
    // point.
    if (event->button() != Qt::LeftButton || !plotRect().contains(pos))
        return;
    bandActive = true;
    bandRect.setTopLeft(pos);
    bandRect.setBottomRight(pos);
    repaintBandEdges();
    setCursor(Qt::CrossCursor);
}

void Plotter::mouseMoveEvent(QMouseEvent *event)
{
    if (!bandActive)
        return;
    // The old edges are queued before the corner moves and the new ones after it, so the pixmap
    // copy erases the old outline. The corner is not clamped to the plot.
    repaintBandEdges();
    bandRect.setBottomRight(event->position().toPoint());
    repaintBandEdges();
}

void Plotter::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !bandActive)
        return;
    bandActive = false;
    repaintBandEdges();
    unsetCursor();

    const QRect r = bandArea();
    // A band three pixels or fewer across in either direction counts as a click and does not zoom.
    if (r.right() - r.left() <= 2 || r.bottom() - r.top() <= 2)
        return;
    const QRect plot = plotRect();
    // A widget shrunk below a plot rectangle during the drag has no pixels to map the band by.
    if (!plot.isValid())
        return;

    const PlotScale prev = zoomHistory.at(zoomLevel);
    // These are values per pixel of the current scale. For x from 0 to 10 on a 400-pixel plot, dx
    // is 0.025, so a band from pixel 140 to 240 spans 2.5 to 5.0.
    const double dx = (prev.xRight - prev.xLeft) / plot.width();
    const double dy = (prev.yTop - prev.yBottom) / plot.height();

    PlotScale s;
    s.xLeft = prev.xLeft + dx * (r.left() - PlotInset);
    s.xRight = prev.xLeft + dx * (r.right() - PlotInset);
    // The y axis is inverted: the band's bottom edge gives the lower value, measured down from
    // yTop.
    s.yBottom = prev.yTop - dy * (r.bottom() - PlotInset);
    s.yTop = prev.yTop - dy * (r.top() - PlotInset);
    // Widens the band to whole steps. For 2.5 to 5.0 the gross step is 0.625, which becomes a step
    // of 0.5, so the range stays 2.5 to 5.0 in 5 divisions.
    s.roundAxes();

    // Levels above the current one are dropped before the append, so zoomIn lands on the new scale
    // and zoomOut returns to the scale the band was drawn on.
    zoomHistory.resize(zoomLevel + 1);
    zoomHistory.append(s);
    zoomIn();
}

void Plotter::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    const bool horizontal = qAbs(angle.x()) > qAbs(angle.y());
    // One step per 120 units (one notch); a remainder is dropped, not carried over.
    const int steps = ((horizontal ? angle.x() : angle.y()) / 8) / 15;
    // The shift edits the current history entry in place, so a moved range is still there after
    // zooming out and back in. Zero steps still rebuild the pixmap.
    if (horizontal)
        zoomHistory[zoomLevel].shiftByTicks(steps, 0);
    else
        zoomHistory[zoomLevel].shiftByTicks(0, steps);
    rebuildPixmap();
}

void Plotter::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Left:
        // Each arrow moves by one tick, the same as one wheel notch.
        zoomHistory[zoomLevel].shiftByTicks(-1, 0);
        rebuildPixmap();
        break;
    case Qt::Key_Right:
        zoomHistory[zoomLevel].shiftByTicks(1, 0);
        rebuildPixmap();
        break;
    case Qt::Key_Down:
        zoomHistory[zoomLevel].shiftByTicks(0, -1);
        rebuildPixmap();
        break;
    case Qt::Key_Up:
        zoomHistory[zoomLevel].shiftByTicks(0, 1);
        rebuildPixmap();
        break;
    default:
        // Other keys go to QFrame, which ignores them so they can reach the parent.
        QFrame::keyPressEvent(event);
    }
}

void Plotter::resizeEvent(QResizeEvent * /*event*/)
{
    // Places both buttons at the top right, 5 pixels apart, with the zoom-out button's right edge
    // 5 pixels in from the widget edge.
    const int x = width() - (zoomInTool->width() + zoomOutTool->width() + 10);
    zoomInTool->move(x, 5);
    zoomOutTool->move(x + zoomInTool->width() + 5, 5);
    rebuildPixmap();
}

void Plotter::paintEvent(QPaintEvent * /*event*/)
{
    // The band and the focus frame are drawn only on screen, so they never appear in image().
    QStylePainter painter(this);
    painter.drawPixmap(0, 0, canvas);

    if (bandActive) {
        painter.setPen(palette().light().color());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bandArea().adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().dark().color();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

QRect Plotter::bandArea() const
{
    // Spans both corners whichever way the band was dragged; QRect::normalized() would move the
    // edges of a reversed rectangle one pixel inwards.
    const QPoint anchor = bandRect.topLeft();
    const QPoint corner = bandRect.bottomRight();
    // A drag from (200,150) back to (100,50) gives the rectangle from (100,50) to (200,150).
    return QRect(QPoint(qMin(anchor.x(), corner.x()), qMin(anchor.y(), corner.y())),
                 QPoint(qMax(anchor.x(), corner.x()), qMax(anchor.y(), corner.y())));
}

void Plotter::repaintBandEdges()
{
    const QRect r = bandArea();
    // Only the four one-pixel edges are queued, not the band's inside, because only the outline is
    // drawn.
    update(QRect(r.topLeft(), r.topRight()));
    update(QRect(r.topLeft(), r.bottomLeft()));
    update(QRect(r.bottomLeft(), r.bottomRight()));
    update(QRect(r.topRight(), r.bottomRight()));
}
