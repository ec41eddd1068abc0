#include "console/DAReruzozView.h"

#include <QDebug>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "common/WarningBox.h"
#include "common/constants/ConsoleConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "realtime/RealTimeOperation.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/TavoChannelConfigurationView.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "consolewidgets/TimeSeries.h"
#include "consolewidgets/ZoomingMenu.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plots/IntanChannelPlot.h"
#include "plots/TavoChannelPlot.h"
#include "plotbase/QCPPointMarker.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "common/LogCategories.h"
#include "common/TraceKinds.h"
#include "console/ConsoleWindowConstants.h"

using namespace consoleWindowTexts;

namespace
{
using consoleWindowForm::setCheckedSilently;

QSharedPointer<DataModel> modelOf(const QSharedPointer<ChannelAxisRect>& rect, int graphIndex)
{
    if (!rect)
        return {};
    const QList<QCPGraph*> graphs = rect->graphs();
    if (graphs.isEmpty())
        return {};
    if (graphIndex < 0 || graphIndex >= graphs.size())
        graphIndex = 0;
    auto* graph = qobject_cast<ChannelGraph*>(graphs.at(graphIndex));
    return graph ? graph->getDataModel() : QSharedPointer<DataModel>();
}

// Which filter or lock-in entry of the channel a trace of a headstage rect shows. A filtered
// electrode trace shows its electrode's filter (the channel keeps one filter per electrode,
// in electrode order), whatever rect it sits in; other traces have none.
int operationIndexOf(const GraphProperties& record)
{
    if (record.graphType == nsTraceKinds::Filtered || record.graphType == nsTraceKinds::Lockin)
        return record.associateGraphChannel;
    return -1;
}
} // namespace

DAReruzozView::DAReruzozView(const ConsoleGlobalSettings& globals, QWidget* parent)
    : AbstractConsoleView(globals)
{
    if (parent)
        setParent(parent);
    // Show Notes opens the note viewer as it was left.
    mNotesRestoreMinimized = false;
    buildForm();
    setIcons();
    setupDocks();
    createDockWindow();
}

DAReruzozView::~DAReruzozView()
{
    releaseChannelDocks();
    mChannelConfigurationView.reset();
    mControlWindow.reset();
}

// ---- form ----------------------------------------------------------------------------------

void DAReruzozView::buildForm()
{
    buildConsoleForm(QStringLiteral("DAReruzozView"), QSize(1133, 487));
    // The program's theme pads buttons by 10 pixels a side: too much for the texts of these
    // fixed 90 and 95 pixel buttons, which would be cut ("Add ...nnel").
    mForm.ctrl_tabwidget->setStyleSheet(QStringLiteral("QToolButton { padding: 4px 2px; }"));
    mForm.tb_defaultzoom->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mForm.sa_acqview->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
}

void DAReruzozView::setIcons()
{
    AbstractConsoleView::setIcons();
    mForm.tb_timeseries->hide();
    mForm.tb_export->hide();
    connect(mForm.tb_live, &QToolButton::toggled, this, &DAReruzozView::onLiveToggled);
    connect(mForm.tb_record, &QToolButton::toggled, this, &DAReruzozView::onRecordToggled);
}

void DAReruzozView::setupDocks()
{
    AbstractConsoleView::setupDocks();

    mChannelConfigurationView = QSharedPointer<TavoChannelConfigurationView>::create(this);
    connect(mChannelConfigurationView.data(), &ChannelConfigurationView::sendApplySettings, this,
            &DAReruzozView::onApplySettingsReceived);
    connect(this, &DAReruzozView::sendUpdateConfig, mChannelConfigurationView.data(),
            &ChannelConfigurationView::onUpdateConfigReceived);
}

void DAReruzozView::setDecimationLabel(bool enabled)
{
    mForm.lb_decimation->setText(enabled ? ephysDecimationOnText : decimationOffText);
}

void DAReruzozView::onSavingMenuClicked(bool isClicked)
{
    AbstractConsoleView::onSavingMenuClicked(isClicked);
}

// ---- add-channel dialog and settings -------------------------------------------------------

void DAReruzozView::onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                             QMap<int, bool> triggerSources)
{
    if (!mChannelConfigurationView)
        return;
    // A fresh dialog for every opening: the channel choices follow the console as it is now.
    disconnect(mChannelConfigurationView.data(), nullptr, this, nullptr);
    disconnect(this, &DAReruzozView::sendUpdateConfig, mChannelConfigurationView.data(), nullptr);
    mChannelConfigurationView = QSharedPointer<TavoChannelConfigurationView>::create(this);
    connect(mChannelConfigurationView.data(), &ChannelConfigurationView::sendApplySettings, this,
            &DAReruzozView::onApplySettingsReceived);
    connect(this, &DAReruzozView::sendUpdateConfig, mChannelConfigurationView.data(),
            &ChannelConfigurationView::onUpdateConfigReceived);
    // Held while it runs: a later opening cannot release it under its own exec().
    const QSharedPointer<TavoChannelConfigurationView> dialog = mChannelConfigurationView;
    dialog->setConsoleDevices(devices, triggerSources);
    dialog->exec();
}

void DAReruzozView::closeChannelConfigurationView()
{
    if (mChannelConfigurationView && mChannelConfigurationView->isVisible())
        mChannelConfigurationView->close();
}

// ---- headstage status ----------------------------------------------------------------------

QList<TavoChannelWidget*> DAReruzozView::headstageDocks(uchar antennaIdx) const
{
    QList<TavoChannelWidget*> docks;
    for (const auto& widget : mChannelWidgets) {
        if (widget->getChannelIndex() != int(antennaIdx))
            continue;
        if (auto* headstage = qobject_cast<TavoChannelWidget*>(widget.data()))
            docks << headstage;
    }
    return docks;
}

void DAReruzozView::onBatteryLevelReceived(uchar batteryLevel, uchar antennaIdx)
{
    for (TavoChannelWidget* dock : headstageDocks(antennaIdx))
        dock->onBatteryLevelReceived(batteryLevel);
}

void DAReruzozView::onSignalStrengthReceived(double signalStrength, uchar antennaIdx)
{
    for (TavoChannelWidget* dock : headstageDocks(antennaIdx))
        dock->onSignalStrengthReceived(signalStrength);
}

void DAReruzozView::onHeadstageUIDReceived(QString uid, uchar antennaIdx)
{
    for (TavoChannelWidget* dock : headstageDocks(antennaIdx))
        dock->onHeadstageUIDReceived(uid);
    // The paired state decides which plot drives the refresh.
    connectPlotRefresh();
}

void DAReruzozView::onHeadstageVersionReceived(QByteArray version, uchar antennaIdx)
{
    if (version.size() < 3) {
        qCDebug(lcConsole) << Q_FUNC_INFO << "a headstage version needs three bytes, got" << version.size();
        return;
    }
    for (TavoChannelWidget* dock : headstageDocks(antennaIdx))
        dock->onHeadstageVersionReceived(uchar(version.at(0)), uchar(version.at(1)), uchar(version.at(2)));
}

bool DAReruzozView::areAllHeadstagesPaired() const
{
    int headstages = 0;
    int paired = 0;
    for (const auto& widget : mChannelWidgets) {
        if (auto* headstage = qobject_cast<TavoChannelWidget*>(widget.data())) {
            ++headstages;
            if (headstage->isPaired())
                ++paired;
        }
    }
    return headstages == paired;
}

void DAReruzozView::showPairingWarning()
{
    beepAndWarn(acquisitionErrorTitle, cannotStartAcquisitionText, wifiPairingWarning);
}

// ---- acquisition buttons -------------------------------------------------------------------

void DAReruzozView::showRunning(QToolButton* button, bool running)
{
    consoleWindowForm::showRunning(mForm, button, running, getQtAwesome());
    setCheckedSilently(button, running);
}

void DAReruzozView::onLiveToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
    // Start or stop follows the button's text. The checks concern a start only: a stop is
    // never refused, even when a headstage lost its pairing meanwhile.
    const bool starting = mForm.tb_live->text() != stopButtonText;
    if (starting) {
        if (mChannelWidgets.isEmpty()) {
            setCheckedSilently(mForm.tb_live, false);
            showNoChannelError();
            return;
        }
        if (!areAllHeadstagesPaired()) {
            setCheckedSilently(mForm.tb_live, false);
            showPairingWarning();
            return;
        }
        clearAllPlots();
        showRunning(mForm.tb_live, true);
        mDisplayTimer->start();
        setAcquisitionStatus(0);
        blockView(true, mForm.tb_live);
    } else {
        showRunning(mForm.tb_live, false);
        mDisplayTimer->stop();
        mDisplayTickCount = 0;
        setAcquisitionStatus(1);
        // Locked until the controller reports that the last data were handled.
        blockView(true, nullptr);
    }
    emit sendStartStopAcquisition(starting, nsConsoleDevices::LiveStart);
}

void DAReruzozView::startRecordingView(QToolButton* sender)
{
    clearAllPlots();
    showRunning(mForm.tb_record, true);
    mDisplayTimer->start();
    setAcquisitionStatus(0);
    blockView(true, sender);
    emit sendStartStopAcquisition(true, nsConsoleDevices::RecordStart);
}

void DAReruzozView::stopRecordingView(bool lock)
{
    if (mOutputFile.isOpen())
        mOutputFile.close();
    showRunning(mForm.tb_record, false);
    mDisplayTimer->stop();
    mDisplayTickCount = 0;
    if (lock)
        blockView(true, nullptr);
    setAcquisitionStatus(1);
    emit sendStartStopAcquisition(false, nsConsoleDevices::RecordStart);
}

void DAReruzozView::onRecordToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
    // Start or stop follows the button's text; a stop is never refused.
    if (mForm.tb_record->text() == stopButtonText) {
        stopRecordingView(true);
        return;
    }
    if (mSavingPath.isEmpty() || !QFileInfo(mSavingPath).isDir()) {
        setCheckedSilently(mForm.tb_record, false);
        showFilepathError();
        return;
    }
    if (mChannelWidgets.isEmpty()) {
        setCheckedSilently(mForm.tb_record, false);
        showNoChannelError();
        return;
    }
    if (!areAllHeadstagesPaired()) {
        setCheckedSilently(mForm.tb_record, false);
        showPairingWarning();
        return;
    }
    // A writable output folder and a confirmed existing target. The target is neither opened
    // nor emptied here: the saver replaces a confirmed file only with the complete new one.
    if (!checkRecordingStart() || !confirmDiskForecast()) {
        setCheckedSilently(mForm.tb_record, false);
        return;
    }
    startRecordingView(mForm.tb_record);
}

void DAReruzozView::onRecordToggledFromSummary()
{
    if (mChannelWidgets.isEmpty()) {
        setCheckedSilently(mForm.tb_record, false);
        return;
    }
    if (mForm.tb_record->text() == recordText) {
        // A console already acquiring live is not started a second time.
        if (mForm.tb_live->text() == stopButtonText)
            return;
        // Nobody confirmed a file here: the next free index is taken, and a file already at
        // the target (all indexes taken) is kept, the recording takes a free name beside it.
        mSavingMenu->takeFirstFreeIndex();
        if (const auto properties = getSavingProperties())
            properties->replaceExisting = false;
        // The record button stays usable to stop this recording by a click.
        auto* button = qobject_cast<QToolButton*>(sender());
        startRecordingView(button ? button : mForm.tb_record);
        return;
    }
    // The controls stay as they are; the controller's end of the acquisition unlocks them.
    stopRecordingView(false);
}

void DAReruzozView::blockView(bool needToBlock, QToolButton* sender)
{
    emit blockForAcquisition(needToBlock);
    if (!mTimeSeries->isVisible()) {
        if (!needToBlock)
            setCheckedSilently(mForm.tb_timeseries, false);
        for (QWidget* control : qAsConst(mAcquisitionControls))
            control->setEnabled(!needToBlock);
    }
    if (!needToBlock) {
        // Back to idle: both toggles show their start state, unchecked without a toggled
        // signal, so that nothing starts or stops here.
        showRunning(mForm.tb_live, false);
        showRunning(mForm.tb_record, false);
    }
    // The button that started the acquisition stays usable to stop it.
    if (sender && sender != mForm.tb_timeseries)
        sender->setEnabled(true);
    if (sender != mForm.tb_timeseries)
        mTimeSeries->blockLaunching(needToBlock);
    QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    if (!needToBlock)
        features |= QDockWidget::DockWidgetClosable;
    for (const auto& widget : qAsConst(mChannelWidgets))
        widget->setFeatures(features);
}

// ---- channel docks -------------------------------------------------------------------------

void DAReruzozView::onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings)
{
    QList<QSharedPointer<GraphProperties>> properties;
    const QSharedPointer<AbstractChannelWidget> widget = createChannelDock(settings, properties);
    if (!widget)
        return;
    const QSharedPointer<ChannelPlot> plot = widget->getPlot();

    // The traces of the main rect, each with the operation its kind asks for.
    const QSharedPointer<ChannelAxisRect> mainRect = plot->getMainAxisRect();
    const bool intan = qobject_cast<IntanChannelPlot*>(plot.data()) != nullptr;
    const bool headstage = qobject_cast<TavoChannelPlot*>(plot.data()) != nullptr;
    int k = 0;
    if (mainRect) {
        const int graphCount = mainRect->graphs().size();
        for (; k < graphCount && k < properties.size(); ++k) {
            const GraphProperties& record = *properties.at(k);
            const int g = record.traceIdx;
            // The first electrode of an Intan plot is the main rect: its filtered trace shows
            // that electrode's filter, not the first of the channel's list.
            const int operation = intan ? operationIndexOf(record) : g - 1;
            if (const auto model = modelOf(mainRect, g))
                model->setOperation(
                    RealTimeOperation::createOperation(settings, record.graphType, operation, analogInRate()));
        }
    }

    const QList<QSharedPointer<ChannelAxisRect>> extraRects = plot->getAxisRects();
    if (headstage || intan) {
        if (intan) {
            if (auto* dock = qobject_cast<IntanChannelWidget*>(widget.data())) {
                connect(plot.data(), &ChannelPlot::rangeYChanged, dock, &IntanChannelWidget::setRangeYWidgetValue);
                connect(dock, &IntanChannelWidget::sendNewRangeY, plot.data(), &ChannelPlot::setRangeY);
            }
        }
        for (const auto& rect : extraRects) {
            if (!rect || k >= properties.size())
                break;
            const GraphProperties& record = *properties.at(k);
            if (const auto model = modelOf(rect, record.traceIdx))
                model->setOperation(
                    RealTimeOperation::createOperation(settings, record.graphType, record.traceIdx, analogInRate()));
            if (k + 1 < properties.size()
                && properties.at(k + 1)->physicalDataModelIdx == record.physicalDataModelIdx) {
                const GraphProperties& view = *properties.at(k + 1);
                if (const auto model = modelOf(rect, view.traceIdx))
                    model->setOperation(
                        RealTimeOperation::createOperation(settings, view.graphType, operationIndexOf(view),
                                                           analogInRate()));
                ++k;
            }
            ++k;
        }
        sendAxisRectDataModels(mainRect);
        for (const auto& rect : extraRects)
            sendAxisRectDataModels(rect);
    } else {
        sendAxisRectDataModels(mainRect);
    }
    setupInstantValueLegend(plot);

    AbstractChannelWidget* w = widget.data();
    connectChannelDock(w);
    linkToOtherPlots(plot);

    if (auto* headstageDock = qobject_cast<TavoChannelWidget*>(w)) {
        connect(headstageDock, &TavoChannelWidget::sendPairingButtonClicked, this,
                &DAReruzozView::sendPairingButtonClicked);
        connect(headstageDock, &TavoChannelWidget::sendStartHeadstageLED, this, &DAReruzozView::sendStartHeadstageLED);
    }
    updateAnalogInTriggerSource(settings);
    updateIntanTriggerSource(settings);

    placeChannelDock(widget);
    connectPlotRefresh();
}

void DAReruzozView::connectPlotRefresh()
{
    bool driverChosen = false;
    for (const auto& widget : qAsConst(mChannelWidgets)) {
        const QSharedPointer<ChannelPlot> plot = widget->getPlot();
        if (!plot)
            continue;
        disconnect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot);
        disconnect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::replotQueued);
        bool drives = !driverChosen;
        const auto device = widget->getDeviceIdentifier();
        if (device == nsConsoleDevices::Antenna1 || device == nsConsoleDevices::Antenna2) {
            // An unpaired headstage receives no samples: its plot could not move the others.
            auto* headstage = qobject_cast<TavoChannelWidget*>(widget.data());
            drives = drives && headstage && headstage->isPaired();
        }
        if (drives) {
            connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot, Qt::UniqueConnection);
            driverChosen = true;
        } else {
            connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::replotQueued, Qt::UniqueConnection);
        }
    }
}

void DAReruzozView::rewireDisplayTimer()
{
    mDisplayTimer->setInterval(displayTimerIntervalMs * std::max(1, int(mChannelWidgets.size())));
    connectPlotRefresh();
    QMetaObject::invokeMethod(this, &DAReruzozView::equalizeDockHeights, Qt::QueuedConnection);
}
