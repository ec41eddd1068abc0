#pragma once

#include <QDockWidget>

#include "lightsource/LightSourceSettings.h"

class QCloseEvent;

// The base of the per-channel docks of a light-source tab (light channels and scope inputs).
// The tab holds its docks through it: hands each its channel's setting, asks its channel
// index, starts, stops and resets them together, and relays their signals to the controller.
class AbstractLightSourceDriverChannelView : public QDockWidget
{
    Q_OBJECT

public:
    explicit AbstractLightSourceDriverChannelView(QWidget* parent = nullptr);
    ~AbstractLightSourceDriverChannelView() override;

    bool isStarted() const { return mIsStarted; }
    nsLightSources::Settings getSettings() const { return mSettings; }

    // Brings the dock's plot back to its default ranges.
    virtual void resetZoom() = 0;
    // Takes a new configuration for the channel and shows it.
    virtual void setSettings(const nsLightSources::Settings& settings) = 0;
    // Starts or stops the channel as "Start All" and "Stop All" do.
    virtual void startChannel() = 0;
    virtual int getChannelIndex() const = 0;
    virtual void stopChannel() = 0;

signals:
    void sendUpdatedSettingToChannel(nsLightSources::Settings settings, nsLightSources::UpdateTypes updateType);
    void sendInvalidSettingToChannel(nsLightSources::Settings settings);
    void sendRequestForAvailableChannels();
    void sendStartStopChannel(nsLightSources::Settings settings, bool isStarted);

public slots:
    virtual void onAutoscrollToggled(bool isChecked) = 0;
    virtual void onAutoscrollingWindowSizeChanged(double value) = 0;

protected slots:
    virtual void onStartToggled(bool isStarted) = 0;

protected:
    // Each dock decides what closing means for its channel.
    void closeEvent(QCloseEvent* event) override = 0;

    bool mIsStarted = false;
    nsLightSources::Settings mSettings;
};
