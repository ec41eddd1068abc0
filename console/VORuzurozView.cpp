#include "console/VORuzurozView.h"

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

#include "console/ConsoleWindowTexts.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/TimeSeries.h"
#include "consolewidgets/ZoomingMenu.h"
#include "realtime/RealTimeOperation.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plotbase/QCPPointMarker.h"

using namespace consoleWindowTexts;

namespace
{

// A trace name on an axis of its own wraps after this many characters.
constexpr int axisNameWrapLength = 14;
constexpr int axisNameWrapPosition = 15;
const QString voltAxisSuffix = QStringLiteral("\n(V)");
} // namespace

VORuzurozView::VORuzurozView(const ConsoleGlobalSettings& globals, QWidget* parent)
    : AbstractConsoleView(globals)
{
    if (parent)
        setParent(parent);
    buildForm();
    setIcons();
    setupDocks();
    createDockWindow();
}

VORuzurozView::~VORuzurozView()
{
    releaseChannelDocks();
    mControlWindow.reset();
}

// ---- form ----------------------------------------------------------------------------------

void VORuzurozView::buildForm()
{
    buildConsoleForm(QStringLiteral("VORuzurozView"), QSize(1168, 465));
}

void VORuzurozView::setIcons()
{
    AbstractConsoleView::setIcons();
    connect(mForm.tb_live, &QToolButton::toggled, this, &VORuzurozView::onLiveToggled);
    connect(mForm.tb_record, &QToolButton::toggled, this, &VORuzurozView::onRecordToggled);
}

QMainWindow::DockOptions VORuzurozView::dockOptions() const
{
    return AbstractConsoleView::dockOptions() | QMainWindow::GroupedDragging;
}

// ---- simple overrides ----------------------------------------------------------------------

void VORuzurozView::setDecimationLabel(bool enabled)
{
    mForm.lb_decimation->setText(enabled ? tr("Decimation ON") : tr("Decimation OFF"));
}

// ---- add-channel dialog and settings -------------------------------------------------------

QString VORuzurozView::additionalAxisLabel(const QString& traceName)
{
    QString name = traceName;
    if (name.size() > axisNameWrapLength)
        name.insert(axisNameWrapPosition, QStringLiteral("-\n"));
    return name + voltAxisSuffix;
}

ChannelConfigurationView* VORuzurozView::channelConfigurationDialog() const
{
    return mChannelDialog.data();
}

void VORuzurozView::onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                             QMap<int, bool> triggerSources)
{
    auto* dialog = new ChannelConfigurationView(this);
    mChannelDialog = dialog;
    dialog->setConsoleDevices(devices, QMap<int, bool>(triggerSources));
    connect(dialog, &ChannelConfigurationView::sendApplySettings, this, &VORuzurozView::onApplySettingsReceived);
    connect(this, &VORuzurozView::sendUpdateConfig, dialog, &ChannelConfigurationView::onUpdateConfigReceived);
    dialog->exec();
    mChannelDialog.clear();
    dialog->deleteLater();
}

void VORuzurozView::onEditedSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    stampDecimation(settings);
    // The channel already has its dock.
    settings->setNeedToAddView(false);
    emit sendNewSignalSettingsToDevices(settings);
}

// ---- acquisition buttons -------------------------------------------------------------------

void VORuzurozView::uncheckSilently(QToolButton* button)
{
    consoleWindowForm::setCheckedSilently(button, false);
}

void VORuzurozView::showRunning(QToolButton* button, bool running)
{
    consoleWindowForm::showRunning(mForm, button, running, getQtAwesome());
}

void VORuzurozView::onLiveToggled(bool isToggled)
{
    if (!checkLiveStart()) {
        uncheckSilently(mForm.tb_live);
        return;
    }
    if (isToggled) {
        clearAllPlots();
        showRunning(mForm.tb_live, true);
        mDisplayTimer->start();
        setAcquisitionStatus(0);
        blockView(true, mForm.tb_live);
    } else {
        showRunning(mForm.tb_live, false);
        mDisplayTimer->stop();
        mDisplayTickCount = 0;
        // Locked until the controller reports that the last data were handled.
        blockView(true, nullptr);
        setAcquisitionStatus(1);
    }
    emit sendStartStopAcquisition(isToggled, nsConsoleDevices::LiveStart);
}

void VORuzurozView::startRecordingView(QToolButton* sender)
{
    clearAllPlots();
    showRunning(mForm.tb_record, true);
    mDisplayTimer->start();
    emit sendStartStopAcquisition(true, nsConsoleDevices::RecordStart);
    blockView(true, sender);
    setAcquisitionStatus(0);
}

void VORuzurozView::stopRecordingView()
{
    showRunning(mForm.tb_record, false);
    mDisplayTimer->stop();
    mDisplayTickCount = 0;
    blockView(true, nullptr);
    emit sendStartStopAcquisition(false, nsConsoleDevices::RecordStart);
    setAcquisitionStatus(1);
}

void VORuzurozView::onRecordToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
    // Start or stop follows the button's text: a recording started from the summary tab left
    // the button as it was.
    if (mForm.tb_record->text() != recordText) {
        // A stop is never refused, whatever became of the folder meanwhile.
        stopRecordingView();
        return;
    }
    // Saving path, channels, writable folder and a confirmed existing target; the target is
    // neither opened nor truncated, the saver replaces a confirmed file only with the complete
    // new one.
    if (!checkRecordingStart() || !confirmDiskForecast()) {
        uncheckSilently(mForm.tb_record);
        return;
    }
    startRecordingView(mForm.tb_record);
}

void VORuzurozView::onRecordToggledFromSummary()
{
    if (mChannelWidgets.isEmpty()) {
        uncheckSilently(mForm.tb_record);
        return;
    }
    if (mForm.tb_record->text() == recordText) {
        // Nobody confirmed a file here: the next free index is taken, and a file already at
        // the target (all indexes taken) keeps the saver's rule, the recording takes a free
        // name beside it.
        mSavingMenu->takeFirstFreeIndex();
        if (const auto properties = getSavingProperties())
            properties->replaceExisting = false;
        clearAllPlots();
        showRunning(mForm.tb_record, true);
        const bool blocked = mForm.tb_record->blockSignals(true);
        mForm.tb_record->setChecked(true);
        mForm.tb_record->blockSignals(blocked);
        mDisplayTimer->start();
        emit sendStartStopAcquisition(true, nsConsoleDevices::RecordStart);
        blockView(true, qobject_cast<QToolButton*>(sender()));
        mForm.tb_record->setEnabled(true);
        setAcquisitionStatus(0);
        return;
    }
    showRunning(mForm.tb_record, false);
    mDisplayTimer->stop();
    mDisplayTickCount = 0;
    emit sendStartStopAcquisition(false, nsConsoleDevices::RecordStart);
    setAcquisitionStatus(1);
}

void VORuzurozView::blockView(bool needToBlock, QToolButton* sender)
{
    emit blockForAcquisition(needToBlock);
    if (!mTimeSeries->isVisible()) {
        if (!needToBlock)
            mForm.tb_timeseries->setChecked(false);
        for (QWidget* control : qAsConst(mAcquisitionControls))
            control->setEnabled(!needToBlock);
    }
    // The button that started the acquisition stays usable to stop it.
    if (sender && sender != mForm.tb_timeseries)
        sender->setEnabled(true);
    if (sender != mForm.tb_timeseries)
        mTimeSeries->blockLaunching(needToBlock);
    for (const auto& widget : qAsConst(mChannelWidgets))
        widget->blockForAcquisitionReceived(needToBlock);
}

// ---- channel docks -------------------------------------------------------------------------

void VORuzurozView::onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings)
{
    QList<QSharedPointer<GraphProperties>> properties;
    const QSharedPointer<AbstractChannelWidget> widget = createChannelDock(settings, properties);
    if (!widget)
        return;
    const QSharedPointer<ChannelPlot> plot = widget->getPlot();
    connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot, Qt::UniqueConnection);

    // Each trace of the main rect gets the real-time operation its kind asks for.
    const QSharedPointer<ChannelAxisRect> mainRect = plot->getMainAxisRect();
    const QList<QSharedPointer<ChannelAxisRect>> extraRects = plot->getAxisRects();
    int next = 0;
    if (mainRect) {
        const QList<QCPGraph*> graphs = mainRect->graphs();
        for (int k = 0; k < graphs.size() && k < properties.size(); ++k, ++next) {
            const QSharedPointer<GraphProperties>& entry = properties.at(k);
            if (!extraRects.isEmpty()) {
                if (QCPAxis* left = mainRect->axis(QCPAxis::atLeft))
                    left->setLabel(entry->graphName + voltAxisSuffix);
            }
            const int p = entry->traceIdx >= 0 && entry->traceIdx < graphs.size() ? entry->traceIdx : 0;
            if (auto* graph = qobject_cast<ChannelGraph*>(graphs.at(p)))
                if (graph->getDataModel())
                    graph->getDataModel()->setOperation(
                        RealTimeOperation::createOperation(settings, entry->graphType, p - 1, analogInRate()));
        }
    }
    // Each additional rect holds one trace; a long name wraps so the axis stays narrow.
    for (const auto& rect : extraRects) {
        if (!rect || rect == mainRect || next >= properties.size())
            continue;
        const QSharedPointer<GraphProperties>& entry = properties.at(next++);
        if (QCPAxis* left = rect->axis(QCPAxis::atLeft))
            left->setLabel(additionalAxisLabel(entry->graphName));
        const QList<QCPGraph*> graphs = rect->graphs();
        if (!graphs.isEmpty())
            if (auto* graph = qobject_cast<ChannelGraph*>(graphs.first()))
                if (graph->getDataModel())
                    graph->getDataModel()->setOperation(
                        RealTimeOperation::createOperation(settings, entry->graphType, 0, analogInRate()));
    }

    // The devices start filling the data models.
    sendAxisRectDataModels(mainRect);
    for (const auto& rect : extraRects)
        if (rect != mainRect)
            sendAxisRectDataModels(rect);
    setupInstantValueLegend(plot);

    AbstractChannelWidget* w = widget.data();
    connectChannelDock(w);
    // After the removal: the tick keeps its 10 ms per remaining dock.
    connect(w, &AbstractChannelWidget::sendDeleteChannelWidget, this, [this] {
        mDisplayTimer->setInterval(displayTimerIntervalMs * std::max(1, int(mChannelWidgets.size())));
    });
    connect(w, &AbstractChannelWidget::sendEditedSettings, this, &VORuzurozView::onEditedSettingsReceived);

    // Only the newest plot works out the autoscrolled time range on a tick; the others follow
    // it through the linked time axes and only replot.
    for (const auto& other : qAsConst(mChannelWidgets)) {
        if (const QSharedPointer<ChannelPlot> otherPlot = other->getPlot()) {
            disconnect(mDisplayTimer, &QTimer::timeout, otherPlot.data(), &ChannelPlot::updatePlot);
            connect(mDisplayTimer, &QTimer::timeout, otherPlot.data(), &ChannelPlot::replotQueued,
                    Qt::UniqueConnection);
        }
    }
    linkToOtherPlots(plot);
    updateAnalogInTriggerSource(settings);
    placeChannelDock(widget);
}
