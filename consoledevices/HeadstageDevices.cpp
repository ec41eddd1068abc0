#include "consoledevices/HeadstageDevices.h"

#include "common/constants/ConsoleDeviceConstants.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"

// ---- antenna ---------------------------------------------------------------------------------

TavoDevice::TavoDevice(int nbOfChannels, nsConsoleDevices::ConsoleDeviceIdentifier identifier, QObject* parent)
    : AbstractConsoleDevice(nbOfChannels, parent)
    , mDataPingPong(QSharedPointer<DataPingPong>::create())
{
    mDeviceIdentifier = identifier == nsConsoleDevices::Antenna2 ? nsConsoleDevices::Antenna2 : nsConsoleDevices::Antenna1;
    initDevice();
}

TavoDevice::~TavoDevice() = default;

void TavoDevice::initDevice()
{
    mName = antennaDeviceNamePattern.arg(mDeviceIdentifier == nsConsoleDevices::Antenna1 ? 1 : 2);
    for (int i = 0; i < mNbOfChannels; ++i)
    {
        auto s = QSharedPointer<TavoSettings>::create();
        s->setDeviceIdentifier(mDeviceIdentifier);
        mSettingsList.append(s);
    }
}

int TavoDevice::getAntennaIndex() const
{
    return mDeviceIdentifier == nsConsoleDevices::Antenna1 ? 0 : 1;
}

QSharedPointer<AbstractSettingsWidget> TavoDevice::createNewSettingWidget()
{
    auto s = QSharedPointer<TavoSettings>::create();
    s->setDeviceIdentifier(mDeviceIdentifier);
    return makeNewSettingWidget(s);
}

AbstractSettingsWidget* TavoDevice::createEditSettingWidget(int)
{
    return makeEditSettingWidget(0);
}

void TavoDevice::resetAcquisition()
{
    mDataPingPong->swap();
    mDataPingPong->clear();
    for (const auto& model : mDataPingPong->getDataModels())
        model->clear();
}

bool TavoDevice::isDataSourceFor(QSharedPointer<DataModel> dataModel)
{
    return dataModel && dataModel->getDeviceIdentifier() == mDeviceIdentifier;
}

QList<QSharedPointer<DataModel>> TavoDevice::getDataModels() const
{
    return mDataPingPong->getDataModels();
}

void TavoDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
    if (!tavo || tavo->getDeviceIdentifier() != mDeviceIdentifier || mSettingsList.isEmpty())
        return;
    mSettingsList[0] = settings;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void TavoDevice::addDataModel(QSharedPointer<DataModel> dataModel)
{
    if (isDataSourceFor(dataModel))
        mDataPingPong->addDataModel(dataModel);
}

void TavoDevice::removeDataModel(QSharedPointer<DataModel> dataModel)
{
    if (isDataSourceFor(dataModel))
        mDataPingPong->removeDataModel(dataModel);
}

void TavoDevice::addNewDataPts(QVector<QVector<QPointF>>)
{
}

void TavoDevice::onInvalidateSettingReceived(int, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || mSettingsList.isEmpty())
        return;
    auto s = QSharedPointer<TavoSettings>::create();
    s->setDeviceIdentifier(mDeviceIdentifier);
    mSettingsList[0] = s;
}

// ---- Intan headstage -------------------------------------------------------------------------

IntanDevice::IntanDevice(int nbOfChannels, QObject* parent)
    : AbstractConsoleDevice(nbOfChannels, parent)
    , mDataPingPong(QSharedPointer<DataPingPong>::create())
{
    initDevice();
}

IntanDevice::~IntanDevice() = default;

void IntanDevice::initDevice()
{
    mName = hdmiDeviceName;
    if (QtAwesome* awesome = getQtAwesome())
        mIcon = awesome->icon(0xF201, selectedIconOptions);
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    for (int i = 0; i < mNbOfChannels; ++i)
        mSettingsList.append(QSharedPointer<IntanSettings>::create());
}

QSharedPointer<AbstractSettingsWidget> IntanDevice::createNewSettingWidget()
{
    return makeNewSettingWidget(QSharedPointer<IntanSettings>::create());
}

AbstractSettingsWidget* IntanDevice::createEditSettingWidget(int channelIndex)
{
    return makeEditSettingWidget(channelIndex);
}

void IntanDevice::resetAcquisition()
{
    mDataPingPong->swap();
    mDataPingPong->clear();
}

bool IntanDevice::isDataSourceFor(QSharedPointer<DataModel> dataModel)
{
    return dataModel && dataModel->getDeviceIdentifier() == nsConsoleDevices::Hdmi;
}

QList<QSharedPointer<DataModel>> IntanDevice::getDataModels() const
{
    return mDataPingPong->getDataModels();
}

void IntanDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!qSharedPointerDynamicCast<IntanSettings>(settings) || !storeAtOwnIndex(settings))
        return;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void IntanDevice::addDataModel(QSharedPointer<DataModel> dataModel)
{
    if (isDataSourceFor(dataModel))
        mDataPingPong->addDataModel(dataModel);
}

void IntanDevice::removeDataModel(QSharedPointer<DataModel> dataModel)
{
    if (isDataSourceFor(dataModel))
        mDataPingPong->removeDataModel(dataModel);
}

void IntanDevice::addNewDataPts(QVector<QVector<QPointF>>)
{
}

void IntanDevice::onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    mSettingsList[chIdx] = QSharedPointer<IntanSettings>::create();
}
