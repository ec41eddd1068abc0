/*
 * Answers each filter or spike request by signal, so a caller on another thread waits for no
 * return value. Filtering goes to the factory's static method. Spike finding asks the finder to
 * check the times, detect and then cluster, and the first step that cannot go on ends the call
 * with one message. The finder's settings carry over between calls.
 */
#include "plugins/Wavenor/dsp/DspProcessor.h"

#include "pluginframework/PluginFramework.h"
#include "plugins/Wavenor/dsp/SpikeFinder.h"

#include <QDebug>

namespace {
const QString kTooFewSpikes = QStringLiteral("The number of samples found is <= 1");
const QString kTooManyClusters = QStringLiteral("The number of Clusters must be <= number of samples");
const QString kNoSpike = QStringLiteral("No spike found.");
} // namespace

DspProcessor::DspProcessor(QObject* parent)
    : AbstractProcessor(parent), mFilterFactory(new DspFilterFactory(this)), mSpikeFinder(new SpikeFinder)
{
    // Queued calls and signals copy their arguments by type name, so these names must match the
    // spelling in the signatures.
    registerPluginFrameworkMetaTypes();
    qRegisterMetaType<DspFilterFactory::DspFilterParam>("DspFilterFactory::DspFilterParam");
    qRegisterMetaType<cv::Mat>("cv::Mat");
}

DspProcessor::~DspProcessor()
{
    // Built without a parent, so it is deleted by hand, here where the full class is known.
    delete mSpikeFinder;
}

void DspProcessor::setSpikeFinderSettings(const SpikeFinderSettings& settings)
{
    mSpikeFinder->setSettings(settings);
}

SpikeFinderSettings DspProcessor::spikeFinderSettings() const
{
    return mSpikeFinder->settings();
}

void DspProcessor::applyFilters(DspFilterFactory::DspFilterParam params, DataSeries::DataMapPtr data,
                                QStringList headers)
{
    QList<DspFilterFactory::RefusedTrace> refused;
    const QVector<DataSeries> result = DspFilterFactory::process(params, data, headers, &refused);
    emit finishedProcessing(result, headers, params.type);
    if (refused.isEmpty())
        return;
    QStringList lines;
    // Both values go into one arg call, so a header that itself contains %2 is left as it is.
    for (const DspFilterFactory::RefusedTrace& trace : qAsConst(refused))
        lines << QStringLiteral("%1: %2").arg(trace.header, DspFilterFactory::refusalText(trace.reason));
    emit finishProcessWithMessage(lines.join(QLatin1Char('\n')));
}

void DspProcessor::findSpikes(cv::Mat mat, QString header)
{
    if (mat.empty() || mat.rows != 2 || mat.channels() != 1) {
        emit finishProcessWithMessage(QStringLiteral("The trace must be given as two rows: times and values"));
        return;
    }
    cv::Mat samples;
    mat.convertTo(samples, CV_64F);
    const cv::Mat times = samples.row(0).clone();
    const cv::Mat values = samples.row(1).clone();
    const QString reason = mSpikeFinder->refusalReason(times);
    if (!reason.isEmpty()) {
        emit finishProcessWithMessage(reason);
        return;
    }
    const SpikeResultsModel results = mSpikeFinder->detectSpikes(times, values);
    const int found = results.spikes.size();
    // EM starts from k-means, which needs at least as many samples as clusters. As the cluster
    // count is at least 1, only one spike with one cluster can still fail the next test.
    if (found < mSpikeFinder->settings().clusterCount) {
        emit finishProcessWithMessage(kTooManyClusters);
        return;
    }
    if (found <= 1) {
        emit finishProcessWithMessage(kTooFewSpikes);
        return;
    }
    SpikeResultsModel clustered;
    try {
        clustered = mSpikeFinder->clusterSpikes(results, SpikeFinder::maxComponents);
    } catch (const cv::Exception& e) {
        // The log gets the full text with its source position, the user only the description.
        qWarning() << Q_FUNC_INFO << e.what();
        emit finishProcessWithMessage(QStringLiteral("The spikes could not be sorted into clusters: %1")
                                          .arg(QString::fromStdString(e.err)));
        return;
    }
    if (clustered.spikes.isEmpty())
        emit finishProcessWithMessage(kNoSpike);
    else
        emit finishedFindingSpikes(clustered, header);
}
