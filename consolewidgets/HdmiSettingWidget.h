#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class AInLinearSettingWidget;
class HdmiGlobalSettings;
class HdmiGlobalSettingWidget;
class HdmiInterleavedSettingWidget;
class HdmiLockInSettingWidget;
class HdmiSettings;

namespace Ui {
class HdmiSettingWidget;
}

// The setting form of one channel of a console's HDMI input: channel and acquisition mode, one
// options page per mode (linear, interleaved, lock-in) and the options every HDMI-input channel
// of the console shares (its record `global`). getSettings returns the form's own copy of the
// record, with the values of the pages merged in by updateSettingsFromView.
class HdmiSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    HdmiSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global, QWidget* parent = nullptr);
    ~HdmiSettingWidget() override;

    void setSettings(const QSharedPointer<SignalSettings>& settings);
    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    void setEditMode(bool editing) override;

    AInLinearSettingWidget* linearPage() const { return mLinear; }
    HdmiInterleavedSettingWidget* interleavedPage() const { return mInterleaved; }
    HdmiLockInSettingWidget* lockInPage() const { return mLockIn; }
    HdmiGlobalSettingWidget* globalForm() const { return mGlobal; }

signals:
    void channelIndexChanged(int index);

public slots:
    void onAcquisitionTypeChanged(int index);
    void onChannelIndexChanged(int index);

private:
    QScopedPointer<Ui::HdmiSettingWidget> mUi;
    QSharedPointer<HdmiSettings> mSettings;
    QSharedPointer<HdmiGlobalSettings> mGlobalSettings;
    AInLinearSettingWidget* mLinear = nullptr;
    HdmiInterleavedSettingWidget* mInterleaved = nullptr;
    HdmiLockInSettingWidget* mLockIn = nullptr;
    HdmiGlobalSettingWidget* mGlobal = nullptr;
};
