/*
 * Runs the console blocks that stream: a receiver decodes on its own high-priority thread and its
 * batches come back by signal to the device, which hands them to the data models registered in
 * mDataPingPong. Changes to the receiver or decoder go the other way as queued calls through
 * queueOnReceiver. Construction goes from placeholders to decoder, receiver, connections and
 * finally the thread; teardown stops the thread before the receiver is released. The analog inputs
 * also keep lock-in records consistent between channels, while the HDMI port trims its own
 * history.
 */
#include "consoledevices/StreamingDevices.h"

#include <QCoreApplication>
#include <QSet>

#include "common/HandOver.h"
#include "consoledevices/ConnectorBlockTexts.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/LockinSettings.h"
#include "usb/AcquisitionUSBFrameDecoder.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "usb/DataUSBStreamReceiver.h"
#include "common/TraceKinds.h"

// ---- worker thread ---------------------------------------------------------------------------

ReceiverThread::~ReceiverThread()
{
    stop();
}

// An earlier thread must be stopped before a second call, because replacing mThread would destroy
// a QThread that is still running, which Qt treats as fatal.
void ReceiverThread::start(QObject* receiver)
{
    mThread = QSharedPointer<QThread>::create();
    handOver::finishedWith(mThread.data());
    handOver::moveToThread(receiver, mThread.data());
    mThread->start(QThread::InheritPriority);
    // QThread::setPriority has no effect on a thread that is not running, so it comes after start.
    mThread->setPriority(QThread::TimeCriticalPriority);
}

// May be called again: quit and wait return at once on a finished thread. Since mThread is kept,
// thread() still returns the finished thread afterwards.
void ReceiverThread::stop()
{
    if (!mThread)
        return;
    // This only raises a flag that running code may poll; quit is what ends the event loop, and
    // wait blocks the caller without a time limit until the thread is done.
    mThread->requestInterruption();
    mThread->quit();
    mThread->wait();
    // The receiver's last writes on its thread, seen by whoever lets it go from here.
    handOver::joined(mThread.data());
}

// ---- streaming devices -----------------------------------------------------------------------

StreamingConsoleDevice::StreamingConsoleDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : AbstractConsoleDevice(nbOfChannels, globals, parent)
    , mDataPingPong(QSharedPointer<DataPingPong>::create())
{
}

// Finds nothing left to do when a derived destructor has already stopped the thread and released
// the receiver.
StreamingConsoleDevice::~StreamingConsoleDevice()
{
    stopReceiver();
}

void StreamingConsoleDevice::stopReceiver()
{
    mThread.stop();
    // The receiver now belongs to a finished thread; let it go from here.
    mReceiver.reset();
}

QList<QSharedPointer<DataModel>> StreamingConsoleDevice::getDataModels() const
{
    return mDataPingPong->getDataModels();
}

// The test is virtual, so the analog inputs take in more models here than the plain identifier
// match would. A null model is refused by it.
void StreamingConsoleDevice::addDataModel(QSharedPointer<DataModel> dataModel)
{
    if (isDataSourceFor(dataModel))
        mDataPingPong->addDataModel(dataModel);
}

void StreamingConsoleDevice::removeDataModel(QSharedPointer<DataModel> dataModel)
{
    if (isDataSourceFor(dataModel))
        mDataPingPong->removeDataModel(dataModel);
}

void StreamingConsoleDevice::resetAcquisition()
{
    // The reset is only queued, so the swap and clear below do not wait for it. The raw pointer
    // may be null here, in which case queueOnReceiver drops the call without running it.
    queueOnReceiver([receiver = mReceiver.data()] { receiver->resetAll(); });
    mDataPingPong->swap();
    mDataPingPong->clear();
}

bool StreamingConsoleDevice::isDataSourceFor(QSharedPointer<DataModel> dataModel)
{
    return dataModel && dataModel->getDeviceIdentifier() == mDeviceIdentifier;
}

void StreamingConsoleDevice::queueOnReceiver(std::function<void()> call) const
{
    if (mReceiver)
        mReceiver->queueCall(std::move(call));
}

void StreamingConsoleDevice::clearDataModels()
{
    for (const QSharedPointer<DataModel>& model : mDataPingPong->getDataModels())
        model->clear();
}

// Negative while the history is still short: with 60000 points to keep, 59000 give -1000 and 60050
// give 50. The first model stands for the others, whose counts are not looked at.
int StreamingConsoleDevice::pointsBeyondKept() const
{
    const QList<QSharedPointer<DataModel>> models = mDataPingPong->getDataModels();
    if (models.isEmpty())
        return 0;
    return models.first()->getNewPointCount() - mDataPingPong->getPointsToKeep();
}

// ---- analog inputs ---------------------------------------------------------------------------

AnalogInDevice::AnalogInDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : StreamingConsoleDevice(qBound(0, nbOfChannels, kMaxChannels), globals, parent)
{
    // The channel count was clamped to 0..kMaxChannels on the way to the base, so a request for 6
    // gives 4 placeholders and a decoder for 4. Decoder and receiver below must use mNbOfChannels,
    // not the raw argument.
    initDevice();
    mDecoder = QSharedPointer<AcquisitionUSBFrameDecoder>::create(mNbOfChannels);
    // At this scale a count of 32767 comes to 5 V.
    mDecoder->setScale(kVoltsPerCount);
    mReceiver = QSharedPointer<DataUSBStreamReceiver>::create(mNbOfChannels, mDecoder,
                                                              int(nsConsoleDevices::AnalogIn));
    // Connected before the thread starts, so no early batch is missed. Qt picks the connection
    // type at emission: signals emitted on the worker thread are queued to the thread of this
    // device, and addNewDataPts needs no lock against the GUI.
    connect(mReceiver.data(), &DataUSBStreamReceiver::sendNewData, this, &AnalogInDevice::addNewDataPts);
    connect(mReceiver.data(), &DataUSBStreamReceiver::flushReceived, this, &AnalogInDevice::onFlushReceived);
    connect(mReceiver.data(), &DataUSBStreamReceiver::sendFirstPacketTimestamps, this,
            &AnalogInDevice::sendFirstPacketTimestamps);
    mThread.start(mReceiver.data());
}

AnalogInDevice::~AnalogInDevice()
{
    stopReceiver();
}

void AnalogInDevice::initDevice()
{
    mName = analogInputDeviceName;
    mIcon = QIcon();
    mIcon.addPixmap(QPixmap(QStringLiteral(":/images/images/AIn-Normal_Bleu.png")), QIcon::Active, QIcon::Off);
    mIcon.addPixmap(QPixmap(QStringLiteral(":/images/images/AIn-Normal_Blanc.png")), QIcon::Selected, QIcon::Off);
    mDeviceIdentifier = nsConsoleDevices::AnalogIn;
    // A free channel's placeholder describes that channel, so its edit page shows the right one.
    for (int i = 0; i < mNbOfChannels; ++i) {
        auto placeholder = QSharedPointer<AInSettings>::create();
        placeholder->setChannelIndex(i);
        mSettingsList.append(placeholder);
    }
}

QSharedPointer<AbstractSettingsWidget> AnalogInDevice::createNewSettingWidget()
{
    return makeNewSettingWidget(QSharedPointer<AInSettings>::create());
}

// The base leaves the points in the models, so they are emptied here as well.
void AnalogInDevice::resetAcquisition()
{
    StreamingConsoleDevice::resetAcquisition();
    clearDataModels();
}

// Wider than the base test: whatever is not from the HDMI port or an antenna is fed from this
// stream, including models that carry the digital or analog output identifier.
bool AnalogInDevice::isDataSourceFor(QSharedPointer<DataModel> dataModel)
{
    if (!dataModel)
        return false;
    const int id = dataModel->getDeviceIdentifier();
    return id != nsConsoleDevices::Hdmi && id != nsConsoleDevices::Antenna1 && id != nsConsoleDevices::Antenna2;
}

QList<QSharedPointer<SignalSettings>> AnalogInDevice::getValidSettings() const
{
    QList<QSharedPointer<SignalSettings>> valid;
    for (const auto& s : mSettingsList)
        if (s->isValid() && !s->isFakeSettings())
            valid.append(s);
    return valid;
}

// Returns the stored records themselves, not copies. releaseLockinMasters and shareLockinSettings
// rely on this to change the lock-ins in place.
QList<QSharedPointer<AInSettings>> AnalogInDevice::getLockinChannels() const
{
    QList<QSharedPointer<AInSettings>> channels;
    for (const auto& s : mSettingsList)
    {
        auto ain = qSharedPointerDynamicCast<AInSettings>(s);
        if (ain && ain->isValid() && ain->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition)
            channels.append(ain);
    }
    return channels;
}

// The key is the carrier channel, and a later insert replaces an earlier one. If channels 0 and 2
// both use carrier 1, the map has one entry for 1, holding channel 2's lock-in.
QMap<int, QSharedPointer<LockinSettings>> AnalogInDevice::getUsedLockins() const
{
    QMap<int, QSharedPointer<LockinSettings>> used;
    for (const auto& channel : getLockinChannels())
        for (const auto& lockin : channel->getLockinSettings())
            if (lockin)
                used.insert(lockin->getCarrierChannel(), lockin);
    return used;
}

void AnalogInDevice::addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts)
{
    const QList<QSharedPointer<DataModel>> models = mDataPingPong->getDataModels();
    if (models.isEmpty())
        return;
    const int series = allChannelDataPts.size();
    for (const QSharedPointer<DataModel>& model : models)
    {
        // A model may point at a series this batch does not carry; it is skipped and the other
        // models still get their points.
        const int index = model->getDataIndex();
        if (index < 0 || index >= series)
            continue;
        const int reference = model->getReferenceIndex();
        // The input's own samples are the operation's channel data; the output line it refers
        // to is the on/off reference, whose points give the trace its times.
        if (nsTraceKinds::takesReference(model->getGraphType()) && reference >= 0 && reference < series)
            model->addDataPoints(allChannelDataPts.at(index), allChannelDataPts.at(reference));
        else
            model->addDataPoints(allChannelDataPts.at(index));
    }
    // Waits until a worthwhile number of points has piled up: at a rate of 1000 the history is
    // 60000 points and the threshold 30, so the first request comes at 60030 points. Nothing is
    // trimmed here; the signal's receivers have to do it.
    const int n = pointsBeyondKept();
    if (n >= mDataPingPong->getMinPointsToSave())
        emit removeData(n);
}

// A rate of zero or less leaves the receiver and the limits as they were. The threshold
// corresponds to 0.03 s of samples and the kept history to 60 s.
void AnalogInDevice::applyAcquisitionRate()
{
    const int rate = mGlobals.analogIn()->getAcquisitionRate();
    if (rate <= 0)
        return;
    queueOnReceiver([receiver = mReceiver.data(), rate] { receiver->setSamplingRate(rate); });
    mDataPingPong->setMinPointsToSave(int(rate * 0.03));
    mDataPingPong->setPointsToKeep(60 * rate);
}

// A software lock-in on channel 0 with carriers 1 and 2 queues mode 1 for channels 1 and 2; a
// lock-in that is not done in software queues mode 2 for channel 0 alone. Channels outside the
// block are left out before they can reach the decoder.
void AnalogInDevice::configureDecoder(const AInSettings& settings)
{
    QVector<QPair<int, int>> modes; // (mode, channel)
    if (settings.getAcquisitionMode() != nsConsoleDevices::LockInAcquisition || settings.isLockinSoftware())
    {
        for (const auto& lockin : settings.getLockinSettings())
            if (lockin && lockin->getCarrierChannel() >= 0 && lockin->getCarrierChannel() < mNbOfChannels)
                modes.append({1, lockin->getCarrierChannel()});
    }
    else if (settings.getChannelIndex() >= 0 && settings.getChannelIndex() < mNbOfChannels)
    {
        modes.append({2, settings.getChannelIndex()});
    }
    // One queued call per channel, each carrying its two numbers: nothing built here on the
    // heap (a list of modes) is read on the receiver's thread, only the copies the hand-over
    // makes. The calls run in order, between two frames.
    for (const auto& m : modes)
        queueOnReceiver([decoder = mDecoder, mode = m.first, channel = m.second] {
            decoder->setChannelMode(mode, channel);
        });
}

// Gives up the carriers this channel was master of and no longer lists. If channel 0 was master of
// carriers 1 and 2 and the new record keeps only 1, stored lock-ins on carrier 2 with master 0 go
// to -1, meaning they have no master here. Lock-ins with another master are untouched.
void AnalogInDevice::releaseLockinMasters(const AInSettings& settings)
{
    const int channel = settings.getChannelIndex();
    QSet<int> kept;
    for (const auto& lockin : settings.getLockinSettings())
        if (lockin && lockin->getMasterChannel() == channel)
            kept.insert(lockin->getCarrierChannel());
    for (const auto& stored : getLockinChannels())
        for (const auto& lockin : stored->getLockinSettings())
            if (lockin && lockin->getMasterChannel() == channel && !kept.contains(lockin->getCarrierChannel()))
                lockin->setMasterChannel(-1);
}

// Only a carrier's master passes its values on; a channel that merely uses the carrier cannot
// overwrite the others.
void AnalogInDevice::shareLockinSettings(const AInSettings& settings)
{
    const int channel = settings.getChannelIndex();
    for (const auto& lockin : settings.getLockinSettings())
    {
        if (!lockin || lockin->getMasterChannel() != channel)
            continue;
        for (const auto& stored : getLockinChannels())
            stored->updateLockinSettings(lockin);
    }
}

// The incoming record is stored last, so the release and share steps still work on the previous
// record of this channel along with its neighbours.
void AnalogInDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    auto ain = qSharedPointerDynamicCast<AInSettings>(settings);
    if (!ain || !isChannelIndexValid(ain->getChannelIndex()))
        return;
    applyAcquisitionRate();
    configureDecoder(*ain);
    const int rate = mGlobals.analogIn()->getAcquisitionRate();
    for (const auto& stored : mSettingsList)
        stored->setFiltersSamplingRate(rate);
    // Done in whatever mode the record has, so a channel that arrives without lock-ins also frees
    // its carriers.
    releaseLockinMasters(*ain);
    if (ain->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition)
        shareLockinSettings(*ain);
    // The loop above did not reach this record, as it is not in mSettingsList yet.
    ain->setFiltersSamplingRate(rate);
    storeAtOwnIndex(ain);
    if (ain->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void AnalogInDevice::onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    auto fresh = QSharedPointer<AInSettings>::create();
    fresh->setChannelIndex(chIdx);
    // Fetched before the slot is overwritten, because the old record's lock-ins have to be cleared
    // for anyone still holding it.
    auto old = qSharedPointerDynamicCast<AInSettings>(mSettingsList.at(chIdx));
    if (old && old->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition)
        old->clearLockinSettings();
    // Must come before the check below, otherwise the channel being removed could still count as
    // valid and the globals would keep their values.
    mSettingsList[chIdx] = fresh;
    // The console's last input has gone: its own rate and trigger go back to their defaults
    // (another console's are its own).
    if (getValidSettings().isEmpty() && qSharedPointerDynamicCast<AInSettings>(mSettingsList.value(0)))
        mGlobals.analogIn()->resetToDefaults();
}

// The models are flushed before the signal goes on, so a directly connected listener finds them
// already flushed.
void AnalogInDevice::onFlushReceived()
{
    for (const QSharedPointer<DataModel>& model : mDataPingPong->getDataModels())
        model->flush();
    emit flushReceived();
}

// ---- HDMI port -------------------------------------------------------------------------------

HDMIDevice::HDMIDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : StreamingConsoleDevice(nbOfChannels, globals, parent)
{
    // Same order as for the analog inputs: the thread starts last, when decoder, receiver and
    // connections are in place. Here the receiver's flush is passed straight on as this device's
    // own signal.
    initDevice();
    mDecoder = QSharedPointer<AcquisitionUSBFrameDecoder>::create(mNbOfChannels);
    mDecoder->setScale(kVoltsPerCount);
    mReceiver = QSharedPointer<DataUSBStreamReceiver>::create(mNbOfChannels, mDecoder, int(nsConsoleDevices::Hdmi));
    connect(mReceiver.data(), &DataUSBStreamReceiver::sendNewData, this, &HDMIDevice::addNewDataPts);
    connect(mReceiver.data(), &DataUSBStreamReceiver::flushReceived, this, &HDMIDevice::flushReceived);
    mThread.start(mReceiver.data());
}

HDMIDevice::~HDMIDevice()
{
    stopReceiver();
}

void HDMIDevice::initDevice()
{
    mName = hdmiDeviceName;
    // Without the icon font object the icon stays as it was, and the rest of the setup goes on.
    if (QtAwesome* awesome = getQtAwesome())
        mIcon = awesome->icon(0xF201, selectedIconOptions);
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    for (int i = 0; i < mNbOfChannels; ++i)
        mSettingsList.append(QSharedPointer<HdmiSettings>::create());
}

QSharedPointer<AbstractSettingsWidget> HDMIDevice::createNewSettingWidget()
{
    return makeNewSettingWidget(QSharedPointer<HdmiSettings>::create());
}

void HDMIDevice::addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts)
{
    const QList<QSharedPointer<DataModel>> models = mDataPingPong->getDataModels();
    if (models.isEmpty())
        return;
    for (const QSharedPointer<DataModel>& model : models)
    {
        const int index = model->getDataIndex();
        if (index < 0 || index >= allChannelDataPts.size())
            continue;
        model->addDataPoints(allChannelDataPts.at(index));
    }
    const QSharedPointer<DataModel>& first = models.first();
    const int n = first->getNewPointCount() - mDataPingPong->getPointsToKeep();
    // Strictly more than the threshold is needed: with 60000 points to keep and a threshold of 30,
    // 60030 points return here and 60031 go on with n = 31.
    if (n <= mDataPingPong->getMinPointsToSave())
        return;
    // Sent before the points are dropped, so a directly connected slot can still read them.
    emit removeData(n);
    // Nobody saves or trims the port's traces: drop the n oldest points here, by the time of the
    // first model's n-th point, so the history stays at the kept count.
    const double lastDropped = (first->getData()->constBegin() + (n - 1))->key;
    // Cutting by time instead of by count keeps the models aligned even if they hold different
    // numbers of points.
    for (const QSharedPointer<DataModel>& model : models)
        model->removeDataBefore(lastDropped);
}

void HDMIDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    // The cast refuses null and foreign records before anything is stored.
    if (!qSharedPointerDynamicCast<HdmiSettings>(settings) || !storeAtOwnIndex(settings))
        return;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void HDMIDevice::onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    mSettingsList[chIdx] = QSharedPointer<HdmiSettings>::create();
}
