#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class AInSettings;

namespace Ui {
class AInInterleavedSettingWidget;
}

// The interleaved page of the analog-input form: the two reference outputs whose switching the
// input follows (both digital lines or both analog outputs, never the same one) and the
// interleaving frequency. It edits the analog-input form's own record, and only in
// updateSettingsFromView.
class AInInterleavedSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    AInInterleavedSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~AInInterleavedSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    // Binds the page to the form's record (shared, not copied) and fills it.
    void setSettings(QSharedPointer<AInSettings> settings);
    void setChannelPair(int channel1Index, int channel2Index);

private slots:
    void onChannel1Changed(int index);
    void onChannel2Changed(int index);

private:
    QScopedPointer<Ui::AInInterleavedSettingWidget> mUi;
    QSharedPointer<AInSettings> mSettings;
};
