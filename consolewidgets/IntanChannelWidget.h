#pragma once

#include <qcustomplot.h>

#include "consolewidgets/AbstractChannelWidget.h"

class IntanChannelPlot;
class AInGlobalSettings;
class IntanSettings;
class QDoubleSpinBox;

// The dock of the Intan headstage on a console's HDMI-style port: one stacked axis rect per
// enabled electrode (E1 to E16, the time axis under the last one), a Y range symmetric about
// zero in mV, the channel's status and trigger, and its Edit and Graph(s) buttons. It takes only
// Intan records; the dock factory gives no dock to anything else on that port.
class IntanChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    // `global` is the console's record of the channel kind's rate and trigger.
    IntanChannelWidget(int channelIndex, QSharedPointer<AInGlobalSettings> global, QWidget* parent = nullptr);
    ~IntanChannelWidget() override;

    QSharedPointer<IntanSettings> getIntanSettings() const { return mIntanSettings; }
    IntanChannelPlot* intanPlot() const { return mIntanPlot; }

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void resetTrigger() override;
    void createAxisRect() override;

signals:
    void sendNewRangeY(QCPRange range);

public slots:
    void setRangeYWidgetValue(QCPRange range);

private slots:
    void onGraphOptionsClicked(bool invalidClick = false) override;
    void onMaxRangeYChanged(double value);
    void onMinRangeYChanged(double value);

private:
    void initView();
    void initConnections();
    void addElectrodeAxisRect(int i, int electrode, int count);

    QSharedPointer<IntanSettings> mIntanSettings;
    QSharedPointer<AInGlobalSettings> mGlobal;
    IntanChannelPlot* mIntanPlot = nullptr;
    QDoubleSpinBox* dsb_minRange = nullptr;
    QDoubleSpinBox* dsb_maxRange = nullptr;
    QList<QSharedPointer<ChannelAxisRect>> mElectrodeRects;
};
