/*
 * Derives the pulse timing of the box's outputs from one settings record and buffers samples, tags
 * and packages for saving. translateSettings validates the record, then builds each pulse and
 * signals it to the view; only a full apply goes on to the encoder, the stored channels and the
 * camera settings. Edits of single outputs arrive in the on...Received slots and may turn another
 * line into a trigger input. These paths share zekaChannels, where position equals channel index.
 * startRecordingContainers has to run before addSamples can record, and flushPendingData hands on
 * the packages still waiting.
 */
#include "cmosryz/CmosRyzModel.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(lcCmosModel, "orvex.cmosryz.model")

namespace {
constexpr int cameraOneIndex = 0;
constexpr int cameraTwoIndex = 4;
constexpr int firstDigitalLine = 5;
} // namespace

CmosRyzModel::CmosRyzModel(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < channelCount; ++i) {
        QSharedPointer<ZEKASettings> channel(new ZEKASettings());
        channel->setChannelIndex(i);
        zekaChannels.append(channel);
    }
}

double CmosRyzModel::cameraFrameRateFor(double samplingRate, int cycles)
{
    // The frame rate is samplingRate times cycles, and rounding moves it to one that whole steps
    // can hold. At 30 and 2 cycles, 100000 / 60 is 1666.67, rounded to 1667, which gives 59.988
    // instead of 60. A product above 200000 rounds to zero steps, hence the 0.0.
    const double steps = std::round(100000.0 / (samplingRate * cycles));
    return steps > 0 ? 100000.0 / steps : 0.0;
}

bool CmosRyzModel::translateSettings(QSharedPointer<CmosRyzSettings> newSettings, bool fullApply)
{
    if (!newSettings) {
        emit settingsRefused(tr("No acquisition settings."));
        return false;
    }
    const QString error = newSettings->validationError();
    if (!error.isEmpty()) {
        qCWarning(lcCmosModel) << "acquisition settings refused:" << error;
        emit settingsRefused(error);
        return false;
    }

    // These members are set before any pulse is built: publishChannel reads isFullApply to decide
    // about containers and the encoder, and the builders read settings and cameraFrameRate.
    isFullApply = fullApply;
    settings = newSettings;
    cameraSerials = settings->getCameraSerials();
    cameraFrameRate = cameraFrameRateFor(settings->getSamplingRate(), settings->getNbOfCycle());
    const QString first = cameraSerials.value(0);
    const QString second = cameraSerials.value(1);

    QList<QSharedPointer<ZEKASettings>> built;
    const int preset = settings->getSettingPreset();
    switch (preset) {
    case 0:
        built << makeCameraOneTrigger(true) << makeExcitationOne(true);
        break;
    case 1:
        built << makeCameraOneTrigger(true) << makeExcitationOne(true) << makeExcitationTwo();
        break;
    case 2:
        built << makeCameraOneTrigger(true) << makeExcitationOne(true) << makeExcitationTwo() << makeExcitationThree();
        break;
    case 3:
    case 4:
        built << makeCameraOneTrigger(true) << makeCameraTwoTrigger() << makeExcitationOne(true)
              << makeExcitationTwo() << makeExcitationThree();
        break;
    default:
        break;
    }

    // A preview ends here: settings and cameraFrameRate are replaced by now, but the stored
    // channels, video channels and camera settings stay as they were.
    if (!isFullApply)
        return true;

    for (const auto& channel : qAsConst(built))
        store(channel);
    videoChannels.clear();
    // cycleIndex is -1 where the video channel is the only one of its camera in the preset;
    // otherwise it is the channel's place among those sharing the first camera. In preset 3,
    // channels 0 and 1 share it and channel 2 has the second camera to itself.
    switch (preset) {
    case 0:
        makeVideoChannel(0, -1, false, first);
        emit enableCameraTwoSettings(false);
        break;
    case 1:
        makeVideoChannel(0, 0, false, first);
        makeVideoChannel(1, 1, false, first);
        emit enableCameraTwoSettings(false);
        break;
    case 2:
        makeVideoChannel(0, 0, true, first);
        makeVideoChannel(1, 1, true, first);
        makeVideoChannel(2, 2, false, first);
        emit enableCameraTwoSettings(false);
        break;
    case 3:
        makeVideoChannel(0, 0, false, first);
        makeVideoChannel(1, 1, false, first);
        makeVideoChannel(2, -1, false, second);
        emit enableCameraTwoSettings(true);
        break;
    case 4:
        makeVideoChannel(0, 0, true, first);
        makeVideoChannel(1, 1, true, first);
        makeVideoChannel(2, -1, false, second);
        emit enableCameraTwoSettings(true);
        break;
    default:
        break;
    }

    makeCameraSettings();
    if (settings->getTriggerSource() != 0)
        makeTriggerInput();
    applyBinning();
    emit translatedSettingsReady();
    return true;
}

// Needs a non-null settings, which translateSettings guarantees. The trigger source and mode carry
// over to the output pulses, while the builders overwrite the period.
QSharedPointer<ZEKASettings> CmosRyzModel::pulseBase() const
{
    QSharedPointer<ZEKASettings> channel(new ZEKASettings());
    channel->setMode(nsZEKA::Square);
    channel->setIsActive(true);
    channel->setIsFrequency(true);
    channel->setIsTimeOn(true);
    channel->setPeriodInMs(settings->getPeriodMs());
    channel->setTriggerSource(settings->getTriggerSource());
    channel->setTriggerMode(settings->getTriggerMode());
    return channel;
}

// The camera fires c times in the period t. With t = 60 ms and c = 3 the pulse repeats every 20
// ms, starts at 1 ms and lasts 16 ms, so it ends at 17 ms, 4 ms before the next start. The on-time
// is positive only while t / c is above 4 ms.
QSharedPointer<ZEKASettings> CmosRyzModel::makeCameraOneTrigger(bool publish)
{
    const double t = settings->getPeriodMs();
    const double c = settings->getNbOfCycle();
    auto channel = pulseBase();
    channel->setChannelIndex(cameraOneIndex);
    channel->setPeriodInMs(t / c);
    channel->setFrequencyInHz(cameraFrameRate);
    channel->setTimeOnInMs(t / c - 4.0);
    channel->setStartingDelayInMs(1.0);
    if (publish)
        publishChannel(channel);
    return channel;
}

// Starts from camera one's pulse, left unpublished so that output 0 is not sent twice, and fires
// once per period. With t = 60 and c = 3 the delay is 1 + 40 = 41 ms; with t = 40 and c = 2 it is
// 1 + 20 = 21 ms.
QSharedPointer<ZEKASettings> CmosRyzModel::makeCameraTwoTrigger()
{
    const double t = settings->getPeriodMs();
    const int cycles = settings->getNbOfCycle();
    const double c = cycles;
    auto channel = makeCameraOneTrigger(false);
    channel->setChannelIndex(cameraTwoIndex);
    channel->setPeriodInMs(t);
    channel->setFrequencyInHz(cameraFrameRate / c);
    channel->setTimeOnInMs(t / c - 4.0);
    const double delay = 1.0 + (cycles == 2 ? t / c : 2.0 * t / c);
    channel->setStartingDelayInMs(delay);
    publishChannel(channel);
    if (isFullApply)
        emit sendStartingDelayToCamera(delay);
    return channel;
}

// Stays on 2 ms longer than the camera pulses: 18 ms against 16 ms at t = 60 and c = 3. The other
// two excitations copy this pulse unpublished and change only index and delay.
QSharedPointer<ZEKASettings> CmosRyzModel::makeExcitationOne(bool publish)
{
    const double t = settings->getPeriodMs();
    const double c = settings->getNbOfCycle();
    auto channel = pulseBase();
    channel->setChannelIndex(1);
    channel->setPeriodInMs(t);
    channel->setFrequencyInHz(cameraFrameRate / c);
    channel->setTimeOnInMs(t / c - 2.0);
    if (publish)
        publishChannel(channel);
    return channel;
}

QSharedPointer<ZEKASettings> CmosRyzModel::makeExcitationTwo()
{
    const double t = settings->getPeriodMs();
    const double c = settings->getNbOfCycle();
    auto channel = makeExcitationOne(false);
    channel->setChannelIndex(2);
    channel->setStartingDelayInMs(t / c);
    publishChannel(channel);
    return channel;
}

// On from 40 to 58 ms at t = 60 and c = 3, which encloses camera two's pulse from 41 to 57 ms.
// Below three cycles it starts at t / 2, so with two cycles it coincides with the second
// excitation.
QSharedPointer<ZEKASettings> CmosRyzModel::makeExcitationThree()
{
    const double t = settings->getPeriodMs();
    auto channel = makeExcitationOne(false);
    channel->setChannelIndex(3);
    channel->setStartingDelayInMs(settings->getNbOfCycle() < 3 ? t / 2.0 : 2.0 * t / 3.0);
    publishChannel(channel);
    return channel;
}

void CmosRyzModel::makeVideoChannel(int index, int cycleIndex, bool threeCycles, const QString& serial)
{
    QSharedPointer<CmosRyzVideoChannel> channel(new CmosRyzVideoChannel());
    channel->index = index;
    channel->cycleIndex = cycleIndex;
    channel->threeCycles = threeCycles;
    channel->cameraSerial = serial;
    videoChannels.append(channel);
}

void CmosRyzModel::makeCameraSettings()
{
    cameraSettings.reset(new CameraSettings());
    cameraSettings->setFormat(settings->getFormat());
    cameraSettings->setFrameRates(settings->getCameraFrameRates());
    cameraSettings->setSerials(cameraSerials);
}

void CmosRyzModel::makeTriggerInput()
{
    QSharedPointer<ZEKASettings> input(new ZEKASettings());
    // Trigger sources count from 1 and 0 means none, so source 6 is channel index 5.
    input->setChannelIndex(settings->getTriggerSource() - 1);
    input->setMode(nsZEKA::Input);
    input->setIsActive(true);
    publishChannel(input);
    store(input);
}

// True while the source line is not yet an active input. The range test must precede
// zekaChannels.at, which does not accept an index outside the list.
bool CmosRyzModel::needsTriggerInput(const QSharedPointer<ZEKASettings>& channel) const
{
    const int source = channel->getTriggerSource();
    if (source == 0 || channel->getMode() == nsZEKA::Input)
        return false;
    // Only an existing output can trigger; any other source names no channel of the box.
    if (source < 1 || source > channelCount)
        return false;
    const auto& line = zekaChannels.at(source - 1);
    return !line->isActive() || line->getMode() != nsZEKA::Input;
}

void CmosRyzModel::makeTriggerChannel(int source)
{
    QSharedPointer<ZEKASettings> input(new ZEKASettings());
    input->setChannelIndex(source - 1);
    input->setIsActive(true);
    input->setMode(nsZEKA::Input);
    store(input);
    ensurePreviewContainer(input->getChannelIndex());
    emit sendNewSettingsToView(input, previewContainers.value(input->getChannelIndex()));
    emit sendNewSettingsToEncoder(input);
}

void CmosRyzModel::store(const QSharedPointer<ZEKASettings>& channel)
{
    const int index = channel->getChannelIndex();
    if (index >= 0 && index < zekaChannels.size())
        zekaChannels[index] = channel;
}

void CmosRyzModel::applyBinning()
{
    for (const auto& channel : qAsConst(videoChannels))
        channel->binFactor = settings->getBinFactor();
}

// An existing container is kept, so its samples survive a further apply and holders of the pointer
// still see new ones.
void CmosRyzModel::ensurePreviewContainer(int channelIndex)
{
    if (!isFullApply || previewContainers.contains(channelIndex))
        return;
    previewContainers.insert(channelIndex, QSharedPointer<QCPGraphDataContainer>(new QCPGraphDataContainer()));
}

void CmosRyzModel::publishChannel(const QSharedPointer<ZEKASettings>& channel)
{
    ensurePreviewContainer(channel->getChannelIndex());
    emit sendApplySettingsToView(channel, previewContainers.value(channel->getChannelIndex()));
    if (isFullApply)
        emit sendNewSettingsToEncoder(channel);
}

void CmosRyzModel::onApplySettingsReceived(QSharedPointer<ZEKASettings> channel)
{
    if (!channel || channel->getChannelIndex() < 0 || channel->getChannelIndex() >= channelCount) {
        emit settingsRefused(tr("The box has no output %1.").arg(channel ? channel->getChannelIndex() + 1 : 0));
        return;
    }
    channel->setIsActive(true);
    store(channel);
    // Without this, ensurePreviewContainer would create nothing if the last translation was a
    // preview.
    isFullApply = true;
    ensurePreviewContainer(channel->getChannelIndex());
    emit sendApplySettingsToView(channel, previewContainers.value(channel->getChannelIndex()));
    emit sendNewSettingsToEncoder(channel);
    if (needsTriggerInput(channel))
        makeTriggerChannel(channel->getTriggerSource());
    // Sent after the trigger line has been handled, so the list includes an input made for it.
    emit sendUptdatedZEKAsetting(zekaChannels);
}

// Unlike an apply, an edit sends the channel only to the encoder and leaves isFullApply alone;
// isEditing has no effect. The object is stored as received, so the caller shares it with the
// model.
void CmosRyzModel::onEditedSettingsReceived(QSharedPointer<ZEKASettings> channel, bool isEditing)
{
    Q_UNUSED(isEditing)
    if (!channel || channel->getChannelIndex() < 0 || channel->getChannelIndex() >= channelCount) {
        emit settingsRefused(tr("The box has no output %1.").arg(channel ? channel->getChannelIndex() + 1 : 0));
        return;
    }
    channel->setIsActive(true);
    store(channel);
    emit sendNewSettingsToEncoder(channel);
    if (needsTriggerInput(channel))
        makeTriggerChannel(channel->getTriggerSource());
}

// Outputs triggered by this line are released first, so the encoder hears of them before the line
// goes back to default settings. A later full apply of the channel starts with an empty preview.
void CmosRyzModel::onDeleteSettingsReceived(int channelIdx)
{
    if (channelIdx < 0 || channelIdx >= channelCount)
        return;
    QSharedPointer<ZEKASettings> fresh(new ZEKASettings());
    fresh->setChannelIndex(channelIdx);
    releaseTriggeredChannels(channelIdx);
    previewContainers.remove(channelIdx);
    recordingContainers.remove(channelIdx);
    store(fresh);
    emit sendNewSettingsToEncoder(fresh);
}

// Sources are one above the index: deleting index 5 clears source 6. The entries are changed in
// place and sent to the encoder again.
void CmosRyzModel::releaseTriggeredChannels(int channelIdx)
{
    for (const auto& channel : qAsConst(zekaChannels)) {
        if (channel->getTriggerSource() == 0 || channel->getMode() == nsZEKA::Input)
            continue;
        if (channel->getTriggerSource() != channelIdx + 1)
            continue;
        channel->setTriggerMode(0);
        channel->setTriggerSource(0);
        emit sendNewSettingsToEncoder(channel);
    }
}

bool CmosRyzModel::recordsChannel(int channelIndex) const
{
    if (!savingProperties)
        return false;
    // Every output of the box, or its digital lines only.
    if (savingProperties->saveDriverIoA)
        return true;
    return savingProperties->saveDriverIoB && channelIndex >= firstDigitalLine;
}

// Fixes the set of recorded channels: only those active now get a container, and addSamples
// records nothing for a channel without one, even if it becomes active later.
void CmosRyzModel::startRecordingContainers()
{
    recordingContainers.clear();
    if (!savingProperties)
        return;
    for (const auto& channel : qAsConst(zekaChannels)) {
        if (!channel->isActive())
            continue;
        const int index = channel->getChannelIndex();
        if (recordsChannel(index))
            recordingContainers.insert(index, QSharedPointer<QCPGraphDataContainer>(new QCPGraphDataContainer()));
    }
}

void CmosRyzModel::addSamples(const QCPGraphDataContainer& samples, int channelIndex)
{
    if (const auto preview = previewContainers.value(channelIndex))
        preview->add(samples);
    if (recordingContainers.isEmpty() || !recordsChannel(channelIndex))
        return;
    if (const auto recording = recordingContainers.value(channelIndex))
        recording->add(samples);
}

cv::Mat CmosRyzModel::takeIoTraces()
{
    if (recordingContainers.isEmpty())
        return cv::Mat();
    // Containers filled from the same messages hold the same times; any that do not are
    // aligned by time, with NaN where a channel has no sample.
    std::vector<double> keys;
    for (const auto& container : qAsConst(recordingContainers))
        for (auto it = container->constBegin(); it != container->constEnd(); ++it)
            keys.push_back(it->key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    // Example: channel 5 with times 0 and 1 and channel 6 with times 1 and 2 give three rows and
    // three columns, with NaN for channel 5 at time 2 and for channel 6 at time 0.
    cv::Mat traces(int(keys.size()), recordingContainers.size() + 1, CV_64FC1,
                   cv::Scalar(std::numeric_limits<double>::quiet_NaN()));
    for (int row = 0; row < int(keys.size()); ++row)
        traces.at<double>(row, 0) = keys[size_t(row)];
    int column = 1;
    for (const auto& container : qAsConst(recordingContainers)) {
        for (auto it = container->constBegin(); it != container->constEnd(); ++it) {
            // The search finds an exact match, since the container's own keys went into the list.
            const auto at = std::lower_bound(keys.begin(), keys.end(), it->key);
            traces.at<double>(int(at - keys.begin()), column) = it->value;
        }
        container->clear();
        // The container itself stays in the map, emptied and with its memory returned, so
        // recording continues into it.
        container->squeeze(true, true);
        ++column;
    }
    return traces;
}

void CmosRyzModel::addTag(QSharedPointer<CmosRyzTraceTag> newTag)
{
    if (newTag && savingProperties && savingProperties->saveEvents)
        tags.append(newTag);
}

void CmosRyzModel::addDataPackage(QSharedPointer<CmosRyzData> package)
{
    // An old chunk goes before this package, unless the package shares the last one's instant
    // (the frames of one instant stay in one chunk, where they make one row).
    if (!pendingData.isEmpty() && pendingAge.elapsed() >= chunkMaxAgeMs && package && pendingData.last()
        && package->getTimestamp() != pendingData.last()->getTimestamp())
        flushPendingData();
    // The age runs from the first package of a chunk and is tested only when a package arrives, so
    // after the last one flushPendingData has to send the rest.
    if (pendingData.isEmpty())
        pendingAge.start();
    pendingData.append(package);
    // With two video channels the limit is 200 packages. If the 200th is alone in its instant,
    // kept is 199 and that one waits; if the 199th shares its instant, kept first drops to 198,
    // and since two frames make the instant whole, all 200 go.
    if (!videoChannels.isEmpty() && pendingData.size() >= chunkPackagesPerChannel * videoChannels.size()) {
        // An instant has a frame per video channel: the frames of a last instant with fewer wait
        // for the rest of it in the next chunk (split between two chunks, the instant would be
        // two rows of one time in the table).
        int kept = pendingData.size();
        const auto& last = pendingData.last();
        while (last && kept > 0 && pendingData.at(kept - 1)
               && pendingData.at(kept - 1)->getTimestamp() == last->getTimestamp())
            --kept;
        if (kept == 0 || pendingData.size() - kept >= videoChannels.size())
            kept = pendingData.size(); // the last instant is whole (or fills the chunk): all goes
        const QList<QSharedPointer<CmosRyzData>> chunk = pendingData.mid(0, kept);
        // pendingData is cut before the signal, so a directly connected slot that adds or flushes
        // packages works on the remainder only.
        pendingData = pendingData.mid(kept);
        if (!pendingData.isEmpty())
            pendingAge.start();
        emit saveDataChunk(chunk);
    }
}

void CmosRyzModel::flushPendingData()
{
    if (pendingData.isEmpty())
        return;
    const QList<QSharedPointer<CmosRyzData>> chunk = pendingData;
    pendingData.clear();
    emit saveDataChunk(chunk);
}

// Drops waiting packages without sending them, so flushPendingData comes first where they are
// still wanted. Output channels, containers and tags remain.
void CmosRyzModel::clearSettings()
{
    settings.clear();
    cameraSettings.clear();
    videoChannels.clear();
    pendingData.clear();
}
