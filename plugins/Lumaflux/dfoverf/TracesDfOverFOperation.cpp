#include "plugins/Lumaflux/dfoverf/TracesDfOverFOperation.h"

#include "common/Prompt.h"

#include "ui_TracesDfOverFOptionsWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include "common/HandOver.h"

namespace {
const QString kFinalizing = QStringLiteral("Finalizing...");
const QString kCalculating = QStringLiteral("Calculating F0 for trace %1 of %2...");
const QString kErrorTitle = QStringLiteral("Error");
const QString kTimeHeader = QStringLiteral("Time(s)");

QString preparingText()
{
    return QStringLiteral("Preparing for %1F/F0").arg(QChar(0x0394));
}
} // namespace

TracesDfOverFOperation::TracesDfOverFOperation(QObject* parent)
    : TracesOperation(parent), ui(new Ui::TracesDfOverFOptionsWidget), mWidget(new QWidget)
{
    ui->setupUi(mWidget);
    ui->cb_f0_calc->addItem(mRunningAverageText);
    ui->cb_f0_calc->addItem(mLeastMeanSquaresText);
    connect(ui->cb_f0_calc, &QComboBox::currentTextChanged, this, &TracesDfOverFOperation::onCalculationMethodChange);
    connect(ui->dsb_RangeMax, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TracesDfOverFOperation::onTimeRangeChangeMax);
    connect(ui->dsb_RangeMin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TracesDfOverFOperation::onTimeRangeChangeMin);
    connect(ui->list_Frames, &QListWidget::itemSelectionChanged, this, &TracesDfOverFOperation::onHeaderSelected);
    // The calculation follows what the form shows: its first item.
    mMethod = ui->cb_f0_calc->currentText();
    mSuffix = resultName;
    mBatchCapable = true;
    mRunsConcurrently = false;
    connectLoader(false);
}

TracesDfOverFOperation::~TracesDfOverFOperation()
{
    delete ui;
    releaseWidget(mWidget);
}

QWidget* TracesDfOverFOperation::optionsWidget()
{
    // The whole trace by default: its end rounded up to the box's decimals, so that the last
    // samples are never cut off.
    const double step = std::pow(10.0, ui->dsb_RangeMax->decimals());
    mTimeRangeMax = std::ceil(mLongestTraceTime * step - 1e-6) / step;
    ui->dsb_RangeMax->setValue(mTimeRangeMax);
    offerHeaders(ui->list_Frames);
    return mWidget;
}

QWidget* TracesDfOverFOperation::batchOptionsWidget()
{
    ui->dsb_RangeMax->hide();
    ui->dsb_RangeMin->hide();
    ui->labelrange->hide();
    return optionsWidget();
}

void TracesDfOverFOperation::readOptions()
{
    takeChosenTraces(ui->list_Frames);
}

void TracesDfOverFOperation::setHeaders(QStringList headers)
{
    setOfferedHeaders(ui->list_Frames, headers);
}

void TracesDfOverFOperation::onCalculationMethodChange(QString method)
{
    mMethod = method;
}

void TracesDfOverFOperation::onTimeRangeChangeMax(double time)
{
    mTimeRangeMax = time;
}

void TracesDfOverFOperation::onTimeRangeChangeMin(double time)
{
    mTimeRangeMin = time;
}

void TracesDfOverFOperation::onHeaderSelected()
{
    announceChosenHeaders(ui->list_Frames);
}

void TracesDfOverFOperation::compute(DataSeries::DataMapPtr traces)
{
    if (!traces || traces->isEmpty() || isBusy())
        return;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    mData.headers.clear();
    double lower = mTimeRangeMin;
    double upper = mTimeRangeMax;
    double window = mTimeRangeMax;
    if (mIsFromFile) {
        // A batch takes every point of each trace and averages over the whole trace, as an
        // interactive run over the whole trace does.
        mData.headers = mSelectedHeaders;
        lower = -infinity;
        upper = infinity;
        window = infinity;
    } else {
        mData.headers = mTracesToProcess;
    }
    if (!checkSelectedHeaders(traces))
        return;
    if (!(lower <= upper)) {
        mData.series.clear();
        reportRefused({QStringLiteral("the time range's lower bound (%1 s) is above its upper bound (%2 s)")
                           .arg(lower)
                           .arg(upper)});
        return;
    }
    reportBusy(preparingText());

    QVector<DataSeries> results;
    QStringList refused;
    const int count = mData.headers.size();
    for (int k = 1; k <= count; ++k) {
        const QString& header = mData.headers.at(k - 1);
        emit reportProgress(kCalculating.arg(k).arg(count), -1);
        const DataSeries* input = traces->value(header, nullptr);
        const QSharedPointer<QCPGraphDataContainer> points = cut(*input, lower, upper);
        const QString reason = refusalReason(*points, window);
        if (!reason.isEmpty() && !isCanceled()) {
            // No result for this trace; the empty entry keeps the results paired with the headers.
            refused << QStringLiteral("%1: %2").arg(header, reason);
            results.append(DataSeries());
            continue;
        }
        const cv::Mat f0 = computeF0(*points, window);
        if (f0.empty()) {
            mData.series = results;
            reportCanceled();
            return;
        }
        QVector<QCPGraphData> dfOverF = dfOverFPoints(*points, f0);
        if (isCanceled()) {
            mData.series = results;
            return;
        }
        results.append(makeResultSeries(std::move(dfOverF), *input));
    }
    mData.series = results;
    if (isCanceled())
        return;
    if (!refused.isEmpty())
        reportRefused(refused);
    reportFinished(kFinalizing);
    mData.suffix = resultName;
    if (mIsFromFile)
        saveResults();
}

QSharedPointer<QCPGraphDataContainer> TracesDfOverFOperation::cut(const DataSeries& trace, double lower, double upper)
{
    auto result = QSharedPointer<QCPGraphDataContainer>::create();
    const QSharedPointer<QCPGraphDataContainer> data = trace.getData();
    if (!data || data->isEmpty() || !(lower <= upper))
        return result;
    const auto begin = data->findBegin(lower, true);
    const auto end = data->findEnd(upper, true);
    const bool whole = begin == data->constBegin() && end == data->constEnd();
    if (whole && std::none_of(begin, end, [](const QCPGraphData& p) { return qIsNaN(p.value); })) {
        // Every point kept: the cut shares the trace's storage (the container's own copy
        // shares it until either side changes) instead of copying the whole trace.
        *result = *data;
        return result;
    }
    GraphPointsBuilder kept(int(end - begin));
    for (auto it = begin; it != end; ++it) {
        if (!qIsNaN(it->value))
            kept.append(it->key, it->value);
    }
    result->set(kept.take(), true);
    return result;
}

int TracesDfOverFOperation::windowSamples(double windowSeconds, double dt, int n)
{
    if (!(dt > 0.0) || !std::isfinite(dt) || n <= 0)
        return 0;
    const double w = windowSeconds * (1.0 / dt);
    if (std::isnan(w))
        return 0;
    if (!(double(n) > w))
        return n;
    // Below one sample the window would average nothing.
    return w < 1.0 ? 0 : int(w);
}

QString TracesDfOverFOperation::refusalReason(const QCPGraphDataContainer& cut, double windowSeconds) const
{
    const int n = cut.size();
    if (mMethod == mRunningAverageText) {
        if (n < 3)
            return QStringLiteral("fewer than three points in the time range");
        const double dt = (cut.constBegin() + 2)->key - (cut.constBegin() + 1)->key;
        if (!(dt > 0.0) || !std::isfinite(dt))
            return QStringLiteral("samples at equal times");
        if (windowSamples(windowSeconds, dt, n) < 1)
            return QStringLiteral("a running-average window shorter than one sample");
        return QString();
    }
    if (mMethod == mLeastMeanSquaresText) {
        if (n < 2)
            return QStringLiteral("fewer than two points in the time range");
        const double first = cut.constBegin()->key;
        if ((cut.constEnd() - 1)->key == first)
            return QStringLiteral("samples at equal times");
        return QString();
    }
    return QString();
}

cv::Mat TracesDfOverFOperation::computeF0(const QCPGraphDataContainer& cut, double windowSeconds) const
{
    if (isCanceled() || !refusalReason(cut, windowSeconds).isEmpty())
        return cv::Mat();
    if (mMethod == mRunningAverageText)
        return runningAverageF0(cut, windowSeconds);
    if (mMethod == mLeastMeanSquaresText)
        return leastSquaresF0(cut);
    return cv::Mat();
}

cv::Mat TracesDfOverFOperation::runningAverageF0(const QCPGraphDataContainer& cut, double windowSeconds) const
{
    const int n = cut.size();
    if (n < 3)
        return cv::Mat();
    const double dt = (cut.constBegin() + 2)->key - (cut.constBegin() + 1)->key;
    const int k = windowSamples(windowSeconds, dt, n);
    if (k < 1)
        return cv::Mat();
    // The mean of the k samples from i - k/2 on, the cut mirrored at both ends without
    // repeating the end sample (gfedcb|abcdefgh|gfedcba), as a running sum: each step adds
    // the sample entering the window and takes away the one leaving it, so the time does not
    // grow with the window. The window never passes the cut's length, so one mirroring
    // reaches every index it spans.
    const QCPGraphData* x = cut.constBegin();
    const int last = n - 1;
    auto at = [x, last](int j) { return x[j < 0 ? -j : (j > last ? 2 * last - j : j)].value; };
    cv::Mat f0(n, 1, CV_64F);
    auto* out = f0.ptr<double>(0);
    const double scale = 1.0 / k;
    const int anchor = k / 2;
    double sum = 0.0;
    for (int j = -anchor; j < k - anchor; ++j)
        sum += at(j);
    out[0] = sum * scale;
    constexpr int kCancelStride = 1 << 16;
    for (int i = 1; i < n; ++i) {
        if ((i & (kCancelStride - 1)) == 0 && isCanceled())
            return cv::Mat();
        sum += at(i - anchor + k - 1) - at(i - anchor - 1);
        out[i] = sum * scale;
    }
    return f0;
}

cv::Mat TracesDfOverFOperation::leastSquaresF0(const QCPGraphDataContainer& cut) const
{
    // Ordinary least squares of fluorescence on time, in double precision: the line that
    // minimises the vertical distances. (A fit of perpendicular distances depends on the units
    // of the two axes, so a trace in raw counts would get another baseline than the same trace
    // in volts.) Times are taken about their mean, so that a trace starting an hour into the
    // recording loses no digits to the large stamps.
    const int n = cut.size();
    if (n < 2)
        return cv::Mat();
    double meanTime = 0.0;
    double meanValue = 0.0;
    for (auto it = cut.constBegin(); it != cut.constEnd(); ++it) {
        if (isCanceled())
            return cv::Mat();
        meanTime += it->key;
        meanValue += it->value;
    }
    meanTime /= n;
    meanValue /= n;
    double covariance = 0.0;
    double spread = 0.0;
    for (auto it = cut.constBegin(); it != cut.constEnd(); ++it) {
        if (isCanceled())
            return cv::Mat();
        const double dt = it->key - meanTime;
        covariance += dt * (it->value - meanValue);
        spread += dt * dt;
    }
    const double slope = covariance / spread;
    if (!(spread > 0.0) || !std::isfinite(slope) || !std::isfinite(meanValue))
        return cv::Mat();
    cv::Mat f0(n, 1, CV_64F);
    auto* row = f0.ptr<double>(0);
    int i = 0;
    for (auto it = cut.constBegin(); it != cut.constEnd(); ++it, ++i) {
        if (isCanceled())
            return cv::Mat();
        row[i] = meanValue + slope * (it->key - meanTime);
    }
    return f0;
}

QVector<QCPGraphData> TracesDfOverFOperation::dfOverFPoints(const QCPGraphDataContainer& cut, const cv::Mat& f0) const
{
    const int n = cut.size();
    if (f0.rows < n || f0.type() != CV_64F)
        return {};
    GraphPointsBuilder points(n);
    const auto* base = f0.ptr<double>(0);
    int i = 0;
    constexpr int kCancelStride = 1 << 16;
    for (auto it = cut.constBegin(); it != cut.constEnd(); ++it, ++i) {
        if ((i & (kCancelStride - 1)) == 0 && isCanceled())
            break;
        points.append(it->key, (it->value - base[i]) * 100.0 / base[i]);
    }
    return points.take();
}

DataSeries TracesDfOverFOperation::makeResultSeries(QVector<QCPGraphData> points, const DataSeries& input)
{
    DataSeries result;
    const int count = points.size();
    result.setData(std::move(points));
    const QString header = input.getHeader();
    result.setHeader(header);
    result.setNames(header, header);
    result.setGroupName(input.getGroupName());
    // A cut of the trace (a time range, NaN samples left out) no longer lies on the input's
    // time base: it gets a time axis of its own, so that a file holding it with other traces
    // of that base keeps every trace's times right.
    QString axis = input.getTimeAxisHeader();
    if (count != input.size())
        axis = QStringLiteral("%1 %2 %3").arg(axis.isEmpty() ? kTimeHeader : axis, header, resultName);
    result.setTimeAxisHeader(axis);
    return result;
}

void TracesDfOverFOperation::reportRefused(const QStringList& refused)
{
    qWarning() << Q_FUNC_INFO << refused;
    if (mIsFromFile) {
        emit sendErrorFile(mData.filePath, refusalTag);
        return;
    }
    QString text = QStringLiteral("<b>%1F/F0 not calculated</b>").arg(QChar(0x0394));
    for (const QString& line : refused)
        text += QStringLiteral("<br>") + line.toHtmlEscaped();
    // Runs on a worker: the message waits for the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, handOver::posted([text] { Prompt::warning(nullptr, kErrorTitle, text); }), Qt::QueuedConnection);
}
