#pragma once

#include <QIcon>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include "lightsource/LightSourceSettingWidget.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QStackedWidget;

// The form of a scope input in the channel configuration dialog: which scope channel of the
// box and at which sampling rate. It replaces the light-channel form of its base.
class ScopeSettingsWidget : public LightSourceSettingWidget
{
    Q_OBJECT

public:
    ScopeSettingsWidget(int generalType, bool flag);
    ~ScopeSettingsWidget() override;

    // The fewest offered channels with which the form is usable.
    void setMinimumChannelCount(int count) { mMinimumChannelCount = count; }
    int minimumChannelCount() const { return mMinimumChannelCount; }

    QString getName() const override { return mName; }
    int getGeneralType() const override { return mGeneralType; }
    void setAvailableChannels(const QList<QSharedPointer<LightSourceChannel>>& channels) override;
    nsLightSources::Settings getSettings() override;
    void setSettings(const nsLightSources::Settings& settings) override;
    bool isChannelAvailable() const override;
    QIcon getIcon() const override { return mIcon; }
    void setIcon(const QIcon& icon) override { mIcon = icon; }

    QStackedWidget* pages() const { return mPages; }
    QComboBox* scopeChannelBox() const { return mScopeChannel; }
    QComboBox* samplingRateBox() const { return mSamplingRate; }

private:
    void buildForm();

    int mGeneralType = 4;
    int mMinimumChannelCount = 0;
    QString mName;
    QIcon mIcon;
    nsLightSources::Settings mScopeSettings;

    QStackedWidget* mPages = nullptr;
    QComboBox* mScopeChannel = nullptr;
    QComboBox* mSamplingRate = nullptr;
};
