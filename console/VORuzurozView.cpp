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
    // The docks live in the dock window, a child of this window: they go before it, through
    // their shared pointers, so none is deleted twice.
    const QList<QSharedPointer<AbstractChannelWidget>> widgets = mChannelWidgets;
    mChannelWidgets.clear();
    mLegend->clearLegend();
    for (const auto& widget : widgets)
        widget->disconnect(this);
    mControlWindow.reset();
}

// ---- form ----------------------------------------------------------------------------------

void VORuzurozView::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VORuzurozView"));
    resize(1168, 465);
    setWindowTitle(QStringLiteral("Form"));
    consoleWindowForm::build(this, mForm);
}

void VORuzurozView::setIcons()
{
    const Form& f = mForm;
    consoleWindowForm::setIcons(f, getQtAwesome());

    f.le_targetfile->setText(mSavingMenu->getTargetFile());

    connectFormControls(f);
    connect(f.tb_live, &QToolButton::toggled, this, &VORuzurozView::onLiveToggled);
    connect(f.tb_record, &QToolButton::toggled, this, &VORuzurozView::onRecordToggled);
    connect(f.tb_timeseries, &QToolButton::clicked, this, &VORuzurozView::onTimeSeriesClicked);
    connect(f.tb_showlegend, &QToolButton::toggled, this, &VORuzurozView::onShowLegendToggled);
    connect(f.tb_shownotes, &QToolButton::toggled, this, &VORuzurozView::onShowNotesToggled);
}

void VORuzurozView::setupDocks()
{
    mControlWindow = consoleWindowForm::placeDocks(this, mForm);
}

void VORuzurozView::createDockWindow()
{
    mDockWindow = consoleWindowForm::createDockWindow(this, mForm,
                                                     QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                                                         | QMainWindow::AllowTabbedDocks
                                                         | QMainWindow::GroupedDragging);
}

// ---- simple overrides ----------------------------------------------------------------------

bool VORuzurozView::isRecordChecked()
{
    return mForm.tb_record->isChecked();
}

bool VORuzurozView::isLiveChecked() const
{
    return mForm.tb_live->isChecked();
}

QMainWindow* VORuzurozView::getDockWindow()
{
    return mDockWindow;
}

QByteArray VORuzurozView::saveWindowState()
{
    return mDockWindow->saveState(0);
}

void VORuzurozView::restoreWindowState(QByteArray state)
{
    mDockWindow->restoreState(state, 0);
}

void VORuzurozView::setDecimationLabel(bool enabled)
{
    mForm.lb_decimation->setText(enabled ? tr("Decimation ON") : tr("Decimation OFF"));
}

void VORuzurozView::updateConfig()
{
    emit sendUpdateConfig();
}

void VORuzurozView::updateTargetFilename(QString targetFilename)
{
    mForm.le_targetfile->setText(targetFilename);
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

void VORuzurozView::stampDecimation(const QSharedPointer<SignalSettings>& settings) const
{
    const auto properties = getSavingProperties();
    if (!settings || !properties)
        return;
    settings->setDecimationFactor(properties->decimationFactor);
    settings->setIsUsingDecimation(properties->decimationEnabled);
}

void VORuzurozView::onApplySettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    stampDecimation(settings);
    emit sendNewSignalSettingsToDevices(settings);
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

void VORuzurozView::setViewAfterSummaryStopAll()
{
    if (mForm.tb_live->text() == stopButtonText)
        mForm.tb_live->toggle();
    if (mForm.tb_record->text() == stopButtonText)
        mForm.tb_record->toggle();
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

void VORuzurozView::onTimeSeriesClicked(bool isClicked)
{
    if (!isClicked)
        return;
    if (mChannelWidgets.isEmpty()) {
        uncheckSilently(mForm.tb_timeseries);
        showNoChannelError();
        return;
    }
    blockView(true, mForm.tb_timeseries);
    mTimeSeries->show();
}

// ---- legend and notes ----------------------------------------------------------------------

void VORuzurozView::onShowLegendToggled(bool isToggled)
{
    const bool blocked = mForm.tb_showlegend->blockSignals(true);
    mForm.tb_showlegend->setChecked(isToggled);
    mForm.tb_showlegend->blockSignals(blocked);
    mForm.tb_showlegend->setText(isToggled ? hideLegendText : showLegendText);
    if (isToggled) {
        mLegend->setWindowState(Qt::WindowNoState);
        mLegend->open();
    } else {
        mLegend->close();
    }
}

void VORuzurozView::onShowNotesToggled(bool isToggled)
{
    const bool blocked = mForm.tb_shownotes->blockSignals(true);
    mForm.tb_shownotes->setChecked(isToggled);
    mForm.tb_shownotes->blockSignals(blocked);
    mForm.tb_shownotes->setText(isToggled ? hideNotesText : showNotesText);
    if (isToggled) {
        mNoteViewer->setWindowState(Qt::WindowNoState);
        mNoteViewer->open();
    } else {
        mNoteViewer->close();
    }
}

void VORuzurozView::onClosingLegendReceived()
{
    mForm.tb_showlegend->setText(showLegendText);
    uncheckSilently(mForm.tb_showlegend);
    mLegend->close();
}

void VORuzurozView::onClosingNoteViewerReceived()
{
    mForm.tb_shownotes->setText(showNotesText);
    uncheckSilently(mForm.tb_shownotes);
    mNoteViewer->close();
}

// ---- channel docks -------------------------------------------------------------------------

void VORuzurozView::onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    AbstractChannelWidget* raw = AbstractChannelWidget::createForSettings(settings, mGlobals);
    if (!raw)
        return;
    raw->setParent(this);
    // Deleted later: a dock closed by the user is removed while its own close event runs.
    const QSharedPointer<AbstractChannelWidget> widget(raw, &QObject::deleteLater);
    const QSharedPointer<ChannelPlot> plot = widget->getPlot();
    if (!plot)
        return;

    // Notes and refresh.
    connect(plot.data(), &ChannelPlot::sendNoteToView, mNoteViewer, &NoteViewer::onAddNoteReceived);
    connect(plot.data(), &ChannelPlot::sendDeleteNoteToView, mNoteViewer, &NoteViewer::onRemoveNoteReceived);
    connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot, Qt::UniqueConnection);
    plot->setAutoscrolling(mForm.tb_autoscroll->isChecked());
    plot->setAutoscrollingWindow(mForm.dsb_autoscroll->value());

    const QList<QSharedPointer<GraphProperties>> properties = createGraphsProperties(settings);
    plot->setGraphsProperties(properties);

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
    connect(w, &AbstractChannelWidget::sendInvalidateSetting, this, &AbstractConsoleView::sendInvalidateSetting);
    connect(w, &AbstractChannelWidget::askForSettingWidget, this, &AbstractConsoleView::askForSettingWidget);
    connect(w, &AbstractChannelWidget::sendDeleteChannelWidget, this, &VORuzurozView::onDeleteChannelWidgetReceived);
    // After the removal: the tick keeps its 10 ms per remaining dock.
    connect(w, &AbstractChannelWidget::sendDeleteChannelWidget, this, [this] {
        mDisplayTimer->setInterval(displayTimerIntervalMs * std::max(1, int(mChannelWidgets.size())));
    });
    connect(w, &AbstractChannelWidget::sendSettings, this, &VORuzurozView::onApplySettingsReceived);
    connect(w, &AbstractChannelWidget::sendEditedSettings, this, &VORuzurozView::onEditedSettingsReceived);
    connect(w, &AbstractChannelWidget::sendGraphConfigHasChanged, this, &VORuzurozView::onGraphConfigurationChanged);
    connect(this, &AbstractConsoleView::blockForAcquisition, w, &AbstractChannelWidget::blockForAcquisitionReceived);

    // Only the newest plot works out the autoscrolled time range on a tick; the others follow
    // it through the linked time axes and only replot.
    const int n = mChannelWidgets.size();
    const double share = 1.0 / (n + 1);
    const int height = int(mDockWindow->height() * share);
    QList<QDockWidget*> docks;
    QList<int> heights;
    const auto zoom = mZoomingMenu->getZoomingProperties();
    for (int k = 0; k < n; ++k) {
        const QSharedPointer<ChannelPlot> other = mChannelWidgets.at(k)->getPlot();
        if (other) {
            disconnect(mDisplayTimer, &QTimer::timeout, other.data(), &ChannelPlot::updatePlot);
            connect(mDisplayTimer, &QTimer::timeout, other.data(), &ChannelPlot::replotQueued, Qt::UniqueConnection);
            if (k == 0)
                plot->setRangeX(other->getRangeX());
            if (zoom && zoom->isSyncedY) {
                plot->setRangeY(other->getRangeY());
                connect(plot.data(), &ChannelPlot::rangeYChanged, other.data(), &ChannelPlot::setRangeY,
                        Qt::UniqueConnection);
                connect(other.data(), &ChannelPlot::rangeYChanged, plot.data(), &ChannelPlot::setRangeY,
                        Qt::UniqueConnection);
            }
            connect(plot.data(), &ChannelPlot::rangeXChanged, other.data(), &ChannelPlot::setRangeX,
                    Qt::UniqueConnection);
            connect(other.data(), &ChannelPlot::rangeXChanged, plot.data(), &ChannelPlot::setRangeX,
                    Qt::UniqueConnection);
        }
        docks << mChannelWidgets.at(k).data();
        heights << height;
    }
    connect(this, &AbstractConsoleView::resetZoom, plot.data(), &ChannelPlot::resetZoom);
    updateAnalogInTriggerSource(settings);

    w->setAllowedAreas(Qt::AllDockWidgetAreas);
    mDockWindow->addDockWidget(Qt::LeftDockWidgetArea, w);
    mDockWindow->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                                | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    mChannelWidgets.append(widget);
    mDisplayTimer->setInterval(displayTimerIntervalMs * mChannelWidgets.size());
    docks << w;
    heights << height;
    mDockWindow->resizeDocks(docks, heights, Qt::Vertical);
    // A dock window that is shown lays the new dock out later (and may animate it); the shares
    // are given once more when that is done.
    QMetaObject::invokeMethod(this, &VORuzurozView::equalizeDockHeights, Qt::QueuedConnection);
    mLegend->addChannelWidget(w);
}
