#pragma once

#include <QList>
#include <QMap>
#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class AInLockInCarrierSettingWidget;
class AInLockInFilterSettingWidget;
class AInSettings;
class LockinSettings;

namespace Ui {
class AInLockInSettingWidget;
}

// The lock-in page of the analog-input form: software or hardware demodulation, the carriers
// ("Carrier" tab) and the low-pass filter of the demodulated output ("Filter" tab). It works on
// its own copy of the channel record; the form takes the cut-off and the lock-in list from it.
class AInLockInSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    AInLockInSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~AInLockInSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    bool isError() const override;
    void setSettings(QSharedPointer<AInSettings> settings);
    void setChannelIndex(int index);
    void setUsedLockins(QMap<int, QSharedPointer<LockinSettings>> lockins);
    double getLowPassCutoff() const;
    QList<QSharedPointer<LockinSettings>> getLockinSettings() const;

    AInLockInCarrierSettingWidget* carrierPage() const { return mCarrier; }
    AInLockInFilterSettingWidget* filterPage() const { return mFilter; }

public slots:
    void onUpdateLockInResponseFilter();
    void updateError(bool isError);

private:
    QScopedPointer<Ui::AInLockInSettingWidget> mUi;
    QSharedPointer<AInSettings> mSettings;
    AInLockInCarrierSettingWidget* mCarrier = nullptr;
    AInLockInFilterSettingWidget* mFilter = nullptr;
};
