#include "consolewidgets/IntanChannelWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include "common/constants/ConsoleConstants.h"
#include "plots/IntanAxisRect.h"
#include "signals/HdmiSettings.h"
#include "signals/IntanSettings.h"

IntanChannelWidget::IntanChannelWidget(int channelIndex, QWidget* parent) : AbstractChannelWidget(channelIndex, parent)
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("widget"));
    auto* row = new QHBoxLayout(content);
    row->addLayout(buildControlColumn(content, dockEditText, false, 120, 120, QStringLiteral("verticalLayout"),
                                      QString(), QStringLiteral("verticalLayout_2")));
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    mPlot = QSharedPointer<ChannelPlot>(new ChannelPlot(content), &QObject::deleteLater);
    mPlot->setObjectName(QStringLiteral("widgetGraph"));
    mPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(mPlot.data());
    setWidget(content);
    createAxisRect();
    connect(pb_config, &QPushButton::clicked, this, &IntanChannelWidget::onEditChannelClicked);
    connect(pb_graphOptions, &QPushButton::clicked, this, &IntanChannelWidget::onGraphOptionsClicked);
    setDeviceIdentifier(nsConsoleDevices::Hdmi);
    setTitle(hdmiIntanChannelName);
}

QSharedPointer<IntanSettings> IntanChannelWidget::getIntanSettings() const
{
    return qSharedPointerDynamicCast<IntanSettings>(mSettings);
}

void IntanChannelWidget::createAxisRect()
{
    auto rect = QSharedPointer<IntanAxisRect>::create(mPlot.data(), true);
    rect->setAxisLabel(electrodeShortTraceName.arg(1));
    rect->showTimeAxis();
    mPlot->setMainAxisRect(rect);
}

void IntanChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    // HDMI-port records are not Intan records: the dock keeps its own copy of either.
    if (const auto intan = qSharedPointerDynamicCast<IntanSettings>(settings))
        mSettings = QSharedPointer<IntanSettings>::create(*intan);
    else if (const auto hdmi = qSharedPointerDynamicCast<HdmiSettings>(settings))
        mSettings = QSharedPointer<HdmiSettings>::create(*hdmi);
    else
        return;
    setChannelIndex(mSettings->getChannelIndex());
    setAcquisitionStatus(1);
    setTitle(hdmiIntanChannelName);
    setObjectName(hdmiIntanChannelName);
}

void IntanChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    const auto edited = runSettingsDialog(settingWidget);
    if (!edited)
        return;
    mSettings = edited;
    setChannelIndex(edited->getChannelIndex());
    emit sendSettings(mSettings);
}

void IntanChannelWidget::resetTrigger()
{
    setTriggerSource(0);
    setTriggerSourceName(manualTriggerSourceName);
    setTriggerModeName(normalTriggerModeName);
}

void IntanChannelWidget::blockForAcquisitionReceived(bool block)
{
    pb_config->setEnabled(!block);
    pb_graphOptions->setEnabled(!block);
    setClosable(!block);
}

void IntanChannelWidget::onGraphOptionsClicked(bool)
{
    runGraphOptions();
}
