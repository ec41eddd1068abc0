#include "consolewidgets/IntanChannelWidget.h"

#include "common/constants/ConsoleConstants.h"
#include "plots/IntanAxisRect.h"
#include "signals/IntanSettings.h"

IntanChannelWidget::IntanChannelWidget(int channelIndex, QWidget* parent)
    : AbstractChannelWidget(channelIndex, nsConsoleDevices::Hdmi, parent)
{
}

QSharedPointer<IntanSettings> IntanChannelWidget::getIntanSettings() const
{
    return qSharedPointerDynamicCast<IntanSettings>(mSettings);
}

void IntanChannelWidget::createAxisRect()
{
    if (!mPlot)
        return;
    auto rect = QSharedPointer<IntanAxisRect>::create(mPlot.data(), true);
    rect->setAxisLabel(electrodeShortTraceName.arg(1));
    rect->showTimeAxis();
    mPlot->setMainAxisRect(rect);
}
