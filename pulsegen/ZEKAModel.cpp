/*
 * Takes in channel and global settings through slots, checks them, stores them and passes them on
 * by signals to the view and the encoder. A channel's position in the lists is its zero-based
 * index, whereas a trigger source is one-based with 0 for none. Storing a channel that names a
 * trigger source can also turn that source into an input channel. A record is stored before it is
 * emitted, so a receiver that calls back finds the new state, and receivers share the stored
 * objects.
 */
#include "pulsegen/ZEKAModel.h"

#include <QLoggingCategory>

#include "datafile/CvMatMetaType.h"
#include "datafile/SavingProperties.h"
#include "pulsegen/ZEKADecoder.h"

Q_LOGGING_CATEGORY(lcZekaModel, "orvex.pulsegen.model")

void registerZEKAMetaTypes()
{
    // Qt looks up the argument types of a queued connection by name, so these strings have to
    // match the spelling in the signal declarations. Registering a type again under the same name
    // does no harm, which matters because each model's constructor comes through here.
    qRegisterMetaType<nsZEKA::Mode>("nsZEKA::Mode");
    qRegisterMetaType<QSharedPointer<ZEKASettings>>("QSharedPointer<ZEKASettings>");
    qRegisterMetaType<QList<QSharedPointer<ZEKASettings>>>("QList<QSharedPointer<ZEKASettings>>");
    qRegisterMetaType<QSharedPointer<ZEKAGlobalSettings>>("QSharedPointer<ZEKAGlobalSettings>");
    qRegisterMetaType<QList<nsZEKA::ZEKAChannelState>>("QList<nsZEKA::ZEKAChannelState>");
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    registerZEKADecoderMetaTypes();
}

ZEKAModel::ZEKAModel(ZEKADeviceDescription description, QObject* parent)
    : QObject(parent), deviceDescription(description)
{
    registerZEKAMetaTypes();
    globalSettings.reset(new ZEKAGlobalSettings);
    previousGlobalSettings = globalSettings;

    // An unknown kind gives 0 channels: both lists stay empty, the name becomes ZEKAx and
    // acceptable() turns down every record.
    const int n = nsZEKA::channelCount(deviceDescription.deviceKind);
    for (int i = 0; i < n; ++i) {
        QSharedPointer<ZEKASettings> settings(new ZEKASettings);
        settings->setChannelIndex(i);
        settingsList.append(settings);
        dataModels.append(QSharedPointer<ZEKADataModel>(new ZEKADataModel));
    }
    deviceName = n == 4 ? QStringLiteral("ZEKA4") : n == 8 ? QStringLiteral("ZEKA8") : QStringLiteral("ZEKAx");
}

// Guards the list accesses of the settings slots. With 4 channels, index 0 to 3 and source 0 to 4
// pass; a null record is refused without a log entry.
bool ZEKAModel::acceptable(const QSharedPointer<ZEKASettings>& settings, const char* what) const
{
    if (!settings)
        return false;
    const int n = settingsList.size();
    const int index = settings->getChannelIndex();
    const int source = settings->getTriggerSource();
    if (index >= 0 && index < n && source >= 0 && source <= n)
        return true;
    qCWarning(lcZekaModel) << what << "ignored: channel index" << index << "or trigger source" << source
                           << "outside the" << n << "channels of" << deviceName;
    return false;
}

// True when the channel waits for a source that is not yet an active input. Source 3 is checked in
// the record at position 2; a channel that is itself an input needs no source.
bool ZEKAModel::triggerInputNeeded(const ZEKASettings& settings) const
{
    const int source = settings.getTriggerSource();
    if (source == 0 || settings.getMode() == nsZEKA::Input || source < 1 || source > settingsList.size())
        return false;
    const auto& sourceRecord = settingsList.at(source - 1);
    return !(sourceRecord->isActive() && sourceRecord->getMode() == nsZEKA::Input);
}

// Puts a fresh record in the channel's place, so whatever settings the channel had before are
// dropped.
void ZEKAModel::makeInputChannel(int channel)
{
    QSharedPointer<ZEKASettings> input(new ZEKASettings);
    input->setIsActive(true);
    input->setMode(nsZEKA::Input);
    input->setChannelIndex(channel);
    settingsList[channel] = input;
    emit sendNewSettingsToView(input);
    emit sendNewSettingsToEncoder(input);
}

void ZEKAModel::makeTriggerInput(const ZEKASettings& settings)
{
    if (!triggerInputNeeded(settings))
        return;
    const int source = settings.getTriggerSource() - 1;
    makeInputChannel(source);
    announceChannel(source, nsZEKA::Input);
}

// Updates the data model before emitting, so that receivers read the new mode and name from it. An
// index outside the list yields a null pointer and ends the call; channel 0 is named "ZEKA |
// Ch.1".
void ZEKAModel::announceChannel(int channel, nsZEKA::Mode mode)
{
    const QSharedPointer<ZEKADataModel> dataModel = dataModels.value(channel);
    if (!dataModel)
        return;
    const QString name = QStringLiteral("ZEKA | Ch.%1").arg(channel + 1);
    dataModel->setChannel(quint8(channel));
    dataModel->setMode(mode);
    dataModel->setName(name);
    emit setGraphDataContainer(channel, dataModel->getDataContainer());
    emit setNewChannelForDataModel(channel, mode, name);
}

void ZEKAModel::onAskForAvailableSettingsReceived()
{
    emit sendAvailableSettings(settingsList, globalSettings);
}

void ZEKAModel::onAskForGlobalSettingsReceived()
{
    emit sendGlobalSettingsToView(globalSettings);
}

// With isEditing the encoder gets the record even if it is unchanged, and the view and the data
// model are left alone. Without it, view and encoder hear of the record only when it differs from
// the active one, but the channel is announced either way.
void ZEKAModel::onNewSettingsReceived(QSharedPointer<ZEKASettings> settings, bool isEditing)
{
    if (!acceptable(settings, "Channel settings"))
        return;
    const int i = settings->getChannelIndex();
    settings->setIsActive(true);
    const QSharedPointer<ZEKASettings> current = settingsList.at(i);
    const bool changed = !(current->isActive() && *current == *settings);
    settingsList[i] = settings;

    if (changed && !isEditing)
        emit sendNewSettingsToView(settings);
    if (isEditing || changed)
        emit sendNewSettingsToEncoder(settings);

    // Needs the record already stored, as it looks the source up in settingsList, and runs before
    // the list is sent, so that the list includes an input channel made here.
    makeTriggerInput(*settings);
    emit sendUpdateAvailableSettings(settingsList);
    if (!isEditing)
        announceChannel(i, settings->getMode());
}

// Unlike onNewSettingsReceived, compares nothing: view and encoder receive the record even when it
// equals the stored one.
void ZEKAModel::onApplySettingsReceived(QSharedPointer<ZEKASettings> settings)
{
    if (!acceptable(settings, "Applied channel settings"))
        return;
    const int i = settings->getChannelIndex();
    settings->setIsActive(true);
    settingsList[i] = settings;
    emit sendApplySettingsToView(settings);
    emit sendNewSettingsToEncoder(settings);
    makeTriggerInput(*settings);
    emit sendUpdateAvailableSettings(settingsList);
    announceChannel(i, settings->getMode());
    // Comes last, when the list has been sent and the channels announced, so the view refreshes
    // from the finished state.
    emit sendUpdateZEKASettingsWidgetViewAfterApply();
}

void ZEKAModel::onDeleteSettingsReceived(int channelIdx)
{
    if (channelIdx < 0 || channelIdx >= settingsList.size()) {
        qCWarning(lcZekaModel) << "Deletion of channel" << channelIdx << "ignored: outside the box's channels";
        return;
    }
    QSharedPointer<ZEKASettings> cleared(new ZEKASettings);
    cleared->setChannelIndex(channelIdx);

    const auto snapshot = settingsList;
    for (const auto& record : snapshot) {
        // Deleting index 2 releases the channels whose source is 3; otherwise they would go on
        // waiting for a trigger input that is gone. Their records are changed in place, so
        // settingsList needs no new entry.
        if (record->getTriggerSource() != 0 && record->getMode() != nsZEKA::Input
            && record->getTriggerSource() - 1 == channelIdx) {
            record->setTriggerMode(0);
            record->setTriggerSource(0);
            emit sendNewSettingsToEncoder(record);
        }
    }
    const auto models = dataModels;
    for (const auto& dataModel : models) {
        if (dataModel->getChannel() == channelIdx) {
            // Only the name is emptied here; the samples are cleared separately by
            // onDeleteInputDataReceived.
            dataModel->setName(QString());
            emit setNewChannelForDataModel(dataModel->getChannel(), dataModel->getMode(), QString());
        }
    }
    // The blank record goes in after the dependent channels were released, so the encoder hears of
    // them first and of the deleted channel last.
    settingsList[channelIdx] = cleared;
    emit sendNewSettingsToEncoder(cleared);
}

void ZEKAModel::onDeleteInputDataReceived(int channelIdx)
{
    const auto models = dataModels;
    for (const auto& dataModel : models) {
        if (dataModel->getChannel() == channelIdx)
            dataModel->clearData();
    }
}

void ZEKAModel::clearAllInputData()
{
    for (const auto& dataModel : dataModels) {
        if (dataModel && dataModel->getDataContainer())
            dataModel->clearData();
    }
}

void ZEKAModel::onNewGlobalSettingsReceived(QSharedPointer<ZEKAGlobalSettings> received, bool isEditing)
{
    if (!received)
        return;
    const int n = settingsList.size();
    const int trigger = received->getGlobalTriggerSourceIndex();
    // -1 means no trigger channel. With 4 channels, -1 to 3 pass and 4 is refused, leaving the
    // current settings untouched.
    if (trigger < -1 || trigger >= n) {
        qCWarning(lcZekaModel) << "Global settings ignored: trigger index" << trigger << "outside the" << n
                               << "channels of" << deviceName;
        return;
    }
    globalSettings = received;
    if (globalSettings->getGlobalTriggerSourceIndex() != previousGlobalSettings->getGlobalTriggerSourceIndex())
        handleGlobalTriggerChange();
    // A copy, because the sender may keep the received object and edit it in place; a shared
    // pointer would change along with it and the next comparison would find no difference.
    previousGlobalSettings.reset(new ZEKAGlobalSettings(*globalSettings));
    if (!isEditing)
        emit sendGlobalSettingsToView(globalSettings);
}

// Asks for the widget of the new trigger channel to be removed if that channel is active, and for
// the old one's too unless a channel still uses it as its own source. Moving from index 0 to 2
// keeps channel 0 as long as a non-input record has source 1.
void ZEKAModel::handleGlobalTriggerChange()
{
    bool oldInputStillUsed = false;
    const auto snapshot = settingsList;
    // A receiver may send new global settings back while this runs: both indexes are read
    // from the records at the moment of each comparison.
    for (const auto& record : snapshot) {
        const int previous = previousGlobalSettings->getGlobalTriggerSourceIndex();
        if (record->getTriggerSource() != 0 && record->getMode() != nsZEKA::Input
            && record->getTriggerSource() - 1 == previous)
            oldInputStillUsed = true;
        const int next = globalSettings->getGlobalTriggerSourceIndex();
        if (record->isActive() && record->getChannelIndex() == next && next >= 0)
            emit sendDeleteChannelWidget(record->getChannelIndex());
    }
    // Read again after the loop: if a receiver's nested call has already dealt with the change,
    // both indexes are equal by now and nothing more is removed.
    const int next = globalSettings->getGlobalTriggerSourceIndex();
    const int previous = previousGlobalSettings->getGlobalTriggerSourceIndex();
    if (!oldInputStillUsed && next != previous)
        emit sendDeleteChannelWidget(previous);
    // Brought up to date here as well as in the caller, so that an outer run of this method sees
    // the change as done.
    previousGlobalSettings.reset(new ZEKAGlobalSettings(*globalSettings));
}
