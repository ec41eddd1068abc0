#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class HdmiSettings;

namespace Ui {
class HdmiInterleavedSettingWidget;
}

// The interleaved page of the HDMI channel form: the two digital lines that sequence the
// acquisition and a preconfiguration. A line chosen on one side is greyed on the other.
class HdmiInterleavedSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    HdmiInterleavedSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~HdmiInterleavedSettingWidget() override;

    void setSettings(const QSharedPointer<SignalSettings>& settings);
    QSharedPointer<SignalSettings> getSettings() override;
    QSharedPointer<HdmiSettings> getHdmiSettings() const { return mSettings; }
    void updateSettingsFromView() override;

private:
    QScopedPointer<Ui::HdmiInterleavedSettingWidget> mUi;
    QSharedPointer<HdmiSettings> mSettings;
};
