#pragma once

#include <functional>

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/LightSourceSettings.h"

// One output channel or scope input of a light-source driver box. It keeps the channel's
// setting, takes the settings addressed to it and what the box reports about it, and
// announces every change: to the controller for encoding, to the view for display.
// Lives in the GUI thread; every slot runs in the emitter's call.
class LightSourceChannel : public QObject, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    LightSourceChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent = nullptr);
    ~LightSourceChannel() override;

    // What the box reported of a head (identification or channel information).
    struct HeadReport
    {
        int maxCurrent = 0;
        int wavelength = 0;
        int maxPower = 0;
    };
    // The report as a head of lightType can have it, judged before anything is taken: a limit
    // above the type's full scale gives way to the full scale (the lower holds), a wavelength
    // or power out of range gives way to kept's. One text per correction goes to notes.
    // Types without a full scale (scope inputs) are taken as reported.
    static HeadReport plausibleHead(int lightType, int channelIndex, const HeadReport& reported,
                                    const HeadReport& kept, QStringList* notes);

    virtual QString getLightTypeName() const = 0;
    // Short description for lists: type name and maximum current.
    virtual QString getDescription() const = 0;
    // Full description for the setting form's name field.
    virtual QString getChannelLabel() const = 0;
    virtual int getGeneralType() const;

    nsLightSources::Settings getSettings() const { return mSettings; }
    // Replaces the whole setting; emits nothing.
    void setSettings(nsLightSources::Settings settings);
    // Takes only the mode of the given setting; emits nothing.
    void setModeFromSettings(nsLightSources::Settings settings);
    // The microscope drives the current itself: the channel enters the externally driven mode.
    void setDriverCurrent(int current);
    void setStarted(bool isStarted) { mIsStarted = isStarted; }
    bool isStarted() const { return mIsStarted; }
    bool isValid() const { return mSettings.isValid; }
    QIcon getIcon() const { return mIcon; }
    // The number of channels the box announced.
    int getNumberOfChannels() const { return mNumberOfChannels; }
    int getChannelIndex() const { return mSettings.channelIndex; }
    int getLightType() const { return mSettings.lightType; }
    // mA of a raw current reported by the box (4000 = the type's full scale).
    int currentFromRaw(int raw) const;

    // The lowest maximum current the box has reported for the head now on this channel; 0
    // until it has reported one. A setting from a file, a dialog or a drop never changes it,
    // and a later report never raises it.
    int getBoxMaxCurrent() const { return mBoxMaxCurrent; }
    bool hasBoxLimit() const { return mHasBoxLimit; }
    // Forgets the limits reported so far: a new head is on the channel (or its type changed).
    // Until the box reports again every current sent is 0 mA.
    void startNewHead();
    // Notes the identity of the head an EEPROM report describes; true when it differs from
    // the head reported before (a head was swapped), false for the first report.
    bool isNewHead(qint64 headIdentity);
    // The setting as this channel may run it: the box's maximum current and head type, the
    // overdrive and low-power ranges the head allows, and every current (square train and
    // complex rows) cut to the resulting limit. One text per change goes to `changes`.
    nsLightSources::Settings withBoxLimits(nsLightSources::Settings settings, QStringList* changes = nullptr) const;

signals:
    void sendNewSettingToView(nsLightSources::Settings settings);
    void sendNewSettingForEncoding(nsLightSources::Settings settings, nsLightSources::UpdateTypes updateType);
    void sendNewCurrentValueToView(nsLightSources::Settings settings);
    void sendNewModeToView(nsLightSources::Settings settings);
    void sendNewEEPROMStatusToView(nsLightSources::Settings settings);
    // A setting was cut to the box's limits before it was taken (one text per change).
    void settingLimited(QString text);

public slots:
    void onNewSettingReceived(nsLightSources::Settings settings);
    void onInvalidSettingReceived(nsLightSources::Settings settings);
    void onUpdatedSettingReceived(nsLightSources::Settings settings, nsLightSources::UpdateTypes updateType);
    void onCurrentReceivedFromDriver(int current, bool isLowPower);
    // A maximum current the box reported (identification, channel information, EEPROM or
    // Ce:YAG driver): taken when it is the first or lower than the limit held.
    void setMaxCurrent(int maxI);
    void setWavelength(int wavelength);
    void setMaxPower(int maxPower);
    void setEPROMLightType(nsLightSources::EPROMLightType type);
    virtual void reinitialize();
    // LED reaction; lasers, Ce:YAG and scope inputs replace it.
    virtual void onModeReceivedFromDriver(int mode);
    virtual void onDriverVersionReceivedFromDriver(int major, int minor, int sminor);

protected:
    // The icon of a kind: the first pixmap for the active mode, the second for the selected one.
    void setIconFiles(const QString& active, const QString& selected);
    bool isAddressedToMe(const nsLightSources::Settings& settings) const;
    // The box's limit, kept apart from the setting that files and forms replace.
    void setBoxMaxCurrent(int maxCurrent);
    // Takes a setting addressed to this channel within the box's limits and reports each cut.
    void takeSetting(const nsLightSources::Settings& settings);
    // Holds an overdriven LED to pulses: no continuous wave, a square train and every complex
    // row above half the head's maximum lit at most half their period, other rows at half.
    void keepOverdrivePulsed(nsLightSources::Settings& settings,
                             const std::function<void(const QString&)>& report) const;

    nsLightSources::Settings mSettings;
    bool mIsStarted = false;
    QIcon mIcon;
    int mNumberOfChannels = 0;
    int mBoxMaxCurrent = 0;
    bool mHasBoxLimit = false;
    qint64 mHeadIdentity = -1;
    nsLightSources::EPROMLightType mBoxEepromLightType = nsLightSources::EepromNone;
};

// Picks the channel kind of the description's type code and builds it without parent.
QSharedPointer<LightSourceChannel> createLightSourceChannel(const nsLightSources::ChannelInfo& info,
                                                            int numberOfChannels);
// The display name of a driver from the kinds of its channels; empty when it has none.
QString lightSourceDriverName(const QList<QSharedPointer<LightSourceChannel>>& channels);
