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

QIcon drawnIcon(const std::function<double(double)>& trace)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(drawConsole(size, lineColor, trace), QIcon::Normal, QIcon::Off);
        icon.addPixmap(drawConsole(size, selectedColor, trace), QIcon::Selected, QIcon::Off);
    }
    return icon;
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
