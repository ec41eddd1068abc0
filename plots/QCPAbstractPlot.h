#pragma once

#include <qcustomplot.h>

// A QCustomPlot that starts empty (no axis rect, axes, legend or graph) and carries the
// program's dark theme. Each subclass builds its own axis rects and legend.
class QCPAbstractPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit QCPAbstractPlot(QWidget* parent = nullptr);

    // Removes every graph and layout element; the default axes and legend go with them.
    void clearPlot();

    // Styles an axis with the dark theme; hideSubGrid false keeps the sub-grid as it is.
    // Selected parts take `selectedColor` (the accent colour when none is given).
    static void applyAxisTheme(QCPAxis* axis, bool hideSubGrid = true, const QColor& selectedColor = QColor());
    static QPen themePen(const QColor& color, qreal width = 1.0);

public slots:
    virtual void setTheme();
};
