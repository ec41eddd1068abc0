#pragma once

#include <QPointer>
#include <QPointF>
#include <QString>
#include <QVector>

#include <opencv2/core.hpp>
#include <qcustomplot.h>

#include "pluginframework/TracesOperation.h"

namespace Ui
{
class TracesDfOverFOptionsWidget;
}

// ΔF/F0 of traces in percent, 100 · (F − F0) / F0, with the baseline F0 either a running
// average of the trace (a centred window, mirrored at both ends without repeating the end
// sample) or a straight line fitted to it. An interactive run works on the chosen time range
// of the chosen traces, with a window as long as the range's upper bound; a batch run works
// on every point of each trace and averages over the whole trace. One result per chosen
// trace, named "<header> Df"; in a batch written to "<input>_Df.orvex".
//
// A trace the calculation cannot be made for (fewer than three points in the range for the
// running average, two for the line, samples at equal times, a window shorter than one
// sample) gets no result and is reported, once per run: in a batch as the file's "dfoverf"
// failure, otherwise as one message shown by the GUI thread. A time range whose lower bound
// is above its upper bound is refused as a whole.
class TracesDfOverFOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit TracesDfOverFOperation(QObject* parent = nullptr);
    ~TracesDfOverFOperation() override;

    static inline const QString resultName = QStringLiteral("Df");
    static inline const QString runningAverageText = QStringLiteral("Running average");
    static inline const QString leastMeanSquaresText = QStringLiteral("Least mean squares");
    // The reason tag of a batch file with a trace whose ΔF/F0 could not be calculated.
    static inline const QString refusalTag = QStringLiteral("dfoverf");

    // The form with the offered headers (empty entries and "\n" left out), row 0 selected,
    // and the upper bound set to the longest trace's end time.
    QWidget* optionsWidget() override;
    // The same form without the time range, which a batch does not use.
    QWidget* batchOptionsWidget() override;
    void readOptions() override;
    void compute(DataSeries::DataMapPtr traces) override;

    QString method() const { return mMethod; }
    double timeRangeMin() const { return mTimeRangeMin; }
    double timeRangeMax() const { return mTimeRangeMax; }

    // The points of trace from the last one before lower up to the first one after upper
    // (those at the bounds and the neighbours just outside them, when there are any), NaN
    // values left out.
    static QSharedPointer<QCPGraphDataContainer> cut(const DataSeries& trace, double lower, double upper);
    // Why F0 cannot be calculated for the cut with this operation's method and a running
    // average over windowSeconds; empty when it can.
    QString refusalReason(const QCPGraphDataContainer& cut, double windowSeconds) const;
    // F0 of the cut as an n × 1 matrix of doubles; empty when canceled, for an unknown
    // method, or for a cut refusalReason refuses.
    cv::Mat computeF0(const QCPGraphDataContainer& cut, double windowSeconds) const;
    // The number of samples a running average over windowSeconds spans in a cut of n points
    // sampled every dt seconds: whole samples, the whole cut when it is shorter; 0 when the
    // window is shorter than one sample or dt is not a positive interval.
    static int windowSamples(double windowSeconds, double dt, int n);
    cv::Mat runningAverageF0(const QCPGraphDataContainer& cut, double windowSeconds) const;
    cv::Mat leastSquaresF0(const QCPGraphDataContainer& cut) const;
    QVector<QCPGraphData> dfOverFPoints(const QCPGraphDataContainer& cut, const cv::Mat& f0) const;
    // The result of the trace input from its ΔF/F0 points: named after input's header, on
    // its device; on its time axis when it kept every point of it, on one of its own otherwise.
    static DataSeries makeResultSeries(QVector<QCPGraphData> points, const DataSeries& input);

public slots:
    void setHeaders(QStringList headers) override;

private slots:
    void onCalculationMethodChange(QString method);
    void onTimeRangeChangeMax(double time);
    void onTimeRangeChangeMin(double time);
    void onHeaderSelected();

private:
    // Reports the traces without a result: the file's failure in a batch, else a message.
    void reportRefused(const QStringList& refused);

    Ui::TracesDfOverFOptionsWidget* ui = nullptr;
    // A new operation computes with the method its form shows first.
    QString mMethod = runningAverageText;
    double mTimeRangeMax = 60.0;
    double mTimeRangeMin = 0.0;
    const QString mRunningAverageText = runningAverageText;
    const QString mLeastMeanSquaresText = leastMeanSquaresText;
    // The options widget: parentless until a dialog shows it.
    QPointer<QWidget> mWidget;
};
