#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class HdmiLockInCarrierSettingWidget;
class HdmiLockInFilterSettingWidget;
class HdmiGlobalSettings;
class HdmiSettings;

namespace Ui {
class HdmiLockInSettingWidget;
}

// The lock-in page of the HDMI channel form: the carrier form beside the low-pass filter form.
class HdmiLockInSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    HdmiLockInSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global, QWidget* parent = nullptr);
    ~HdmiLockInSettingWidget() override;

    void setSettings(const QSharedPointer<SignalSettings>& settings);
    QSharedPointer<SignalSettings> getSettings() override;
    // The page's copy with the filter form's cut-off taken over.
    QSharedPointer<HdmiSettings> getHdmiSettings() const { return mSettings; }
    void updateSettingsFromView() override;

    HdmiLockInCarrierSettingWidget* carrierForm() const { return mCarrier; }
    HdmiLockInFilterSettingWidget* filterForm() const { return mFilter; }

private:
    QScopedPointer<Ui::HdmiLockInSettingWidget> mUi;
    QSharedPointer<HdmiSettings> mSettings;
    QSharedPointer<HdmiGlobalSettings> mGlobal;
    HdmiLockInCarrierSettingWidget* mCarrier = nullptr;
    HdmiLockInFilterSettingWidget* mFilter = nullptr;
};
