/*
 * Builds the dock of one analog output and keeps its three areas in step: a control column, a live
 * plot and a preview of the programmed waveform. A record comes in through setSettings or, after
 * an accepted dialog, through editSettings; both refresh the title and the preview and empty the
 * live plot, and editSettings then also emits sendSettings. The reference flags read in
 * blockForAcquisitionReceived decide which controls come back after an acquisition.
 */
#include "consolewidgets/AOutChannelWidget.h"

#include <QDebug>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/constants/ConsoleConstants.h"
#include "plots/PreviewPlot.h"
#include "plots/StateAxisRect.h"
#include "signals/AOutSettings.h"
#include "signals/SignalPreview.h"
#include "common/LogCategories.h"
#include "consolewidgets/ConsoleFormConstants.h"

// buildControlColumn creates pb_config and pb_graphOptions, so the connections come after it, and
// createAxisRect needs mPlot. The preview stays empty until a record arrives.
AOutChannelWidget::AOutChannelWidget(int channelIndex, QWidget* parent) : OutputChannelWidget(channelIndex, parent)
{
    QHBoxLayout* row = buildContentRow({800, 160}, {1105, 298}, {9, 9, 1123, 275}, QStringLiteral("widget"),
                                       QStringLiteral("horizontalLayout_3"));
    QWidget* content = row->parentWidget();
    row->addLayout(buildControlColumn(content, dockEditText, true, 0, 120, QStringLiteral("verticalLayout"),
                                      QStringLiteral("verticalLayout_2"), QStringLiteral("verticalLayout_3")));
    addSeparator(row, content, QStringLiteral("line"));

    // The live plot is shared with the console window, which may keep it a little longer.
    mPlot = QSharedPointer<ChannelPlot>(new ChannelPlot(content), &QObject::deleteLater);
    mPlot->setObjectName(QStringLiteral("widgetGraph"));
    mPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mPlot->setMinimumWidth(460);
    QFont plotFont = mPlot->font();
    plotFont.setBold(false);
    plotFont.setItalic(false);
    plotFont.setWeight(QFont::Normal);
    mPlot->setFont(plotFont);
    row->addWidget(mPlot.data());

    addSeparator(row, content, QStringLiteral("line_2"));

    previewPlot = new PreviewPlot(content);
    previewPlot->setObjectName(QStringLiteral("previewPlot"));
    previewPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    previewPlot->setMinimumWidth(460);
    row->addWidget(previewPlot);
    // The content already has its filled layout here; a dock widget may not show a content widget
    // whose layout is added after setWidget.
    setWidget(content);

    updateTitle();
    createAxisRect();
    connect(pb_config, &QPushButton::clicked, this, &AOutChannelWidget::onEditChannelClicked, Qt::UniqueConnection);
    connect(pb_graphOptions, &QPushButton::clicked, this, &AOutChannelWidget::onGraphOptionsClicked,
            Qt::UniqueConnection);
    setDeviceIdentifier(nsConsoleDevices::AnalogOut);
}

void AOutChannelWidget::createAxisRect()
{
    mPlot->setMainAxisRect(QSharedPointer<StateAxisRect>::create(mPlot.data(), true));
    // Starting at -0.2 keeps a trace that lies at 0 off the bottom edge.
    mPlot->setRangeY(QCPRange(-0.2, 5.5));
    // These flags allow drag and zoom in general; the calls on the first axis rect then limit both
    // to the time axis, so the mouse cannot move the vertical range.
    mPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    if (QCPAxisRect* first = mPlot->axisRectCount() > 0 ? mPlot->axisRect(0) : nullptr) {
        first->setRangeDrag(Qt::Horizontal);
        first->setRangeZoom(Qt::Horizontal);
        first->setRangeZoomAxes(mPlot->xAxis, nullptr);
        if (QCPAxis* top = first->axis(QCPAxis::atTop))
            top->setLabel(activeStateAxisLabel);
    }
}

void AOutChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    if (!takeOutputCopy(settings, mAOutSettings))
        return;
    updateTitle();
    updateView();
    mPlot->clearAllData();
    // The carrier of an analog input's lock-in is edited through that input only.
    pb_config->setEnabled(mAOutSettings->getMode() != nsConsoleDevices::LockinCarrierMode);
}

void AOutChannelWidget::setAsLockInFor(int inputChannelIndex)
{
    showAsReference(true, inputChannelIndex);
}

void AOutChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    if (!takeEditedOutput(settingWidget, mAOutSettings, nsConsoleDevices::AnalogOut))
        return;
    updateTitle();
    updateView();
    mPlot->clearAllData();
    emit sendSettings(mSettings);
}

// Releasing does not simply undo blocking. A lock-in reference gets its graph options back but
// neither editing nor closing; an interleaving reference gets editing back but stays unclosable.
void AOutChannelWidget::blockForAcquisitionReceived(bool shouldBlock)
{
    if (shouldBlock) {
        pb_config->setEnabled(false);
        pb_graphOptions->setEnabled(false);
        setClosable(false);
        return;
    }
    pb_graphOptions->setEnabled(true);
    pb_config->setEnabled(!mIsLockInReference);
    if (!mIsInterleavedReference && !mIsLockInReference)
        setClosable(true);
}

void AOutChannelWidget::updateView()
{
    if (!mAOutSettings)
        return;
    const nsSignalPreview::Curve curves = nsSignalPreview::generateSignalPreview(mAOutSettings);
    // The count is tested first because at(1) needs two curves. Times and voltages are paired by
    // position, so lists of unequal length are refused as well.
    if (curves.size() < 2 || curves.at(0).isEmpty() || curves.at(0).size() != curves.at(1).size()) {
        qCDebug(lcConsoleWidgets) << Q_FUNC_INFO << " points is empty";
        return;
    }
    previewPlot->clearGraphs();
    QCPGraph* graph = previewPlot->addGraph(previewPlot->xAxis, previewPlot->yAxis);
    // The last argument tells QCustomPlot that the times are already ascending, so it does not
    // sort them; the generator has to deliver them in that order.
    graph->setData(curves.at(0), curves.at(1), true);
    graph->setPen(QPen(QColor(accentColor)));
    previewPlot->axisRect()->setupFullAxesBox(true);
    const double frequency = mAOutSettings->getFrequencyInHz();
    // Ten periods are shown: 50 Hz gives 0 to 0.2. A frequency of 0 would divide by zero, so the
    // range is then left alone.
    if (frequency > 0)
        previewPlot->xAxis->setRange(0, 10.0 / frequency);
    previewPlot->xAxis2->setLabel(previewAxisLabel);
    // Half a volt of margin on both sides: an output from 0 to 5 V is drawn on -0.5 to 5.5.
    previewPlot->yAxis->setRange(mAOutSettings->getMinVoltage() - 0.5, mAOutSettings->getMaxVoltage() + 0.5);
    previewPlot->showFrequencyLegend(frequency, mAOutSettings->getMode() != nsConsoleDevices::ContinuousWaveMode);
    previewPlot->replot(QCustomPlot::rpRefreshHint);
}

// Channel indexes count from 0 and titles from 1, so index 0 is shown as channel 1.
void AOutChannelWidget::updateTitle()
{
    showTitle(analogOutChannelNamePattern.arg(mChannelIndex + 1));
}
