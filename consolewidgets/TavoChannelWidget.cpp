#include "consolewidgets/TavoChannelWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include "common/constants/ConsoleConstants.h"
#include "plots/VoltAxisRect.h"
#include "signals/TavoSettings.h"

TavoChannelWidget::TavoChannelWidget(int channelIndex, QWidget* parent) : AbstractChannelWidget(channelIndex, parent)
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
    connect(pb_config, &QPushButton::clicked, this, &TavoChannelWidget::onEditChannelClicked);
    connect(pb_graphOptions, &QPushButton::clicked, this, &TavoChannelWidget::onGraphOptionsClicked);
    setDeviceIdentifier(channelIndex == 0 ? nsConsoleDevices::Antenna1 : nsConsoleDevices::Antenna2);
    setTitle(antennaChannelNamePattern.arg(channelIndex + 1));
}

QSharedPointer<TavoSettings> TavoChannelWidget::getTavoSettings() const
{
    return qSharedPointerDynamicCast<TavoSettings>(mSettings);
}

void TavoChannelWidget::createAxisRect()
{
    mPlot->setMainAxisRect(QSharedPointer<VoltAxisRect>::create(mPlot.data(), true));
}

void TavoChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    const auto headstage = qSharedPointerDynamicCast<TavoSettings>(settings);
    if (!headstage)
        return;
    mSettings = QSharedPointer<TavoSettings>::create(*headstage);
    setChannelIndex(mSettings->getChannelIndex());
    setDeviceIdentifier(mSettings->getDeviceIdentifier());
    setAcquisitionStatus(1);
    setTitle(antennaChannelNamePattern.arg(mChannelIndex + 1));
    setObjectName(getTitle());
}

void TavoChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    const auto edited = runSettingsDialog(settingWidget);
    if (!edited)
        return;
    mSettings = edited;
    setChannelIndex(edited->getChannelIndex());
    emit sendSettings(mSettings);
}

void TavoChannelWidget::resetTrigger()
{
    setTriggerSource(0);
    setTriggerSourceName(manualTriggerSourceName);
    setTriggerModeName(normalTriggerModeName);
}

void TavoChannelWidget::blockForAcquisitionReceived(bool block)
{
    pb_config->setEnabled(!block);
    pb_graphOptions->setEnabled(!block);
    setClosable(!block);
}

void TavoChannelWidget::onGraphOptionsClicked(bool)
{
    runGraphOptions();
}
