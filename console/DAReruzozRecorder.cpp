// Recording and export of the electrophysiology console.
//
// The console's samples come from up to four streams with clocks of their own: the console
// channels (analog inputs, digital lines, analog outputs), the two wireless-headstage antennas
// and the Intan headstage on the HDMI port. Every save sends every sample that arrived in each
// of them; the display lets each stream's saved samples go up to one common time, but never
// into the history that stream's own device keeps. Every stream keeps its own columns, header
// rows and, for CSV, its own file.

#include "console/DAReruzozRecorder.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/constants/ConsoleConstants.h"
#include "common/constants/DataFileConstants.h"
#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "console/DAReruzozModel.h"
#include "consoledevices/StreamingDevices.h"
#include "usb/DataPingPong.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/SavingManager.h"
#include "datafile/SavingMenu.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "common/LogCategories.h"
#include "common/TraceKinds.h"
#include "console/ConsoleWindowConstants.h"

namespace
{
using Models = ConsoleRecorder::Models;
using nsConsoleDevices::ConsoleDeviceIdentifier;

// The headstage streams, in the order their blocks are written.
const QList<ConsoleDeviceIdentifier> headstageStreams{nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2,
                                                      nsConsoleDevices::Hdmi};

// Position of a stream's temporary name among ConsoleRecorder::getTemporaryFilenames
// (console, HDMI port, antenna 1, antenna 2); -1 for another kind.
int temporaryNameIndex(int device)
{
    switch (device) {
    case nsConsoleDevices::Hdmi:
        return 1;
    case nsConsoleDevices::Antenna1:
        return 2;
    case nsConsoleDevices::Antenna2:
        return 3;
    default:
        return -1;
    }
}

QString streamSuffix(int device)
{
    switch (device) {
    case nsConsoleDevices::Hdmi:
        return savingConstants::hdmiSuffix;
    case nsConsoleDevices::Antenna1:
        return savingConstants::antenna1Suffix;
    case nsConsoleDevices::Antenna2:
        return savingConstants::antenna2Suffix;
    default:
        return QString();
    }
}

// The samples of the console channels at or before `time`: as many as the trace that gives the
// block its times holds there (the demodulated traces may lag behind it).
int countUpTo(const Models& models, double time)
{
    int count = 0;
    for (const auto& model : models) {
        if (!model || ConsoleRecorder::pointCount(model) == 0)
            continue;
        const int type = model->getGraphType();
        // The kinds that bound a console block (see SavingManager::getSavingMatrices).
        if (type != nsTraceKinds::Physical && type != nsTraceKinds::Lockin)
            continue;
        const auto data = model->getData();
        const auto end = std::upper_bound(data->constBegin(), data->constEnd(), time,
                                          [](double t, const QCPGraphData& p) { return t < p.key; });
        count = std::max(count, int(end - data->constBegin()));
    }
    return count;
}

// The time up to which a stream holds more history than its own device keeps: the key of the
// device's first model's (count - kept)-th point; -infinity when it holds no more than it keeps.
// Each stream is measured by its own count and clock: a stream whose times trail the others
// (one that started later and counts from its own first sample, or one delivered late) keeps
// its own history, where one cut time for every stream would trim it below its window.
double keptHistoryCut(const QSharedPointer<AbstractConsoleDevice>& device)
{
    const auto streaming = qSharedPointerDynamicCast<StreamingConsoleDevice>(device);
    if (!streaming || !streaming->getDataPingPong())
        return -std::numeric_limits<double>::infinity();
    const auto models = streaming->getDataModels();
    if (models.isEmpty() || ConsoleRecorder::pointCount(models.first()) == 0)
        return -std::numeric_limits<double>::infinity();
    const int beyond = ConsoleRecorder::pointCount(models.first()) - streaming->getDataPingPong()->getPointsToKeep();
    if (beyond < 1)
        return -std::numeric_limits<double>::infinity();
    return ConsoleRecorder::keyAt(models.first(), beyond - 1);
}

int firstDevice(const Models& models)
{
    return models.isEmpty() || !models.first() ? -1 : models.first()->getDeviceIdentifier();
}

// The header rows of an antenna block, and of any headstage block in CSV.
DataAsyncSaver::savingHeaders streamHeaders(const SavingManager& manager, const Models& models)
{
    return {manager.buildGraphNamesRow(models), manager.buildConsoleTimeHeaderRow(models),
            manager.buildSourceRow(models)};
}
} // namespace

// ---- one block of a running recording ------------------------------------------------------

ConsoleRecorder::Models DAReruzozRecorder::getStreamDataModels(ConsoleDeviceIdentifier stream) const
{
    if (stream == nsConsoleDevices::Hdmi)
        return consoleModel()->getDataModelsForDevice(nsConsoleDevices::Hdmi);
    auto* model = qobject_cast<DAReruzozModel*>(consoleModel());
    if (!model || (stream != nsConsoleDevices::Antenna1 && stream != nsConsoleDevices::Antenna2))
        return {};
    return model->orderDataModels(model->getAntennaDataModels(stream == nsConsoleDevices::Antenna1 ? 0 : 1), stream);
}

double DAReruzozRecorder::getSaveCutTime(int n)
{
    // The cut falls after the n-th unsaved point of a model that holds at least n: a model
    // holding exactly n is saved whole. The earliest such time over all models cuts every
    // stream, so that no stream runs ahead of the others in the file.
    if (n < 1)
        return -1;
    bool found = false;
    double cut = std::numeric_limits<double>::infinity();
    for (const auto& model : consoleModel()->getDataModels()) {
        if (pointCount(model) < n)
            continue;
        cut = std::min(cut, keyAt(model, n - 1));
        found = true;
    }
    return found ? cut : -1;
}

void DAReruzozRecorder::saveDataAndRemove(int n)
{
    if (!mSavingManager)
        initSavingManager();
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    const double cut = getSaveCutTime(n);
    if (cut <= -1)
        return;
    const bool dataFile = mTempFilename.contains(savingConstants::orvexExtension);
    const QString consoleType = savingDeviceText();

    // Every sample that arrived goes to the file below, whatever each stream's display keeps.
    // The display lets a stream's samples go up to the common cut, but never into the history
    // its own device keeps: a save asked by one stream trims no other stream below its window
    // because that stream's times trail. A stream without a streaming device takes the common
    // cut.
    const auto displayCut = [this, cut](ConsoleDeviceIdentifier id) {
        const auto streaming = qSharedPointerDynamicCast<StreamingConsoleDevice>(consoleModel()->getConsoleDevice(id));
        return streaming && !streaming->getDataModels().isEmpty() ? std::min(cut, keptHistoryCut(streaming)) : cut;
    };

    // The console channels: every unsaved sample, decimated when asked; the display keeps the
    // input block's history. (Not their oldest n: n counts the samples of whichever stream asked,
    // at its own rate.)
    const double consoleCut = displayCut(nsConsoleDevices::AnalogIn);
    const int consoleSamples = std::isfinite(consoleCut) ? countUpTo(getSavingDataModels(), consoleCut) : 0;
    // While the saver is behind, nothing new is taken: the samples wait in their traces, and the
    // display lets only saved ones go.
    const bool take = !savingBacklogFull();
    if (!take)
        trimSavedSamples(getSavingDataModels(), consoleSamples);
    const RecordedBlock console = take ? takeRecordedBlock(consoleSamples) : RecordedBlock();

    // The headstage streams: every sample up to the cut leaves its models.
    QList<QPair<Models, cv::Mat>> streams;
    for (const ConsoleDeviceIdentifier id : headstageStreams) {
        const Models models = getStreamDataModels(id);
        if (models.isEmpty()) {
            streams.append({models, cv::Mat()});
            continue;
        }
        // Every sample that arrived goes to the file; the display lets those up to the stream's
        // own cut go.
        const cv::Mat block = take ? takeUnsavedStream(models, std::numeric_limits<double>::infinity()) : cv::Mat();
        // Traces of the stream shown but never saved (filtered ones) follow it.
        const double streamCut = displayCut(id);
        const double last = std::isfinite(streamCut) ? trimSavedStream(models, streamCut)
                                                     : -std::numeric_limits<double>::infinity();
        if (std::isfinite(last)) {
            for (const auto& model : consoleModel()->getDataModels())
                if (model && model->getDeviceIdentifier() == id && !models.contains(model))
                    model->removeDataBefore(last);
        }
        mBlocksSentThisRecording = mBlocksSentThisRecording || block.rows > 0;
        if (!dataFile && take)
            saveStreamBlock(block, models);
        streams.append({models, block});
    }
    mBlocksSentThisRecording = mBlocksSentThisRecording || !console.matrices.isEmpty();

    if (!dataFile) {
        if (!console.matrices.isEmpty())
            emitRecordedBlocks(console.matrices, console.models);
        return;
    }
    // One data file: antenna 1, antenna 2, the console, the HDMI port; the header rows tell the
    // saver which stream and columns each block holds.
    for (int s = 0; s < 2; ++s)
        if (streams.at(s).second.rows > 0)
            emit sendSaveDataOverflowed(streams.at(s).second, streamHeaders(*mSavingManager, streams.at(s).first),
                                        mTempFilename, consoleType);
    if (!console.matrices.isEmpty())
        emitRecordedBlocks(console.matrices, console.models);
    if (streams.at(2).second.rows > 0)
        emit sendSaveDataOverflowed(streams.at(2).second, buildHdmiHeaders(streams.at(2).first), mTempFilename,
                                    consoleType);
}

cv::Mat DAReruzozRecorder::takeUnsavedStream(const Models& models, double time)
{
    if (!mSavingManager)
        initSavingManager();
    QVector<double> after;
    for (const auto& model : models)
        after << savedUpTo(model.data());
    const cv::Mat block = mSavingManager->getStreamMatrixAfter(models, after, time);
    // Every sample of the block counts as sent: each model's last one up to time.
    for (int j = 0; j < models.size(); ++j) {
        const auto& model = models.at(j);
        if (pointCount(model) == 0)
            continue;
        const auto data = model->getData();
        const auto end = std::upper_bound(data->constBegin(), data->constEnd(), QCPGraphData(time, 0.0),
                                          [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
        if (end != data->constBegin() && (end - 1)->key > after.at(j))
            markSavedUpTo(model.data(), (end - 1)->key);
    }
    return block;
}

double DAReruzozRecorder::trimSavedStream(const Models& models, double time)
{
    double trimmed = -std::numeric_limits<double>::infinity();
    for (const auto& model : models) {
        const double upTo = std::min(time, savedUpTo(model.data()));
        if (!std::isfinite(upTo) || pointCount(model) == 0)
            continue;
        // Exactly the points at or before upTo.
        model->removePointsBefore(std::nextafter(upTo, std::numeric_limits<double>::infinity()));
        trimmed = std::max(trimmed, upTo);
    }
    return trimmed;
}

void DAReruzozRecorder::saveArrivedSamples()
{
    if (!isRecording() || !shouldSaveData() || savingBacklogFull())
        return;
    ConsoleRecorder::saveArrivedSamples();
    const bool dataFile = mTempFilename.contains(savingConstants::orvexExtension);
    const QString consoleType = savingDeviceText();
    for (const ConsoleDeviceIdentifier id : headstageStreams) {
        const Models models = getStreamDataModels(id);
        if (models.isEmpty())
            continue;
        const cv::Mat block = takeUnsavedStream(models, std::numeric_limits<double>::infinity());
        if (block.rows == 0)
            continue;
        mBlocksSentThisRecording = true;
        if (!dataFile)
            saveStreamBlock(block, models);
        else
            emit sendSaveDataOverflowed(block,
                                        id == nsConsoleDevices::Hdmi ? buildHdmiHeaders(models)
                                                                     : streamHeaders(*mSavingManager, models),
                                        mTempFilename, consoleType);
    }
}

double DAReruzozRecorder::recordedValuesPerSecond() const
{
    double values = ConsoleRecorder::recordedValuesPerSecond();
    const double boxRate = console().globalSettings().analogIn()->getAcquisitionRate();
    // Each headstage stream: its time column and its traces, at their own rate.
    for (const ConsoleDeviceIdentifier id : headstageStreams) {
        const Models models = getStreamDataModels(id);
        if (models.isEmpty())
            continue;
        values += traceRate(models.first(), boxRate);
        for (const auto& model : models)
            values += traceRate(model, boxRate);
    }
    return values;
}

void DAReruzozRecorder::saveStreamBlock(cv::Mat block, const Models& models)
{
    const int index = temporaryNameIndex(firstDevice(models));
    if (index < 0 || !mSavingManager)
        return;
    const cv::Mat rows = mSavingManager->mergeRowsWithSameTime(mSavingManager->sortRowsByTime(block));
    emit sendSaveDataOverflowed(rows, streamHeaders(*mSavingManager, models), getTemporaryFilenames().value(index),
                                nsHDF5::deviceTypeNames.value(console().getSavingDeviceType()));
}

DataAsyncSaver::savingHeaders DAReruzozRecorder::buildHdmiHeaders(const Models& models)
{
    if (!mSavingManager)
        initSavingManager();
    const QStringList names = mSavingManager->buildConsoleTimeHeaderRow(models);
    return {names, names, {savingConstants::hdmiName}};
}

// ---- export --------------------------------------------------------------------------------

void DAReruzozRecorder::exportData(QString filename)
{
    if (filename.isEmpty())
        mFinalExportQueued = false;
    if (!mSavingManager)
        initSavingManager();
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    mIsRecording = false;
    view()->blockView(true, nullptr);
    emit console().statusChanged(savingDataPleaseWaitText, 0);
    // Whether this recording already wrote blocks to its temporary files; an export to a
    // chosen file starts files of its own.
    const bool recordedBlocks = mBlocksSentThisRecording && filename.isEmpty();
    mBlocksSentThisRecording = false;

    const ExportTarget target = makeExportTarget(filename);
    const QString consoleType = savingDeviceText();
    const Models consoleModels = getSavingDataModels();
    const QList<QPair<int, cv::Mat>> consoleBlocks =
        getExportBlocks(consoleModels, *target.properties, filename.isEmpty());

    QList<QPair<Models, cv::Mat>> streams;
    bool anyModel = !consoleModels.isEmpty();
    bool anyRow = !consoleBlocks.isEmpty();
    for (const ConsoleDeviceIdentifier id : headstageStreams) {
        const Models models = getStreamDataModels(id);
        // The end of a recording takes what is not in its file yet; an export every sample.
        const double all = std::numeric_limits<double>::infinity();
        const cv::Mat block = models.isEmpty()       ? cv::Mat()
                              : filename.isEmpty() ? takeUnsavedStream(models, all)
                                                   : mSavingManager->getStreamMatrix(models, all);
        anyModel = anyModel || !models.isEmpty();
        anyRow = anyRow || block.rows > 0;
        streams.append({models, block});
    }
    // Nothing buffered and nothing recorded before: no file to write or finish.
    if (!anyModel || (!anyRow && !recordedBlocks)) {
        reactivateAcquisition();
        emit console().statusChanged(noDataToSaveText, 0);
        return;
    }

    if (target.dataFile) {
        QList<QPair<cv::Mat, DataAsyncSaver::savingHeaders>> blocks;
        for (int s = 0; s < 2; ++s)
            if (streams.at(s).second.rows > 0)
                blocks.append({streams.at(s).second, streamHeaders(*mSavingManager, streams.at(s).first)});
        for (const auto& block : consoleBlocks)
            blocks.append({mSavingManager->sortRowsByTime(block.second), dataFileHeaders(consoleModels, block.first)});
        if (streams.at(2).second.rows > 0)
            blocks.append({streams.at(2).second, buildHdmiHeaders(streams.at(2).first)});
        // A recording whose samples all went out with its blocks still has its file finished.
        if (blocks.isEmpty())
            blocks.append({cv::Mat(0, 1, CV_64F), dataFileHeaders(consoleModels, -1)});
        for (int i = 0; i < blocks.size(); ++i)
            emit saveOrvexData(blocks.at(i).first, target.temporaryFiles.value(0), blocks.at(i).second,
                               target.properties, i + 1 == blocks.size(), consoleType);
    } else {
        for (const auto& stream : qAsConst(streams))
            if (!stream.first.isEmpty())
                exportStream(stream.second, stream.first, filename);
        if (!consoleModels.isEmpty()) {
            // The console's file carries the plain name, whatever a stream's name added to it.
            QString& name = target.properties->fileName;
            for (const QString& suffix :
                 {savingConstants::hdmiSuffix, savingConstants::antenna1Suffix, savingConstants::antenna2Suffix})
                name.remove(suffix);
            emit saveData(buildCsvMatrix(consoleBlocks, consoleModels), target.temporaryFiles.value(0),
                          csvHeaders(consoleModels), target.properties);
        }
    }

    if (!filename.isEmpty()) {
        // The saving dialog keeps the chosen file's name and folder for the next recording.
        const auto properties = view()->getSavingProperties();
        if (properties && view()->getSavingMenu()) {
            properties->folder = target.properties->folder;
            view()->getSavingMenu()->setFileName(QFileInfo(filename).completeBaseName());
            view()->getSavingMenu()->updateProperties();
        }
    }
}

void DAReruzozRecorder::exportStream(cv::Mat block, const Models& models, QString filename)
{
    const int device = firstDevice(models);
    const int index = temporaryNameIndex(device);
    if (index < 0)
        return;
    if (!mSavingManager)
        initSavingManager();
    // A record of the stream's own: the saver reads it when it writes, and the console's
    // file keeps the plain name.
    const ExportTarget target = makeExportTarget(filename);
    target.properties->fileName += streamSuffix(device);
    emit saveData(mSavingManager->sortRowsByTime(block), target.temporaryFiles.value(index),
                  streamHeaders(*mSavingManager, models), target.properties);
}
