/*
 * Builds the dock content of one digital line and keeps its settings copy up to date. The
 * constructor lays out the control column, a separator and the live plot, then installs the axis
 * rect and wires the two buttons. Settings arrive by two paths: setSettings takes them in without
 * emitting anything, while editSettings takes them from an edited page and passes the result on
 * through sendSettings. Both return before touching the title when the helper they call reports
 * failure.
 */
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
    : OutputChannelWidget(channelIndex, parent)
{
    QHBoxLayout* row = buildContentRow({600, 160}, {1063, 304}, {9, 9, 198, 275}, QStringLiteral("widget"),
                                       QStringLiteral("horizontalLayout_2"));
    // The row's parent widget is the container of the dock: the later children are created in it,
    // and it goes to setWidget once filled.
    QWidget* content = row->parentWidget();
    row->addLayout(buildControlColumn(content, QStringLiteral("Edit "), true, 132, 132,
                                      QStringLiteral("verticalLayout_2"), QStringLiteral("verticalLayout"),
                                      QStringLiteral("verticalLayout_3")));
    addSeparator(row, content, QStringLiteral("line"));

    // The deleter posts the deletion to the event loop, so dropping the last reference does not
    // destroy the plot in the middle of one of its own events.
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

// The constructor calls this after mPlot exists; a virtual call made there resolves to this
// class's version.
void DigitalChannelWidget::createAxisRect()
{
    mPlot->setMainAxisRect(QSharedPointer<StateAxisRect>::create(mPlot.data(), true));
}

void DigitalChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    if (!takeOutputCopy(settings, mTTLSettings))
        return;
    updateTitle();
}

void DigitalChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    if (!takeEditedOutput(settingWidget, mTTLSettings, nsConsoleDevices::DigitalIO))
        return;
    updateTitle();
    emit sendSettings(mSettings);
}

void DigitalChannelWidget::updateTitle()
{
    // Indexes count from 0 and titles from 1, so index 0 is shown as 1.
    showTitle(digitalChannelNamePattern.arg(mChannelIndex + 1));
}
