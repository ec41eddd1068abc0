/*
 * Receives decoded sample batches from the wireless antennas and the wired Intan headstage and
 * hands each series to the data model that shows it. Both devices follow one path: the constructor
 * builds the settings records, then the decoder, then a receiver that runs on its own thread and
 * signals batches back to addNewDataPts. Settings travel the other way: onNewSettingsReceived
 * stores the record and passes what it affects to the models, the decoder or the receiver. The
 * stored settings list, the data models and, for Intan, mActiveElectrodes decide how the next
 * batch is distributed, so they must agree with what the decoder was using.
 */
#include "consoledevices/HeadstageDevices.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "consoledevices/ConnectorBlockTexts.h"
#include "consoledevices/IntanDataStreamReceiver.h"
#include "consoledevices/IntanFrameDecoder.h"
#include "consoledevices/TaVoDataUsbStreamReceiver.h"
#include "consoledevices/TavoUsbFrameDecoder.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "common/LogCategories.h"
#include "common/HandOver.h"

namespace
{
// Guards every lookup into a batch, because a model may carry an index the batch does not have: -1
// fails the first test, and index 4 in a batch of four series fails the second.
bool seriesExists(const QVector<QVector<QPointF>>& batch, int index)
{
    return index >= 0 && index < batch.size();
}
} // namespace

// ---- antenna ---------------------------------------------------------------------------------

TavoDevice::TavoDevice(int nbOfChannels, nsConsoleDevices::ConsoleDeviceIdentifier identifier,
                       const ConsoleGlobalSettings& globals, QObject* parent)
    : StreamingConsoleDevice(nbOfChannels, globals, parent)
{
    // Any identifier other than Antenna2 becomes Antenna1. This has to precede initDevice, which
    // derives the name and the records' identifier from it.
    mDeviceIdentifier = identifier == nsConsoleDevices::Antenna2 ? nsConsoleDevices::Antenna2 : nsConsoleDevices::Antenna1;
    initDevice();
    if (mNbOfChannels == 0)
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << mName << "has no channel: its headstage has no settings and is not configured";

    // The decoder is built for at least one channel even when the device has none, while the
    // receiver below is given the real count.
    mDecoder = QSharedPointer<TavoUsbFrameDecoder>::create(qMax(1, mNbOfChannels));
    connect(mDecoder.data(), &TavoUsbFrameDecoder::sendBatteryLevelToView, this,
            &TavoDevice::onSendBatteryLevelToViewReceived);

    // The local pointer keeps the derived type, which the signal strength and timer connections
    // need; mReceiver holds the same object through its base type.
    auto receiver = QSharedPointer<TaVoDataUsbStreamReceiver>::create(mNbOfChannels, mDecoder, int(mDeviceIdentifier));
    mReceiver = receiver;
    connect(receiver.data(), &DataUSBStreamReceiver::sendNewData, this, &TavoDevice::addNewDataPts);
    connect(receiver.data(), &DataUSBStreamReceiver::flushReceived, this, &TavoDevice::sendFlushReceived);
    connect(receiver.data(), &TaVoDataUsbStreamReceiver::signalStrengthUpdated, this, &TavoDevice::onSignalStrengthUpdated);

    mThread.start(receiver.data());
    // The timers are made and released on the receiver's own thread.
    connect(mThread.thread(), &QThread::finished, receiver.data(), &TaVoDataUsbStreamReceiver::releaseTimers,
            Qt::DirectConnection);
    // Queued, so the call runs in the receiver thread's event loop and not here; the thread is
    // therefore started first.
    QMetaObject::invokeMethod(receiver.data(), "initTimers", Qt::QueuedConnection);
}

TavoDevice::~TavoDevice()
{
    // Interruption cuts a paced batch short; the thread then finishes its frame and ends.
    stopReceiver();
}

void TavoDevice::initDevice()
{
    mName = antennaDeviceNamePattern.arg(mDeviceIdentifier == nsConsoleDevices::Antenna1 ? 1 : 2);
    if (QtAwesome* awesome = getQtAwesome())
        mIcon = awesome->icon(0xF09E, selectedIconOptions);
    for (int i = 0; i < mNbOfChannels; ++i)
    {
        auto s = QSharedPointer<TavoSettings>::create();
        s->setDeviceIdentifier(mDeviceIdentifier);
        mSettingsList.append(s);
    }
}

int TavoDevice::getAntennaIndex() const
{
    // Zero-based for the view signals, whereas the device name counts from 1: Antenna2 gives index
    // 1 and a name with 2.
    return mDeviceIdentifier == nsConsoleDevices::Antenna1 ? 0 : 1;
}

QSharedPointer<TaVoDataUsbStreamReceiver> TavoDevice::getTavoReceiver() const
{
    // Gives null when mReceiver is empty or holds another receiver type, so callers must check the
    // result.
    return qSharedPointerDynamicCast<TaVoDataUsbStreamReceiver>(mReceiver);
}

QSharedPointer<AbstractSettingsWidget> TavoDevice::createNewSettingWidget()
{
    auto s = QSharedPointer<TavoSettings>::create();
    s->setDeviceIdentifier(mDeviceIdentifier);
    return makeNewSettingWidget(s);
}

AbstractSettingsWidget* TavoDevice::createEditSettingWidget(int)
{
    // Whatever channel is asked for, the antenna has one headstage record.
    return makeEditSettingWidget(0);
}

void TavoDevice::resetAcquisition()
{
    StreamingConsoleDevice::resetAcquisition();
    clearDataModels();
}

void TavoDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
    if (!tavo)
        return;
    // Models are matched by the identifier in the settings, ahead of the check that the settings
    // belong to this antenna. The new filter applies to the models at once, even if no record is
    // kept below.
    for (const auto& model : mDataPingPong->getDataModels())
        if (model->getDeviceIdentifier() == tavo->getDeviceIdentifier())
            model->setArtifactFilter(tavo->isRemoveLedSpikes(), tavo->getCutoffTime());
    tavo->setFiltersSamplingRate(tavo->getSamplingRate());

    if (tavo->getDeviceIdentifier() != mDeviceIdentifier)
        return;
    if (mSettingsList.isEmpty())
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << mName << "has no channel: the headstage settings are not kept";
        return;
    }
    // The list keeps the caller's object, not a copy, so a later change to that object is also
    // seen by addNewDataPts.
    mSettingsList[0] = settings;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void TavoDevice::addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts)
{
    const QList<QSharedPointer<DataModel>> models = mDataPingPong->getDataModels();
    if (models.isEmpty())
        return;
    // value(0) yields a null pointer on an empty list, so an antenna without a record simply runs
    // without spike removal.
    const auto headstage = qSharedPointerDynamicCast<TavoSettings>(mSettingsList.value(0));
    const bool removeSpikes = headstage && headstage->isRemoveLedSpikes();
    // The reference of the spike removal: the series of the antenna's first model.
    const int referenceIndex = models.first()->getDataIndex();
    for (int i = 0; i < models.size(); ++i)
    {
        const QSharedPointer<DataModel>& model = models.at(i);
        const int own = model->getDataIndex();
        if (!seriesExists(allChannelDataPts, own))
            continue;
        // The first model is the reference and gets its own series alone. With spike removal on
        // and models at indices 0, 1 and 2, model 1 receives series 0 and 1, and model 2 receives
        // series 0 and 2. If the batch lacks the reference series, the others are added unpaired.
        if (removeSpikes && i > 0 && seriesExists(allChannelDataPts, referenceIndex))
            model->addDataPoints(allChannelDataPts.at(referenceIndex), allChannelDataPts.at(own));
        else
            model->addDataPoints(allChannelDataPts.at(own));
    }
    // Counted after the batch is added. Removal is requested only once the surplus exceeds the
    // minimum, so old points go in blocks and not with every batch.
    const int n = pointsBeyondKept();
    if (n > mDataPingPong->getMinPointsToSave())
        emit removeData(n);
}

// The channel index is ignored because the antenna has a single headstage record.
void TavoDevice::onInvalidateSettingReceived(int, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier)
        return;
    if (!mSettingsList.isEmpty())
    {
        const auto old = qSharedPointerDynamicCast<TavoSettings>(mSettingsList.at(0));
        auto fresh = QSharedPointer<TavoSettings>::create();
        fresh->setDeviceIdentifier(old ? nsConsoleDevices::ConsoleDeviceIdentifier(old->getDeviceIdentifier())
                                       : mDeviceIdentifier);
        // A new object replaces the record instead of resetting it, so anyone still holding the
        // old pointer keeps the old values.
        mSettingsList[0] = fresh;
    }
    // Sent even when there is no record to reset, since unpairing concerns the antenna and not its
    // settings.
    emit sendUnpairCommand(deviceIdentifier);
}

void TavoDevice::onSendBatteryLevelToViewReceived(uchar battLevel)
{
    emit sendBatteryLevelToView(battLevel, getAntennaIndex());
}

void TavoDevice::onSignalStrengthUpdated(double signalStrength)
{
    emit sendSignalStrengthToView(signalStrength, getAntennaIndex());
}

// ---- Intan headstage -------------------------------------------------------------------------

IntanDevice::IntanDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : StreamingConsoleDevice(nbOfChannels, globals, parent)
{
    initDevice();
    mDecoder = QSharedPointer<IntanFrameDecoder>::create(qMax(1, mNbOfChannels));
    mReceiver = QSharedPointer<IntanDataStreamReceiver>::create(mNbOfChannels, mDecoder, int(nsConsoleDevices::Hdmi));
    connect(mReceiver.data(), &DataUSBStreamReceiver::sendNewData, this, &IntanDevice::addNewDataPts);
    connect(mReceiver.data(), &DataUSBStreamReceiver::flushReceived, this, &IntanDevice::flushReceived);
    mThread.start(mReceiver.data());
}

IntanDevice::~IntanDevice()
{
    // The receiver has to stop while the members still exist, because work queued on its thread
    // captures this device.
    stopReceiver();
}

void IntanDevice::initDevice()
{
    mName = hdmiDeviceName;
    if (QtAwesome* awesome = getQtAwesome())
        mIcon = awesome->icon(0xF201, selectedIconOptions);
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    for (int i = 0; i < mNbOfChannels; ++i)
        mSettingsList.append(QSharedPointer<IntanSettings>::create());
}

// Uses mNbOfChannels as it stands, so the count must be updated before this call. Settings entered
// earlier are replaced by defaults.
void IntanDevice::resetChannelSettings()
{
    // Each report of the box's channel count gives the list afresh; appending would leave the
    // records of an earlier report in front.
    mSettingsList.clear();
    for (int i = 0; i < mNbOfChannels; ++i)
        mSettingsList.append(QSharedPointer<IntanSettings>::create());
}

QSharedPointer<AbstractSettingsWidget> IntanDevice::createNewSettingWidget()
{
    return makeNewSettingWidget(QSharedPointer<IntanSettings>::create());
}

void IntanDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    auto intan = qSharedPointerDynamicCast<IntanSettings>(settings);
    if (!intan)
        return;
    const QList<int> electrodes = intan->getElectrodes();
    QString why;
    // Checked before anything is stored or queued, so a refused selection leaves the record, the
    // decoder and the mapping as they were.
    if (!IntanFrameDecoder::isValidSelection(electrodes, &why))
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "Intan settings refused:" << why;
        return;
    }
    if (!storeAtOwnIndex(settings))
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "Intan settings refused: channel index" << intan->getChannelIndex()
                 << "is outside the" << mSettingsList.size() << "channels of the headstage";
        return;
    }

    // The selection changes between two frames on the receiver's thread; the batches decoded
    // with it are mapped with it once the change comes back here, after every earlier batch.
    const QSharedPointer<IntanFrameDecoder> decoder = mDecoder;
    // The lambda holds its own shared pointer, which keeps the decoder alive until the queued call
    // has run.
    queueOnReceiver([decoder, electrodes, this] {
        decoder->setElectrodes(electrodes);
        // mActiveElectrodes is assigned on this device's thread, the one that reads it in
        // addNewDataPts, so it needs no lock.
        QMetaObject::invokeMethod(this, handOver::posted([this, electrodes] { mActiveElectrodes = electrodes; }), Qt::QueuedConnection);
    });

    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);

    // The settings form writes the headstage's acquisition rate into every display filter.
    const QVector<DspFilterParams> filters = intan->getFilters();
    const double rate = filters.isEmpty() ? 0.0 : filters.first().samplingRate;
    // NaN, infinity, zero and negative rates stop here. By now the record is stored and the
    // electrode change queued, so only the rate update is skipped.
    if (!std::isfinite(rate) || rate <= 0.0)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "the Intan settings carry no acquisition rate; the receiver keeps its own";
        return;
    }
    queueOnReceiver([receiver = mReceiver.data(), rate] { receiver->setSamplingRate(rate); });
}

// Translates electrodes into decoder channels in ascending order, so the order in which the user
// picked them has no effect. Electrodes on channels 9, 2 and 5 give 2, 5, 9.
QList<int> IntanDevice::bufferChannelOrder(const QList<int>& electrodes)
{
    QList<int> order;
    for (int e : electrodes)
        order.append(IntanFrameDecoder::electrodeChannel(e));
    std::sort(order.begin(), order.end());
    return order;
}

void IntanDevice::addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts)
{
    const QList<QSharedPointer<DataModel>> models = mDataPingPong->getDataModels();
    // A batch is only placed when every selected electrode has its model.
    if (models.isEmpty() || models.size() != mActiveElectrodes.size())
        return;
    const QList<int> order = bufferChannelOrder(mActiveElectrodes);
    // Model i takes the i-th lowest selected channel: with the order 2, 5, 9, the second model is
    // fed series 5. The size check above keeps order.at(i) in range. A model whose data index is
    // -1 is skipped but still occupies its position.
    for (int i = 0; i < models.size(); ++i)
    {
        if (models.at(i)->getDataIndex() == -1 || !seriesExists(allChannelDataPts, order.at(i)))
            continue;
        models.at(i)->addDataPoints(allChannelDataPts.at(order.at(i)));
    }
    const int n = pointsBeyondKept();
    if (n > mDataPingPong->getMinPointsToSave())
        emit removeData(n);
}

void IntanDevice::onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    // Only the stored record returns to defaults; the decoder's selection and mActiveElectrodes
    // stay until new settings are accepted.
    mSettingsList[chIdx] = QSharedPointer<IntanSettings>::create();
}
