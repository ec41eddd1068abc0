/*
 * Builds the dock in two stages: the constructor lays out the controls, and the first analog-input
 * record given to setSettings adds the plot, the button connections and the saturation line. Later
 * records reuse that plot and only refresh what it shows. Edits come in through editSettings,
 * which redraws the title and line and then announces the record with sendSettings.
 */
#include "consolewidgets/AInChannelWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "common/constants/ConsoleConstants.h"
#include "plots/VoltAxisRect.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "consolewidgets/ConsoleFormConstants.h"

// A null `global` is replaced by a record of the dock's own, so the methods below can use mGlobal
// without a null check.
AInChannelWidget::AInChannelWidget(int channelIndex, QSharedPointer<AInGlobalSettings> global, QWidget* parent)
    : AbstractChannelWidget(channelIndex, parent)
    , mGlobal(global ? std::move(global) : QSharedPointer<AInGlobalSettings>::create())
{
    setObjectName(QStringLiteral("AInChannelWidget"));
    horizontalLayout = buildContentRow({600, 185}, {1109, 247}, {9, 9, 198, 223}, QStringLiteral("widgetTest"),
                                       QStringLiteral("horizontalLayout"));
    widgetTest = horizontalLayout->parentWidget();
    horizontalLayout->addLayout(buildControlColumn(widgetTest, dockEditText, false, 120, 120,
                                                   QStringLiteral("verticalLayout_3"), QString(),
                                                   QStringLiteral("verticalLayout")));
    addSeparator(horizontalLayout, widgetTest, QStringLiteral("line"));
    setWidget(widgetTest);

    setDeviceIdentifier(nsConsoleDevices::AnalogIn);
}

void AInChannelWidget::createAxisRect()
{
    // The deleter leaves the deletion to the event loop, so the plot is not destroyed in the
    // middle of handling one of its own events.
    mPlot = QSharedPointer<ChannelPlot>(new ChannelPlot(this), &QObject::deleteLater);
    mPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    horizontalLayout->addWidget(mPlot.data());
    mPlot->setAllowNotes(true);
    mPlot->setMainAxisRect(QSharedPointer<VoltAxisRect>::create(mPlot.data(), true));
    mPlot->setLegendVisible(true);
}

void AInChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    // A null record or one of another signal kind leaves the dock as it was.
    const auto input = qSharedPointerDynamicCast<AInSettings>(settings);
    if (!input)
        return;
    // The dock works on its own copy, and mSettings is pointed at the same object below, so the
    // base class and this class see one record.
    mAInSettings = QSharedPointer<AInSettings>::create(*input);
    if (!mPlot) {
        // Built once: the first settings make the plot and its connections.
        createAxisRect();
        connect(pb_config, &QPushButton::clicked, this, &AInChannelWidget::onEditChannelClicked,
                Qt::UniqueConnection);
        connect(pb_graphOptions, &QPushButton::clicked, this, &AInChannelWidget::onGraphOptionsClicked,
                Qt::UniqueConnection);
    }
    mSettings = mAInSettings;
    takeGlobalTrigger(mGlobal);
    setChannelIndex(mAInSettings->getChannelIndex());
    // Needs both the plot and the record, and returns without drawing if either is missing.
    updateSaturationLine();
    setAcquisitionStatus(1);
    updateTitle();
}

void AInChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    // A refused edit stops here: nothing is redrawn and no settings are sent.
    if (!takeEditedInput(settingWidget, mAInSettings, nsConsoleDevices::AnalogIn, mGlobal))
        return;
    updateTitle();
    // The line follows the accepted level, so that it and the "Saturated" instant value agree.
    updateSaturationLine();
    emit sendSettings(mSettings);
}

void AInChannelWidget::resetTrigger()
{
    resetGlobalTrigger(mGlobal);
}

double AInChannelWidget::saturationLineLevel() const
{
    // The pointer is null before the first settings and again if the plot has deleted the line.
    if (!mSaturationLine)
        return std::numeric_limits<double>::quiet_NaN();
    return mSaturationLine->point1->coords().y();
}


// Creates the line on the first call and only moves it on later ones.
void AInChannelWidget::updateSaturationLine()
{
    if (!mPlot || !mAInSettings)
        return;
    const auto rect = mPlot->getMainAxisRect();
    if (!mSaturationLine) {
        // The plot takes ownership of the item, so this class never deletes it.
        mSaturationLine = new QCPItemStraightLine(mPlot.data());
        QPen pen(alertColor);
        pen.setWidth(1);
        pen.setStyle(Qt::DashDotLine);
        mSaturationLine->setPen(pen);
        // In the default layer order "axes" lies above "main", so the line is drawn over curves on
        // the main layer.
        mSaturationLine->setLayer(QStringLiteral("axes"));
        if (rect) {
            mSaturationLine->setClipAxisRect(rect.data());
            // Both points are tied to the main rectangle's axes, so that their coordinates are
            // read on its volt scale.
            mSaturationLine->point1->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            mSaturationLine->point2->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        }
    }
    const double level = mAInSettings->getSaturationLevel();
    // The item runs endlessly through its two points, so any two different x values at the same
    // height give a horizontal line across the whole plot.
    mSaturationLine->point1->setCoords(0, level);
    mSaturationLine->point2->setCoords(1, level);
    mPlot->replot(QCustomPlot::rpRefreshHint);
}

void AInChannelWidget::updateTitle()
{
    // Channels count from 0 inside and from 1 in the title: index 0 shows as 1.
    showTitle(analogInChannelNamePattern.arg(mChannelIndex + 1));
}
