#include "consolewidgets/AInChannelWidget.h"

#include "plots/VoltAxisRect.h"
#include "signals/AInSettings.h"

AInChannelWidget::AInChannelWidget(int channelIndex, QWidget* parent)
    : AbstractChannelWidget(channelIndex, nsConsoleDevices::AnalogIn, parent)
{
}

QSharedPointer<AInSettings> AInChannelWidget::getSettings() const
{
    return qSharedPointerDynamicCast<AInSettings>(mSettings);
}

void AInChannelWidget::createAxisRect()
{
    if (!mPlot)
        return;
    mPlot->setMainAxisRect(QSharedPointer<VoltAxisRect>::create(mPlot.data(), true));
}
