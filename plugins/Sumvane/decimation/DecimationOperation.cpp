/*
 * Keeps every n-th point of the chosen traces. The form's signals keep the factor and the chosen
 * headers current, and compute() fixes the header list in mData, has decimate() build one series
 * per trace found, then reports the end of the run. Results are saved here only when mIsFromFile
 * is set.
 */
#include "plugins/Sumvane/decimation/DecimationOperation.h"

#include "ui_DecimationOperationWidget.h"

#include <QCoreApplication>
#include <QThread>

namespace {
const QString kPreparing = QStringLiteral("Preparing for Decimation");
const QString kFinalizing = QStringLiteral("Finalizing...");
} // namespace

DecimationOperation::DecimationOperation(QObject* parent)
    : TracesOperation(parent), mForm(new Ui::DecimationOperationWidget), mWidget(new QWidget)
{
    mForm->setupUi(mWidget);
    connect(mForm->list_Frames, &QListWidget::itemSelectionChanged, this, &DecimationOperation::onHeaderSelected);
    connect(mForm->sb_decimation, qOverload<int>(&QSpinBox::valueChanged), this,
            &DecimationOperation::onDecimationChanged);
    mDecimationFactor = 2;
    mSuffix = resultName;
    mBatchCapable = true;
    mRunsConcurrently = false;
    connectLoader(false);
}

DecimationOperation::~DecimationOperation()
{
    // Frees only the struct of pointers that setupUi filled; the controls themselves are children
    // of mWidget.
    delete mForm;
    releaseWidget(mWidget);
}

QWidget* DecimationOperation::optionsWidget()
{
    offerHeaders(mForm->list_Frames);
    return mWidget;
}

void DecimationOperation::readOptions()
{
    takeChosenTraces(mForm->list_Frames);
}

void DecimationOperation::setHeaders(QStringList headers)
{
    setOfferedHeaders(mForm->list_Frames, headers);
}

void DecimationOperation::onHeaderSelected()
{
    announceChosenHeaders(mForm->list_Frames);
}

void DecimationOperation::onDecimationChanged(int decimation)
{
    mDecimationFactor = decimation;
}

void DecimationOperation::compute(DataSeries::DataMapPtr traces)
{
    if (!traces || traces->isEmpty() || isBusy())
        return;
    // Set before decimate() runs, because that method takes its traces and their order from this
    // list.
    mData.headers = mIsFromFile ? mSelectedHeaders : mTracesToProcess;
    if (!checkSelectedHeaders(traces))
        return;
    reportBusy(kPreparing);
    mData.series = decimate(traces);
    // A canceled decimate() may return fewer series than there are headers, so the run ends before
    // they are reported as finished or saved.
    if (isCanceled()) {
        reportCanceled();
        return;
    }
    reportFinished(kFinalizing);
    mData.suffix = resultName;
    if (!isCanceled() && mIsFromFile)
        saveResults();
}

QVector<DataSeries> DecimationOperation::decimate(DataSeries::DataMapPtr traces) const
{
    QVector<DataSeries> results;
    // A factor below 1 would make the division and the modulo below fail on zero.
    const int factor = std::max(1, mDecimationFactor);
    // Results pair with mData's headers by position, so they follow that list.
    for (const QString& header : mData.headers) {
        const DataSeries* input = traces ? traces->value(header, nullptr) : nullptr;
        if (!input)
            continue;
        QVector<QPointF> kept;
        // Enough for every kept point: 10 points at factor 3 keep indexes 0, 3, 6 and 9, which is
        // 10 / 3 + 1 = 4.
        kept.reserve(input->size() / factor + 1);
        int i = 0;
        for (auto it = input->getData()->constBegin(); it != input->getData()->constEnd(); ++it, ++i) {
            if (i % factor == 0)
                kept.append(QPointF(it->key, it->value));
        }
        DataSeries result;
        result.setData(kept);
        results.append(result);
        // Checked between traces, so the trace in progress is always completed.
        if (isCanceled())
            break;
    }
    return results;
}
