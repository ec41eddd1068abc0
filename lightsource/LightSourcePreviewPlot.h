#pragma once

#include <QList>
#include <QVector>
#include <qcustomplot.h>

// The preview of a light channel's programme in its setting form: drive current against
// time, one graph into which every curve is merged. Only the time axis drags and zooms, and
// it never shows negative times.
// Every point of the curves in time order, the points of equal time in the order given.
QVector<QCPGraphData> mergeCurves(const QList<QList<QVector<double>>>& curves);
// Shows the range on the time axis of every axis rect of the plot, from 0 where it starts
// below 0, and replots.
void showTimeRangeFromZero(QCustomPlot& plot, QCPRange range);
// Gives the plot its one axis rect, a full axes box without margins whose axes become the
// plot's xAxis, yAxis, xAxis2 and yAxis2, dragged and zoomed without antialiasing along
// `orientations` (the left axis only with Qt::Vertical); returns the rect.
QCPAxisRect* addDraggableAxisRect(QCustomPlot& plot, Qt::Orientations orientations);

class LightSourcePreviewPlot : public QCustomPlot
{
    Q_OBJECT

public:
    // Each curve: the times in seconds, then the currents in mA (vectors of equal length).
    using Curve = QList<QVector<double>>;

    explicit LightSourcePreviewPlot(QWidget* parent = nullptr);

    // Replaces what is shown by these curves, in order.
    void setCurves(const QList<Curve>& curves);
    // Currents from -0.5 mA to the range's upper bound (its lower bound is not used).
    void setCurrentRange(const QCPRange& range);
    void clearCurves();

public slots:
    void setRangeForTimeAxis(QCPRange range);
    void resetZoom(QMouseEvent* event = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyTheme();
};
