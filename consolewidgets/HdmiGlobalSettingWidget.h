#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class HdmiSettings;
class QGroupBox;

namespace Ui {
class HdmiGlobalSettingWidget;
}

// The options every HDMI-input channel shares: acquisition rate, trigger mode and source. Its
// group box is shown inside the channel form; accepting the dialog writes the shared record once
// for every HDMI-input channel.
class HdmiGlobalSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    HdmiGlobalSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~HdmiGlobalSettingWidget() override;

    void setSettings(const QSharedPointer<SignalSettings>& settings);
    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    QGroupBox* getGlobalOptionsBox() const;

public slots:
    void onAcqRateChanged(int index);
    void onTriggerModeChanged(int index);
    void onTriggerSourceChanged(int index);

private:
    QScopedPointer<Ui::HdmiGlobalSettingWidget> mUi;
    QSharedPointer<HdmiSettings> mSettings;
};
