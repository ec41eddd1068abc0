#include "common/ConsoleIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace
{
const QColor lineColor(78, 156, 207);
const QColor selectedColor(Qt::white);

// The box and its trace at one size; the trace runs over x in 0..1 and gives y in 0..1 (up).
QPixmap drawConsole(int size, const QColor& color, const std::function<double(double)>& trace)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.0, size / 16.0);
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF box(pen, size * 0.18, size - 2 * pen, size * 0.64);
    p.drawRoundedRect(box, size * 0.1, size * 0.1);
    // Two connectors under the box: the cables to the animal and to the computer.
    p.drawLine(QPointF(size * 0.3, box.bottom()), QPointF(size * 0.3, size - pen));
    p.drawLine(QPointF(size * 0.7, box.bottom()), QPointF(size * 0.7, size - pen));
    const QRectF screen = box.adjusted(size * 0.12, size * 0.12, -size * 0.12, -size * 0.12);
    QPainterPath path;
    const int steps = std::max(16, size);
    for (int i = 0; i <= steps; ++i) {
        const double x = double(i) / steps;
        const QPointF point(screen.left() + x * screen.width(), screen.bottom() - trace(x) * screen.height());
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(QPen(color, std::max(1.0, size / 20.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    return pixmap;
}

// A microscope from the side: the tube leaning over the stage, the arm holding it, the base.
QPixmap drawMicroscope(int size, const QColor& color)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size, size);
    const double pen = std::max(1.0, size / 16.0) / size;
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The tube, from the eyepiece down to the objective.
    p.drawLine(QPointF(0.30, 0.08), QPointF(0.50, 0.56));
    p.drawLine(QPointF(0.22, 0.12), QPointF(0.38, 0.05));
    // The stage under the objective.
    p.drawLine(QPointF(0.28, 0.68), QPointF(0.66, 0.68));
    // The arm, from the tube round to the base.
    QPainterPath arm;
    arm.moveTo(0.42, 0.30);
    arm.cubicTo(0.85, 0.25, 0.85, 0.65, 0.70, 0.86);
    p.drawPath(arm);
    // The base.
    p.drawRoundedRect(QRectF(0.14, 0.86, 0.72, 0.08), 0.03, 0.03);
    return pixmap;
}

QIcon drawnIcon(const std::function<QPixmap(int, const QColor&)>& draw)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(draw(size, lineColor), QIcon::Normal, QIcon::Off);
        icon.addPixmap(draw(size, selectedColor), QIcon::Selected, QIcon::Off);
    }
    return icon;
}

QIcon drawnIcon(const std::function<double(double)>& trace)
{
    return drawnIcon([&trace](int size, const QColor& color) { return drawConsole(size, color, trace); });
}
} // namespace

QIcon photometryConsoleIcon()
{
    // A calcium-like transient: fast rise, slow decay, on a flat baseline.
    return drawnIcon([](double x) {
        const double t = x - 0.3;
        return 0.15 + (t < 0 ? 0.0 : 0.75 * (1.0 - std::exp(-t * 40.0)) * std::exp(-t * 4.0));
    });
}

QIcon electrophysiologyConsoleIcon()
{
    // Three spikes on a flat line.
    return drawnIcon([](double x) {
        double y = 0.4;
        for (double at : {0.25, 0.5, 0.75}) {
            const double d = (x - at) * 30.0;
            y += 0.55 * std::exp(-d * d) - 0.3 * std::exp(-(d - 1.5) * (d - 1.5));
        }
        return y;
    });
}

QIcon microscopeIcon()
{
    return drawnIcon(drawMicroscope);
}
