#pragma once

#include <QList>
#include <QVector>
#include <qcustomplot.h>

// The small plot that shows the waveform an output will produce, before it runs: one graph
// on the default axis rect, a time axis in h:m:s:ms, horizontal drag and zoom only.
class PreviewPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit PreviewPlot(QWidget* parent = nullptr);

    // Keys (seconds) and values, as the preview generator makes them.
    void setPreviewData(const QList<QVector<double>>& curve);
    void setPreviewVectors(const QList<QVector<double>>& curve);
    void setVoltageAxis(const QString& unit);
    void setCurrentAxis(const QString& unit);
    void setStateAxis(const QString& unit);
    void setRangeY(const QCPRange& range);
    void setStateRangeY(const QCPRange& range);
    void showFrequencyLegend(double frequency, bool visible);
    void resetGraph();

protected:
    void wheelEvent(QWheelEvent* event) override;

private slots:
    void setRange(QCPRange range);
    void resetZoom(QMouseEvent* event);

private:
    void setValueAxis(const QString& label, const QCPRange& range);
};
