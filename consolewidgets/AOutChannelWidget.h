#pragma once

#include "consolewidgets/OutputChannelWidget.h"

class AOutSettings;
class PreviewPlot;

// The dock of an analog output: the live plot of the output's active state beside a preview
// of its programmed waveform, the status, the trigger, and which analog input it serves as
// interleaving or lock-in reference.
class AOutChannelWidget : public OutputChannelWidget
{
    Q_OBJECT

public:
    explicit AOutChannelWidget(int channelIndex, QWidget* parent = nullptr);

    QSharedPointer<AOutSettings> getAOutSettings() const { return mAOutSettings; }
    PreviewPlot* getPreviewPlot() const { return previewPlot; }

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void setAsLockInFor(int inputChannelIndex) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void createAxisRect() override;

    // Redraws the preview from the dock's settings; empty curves leave it as it is.
    void updateView();

public slots:
    void blockForAcquisitionReceived(bool shouldBlock) override;

private:
    void updateTitle();

    QSharedPointer<AOutSettings> mAOutSettings;
    PreviewPlot* previewPlot = nullptr;
};
