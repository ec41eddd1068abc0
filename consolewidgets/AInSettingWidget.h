#pragma once

#include <QMap>
#include <QScopedPointer>
#include <QSharedPointer>

#include "realtime/DspFilterParams.h"
#include "consolewidgets/ChannelChoice.h"

class AInGlobalSettings;
class AInGlobalSettingWidget;
class AInInterleavedSettingWidget;
class AInLinearSettingWidget;
class AInLockInSettingWidget;
class AInSettings;
class FilterResponseTabWidget;
class LockinSettings;

namespace Ui {
class AInSettingWidget;
}

// The setting page of one analog input of a console: channel, acquisition mode (linear,
// interleaved or lock-in, one options page each), detector saturation, the display filter of a
// linear channel, and the rate and trigger all analog inputs of the console share ("Global
// Options", the console's record `global`). Channel,
// mode and saturation go into the page's copy of the record at once; the rest is written by
// updateSettingsFromView when the dialog is accepted. The page is in error while the display
// filter does not fit the rate, or, in lock-in mode, while a checked carrier is inverted.
class AInSettingWidget : public ChannelChoicePage
{
    Q_OBJECT

public:
    AInSettingWidget(int nbOfChannels, QSharedPointer<AInGlobalSettings> global, QWidget* parent = nullptr);
    ~AInSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    bool isError() const override;
    virtual void setSettings(QSharedPointer<AInSettings> settings);

    void setDisplayFilterEnabled(bool enabled);
    void setUsedLockins(QMap<int, QSharedPointer<LockinSettings>> lockins);
    DspFilterParams getDisplayFilterParams() const;
    void updateViewFromSettings();

    AInLinearSettingWidget* linearPage() const { return mLinear; }
    AInInterleavedSettingWidget* interleavedPage() const { return mInterleaved; }
    AInLockInSettingWidget* lockInPage() const { return mLockIn; }
    AInGlobalSettingWidget* globalPage() const { return mGlobal; }
    FilterResponseTabWidget* filterForm() const { return mFilterForm.data(); }

public slots:
    void onChannelChanged(int index);
    void onChannelModeChanged(int index);
    void updateChannelFilters();
    void onSaturationChanged(int index);
    void onCustomSaturationChanged(double saturation);
    // The electrophysiology console acquires its analog inputs linearly only.
    void setForQXE();

private:
    int currentMode() const;

    QScopedPointer<Ui::AInSettingWidget> mUi;
    QSharedPointer<AInSettings> mSettings;
    QSharedPointer<AInGlobalSettings> mGlobalSettings;
    AInLinearSettingWidget* mLinear = nullptr;
    AInInterleavedSettingWidget* mInterleaved = nullptr;
    AInLockInSettingWidget* mLockIn = nullptr;
    AInGlobalSettingWidget* mGlobal = nullptr;
    QSharedPointer<FilterResponseTabWidget> mFilterForm;
    bool mDisplayFilterEnabled = false;
};
