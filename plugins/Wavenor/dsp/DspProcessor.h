#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include "datafile/CvMatMetaType.h"
#include "pluginframework/AbstractProcessor.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/SpikeRecords.h"
#include "plugins/Wavenor/filter/DspFilterFactory.h"

class SpikeFinder;

// The filter plug-in's worker: the forward-backward filtering of traces and the spike
// finding as invokable methods, for a host that moves it to a thread of its own and invokes
// them queued (every argument type is a registered meta type). Results and messages are
// signals emitted on the thread that runs the method. Nothing in the suite creates one yet:
// the plug-in's Filter button uses the filter factory directly.
class DspProcessor : public AbstractProcessor
{
    Q_OBJECT

public:
    explicit DspProcessor(QObject* parent = nullptr);
    ~DspProcessor() override;

    // The settings the spike finding uses; set them before invoking findSpikes.
    void setSpikeFinderSettings(const SpikeFinderSettings& settings);
    SpikeFinderSettings spikeFinderSettings() const;

    // Filters the traces of data named in headers: finishedProcessing with one result per
    // header the map holds, the headers as received and the filter type as tag. Refused
    // traces (empty results) are also named in one finishProcessWithMessage.
    Q_INVOKABLE void applyFilters(DspFilterFactory::DspFilterParam params, DataSeries::DataMapPtr data,
                                  QStringList headers);
    // Finds and clusters the spikes of a trace given as 2 × N (row 0 times in s, row 1
    // values): finishedFindingSpikes with the clustered spikes and header as tag, or one
    // finishProcessWithMessage saying why not.
    Q_INVOKABLE void findSpikes(cv::Mat mat, QString header);

signals:
    void finishedProcessing(QVector<DataSeries> result, QStringList processedHeaders, QString tag);
    void finishedFindingSpikes(SpikeResultsModel results, QString tag);
    void finishProcessWithMessage(QString msg);

private:
    DspFilterFactory* mFilterFactory = nullptr;
    SpikeFinder* mSpikeFinder = nullptr;
};
