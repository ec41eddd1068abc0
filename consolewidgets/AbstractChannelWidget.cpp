#include "consolewidgets/AbstractChannelWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/constants/ConsoleConstants.h"
#include "consolewidgets/helpers/AbstractSettingsWidget.h"
#include "plots/StateAxisRect.h"

AbstractChannelWidget::AbstractChannelWidget(int channelIndex,
                                             nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier,
                                             QWidget* parent)
    : QDockWidget(parent),
      mChannelIndex(channelIndex),
      mDeviceIdentifier(deviceIdentifier),
      mTriggerSourceName(manualTriggerSourceName),
      mTriggerModeName(normalTriggerModeName)
{
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* header = new QHBoxLayout;
    mStatusLabel = new QLabel(channelStoppedText, body);
    mStatusLabel->setObjectName(QStringLiteral("lb_status"));
    mTriggerLabel = new QLabel(mTriggerSourceName, body);
    mTriggerLabel->setObjectName(QStringLiteral("lb_triggerSource"));
    header->addWidget(mStatusLabel);
    header->addStretch();
    header->addWidget(mTriggerLabel);
    layout->addLayout(header);
    // The plot is shared with the console window; the dock's layout does not own it.
    mPlot = QSharedPointer<ChannelPlot>(new ChannelPlot(nullptr), &QObject::deleteLater);
    mPlot->setParent(body);
    layout->addWidget(mPlot.data(), 1);
    setWidget(body);
    setObjectName(QStringLiteral("dock_%1_%2").arg(int(deviceIdentifier)).arg(channelIndex));
}

AbstractChannelWidget::~AbstractChannelWidget()
{
    // The plot may outlive the dock in a shared pointer held elsewhere: take it out of the
    // widget tree first so that only its last holder deletes it.
    if (mPlot)
        mPlot->setParent(nullptr);
}

QList<QSharedPointer<GraphProperties>> AbstractChannelWidget::getGraphsProperties() const
{
    return mPlot ? mPlot->getGraphsProperties() : QList<QSharedPointer<GraphProperties>>();
}

void AbstractChannelWidget::setAcquisitionStatus(int status)
{
    mStatusLabel->setText(status == 0 ? channelStartedText : status == 2 ? channelWaitingText : channelStoppedText);
}

QString AbstractChannelWidget::getAcquisitionStatusText() const
{
    return mStatusLabel->text();
}

void AbstractChannelWidget::setTriggerSourceName(const QString& name)
{
    mTriggerSourceName = name;
    mTriggerLabel->setText(name);
}

void AbstractChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    mSettings = settings;
    if (settings)
        setWindowTitle(settings->objectName());
}

void AbstractChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    if (!settingWidget)
        return;
    if (mLastSettingWidget)
        mLastSettingWidget->deleteLater();
    settingWidget->setParent(this);
    settingWidget->hide();
    mLastSettingWidget = settingWidget;
}

void AbstractChannelWidget::resetTrigger()
{
    mTriggerSource = 0;
    setTriggerSourceName(manualTriggerSourceName);
    mTriggerModeName = normalTriggerModeName;
}

void AbstractChannelWidget::createAxisRect()
{
    if (!mPlot)
        return;
    mPlot->setMainAxisRect(QSharedPointer<StateAxisRect>::create(mPlot.data(), true));
}
