/*
 * Blanks electrode samples where an LED trace switches. optionsWidget() fills the choosers,
 * readOptions() copies the user's choice into members, and compute() takes its settings from those
 * members, so readOptions() has to run first. compute() turns the LED trace into sample indices
 * with findLedEdges(), then has removeArtifacts() zero a stretch of time from each index on in a
 * copy of the chosen electrode traces. The indices are used by position, so LED and electrodes
 * need to share their sampling.
 */
#include "plugins/Glitchsift/artifact/ArtifactRemoverOperation.h"

#include "ui_ArtifactFilterOptionWidget.h"

#include <QCoreApplication>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

ArtifactRemoverOperation::ArtifactRemoverOperation(QObject* parent)
    : TracesOperation(parent), ui(new Ui::ArtifactFilterOptionWidget), mWidget(new QWidget)
{
    ui->setupUi(mWidget);
    // In memory only: never offered in batches.
    mBatchCapable = false;
    mSuffix = resultName;
}

ArtifactRemoverOperation::~ArtifactRemoverOperation()
{
    delete ui;
    releaseWidget(mWidget);
}

QWidget* ArtifactRemoverOperation::optionsWidget()
{
    ui->list_Frames->clear();
    ui->cb_led->clear();
    for (int i = 0; i < mTracesToProcess.size(); ++i) {
        const QString& header = mTracesToProcess.at(i);
        if (header.isEmpty() || header == QLatin1String("\n"))
            continue;
        ui->list_Frames->addItem(header);
        ui->cb_led->addItem(header, i);
    }
    ui->list_Frames->setSelectionMode(QAbstractItemView::MultiSelection);
    ui->list_Frames->setCurrentRow(0);
    ui->cb_led->setCurrentIndex(ui->cb_led->count() - 1);
    return mWidget;
}

void ArtifactRemoverOperation::readOptions()
{
    QStringList chosen;
    for (const QListWidgetItem* item : ui->list_Frames->selectedItems())
        chosen << item->text();
    mElectrodeHeaders = chosen;
    mLedHeader = ui->cb_led->currentText();
    mArtifactWidth = ui->dsb_cutoff->value();
}

// {0, 0, 5, 5, 5} gives the differences 0, 5, 5, 0, 0 and so the edges 1 and 2: the sample before
// the step and the one at it. A change that rounds to 0, such as 0.4, is no edge, and mirroring
// keeps the first and last samples from ever being one.
QVector<int> ArtifactRemoverOperation::findLedEdges(const QVector<double>& values)
{
    QVector<int> edges;
    if (values.isEmpty())
        return edges;
    const cv::Mat row(1, values.size(), CV_64F, const_cast<double*>(values.constData()));
    cv::Mat derivative;
    // Kernel size 1: the central difference v[i+1] - v[i-1], mirrored at the ends.
    cv::Sobel(row, derivative, CV_64F, 1, 0, 1, 1, 0, cv::BORDER_DEFAULT);
    cv::Mat magnitude;
    cv::convertScaleAbs(derivative, magnitude); // nearest integer, saturated at 255
    std::vector<cv::Point> nonZero;
    if (cv::countNonZero(magnitude) > 0)
        cv::findNonZero(magnitude, nonZero);
    edges.reserve(int(nonZero.size()));
    for (const cv::Point& p : nonZero)
        edges.append(p.x);
    std::sort(edges.begin(), edges.end());
    return edges;
}

// With samples 1 ms apart from 0 to 5 ms, an edge at 1 and a width of 2.5 ms, the end is 3.5 ms
// and samples 1, 2 and 3 become 0. The last sample is never changed, and a width of 0 changes
// nothing.
void ArtifactRemoverOperation::removeArtifacts(const QVector<double>& times, QVector<double>& values,
                                              const QVector<int>& edges, double widthMs)
{
    const int n = std::min(times.size(), values.size());
    if (n == 0)
        return;
    const int last = n - 1;
    for (int e : edges) {
        // Edges come from the LED trace and can lie past the end of a shorter electrode trace.
        if (e < 0 || e >= last)
            continue;
        const double end = std::min(times.at(e) + widthMs / 1000.0, times.at(last));
        for (int i = e; i < last && times.at(i) < end; ++i)
            values[i] = 0.0;
    }
}

void ArtifactRemoverOperation::compute(DataSeries::DataMapPtr traces)
{
    if (!traces || traces->isEmpty() || isBusy())
        return;
    // Cleared only after the checks: a call turned away there keeps the earlier results, while a
    // missing LED trace leaves none.
    mData.headers.clear();
    mData.series.clear();
    const DataSeries* led = traces->value(mLedHeader, nullptr);
    if (!led)
        return;
    QVector<double> ledValues;
    ledValues.reserve(led->size());
    for (auto it = led->getData()->constBegin(); it != led->getData()->constEnd(); ++it)
        ledValues << it->value;
    const QVector<int> edges = findLedEdges(ledValues);

    for (const QString& header : qAsConst(mElectrodeHeaders)) {
        const DataSeries* input = traces->value(header, nullptr);
        if (!input)
            continue; // no entry: results and headers stay paired by position
        QVector<double> times;
        QVector<double> values;
        times.reserve(input->size());
        values.reserve(input->size());
        for (auto it = input->getData()->constBegin(); it != input->getData()->constEnd(); ++it) {
            times << it->key;
            values << it->value;
        }
        removeArtifacts(times, values, edges, mArtifactWidth);
        QVector<QCPGraphData> points(times.size());
        for (int i = 0; i < times.size(); ++i)
            points[i] = QCPGraphData(times.at(i), values.at(i));
        DataSeries result;
        result.setHeader(header);
        result.setTimeAxisHeader(input->getTimeAxisHeader());
        result.setGroupName(input->getGroupName()); // the device it comes from
        result.setNames(header, header);
        // The true says the points are already in time order: they keep the keys of a sorted
        // container, so no sort is needed.
        result.getData()->set(points, true);
        mData.headers << header;
        mData.series << result;
    }
    mData.suffix = resultName;
}
