#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class HdmiGlobalSettings;
class HdmiSettings;
class QGroupBox;

namespace Ui {
class HdmiGlobalSettingWidget;
}

// The options every HDMI-input channel shares: acquisition rate, trigger mode and source. Its
// group box is shown inside the channel form; accepting the dialog writes the console's record
// (`global`) once for every HDMI-input channel.
class HdmiGlobalSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    HdmiGlobalSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global, QWidget* parent = nullptr);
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
    QSharedPointer<HdmiGlobalSettings> mGlobal;
};
