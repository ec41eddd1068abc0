#include "consolewidgets/DigitalChannelWidget.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/constants/ConsoleConstants.h"
#include "plots/StateAxisRect.h"
#include "signals/TTLSettings.h"
#include "consolewidgets/ConsoleFormConstants.h"

DigitalChannelWidget::DigitalChannelWidget(int channelIndex, QWidget* parent)
    : AbstractChannelWidget(channelIndex, parent)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    setMinimumSize(600, 160);
    resize(1063, 304);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("widget"));
    content->setGeometry(9, 9, 198, 275);
    auto* row = new QHBoxLayout(content);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->addLayout(buildControlColumn(content, QStringLiteral("Edit "), true, 132, 132,
                                      QStringLiteral("verticalLayout_2"), QStringLiteral("verticalLayout"),
                                      QStringLiteral("verticalLayout_3")));
    addSeparator(row, content, QStringLiteral("line"));

    mPlot = QSharedPointer<ChannelPlot>(new ChannelPlot(content), &QObject::deleteLater);
    mPlot->setObjectName(QStringLiteral("widgetGraph"));
    mPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont plotFont = mPlot->font();
    plotFont.setBold(false);
    plotFont.setWeight(QFont::Normal);
    mPlot->setFont(plotFont);
    row->addWidget(mPlot.data());
    setWidget(content);

    updateTitle();
    createAxisRect();
    connect(pb_config, &QPushButton::clicked, this, &DigitalChannelWidget::onEditChannelClicked);
    connect(pb_graphOptions, &QPushButton::clicked, this, &DigitalChannelWidget::onGraphOptionsClicked);
    setDeviceIdentifier(nsConsoleDevices::DigitalIO);
}

void DigitalChannelWidget::createAxisRect()
{
    mPlot->setMainAxisRect(QSharedPointer<StateAxisRect>::create(mPlot.data(), true));
}

void DigitalChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    const auto line = qSharedPointerDynamicCast<TTLSettings>(settings);
    if (!line)
        return;
    mTTLSettings = QSharedPointer<TTLSettings>::create(*line);
    mSettings = mTTLSettings;
    takeOutputFields(*mTTLSettings);
    setAcquisitionStatus(1);
    updateTitle();
}

void DigitalChannelWidget::setAsNormal()
{
    mIsInterleavedReference = false;
    pb_config->setEnabled(true);
    gb_type->hide();
    setClosable(true);
}

void DigitalChannelWidget::setAsInterleavedFor(int inputChannelIndex)
{
    mIsInterleavedReference = true;
    pb_config->setEnabled(true);
    showReferenceFor(interleavedForTitle, inputChannelIndex);
}

void DigitalChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    if (!takeEditedOutput(settingWidget, mTTLSettings, nsConsoleDevices::DigitalIO))
        return;
    updateTitle();
    emit sendSettings(mSettings);
}

void DigitalChannelWidget::resetTrigger()
{
    if (mTTLSettings)
        resetOutputTrigger(*mTTLSettings);
}

void DigitalChannelWidget::updateTitle()
{
    showTitle(digitalChannelNamePattern.arg(mChannelIndex + 1));
}
