#pragma once

#include <QMap>
#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class AInGlobalSettings;
class AInSettings;

namespace Ui {
class AInGlobalSettingWidget;
}

// "Global Options" of the analog-input form: the acquisition rate and the trigger that every
// analog input of the console shares. Nothing is written before updateSettingsFromView, which
// then changes the console's record (`global`) for all its analog inputs at once.
class AInGlobalSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    AInGlobalSettingWidget(int nbOfChannels, QSharedPointer<AInGlobalSettings> global, QWidget* parent = nullptr);
    ~AInGlobalSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    // Keeps a copy of the channel record and shows the shared rate.
    virtual void setSettings(QSharedPointer<AInSettings> settings);

    // Interleaved and lock-in acquisitions run at the fastest rate only.
    void setRateLocked(bool locked);
    double currentAcquisitionRate() const;
    // Rate value (Hz) to the rate code the console is sent.
    QMap<quint16, quint16> rateCodes() const { return mRateCodes; }

signals:
    void sendChange();

public slots:
    void onAcqRateChanged(int index);
    void onTriggerSourceChanged(const QString& triggerSourceName);

private:
    QScopedPointer<Ui::AInGlobalSettingWidget> mUi;
    QSharedPointer<AInSettings> mSettings;
    QSharedPointer<AInGlobalSettings> mGlobal;
    QMap<quint16, quint16> mRateCodes;
};
