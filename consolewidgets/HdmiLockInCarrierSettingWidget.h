#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class HdmiSettings;

namespace Ui {
class AInLockInCarrierSettingWidget;
}

// The carrier side of the HDMI lock-in page. The HDMI input demodulates against its own
// built-in carrier, so the form shows the carrier rows' titles and the frequency note and has
// nothing to set.
class HdmiLockInCarrierSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    HdmiLockInCarrierSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~HdmiLockInCarrierSettingWidget() override;

    void setSettings(const QSharedPointer<SignalSettings>& settings);
    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;

signals:
    void requestUpdateFilter();

public slots:
    void onChannelIndexChanged(int index);

private:
    QScopedPointer<Ui::AInLockInCarrierSettingWidget> mUi;
    QSharedPointer<HdmiSettings> mSettings;
};
