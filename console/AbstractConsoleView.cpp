/*
 * Holds a console's channel docks and turns user actions on them into signals for the controller,
 * which owns the devices and the recording. A dock is made by createChannelDock, wired by
 * connectChannelDock and linkToOtherPlots and listed by placeChannelDock; from then on
 * mChannelWidgets is the one list that lookups, zoom, legend values and clearing work from. A
 * display timer drives the plots and the instant values. The saving menu supplies the target file,
 * which checkRecordingStart verifies before a recording. The form must be built before the methods
 * that read mForm, and the dock window before docks are placed.
 */
#include "console/AbstractConsoleView.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryFile>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QUrl>

#include "common/Prompt.h"
#include "common/constants/WidgetConstants.h"
#include "common/constants/ConsoleConstants.h"
#include "common/constants/PlotConstants.h"
#include "console/ConsoleWindowForm.h"
#include "console/ConsoleWindowTexts.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "plots/LegendText.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/TimeSeries.h"
#include "consolewidgets/ZoomingMenu.h"
#include "datafile/DiskForecast.h"
#include "datafile/SavingMenu.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plotbase/QCPPointMarker.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "common/TraceKinds.h"
#include "console/ConsoleWindowConstants.h"

#include <functional>

namespace
{
// The console's display timer: it ticks (the plots' autoscrolling and replots, the instant
// values) only while some plot of the console can be seen, or while its window is not shown at
// all. Behind another tab of the program's window, a console's plots would be laid out and
// drawn into their buffers every tick for nobody: at the largest rigs that was most of the GUI
// thread's time. When the console comes to the front, its next tick moves and draws its plots.
class DisplayTimer : public QTimer
{
public:
    // The predicate is asked again at each tick, so a change of visibility takes effect at the
    // next tick without the timer being stopped or restarted.
    explicit DisplayTimer(std::function<bool()> seen) : mSeen(std::move(seen)) {}

protected:
    // QTimer emits timeout from its own timerEvent, so leaving that call out swallows the tick
    // while the timer keeps running. Slots that count ticks, such as updateInstantValues, do not
    // count the swallowed ones.
    void timerEvent(QTimerEvent* event) override
    {
        // An event with another timer id is passed on without asking the predicate; only this
        // timer's own ticks are held back.
        if (event->timerId() != timerId() || mSeen())
            QTimer::timerEvent(event);
    }

private:
    std::function<bool()> mSeen;
};

bool shows(const QSharedPointer<AbstractChannelWidget>& widget, const QSharedPointer<SignalSettings>& settings)
{
    return widget && settings && widget->getDeviceIdentifier() == settings->getDeviceIdentifier()
           && widget->getChannelIndex() == settings->getChannelIndex();
}

// Fills what each trace record has in common. The trace index and the data model indices are left
// as GraphProperties creates them, so createGraphsProperties must set those that matter for the
// kind of channel.
QSharedPointer<GraphProperties> makeRecord(int deviceIdentifier, const QString& name,
                                           nsTraceKinds::TraceKind graphType, const QColor& colour)
{
    auto record = QSharedPointer<GraphProperties>::create();
    record->deviceIdentifier = deviceIdentifier;
    record->graphName = name;
    record->graphType = graphType;
    record->graphColor = colour;
    record->penSize = 1;
    record->penStyle = 1;
    record->ptsStyle = 0;
    return record;
}

// An index outside the filter list counts as not activated, so settings that carry no filters
// simply get no filtered trace.
bool filterActivated(const SignalSettings& settings, int index)
{
    const QVector<DspFilterParams> filters = settings.getFilters();
    return index >= 0 && index < filters.size() && filters.at(index).isActivated;
}

QFont legendFont(int weight)
{
    QFont font(instantValueFontFamily, 10);
    font.setWeight(weight);
    return font;
}
} // namespace

// Creates the dialogs, the saving menu and the display timer without a parent, so no Qt parent
// deletes them: the destructor does. The form does not exist yet at this point; buildConsoleForm
// makes it later.
AbstractConsoleView::AbstractConsoleView(const ConsoleGlobalSettings& globals)
    : QMainWindow(nullptr, Qt::WindowFlags())
    , mGlobals(globals)
{
    mSavingPath = QString();
    // The disk forecast follows this tab's recordings.
    connect(this, &AbstractConsoleView::sendStartStopAcquisition, this,
            [this](bool isStart, nsConsoleDevices::StartingMethod method) {
                // Live runs and time series pass through the same signal but are not counted as
                // recordings. The key is read when the signal comes, so a tab renamed by
                // setTabName is reported under its present name.
                if (method != nsConsoleDevices::RecordStart)
                    return;
                if (isStart)
                    DiskForecast::instance().recordingStarted(mForecastKey);
                else
                    DiskForecast::instance().recordingStopped(mForecastKey);
            });

    mLegend = new ConsoleLegend(nullptr);
    connect(mLegend, &ConsoleLegend::sendClosingLegend, this, &AbstractConsoleView::onClosingLegendReceived);

    mNoteViewer = new NoteViewer(nullptr);
    connect(mNoteViewer, &NoteViewer::sendCloseNoteViewer, this, &AbstractConsoleView::onClosingNoteViewerReceived);

    mTimeSeries = new TimeSeries(nullptr);
    connect(mTimeSeries, &QDialog::finished, this, &AbstractConsoleView::onTimeSeriesClosed);
    connect(mTimeSeries, &TimeSeries::sendTimeSeriesProperties, this, &AbstractConsoleView::sendTimeSeriesProperties);
    connect(mTimeSeries, &TimeSeries::sendStartTimeSeries, this, &AbstractConsoleView::onTimeSerieStarted);

    mZoomingMenu = new ZoomingMenu(nullptr);
    connect(mZoomingMenu, &ZoomingMenu::zoomingPropertiesChanged, this, &AbstractConsoleView::onZoomingPropertiesChanged);

    mDisplayTickCount = 0;
    // Decides whether a tick is worth passing on. A visible plot, or a plot whose whole window is
    // hidden, lets it through at once. Behind another tab the plot is invisible while its window
    // is visible, so the loop finds nothing and the tick is dropped. With no plot at all the tick
    // passes.
    mDisplayTimer = new DisplayTimer([this] {
        bool anyPlot = false;
        for (const auto& widget : qAsConst(mChannelWidgets)) {
            const auto plot = widget ? widget->getPlot() : QSharedPointer<ChannelPlot>();
            if (!plot)
                continue;
            anyPlot = true;
            if (plot->isVisible() || !plot->window()->isVisible())
                return true;
        }
        return !anyPlot;
    });
    mDisplayTimer->setSingleShot(false);
    mDisplayTimer->setInterval(displayTimerIntervalMs);
    mDisplayTimer->setTimerType(Qt::PreciseTimer);
    // Connected before any plot exists. Qt calls slots in the order of connection, so at a tick
    // the instant values are refreshed before the plots' own slots run.
    connect(mDisplayTimer, &QTimer::timeout, this, &AbstractConsoleView::updateInstantValues);

    mSavingMenu = new SavingMenu(nullptr);
    // The order of these two connections matters: the window first takes over the new folder,
    // target name and decimation label, and only then does the same record go out to the listeners
    // of sendSavingProperties.
    connect(mSavingMenu, &SavingMenu::sendSavingProperties, this, &AbstractConsoleView::onSavingPropertiesReceived);
    connect(mSavingMenu, &SavingMenu::sendSavingProperties, this, &AbstractConsoleView::sendSavingProperties);
    connect(this, &AbstractConsoleView::changeIdxForFileName, mSavingMenu, &SavingMenu::incrementFileIndex);

    setAcceptDrops(true);
}

// clearAll comes first because it still needs the legend and tells the listeners which data models
// and settings go. The timer's predicate reads mChannelWidgets through this window, so the timer
// must be deleted here, before the members go.
AbstractConsoleView::~AbstractConsoleView()
{
    clearAll();
    // onTimeSeriesClosed calls blockView, which must not run on a window that is already being
    // destroyed.
    disconnect(mTimeSeries, &QDialog::finished, this, &AbstractConsoleView::onTimeSeriesClosed);
    // The dialogs may be open (the legend and the note viewer are modeless): their closing
    // signals must not reach a window that is going.
    mLegend->disconnect(this);
    mNoteViewer->disconnect(this);
    delete mTimeSeries;
    delete mSavingMenu;
    delete mZoomingMenu;
    delete mLegend;
    delete mNoteViewer;
    delete mDisplayTimer;
}

// ---- lookups -------------------------------------------------------------------------------

QSharedPointer<AbstractChannelWidget> AbstractConsoleView::findChannelWidget(
    const QSharedPointer<SignalSettings>& settings) const
{
    // The first match wins; updateGraphsPropertiesForSettings, by contrast, treats each dock that
    // matches. An empty pointer means that no dock shows the channel.
    for (const auto& widget : mChannelWidgets)
        if (shows(widget, settings))
            return widget;
    return {};
}

// An empty list stands for a missing dock as well as for a dock without a plot; callers cannot
// tell the two apart from the result.
QList<QSharedPointer<GraphProperties>> AbstractConsoleView::getGraphsPropertiesForSettings(
    const QSharedPointer<SignalSettings>& settings) const
{
    const auto widget = findChannelWidget(settings);
    return widget && widget->getPlot() ? widget->getPlot()->getGraphsProperties()
                                       : QList<QSharedPointer<GraphProperties>>();
}

void AbstractConsoleView::deleteChannelWidgetForSettings(const QSharedPointer<SignalSettings>& settings)
{
    // This reference keeps the dock alive through both calls below. If closing it already led to
    // its removal, onDeleteChannelWidgetReceived no longer finds it in the list and only rewires
    // the timer.
    const auto widget = findChannelWidget(settings);
    if (!widget)
        return;
    widget->close();
    onDeleteChannelWidgetReceived(widget.data());
}

void AbstractConsoleView::updateGraphsPropertiesForSettings(const QList<QSharedPointer<GraphProperties>>& list,
                                                            const QSharedPointer<SignalSettings>& settings)
{
    // Loops over a copy of the list, so the loop stays valid even if mChannelWidgets changes while
    // the properties are applied.
    for (const auto& widget : QList<QSharedPointer<AbstractChannelWidget>>(mChannelWidgets))
        if (shows(widget, settings))
            applyGraphsProperties(widget, list);
}

void AbstractConsoleView::applyGraphsProperties(const QSharedPointer<AbstractChannelWidget>& widget,
                                                const QList<QSharedPointer<GraphProperties>>& list)
{
    if (!widget)
        return;
    if (widget->getPlot())
        widget->getPlot()->updateGraphsProperties(list);
    // The legends are refreshed after the plot has its new properties, because their rows depend
    // on which graphs are drawn now.
    mLegend->addChannelWidget(widget.data());
    setupInstantValueLegend(widget->getPlot());
}

// The record may be null; the users of it in this class check before they read it.
QSharedPointer<SavingProperties> AbstractConsoleView::getSavingProperties() const
{
    return mSavingMenu->getSavingProperties();
}

// ---- plots ---------------------------------------------------------------------------------

void AbstractConsoleView::clearAllPlots()
{
    for (const auto& widget : mChannelWidgets)
        if (widget->getPlot())
            widget->getPlot()->clearAllData();
    // The idle text has to be put back by hand: updateInstantValue returns early for a graph
    // without data, so the last value of the previous run would otherwise stay on show.
    resetInstantValues();
    mNoteViewer->clearNotes();
}

void AbstractConsoleView::setAcquisitionStatus(int status)
{
    for (const auto& widget : mChannelWidgets)
        widget->setAcquisitionStatus(status);
}

void AbstractConsoleView::replotAll()
{
    // With this hint QCustomPlot redraws its buffers at once, but the plotting hints decide
    // whether the widget itself is refreshed immediately or queued.
    for (const auto& widget : mChannelWidgets)
        if (widget->getPlot())
            widget->getPlot()->replot(QCustomPlot::rpRefreshHint);
}

// Hands the data models behind the graphs of one axis rect to the devices. Graphs that are not
// ChannelGraph, or that have no model, are passed over.
void AbstractConsoleView::sendAxisRectDataModels(const QSharedPointer<ChannelAxisRect>& rect)
{
    if (!rect)
        return;
    for (QCPGraph* graph : rect->graphs()) {
        auto* channelGraph = qobject_cast<ChannelGraph*>(graph);
        if (!channelGraph || !channelGraph->getDataModel())
            continue;
        // The name is set before the model is sent, so a receiver already sees it. A rect without
        // an object name leaves the model's name as it was.
        if (!rect->objectName().isEmpty())
            channelGraph->getDataModel()->setName(rect->objectName());
        emit sendDataModelToDevice(channelGraph->getDataModel());
    }
}

// The trigger source belongs to the settings the analog inputs share, so each analog input dock is
// updated, not just the dock of the given channel. The argument only serves to tell whether an
// analog input was applied.
void AbstractConsoleView::updateAnalogInTriggerSource(const QSharedPointer<SignalSettings>& settings)
{
    if (!qSharedPointerDynamicCast<AInSettings>(settings))
        return;
    const auto& global = mGlobals.analogIn();
    for (const auto& widget : mChannelWidgets) {
        if (!qobject_cast<AInChannelWidget*>(widget.data()))
            continue;
        widget->setTriggerSourceName(global->getTriggerSourceName());
        widget->setTriggerSource(int(global->getTriggerSource()));
    }
}

// The counterpart of updateAnalogInTriggerSource for the electrode docks, read from their own
// shared settings. Settings of another type leave the docks untouched.
void AbstractConsoleView::updateIntanTriggerSource(const QSharedPointer<SignalSettings>& settings)
{
    if (!qSharedPointerDynamicCast<IntanSettings>(settings))
        return;
    const auto& global = mGlobals.intan();
    for (const auto& widget : mChannelWidgets) {
        if (!qobject_cast<IntanChannelWidget*>(widget.data()))
            continue;
        widget->setTriggerSourceName(global->getTriggerSourceName());
        widget->setTriggerSource(int(global->getTriggerSource()));
    }
}

// ---- trace naming --------------------------------------------------------------------------

QList<QSharedPointer<GraphProperties>> AbstractConsoleView::createGraphsProperties(
    const QSharedPointer<SignalSettings>& settings)
{
    // Null settings, settings whose class does not fit their device identifier, and unknown
    // devices give an empty list. The order of the records is fixed per kind of channel, with a
    // raw trace ahead of the traces derived from it.
    QList<QSharedPointer<GraphProperties>> list;
    if (!settings)
        return list;
    const int c = settings->getChannelIndex();
    const int d = int(settings->getDeviceIdentifier());
    const auto number = [](int n) { return QString::number(n); };

    switch (d) {
    case nsConsoleDevices::DigitalIO: {
        if (!qSharedPointerDynamicCast<TTLSettings>(settings))
            return list;
        auto record = makeRecord(d, digitalIOTraceName.arg(number(c + 1)), nsTraceKinds::Physical, accentColor);
        record->physicalDataModelIdx = c;
        record->associateGraphChannel = c;
        list << record;
        break;
    }
    case nsConsoleDevices::AnalogOut: {
        if (!qSharedPointerDynamicCast<AOutSettings>(settings))
            return list;
        auto record = makeRecord(d, analogOutTraceName.arg(number(c + 1)), nsTraceKinds::Physical, accentColor);
        record->physicalDataModelIdx = c + 4;
        record->associateGraphChannel = c;
        list << record;
        break;
    }
    case nsConsoleDevices::Hdmi: {
        const auto intan = qSharedPointerDynamicCast<IntanSettings>(settings);
        if (!intan)
            return list;
        // Two numbers are kept apart here: the position k in the list selects the data model, the
        // electrode number e gives the name, graph channel and filter. For electrodes 2 and 5 the
        // records are named with 3 and 6, use models 0 and 1, and belong to graph channels 2 and
        // 5.
        const QList<int> electrodes = intan->getElectrodes();
        for (int k = 0; k < electrodes.size(); ++k) {
            const int e = electrodes.at(k);
            auto record =
                makeRecord(d, electrodeShortTraceName.arg(number(e + 1)), nsTraceKinds::Physical, accentColor);
            record->traceIdx = 0;
            record->physicalDataModelIdx = k;
            record->associateGraphChannel = e;
            list << record;
            // The filter is looked up by electrode number, not by list position. The filtered
            // record follows its raw one and shares its model index; the trace index and the type
            // tell them apart.
            if (filterActivated(*intan, e)) {
                auto filtered = makeRecord(d, electrodeShortTraceName.arg(number(e + 1)) + filteredSuffix,
                                           nsTraceKinds::Filtered, pureGreenColor);
                filtered->traceIdx = 1;
                filtered->physicalDataModelIdx = k;
                filtered->associateGraphChannel = e;
                list << filtered;
            }
        }
        break;
    }
    case nsConsoleDevices::AnalogIn: {
        const auto input = qSharedPointerDynamicCast<AInSettings>(settings);
        if (!input)
            return list;
        // Mode 1 adds the interleaved traces, mode 2 the lock-in traces. In other modes filter 0
        // may add one filtered trace; in modes 1 and 2 an activated filter adds none.
        const int mode = input->getAcquisitionMode();
        QString mainName = analogInTraceName.arg(number(c + 1));
        // In lock-in mode the main trace is named as raw when the demodulation is done in
        // software, and as the lock-in trace itself when it is done in hardware.
        if (mode == 2)
            mainName = input->isLockinSoftware() ? analogInRawTraceName.arg(number(c + 1))
                                                 : hardwareLockinTraceName.arg(number(c + 1));
        auto main = makeRecord(d, mainName, nsTraceKinds::Physical, accentColor);
        main->traceIdx = 0;
        main->physicalDataModelIdx = c + 8;
        main->associateGraphChannel = c;
        main->relatedInterDataModelIdxFirst = input->getInterleavedChannel1();
        main->relatedInterDataModelIdxSecond = input->getInterleavedChannel2();
        list << main;

        if (mode == 1) {
            // Four records for two references: i = 0 and 1 are the sequences of the first and
            // second reference, i = 2 and 3 their means. A reference has the same colour in both,
            // so the pairs can be matched by eye.
            const QColor colours[4] = {emeraldColor, amethystColor, emeraldColor, amethystColor};
            for (int i = 0; i < 4; ++i) {
                const int r = (i == 0 || i == 2) ? input->getInterleavedChannel1() : input->getInterleavedChannel2();
                // References 0-3 are digital lines and those from 4 on analog outputs, each shown
                // counting from 1. Reference 2 is shown as digital 3 (2 + 1), reference 5 as
                // analog output 2 (5 - 3).
                const bool digital = r <= 3;
                const QString pattern = i < 2 ? (digital ? interleavedDigitalIOTraceName : interleavedAnalogOutTraceName)
                                              : (digital ? deinterleavedDigitalIOTraceName
                                                         : deinterleavedAnalogOutTraceName);
                auto record = makeRecord(d, pattern.arg(number(c + 1), number(digital ? r + 1 : r - 3)),
                                         i < 2 ? nsTraceKinds::Sequential : nsTraceKinds::Mean, colours[i]);
                // The main trace holds index 0, so these take 1 to 4. With references 0 and 4 the
                // order is sequence of 0, sequence of 4, mean of 0, mean of 4.
                record->traceIdx = i + 1;
                record->associateGraphChannel = c;
                record->interleavedDataModelIdx = r;
                // The means replace the pen and point styles that makeRecord gave them, which sets
                // them apart from the sequences.
                if (i >= 2) {
                    record->penStyle = 0;
                    record->ptsStyle = 5;
                }
                list << record;
            }
        } else if (mode == 2) {
            if (input->isLockinSoftware()) {
                // Only a software lock-in gets extra records; with a hardware lock-in the main
                // record stands alone.
                const auto lockins = input->getLockinSettings();
                for (int j = 0; j < lockins.size(); ++j) {
                    // A missing lock-in is skipped without closing the gap, since colour and trace
                    // index follow the list position. With entries at positions 0 and 2 only, the
                    // trace indices are 1 and 3.
                    const auto& lockin = lockins.at(j);
                    if (!lockin)
                        continue;
                    const QColor colour = j == 0   ? emeraldColor
                                          : j == 1 ? alertColor
                                          : j == 2 ? purpleColor
                                          : j == 3 ? pureGreenColor
                                                   : carrotColor;
                    auto record =
                        makeRecord(d, lockinTraceName.arg(number(c + 1), number(lockin->getCarrierChannel() + 1)),
                                   nsTraceKinds::Lockin, colour);
                    record->traceIdx = j + 1;
                    // The carrier channel selects the lock-in's model, while the physical index
                    // stays that of the analog input itself, the same as in the main record.
                    record->interleavedDataModelIdx = lockin->getCarrierChannel();
                    record->physicalDataModelIdx = c + 8;
                    record->associateGraphChannel = c;
                    list << record;
                }
            }
        } else if (filterActivated(*input, 0)) {
            auto filtered = makeRecord(d, analogInTraceName.arg(number(c + 1)) + filteredCapitalSuffix,
                                       nsTraceKinds::Filtered, emeraldColor);
            filtered->traceIdx = 1;
            filtered->physicalDataModelIdx = c + 8;
            filtered->associateGraphChannel = c;
            list << filtered;
        }
        break;
    }
    case nsConsoleDevices::Antenna1:
    case nsConsoleDevices::Antenna2: {
        const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
        if (!tavo)
            return list;
        // Model 0 is the LED and models 1 to 4 are the electrodes, whose graph channels count from
        // 0. Electrode 3 therefore uses model 3 and graph channel 2.
        auto led = makeRecord(d, ledTraceName, nsTraceKinds::Physical, alertColor);
        led->traceIdx = 0;
        led->physicalDataModelIdx = 0;
        list << led;
        // One filter switch, at index 0, covers the four electrodes: the list has five records
        // without it and nine with it.
        const bool filtered = filterActivated(*tavo, 0);
        for (int j = 1; j <= 4; ++j) {
            auto electrode = makeRecord(d, electrodeTraceName.arg(number(j)), nsTraceKinds::Physical, accentColor);
            electrode->traceIdx = 0;
            electrode->physicalDataModelIdx = j;
            electrode->associateGraphChannel = j - 1;
            list << electrode;
            if (filtered) {
                auto record = makeRecord(d, plainNumberFormat.arg(number(j)) + filteredSuffix, nsTraceKinds::Filtered,
                                         pureGreenColor);
                record->traceIdx = 1;
                record->physicalDataModelIdx = j;
                record->associateGraphChannel = j - 1;
                list << record;
            }
        }
        break;
    }
    default:
        break;
    }
    return list;
}

// ---- instant values ------------------------------------------------------------------------

bool AbstractConsoleView::isGraphDrawn(QCPAbstractPlottable* plottable)
{
    // A graph counts as drawn when it has a line or when it has points, so a trace shown by points
    // alone keeps its legend row. Plottables other than graphs are judged by their pen alone.
    if (!plottable)
        return false;
    if (plottable->pen().style() != Qt::NoPen)
        return true;
    auto* graph = qobject_cast<QCPGraph*>(plottable);
    return graph && graph->scatterStyle().shape() != QCPScatterStyle::ssNone;
}

void AbstractConsoleView::setupInstantValueLegend(const QSharedPointer<ChannelPlot>& plot)
{
    // Rebuilds the legend from nothing as one row per drawn graph: the legend item in column 0,
    // its value text in column 1. resetInstantValues and updateInstantValues find the texts by
    // counting rows the same way, so a change to the order or to the isGraphDrawn test must be
    // made in all three.
    if (!plot)
        return;
    bool visible = false;
    QCPLegend* legend = plot->legend;
    if (legend) {
        // The user's choice to show or hide the legend is kept across the rebuild. The legend is
        // hidden while it is being filled and gets this state back at the end.
        visible = legend->visible();
        legend->clearItems();
        // clearItems leaves elements that are not legend items (the value texts).
        for (int i = legend->elementCount() - 1; i >= 0; --i)
            if (QCPLayoutElement* element = legend->elementAt(i))
                legend->remove(element);
        // Removing elements leaves empty cells in the grid. They are collapsed here so that the
        // new rows start at 0 again and agree with the row counter below.
        legend->simplify();
    } else {
        legend = new QCPLegend;
        legend->setTextColor(Qt::gray);
        legend->setFont(legendFont(QFont::Normal));
        plot->legend = legend;
    }
    legend->setVisible(false);
    legend->setBrush(QBrush(instantValueLegendBackground, Qt::SolidPattern));
    legend->setBorderPen(QPen(QBrush(Qt::gray, Qt::SolidPattern), 2));
    legend->setTextColor(Qt::gray);
    legend->setFont(legendFont(QFont::Normal));

    placeLegendTopRight(plot.data(), legend);
    legend->setLayer(QStringLiteral("legend"));

    int row = 0;
    for (QCPGraph* graph : plot->getAllGraphs()) {
        if (!isGraphDrawn(graph))
            continue;
        if (!legend->hasItemWithPlottable(graph))
            legend->addItem(new LegendPlottableItem(legend, graph));
        // A new text starts idle; it shows a number only once updateInstantValues finds data in
        // its graph.
        auto* value = new LegendTextElement(plot.data(), instantValueIdleText, legendFont(QFont::Bold));
        value->setTextColor(Qt::gray);
        legend->addElement(row, 1, value);
        value->setLayer(QStringLiteral("legend"));
        // Advances for drawn graphs only, so hidden traces take up no row.
        ++row;
    }
    legend->setVisible(visible);
}

void AbstractConsoleView::resetInstantValues()
{
    for (const auto& widget : mChannelWidgets) {
        const auto plot = widget->getPlot();
        if (!plot || !plot->legend)
            continue;
        int row = 0;
        for (QCPGraph* graph : plot->getAllGraphs()) {
            if (!isGraphDrawn(graph))
                continue;
            // Only the text is reset here; the colour is set again at the next value for analog
            // input and electrode docks.
            if (plot->legend->itemWithPlottable(graph))
                if (auto* text = qobject_cast<QCPTextElement*>(plot->legend->element(row, 1)))
                    text->setText(instantValueIdleText);
            // Counted even when the graph has no legend item, to stay in step with the rows laid
            // out by setupInstantValueLegend.
            ++row;
        }
    }
}

void AbstractConsoleView::updateInstantValues()
{
    // Thins out the text updates: with a period of 5, ticks 1 to 4 return just below, and the
    // fifth refreshes the values and sets the counter back to 0. placeChannelDock stretches the
    // timer interval with the number of docks, so the texts also change less often on a larger
    // console.
    ++mDisplayTickCount;
    if (mDisplayTickCount < instantValueTickPeriod)
        return;
    for (const auto& widget : mChannelWidgets) {
        const auto plot = widget->getPlot();
        // Hidden legends cost nothing: their texts are left as they are and catch up at the first
        // update after the legend is shown.
        if (!plot || !plot->legend || !plot->legend->visible())
            continue;
        int row = 0;
        for (QCPGraph* graph : plot->getAllGraphs()) {
            if (!isGraphDrawn(graph))
                continue;
            if (plot->legend->itemWithPlottable(graph))
                updateInstantValue(plot->legend, graph, widget.data(), row);
            ++row;
        }
    }
    mDisplayTickCount = 0;
}

void AbstractConsoleView::updateInstantValue(QCPLegend* legend, QCPGraph* graph, AbstractChannelWidget* widget, int row)
{
    // Without data the text stays as it is. This check is also what makes the step back from
    // constEnd below valid.
    if (!legend || !graph || graph->data()->isEmpty())
        return;
    // The cell is tested before it is read, because a row may be missing when the traces changed
    // and the legend has not been rebuilt yet.
    auto* element = qobject_cast<QCPTextElement*>(legend->hasElement(row, 1) ? legend->element(row, 1) : nullptr);
    if (!element)
        return;
    // The newest sample by key: QCustomPlot keeps a graph's data sorted, so the last element is
    // the latest in time.
    const double v = (graph->data()->constEnd() - 1)->value;
    const QString text = QString::number(v, 'f', 3);
    element->setText(instantValueFormat.arg(text));
    if (auto* input = qobject_cast<AInChannelWidget*>(widget)) {
        const auto settings = input->getAInSettings();
        // Only values strictly above the level count as saturated. With a level of 10, a sample of
        // 10 is shown as 10.000 and one of 10.001 as the saturated text in the alert colour. The
        // next sample at or below the level turns the text gray again.
        if (settings && v > settings->getSaturationLevel()) {
            element->setText(instantValueFormat.arg(saturatedText));
            element->setTextColor(alertColor);
        } else {
            element->setTextColor(Qt::gray);
        }
    } else if (qobject_cast<IntanChannelWidget*>(widget)) {
        // Replaces the plain text set above with the one in millivolts; the number itself is not
        // converted.
        element->setText(instantValueMilliVoltFormat.arg(text));
        element->setTextColor(Qt::gray);
    }
}

// ---- messages and checks -------------------------------------------------------------------

namespace
{
// The common path of the window's warning boxes. For a styled question the result is Yes or No and
// nothing else; for other boxes the answer comes back as given, so a caller that offers a choice
// has to interpret it itself, as askOverwriteOutputFile does.
int showBox(const QString& title, const QString& text, const QString& informative, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton, bool styledQuestion)
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = title;
    box.text = text;
    box.informativeText = informative;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    if (styledQuestion) {
        box.buttonStyleSheets.insert(QMessageBox::Yes, confirmButtonStyle);
        box.buttonStyleSheets.insert(QMessageBox::No, cancelButtonStyle);
    }
    const QMessageBox::StandardButton answer = Prompt::instance().box(nullptr, box);
    // A question closed without an answer (Esc, title bar) counts as No.
    if (styledQuestion && answer != QMessageBox::Yes)
        return QMessageBox::No;
    return answer;
}
} // namespace

void AbstractConsoleView::showOutputDirectoryError()
{
    showBox(acquisitionErrorTitle, cannotStartAcquisitionText, outputDirectoryErrorMessage, QMessageBox::Ok,
            QMessageBox::Ok, false);
}

int AbstractConsoleView::askOverwriteOutputFile(const QString& file)
{
    // The box names the file, and Enter keeps it: replacing an earlier recording is a choice.
    const int answer = showBox(acquisitionErrorTitle, cannotStartAcquisitionText,
                               outputFileExistsMessage + QLatin1Char('\n') + QDir::toNativeSeparators(file),
                               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, false);
    // Anything but an explicit Ok, such as closing the box, counts as Cancel, so the file is kept.
    return answer == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel;
}

void AbstractConsoleView::showNoChannelError()
{
    showBox(acquisitionErrorTitle, cannotStartAcquisitionText, noChannelConfiguredMessage, QMessageBox::Ok,
            QMessageBox::Ok, false);
}

void AbstractConsoleView::showFilepathError()
{
    // The box names the folder, so that the user sees which one is gone.
    const QString path = mSavingPath.isEmpty() ? tr("(no folder chosen)") : QDir::toNativeSeparators(mSavingPath);
    showBox(filepathErrorTitle, filepathErrorText, filepathErrorInfo + QLatin1Char('\n') + path, QMessageBox::Ok,
            QMessageBox::Ok, false);
}

// Yes is the default button here, so Enter confirms, while closing the box counts as No.
int AbstractConsoleView::askClearConfiguration()
{
    return showBox(clearConfigurationTitle, clearConfigurationQuestion, clearConfigurationInfo,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, true);
}

int AbstractConsoleView::askLoadConfiguration()
{
    return showBox(loadConfigurationTitle, loadConfigurationText, loadConfigurationInfo,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, true);
}

// A live start needs a channel and nothing more: no folder or file is looked at, unlike in
// checkRecordingStart.
bool AbstractConsoleView::checkLiveStart()
{
    if (mChannelWidgets.isEmpty()) {
        showNoChannelError();
        return false;
    }
    return true;
}

// Runs the checks from cheap to intrusive and stops at the first that fails, each with its own
// message: a chosen folder that exists, at least one channel, a folder that can be written to,
// then a target file that is free or confirmed. Only a true result leaves replaceExisting set for
// the coming recording.
bool AbstractConsoleView::checkRecordingStart()
{
    // The folder is checked each time, since it may have been deleted or unmounted after it was
    // chosen.
    if (mSavingPath.isEmpty() || !QFileInfo(mSavingPath).isDir()) {
        showFilepathError();
        return false;
    }
    if (mChannelWidgets.isEmpty()) {
        showNoChannelError();
        return false;
    }
    const auto properties = getSavingProperties();
    // Without a saving record the path is empty, the folder does not exist, and the start ends
    // with the output directory message.
    const QFileInfo folder(properties ? properties->folder : QString());
    bool writable = folder.exists() && folder.isDir();
    if (writable) {
        // The folder's permission bits do not tell everything (read-only mounts, ACLs): a file
        // is made there and removed again.
        QTemporaryFile probe(QDir(folder.absoluteFilePath()).filePath(QStringLiteral(".orvex_write_check_XXXXXX")));
        // The probe leaves the scope at the end of this block, and QTemporaryFile then removes the
        // file it made.
        writable = probe.open();
    }
    if (!writable) {
        showOutputDirectoryError();
        return false;
    }
    // A new recording takes the next free index: an earlier file is kept, unasked. Only when no
    // index is left is the user asked.
    mSavingMenu->takeFirstFreeIndex();
    // Read only after the index was moved on; read earlier, it would name the file of the previous
    // index and could raise a question that is not needed.
    const QString target = mSavingMenu->getTargetFile();
    const bool exists = !target.isEmpty() && QFileInfo::exists(target);
    // The question is asked only if the file exists. By then the answer Ok is the only way on, so
    // storing the mere existence below also stores the user's consent.
    if (exists && askOverwriteOutputFile(target) != QMessageBox::Ok)
        return false;
    // The answer goes with this recording's saving record to the saver, which replaces the
    // file only with the complete new one. Without a confirmed file the saver keeps its rule:
    // a file already there is never replaced, the recording takes a free name beside it.
    if (properties)
        properties->replaceExisting = exists;
    return true;
}

// ---- recording file ------------------------------------------------------------------------

QString AbstractConsoleView::makeTargetFilename(const QSharedPointer<SavingProperties>& properties)
{
    // Joins folder, name, formatted index and extension. A null record gives an empty name; an
    // extension number that is not in the table gives an empty extension.
    if (!properties)
        return QString();
    return savingConstants::savingFileNamePattern.arg(properties->folder, properties->fileName,
                                                      SavingMenu::formatFileIndex(properties->fileIndex),
                                                      savingConstants::savingFileExtensions.value(properties->extension));
}

bool AbstractConsoleView::confirmDiskForecast()
{
    return DiskForecast::instance().confirmStart(this, {mForecastKey});
}

// The estimator is kept as a member because the forecast knows it by tab name: setTabName,
// setSavingPath and onSavingPropertiesReceived register it again under the key of the moment.
void AbstractConsoleView::setRecordingEstimator(std::function<qint64()> estimator)
{
    mRecordingEstimator = std::move(estimator);
    DiskForecast::instance().setEstimator(mForecastKey, this, mRecordingEstimator);
}

namespace {
// The setting that remembers the folder last taken for one kind of console window.
QString rememberedFolderKey(const QObject* view)
{
    // The class name comes from the object at run time, so tabs of the same window class share one
    // remembered folder and different classes keep their own. Renaming a window class makes its
    // remembered folder unreachable.
    return QStringLiteral("saving/lastFolder/%1").arg(QString::fromLatin1(view->metaObject()->className()));
}
} // namespace

// Gives the tab its name, which is also its key in the disk forecast and the default file name.
// The default target is set first, the remembered folder may then replace its folder, and the
// result is read back from the menu, so that the field, the forecast and the menu agree.
void AbstractConsoleView::setTabName(const QString& name)
{
    // Clears the folder under the old key, so it must come before the key changes; afterwards the
    // old entry could no longer be reached from here.
    DiskForecast::instance().setFolder(mForecastKey, QString());
    mForecastKey = name;
    DiskForecast::instance().setFolder(mForecastKey, mSavingPath);
    DiskForecast::instance().setEstimator(mForecastKey, this, mRecordingEstimator);
    const QString target = savingConstants::savingFileNamePattern.arg(
        defaultSavingFolder(), name, QStringLiteral("0000"), savingConstants::savingFileExtensions.value(0));
    mSavingMenu->setFilePath(target);
    updateTargetFilename(target);
    mSavingMenu->setFileName(name);
    // The folder last taken for this kind of console, in any tab and any earlier run, while
    // it exists.
    const QString remembered = QSettings().value(rememberedFolderKey(this)).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        mSavingMenu->setFolder(remembered);
    // The target shown is where Record and Start All record, and the folder the disk forecast
    // watches, from the start: the saving menu need not have been confirmed.
    const auto accepted = mSavingMenu->getSavingProperties();
    // Replaces the provisional default shown a few lines above with the target the menu really
    // holds now.
    updateTargetFilename(makeTargetFilename(accepted));
    setSavingPath(accepted ? accepted->folder : QString());
}

// Sets the choice in the menu as well as in the label. The menu is where stampDecimation reads it
// back, so a later channel is given the same decimation.
void AbstractConsoleView::setDecimation(int factor, bool enabled)
{
    mSavingMenu->setDecimationFactor(factor);
    mSavingMenu->setDecimationEnabled(enabled);
    setDecimationLabel(enabled);
}

// A confirmed saving menu ends up here. A null record empties the target and the folder and
// switches the decimation label off.
void AbstractConsoleView::onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps)
{
    updateTargetFilename(makeTargetFilename(savingProps));
    mSavingPath = savingProps ? savingProps->folder : QString();
    DiskForecast::instance().setFolder(mForecastKey, mSavingPath);
    DiskForecast::instance().setEstimator(mForecastKey, this, mRecordingEstimator);
    // Only a folder that exists is remembered, so a mistyped or vanished one does not replace the
    // last good one for later runs.
    if (!mSavingPath.isEmpty() && QFileInfo(mSavingPath).isDir())
        QSettings().setValue(rememberedFolderKey(this), mSavingPath);
    setDecimationLabel(savingProps && savingProps->decimationEnabled);
    // Sent last, when the window already holds the new folder and the forecast watches it.
    emit verifyTempFile();
}

void AbstractConsoleView::saveDataForRecord()
{
    // Nothing is exported while the menu has no target. The name is sent empty here; a name picked
    // by the user is sent by onExportDataClicked.
    if (!mSavingMenu->getTargetFile().isEmpty())
        emit exportData(QString());
}

void AbstractConsoleView::setSavingPath(QString path)
{
    // Changes the folder for the start check and the forecast only. The saving menu, the target
    // shown and the remembered folder are not touched, so a caller has to bring those in line
    // itself.
    mSavingPath = path;
    DiskForecast::instance().setFolder(mForecastKey, mSavingPath);
    DiskForecast::instance().setEstimator(mForecastKey, this, mRecordingEstimator);
}

// ---- drop and export -----------------------------------------------------------------------

bool AbstractConsoleView::isAcceptedDrop(const QMimeData* mimeData)
{
    // Accepts exactly one local file, judged by the ending after its last dot. The ending only has
    // to contain the word, in lower case; a name that has it earlier but ends in .csv is refused.
    if (!mimeData || !mimeData->hasUrls())
        return false;
    const QList<QUrl> urls = mimeData->urls();
    if (urls.size() != 1)
        return false;
    // toLocalFile gives an empty string for a URL that is not a local file, which the next line
    // turns into a refusal.
    const QString path = urls.first().toLocalFile();
    return !path.isEmpty() && QFileInfo(path).suffix().contains(QStringLiteral("orvex"), Qt::CaseSensitive);
}

void AbstractConsoleView::dragEnterEvent(QDragEnterEvent* event)
{
    // An event that is not accepted here makes Qt refuse the drop over this window, so unsuitable
    // files show the forbidden cursor.
    if (!isAcceptedDrop(event->mimeData()))
        return;
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void AbstractConsoleView::dropEvent(QDropEvent* event)
{
    if (!isAcceptedDrop(event->mimeData()))
        return;
    const QString path = event->mimeData()->urls().first().toLocalFile();
    // An empty console has nothing to lose, so the file is loaded without a question.
    if (mChannelWidgets.isEmpty()) {
        emit askLoadHDF5ConfigurationFromFile(path);
        return;
    }
    if (askLoadConfiguration() != QMessageBox::Yes)
        return;
    // The old channels go before the load is asked for, so that the loaded ones do not mix with
    // them; a No above leaves the console as it was.
    clearAll();
    emit askLoadHDF5ConfigurationFromFile(path);
    event->acceptProposedAction();
}

void AbstractConsoleView::onExportDataClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    const QString name = Prompt::instance().saveFileName(this, tr("Save File"), QDir::homePath(),
                                                         tr("CSV Files (*.csv) ;; Orvex Files (*.orvex)"));
    if (name.isEmpty())
        return;
    // An existing file is not deleted here: the export replaces it only once the new file is
    // complete, so a failed export leaves it whole.
    emit exportData(name);
}

// ---- channels ------------------------------------------------------------------------------

void AbstractConsoleView::clearAll()
{
    // Works through a copy because the loop takes docks out of the list. For each dock the data
    // models are withdrawn first, then the dock leaves the list, then its settings are declared
    // invalid, so a listener to that last signal no longer finds the channel in the window.
    for (const auto& widget : QList<QSharedPointer<AbstractChannelWidget>>(mChannelWidgets)) {
        if (const auto plot = widget->getPlot()) {
            for (QCPGraph* graph : plot->getAllGraphs())
                if (auto* channelGraph = qobject_cast<ChannelGraph*>(graph))
                    emit sendRemoveDataModelToDevice(channelGraph->getDataModel());
        }
        mChannelWidgets.removeAll(widget);
        emit sendInvalidateSetting(widget->getChannelIndex(), widget->getDeviceIdentifier());
    }
    mChannelWidgets.clear();
    mLegend->clearLegend();
}

// Removes one dock, found by address. A pointer that is not in the list, such as a dock removed a
// moment ago, changes nothing except that the timer is wired again.
void AbstractConsoleView::onDeleteChannelWidgetReceived(AbstractChannelWidget* channelWidgetToDelete)
{
    int position = -1;
    for (int i = 0; i < mChannelWidgets.size(); ++i)
        if (mChannelWidgets.at(i).data() == channelWidgetToDelete)
            position = i;
    if (position >= 0) {
        // Held until the end: the widget may be released with its last reference below.
        const QSharedPointer<AbstractChannelWidget> widget = mChannelWidgets.at(position);
        const int index = widget->getChannelIndex();
        // Sent while the input is still in the list: its reference outputs stay in the window and
        // are turned into ordinary channels.
        if (widget->getDeviceIdentifier() == nsConsoleDevices::AnalogIn)
            emit sendSetAssociatedChannelAsNormal(index);
        if (widget->getDeviceIdentifier() == nsConsoleDevices::DigitalIO && widget->getChannelMode() == 4)
            emit sendRemoveTriggerAssociated(index);
        if (const auto plot = widget->getPlot()) {
            for (QCPGraph* graph : plot->getAllGraphs())
                if (auto* channelGraph = qobject_cast<ChannelGraph*>(graph))
                    emit sendRemoveDataModelToDevice(channelGraph->getDataModel());
            // The plot can outlive its removal, since docks are deleted later from the event loop.
            // Cut off here, it is no longer moved or redrawn by ticks in the meantime.
            disconnect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot);
            disconnect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::replotQueued);
        }
        mLegend->removeChannelWidget(widget.data());
        emit sendInvalidateSetting(index, widget->getDeviceIdentifier());
        mChannelWidgets.removeAt(position);
    }
    // The dock that went may have been the first, whose plot had the special role at the timer, so
    // the roles are dealt out again.
    rewireDisplayTimer();
}

void AbstractConsoleView::rewireDisplayTimer()
{
    // The first dock that has a plot is driven by updatePlot, each later one by replotQueued. If A
    // goes from A, B and C, B becomes the first and gets updatePlot.
    bool first = true;
    for (const auto& widget : mChannelWidgets) {
        const auto plot = widget->getPlot();
        if (!plot)
            continue;
        // Takes updatePlot away from each plot before it is given to one, so no more than one plot
        // keeps it. The unique connections below let this method run repeatedly without stacking
        // up calls per tick.
        disconnect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot);
        if (first)
            connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot, Qt::UniqueConnection);
        else
            connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::replotQueued, Qt::UniqueConnection);
        // Reached only for a dock with a plot, so a dock without one does not use up the first
        // role.
        first = false;
    }
}

void AbstractConsoleView::equalizeDockHeights()
{
    QMainWindow* dockWindow = getDockWindow();
    if (mChannelWidgets.isEmpty() || !dockWindow)
        return;
    // The emptiness test above guards this division. A dock window 900 pixels high with 4 docks
    // gives 225 to each.
    const int height = dockWindow->height() / mChannelWidgets.size();
    QList<QDockWidget*> docks;
    QList<int> heights;
    for (const auto& widget : qAsConst(mChannelWidgets)) {
        docks << widget.data();
        heights << height;
    }
    // resizeDocks pairs the two lists by position, so they must have the same length.
    dockWindow->resizeDocks(docks, heights, Qt::Vertical);
}

void AbstractConsoleView::onGraphConfigurationChanged(AbstractChannelWidget* channelWidgetToUpdate)
{
    if (!channelWidgetToUpdate)
        return;
    mLegend->addChannelWidget(channelWidgetToUpdate);
    setupInstantValueLegend(channelWidgetToUpdate->getPlot());
}

// ---- form ----------------------------------------------------------------------------------

void AbstractConsoleView::showRecordingStatus(const QString& text)
{
    if (!mRecordingLabel)
        return;
    mRecordingLabel->setText(text.isEmpty() ? mRecordingLabelNote : text);
    mRecordingLabel->setStyleSheet(text.isEmpty() ? QStringLiteral("color: #3d8ec9")
                                                  : QStringLiteral("color: #e0403a; font-weight: bold"));
}

QString AbstractConsoleView::recordingStatus() const
{
    // No separate flag is kept: a label that differs from its original note is showing a status. A
    // status text equal to the note would therefore read as none.
    return mRecordingLabel && mRecordingLabel->text() != mRecordingLabelNote ? mRecordingLabel->text() : QString();
}

// To be called once per window: the connections are not unique and the control list is appended
// to, so a second call would run each slot twice per click and list each control twice.
void AbstractConsoleView::connectFormControls(const ConsoleWindowForm& f)
{
    mRecordingLabel = f.lb_targetfileinfo;
    // The note must be read before the first showRecordingStatus; otherwise a status text would be
    // taken for the label's resting text.
    mRecordingLabelNote = f.lb_targetfileinfo ? f.lb_targetfileinfo->text() : QString();
    connect(f.tb_addchannel, &QToolButton::clicked, this, &AbstractConsoleView::addChannelClicked);
    connect(f.tb_export, &QToolButton::clicked, this, &AbstractConsoleView::onExportDataClicked);
    connect(f.tb_saveoptions, &QToolButton::clicked, this, &AbstractConsoleView::onSavingMenuClicked);
    connect(f.tb_autoscroll, &QToolButton::toggled, this, &AbstractConsoleView::onAutoscrollingToggled);
    connect(f.dsb_autoscroll, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &AbstractConsoleView::onAutoscrollingWindowChanged);
    connect(f.tb_resetzoom, &QToolButton::clicked, this, &AbstractConsoleView::onResetZoomClicked);
    connect(f.tb_clearview, &QToolButton::clicked, this, &AbstractConsoleView::onClearViewClicked);
    connect(f.tb_defaultzoom, &QToolButton::clicked, this, &AbstractConsoleView::onZoomingMenuClicked);
    connect(f.tb_saveconfig, &QToolButton::clicked, this, &AbstractConsoleView::askSaveHDF5Configuration);
    connect(f.tb_loadconfig, &QToolButton::clicked, this, &AbstractConsoleView::onLoadConfigurationClicked);

    mAcquisitionControls << f.tb_live << f.tb_record << f.tb_timeseries << f.tb_clearview << f.tb_export
                         << f.tb_saveoptions << f.tb_addchannel << f.tb_saveconfig << f.tb_loadconfig;
}

// ---- zoom, dialogs, timer ------------------------------------------------------------------

void AbstractConsoleView::synchronizeValueAxes(const QSharedPointer<ChannelPlot>& a, const QSharedPointer<ChannelPlot>& b)
{
    // Links the value axes of two plots in both directions, or cuts exactly these links again. The
    // default range is only set when the axes are synchronised; cutting the link leaves each plot
    // the range it had.
    if (!a || !b)
        return;
    const auto properties = mZoomingMenu->getZoomingProperties();
    if (properties->isSyncedY) {
        connect(a.data(), &ChannelPlot::rangeYChanged, b.data(), &ChannelPlot::setRangeY, Qt::UniqueConnection);
        connect(b.data(), &ChannelPlot::rangeYChanged, a.data(), &ChannelPlot::setRangeY, Qt::UniqueConnection);
        a->setDefaultY(QCPRange(properties->minY, properties->maxY));
        b->setDefaultY(QCPRange(properties->minY, properties->maxY));
    } else {
        disconnect(a.data(), &ChannelPlot::rangeYChanged, b.data(), &ChannelPlot::setRangeY);
        disconnect(b.data(), &ChannelPlot::rangeYChanged, a.data(), &ChannelPlot::setRangeY);
    }
}

void AbstractConsoleView::onZoomingPropertiesChanged()
{
    const auto properties = mZoomingMenu->getZoomingProperties();
    const auto widgets = mChannelWidgets;
    for (int i = 0; i < widgets.size(); ++i) {
        const auto plot = widgets.at(i)->getPlot();
        // The first plot is paired with each of the others, so a change in one reaches the rest by
        // way of the first. With docks A, B and C the pairs are A-B and A-C.
        if (i == 0 && widgets.size() >= 2)
            for (int j = 1; j < widgets.size(); ++j)
                synchronizeValueAxes(plot, widgets.at(j)->getPlot());
        // Tested only after the pairing, which copes with a missing plot on its own.
        if (!plot)
            continue;
        plot->setOptimalZoomX(properties->isOptimalTime);
        plot->setOptimalZoomY(properties->isOptimalY);
        plot->setDefaultX(QCPRange(properties->minTime, properties->maxTime));
    }
    // Sent after the loop, when the plots have their new defaults, because each plot resets its
    // zoom on this signal through the connection made in linkToOtherPlots.
    emit resetZoom();
}

void AbstractConsoleView::onAutoscrollingToggled(bool isToggled)
{
    // Reaches the docks in the list only. A dock made later reads the button itself in
    // createChannelDock, and the scrolling window length is handled the same way.
    for (const auto& widget : mChannelWidgets)
        if (widget->getPlot())
            widget->getPlot()->setAutoscrolling(isToggled);
}

void AbstractConsoleView::onAutoscrollingWindowChanged(double windowSize)
{
    for (const auto& widget : mChannelWidgets)
        if (widget->getPlot())
            widget->getPlot()->setAutoscrollingWindow(windowSize);
}

void AbstractConsoleView::onTimeSerieStarted(bool isStarted)
{
    // On a start the old traces are cleared and the timer runs before the signal asks for the
    // acquisition, so the first new samples meet empty plots. The start method sent below keeps
    // the disk forecast from counting the run as a recording.
    if (isStarted) {
        // A time series checks no target file: nothing it finds there was confirmed.
        if (const auto properties = getSavingProperties())
            properties->replaceExisting = false;
        clearAllPlots();
        mDisplayTimer->start();
    } else {
        mDisplayTimer->stop();
    }
    emit sendStartStopAcquisition(isStarted, nsConsoleDevices::TimeSeriesStart);
}

// Undoes the block set by onTimeSeriesClicked, whatever way the dialog was closed.
void AbstractConsoleView::onTimeSeriesClosed(int answer)
{
    Q_UNUSED(answer)
    blockView(false, nullptr);
}

void AbstractConsoleView::onZoomingMenuClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    mZoomingMenu->exec();
}

void AbstractConsoleView::onSavingMenuClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    mSavingMenu->exec();
}

void AbstractConsoleView::onResetZoomClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    emit resetZoom();
}

void AbstractConsoleView::onSaveConfigurationClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    emit askSaveHDF5Configuration();
}

// The same rule as for a dropped file: an empty console loads at once, otherwise the user must
// agree and the channels are cleared before the load.
void AbstractConsoleView::onLoadConfigurationClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (mChannelWidgets.isEmpty()) {
        emit askLoadHDF5Configuration();
        return;
    }
    if (askLoadConfiguration() != QMessageBox::Yes)
        return;
    clearAll();
    emit askLoadHDF5Configuration();
}

void AbstractConsoleView::onClearViewClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (askClearConfiguration() == QMessageBox::Yes)
        clearAll();
}

// ---- the form both windows share -----------------------------------------------------------

void AbstractConsoleView::buildConsoleForm(const QString& name, const QSize& size)
{
    // An object name given beforehand is kept. The build below fills mForm, which setIcons,
    // setupDocks and createDockWindow read, so this method has to come first.
    if (objectName().isEmpty())
        setObjectName(name);
    resize(size);
    setWindowTitle(QStringLiteral("Form"));
    consoleWindowForm::build(this, mForm);
}

// Also connects the controls, so it belongs to the set-up of the window and must run only once,
// after buildConsoleForm.
void AbstractConsoleView::setIcons()
{
    const Form& f = mForm;
    consoleWindowForm::setIcons(f, getQtAwesome());

    f.le_targetfile->setText(mSavingMenu->getTargetFile());

    connectFormControls(f);
    connect(f.tb_timeseries, &QToolButton::clicked, this, &AbstractConsoleView::onTimeSeriesClicked);
    connect(f.tb_showlegend, &QToolButton::toggled, this, &AbstractConsoleView::onShowLegendToggled);
    connect(f.tb_shownotes, &QToolButton::toggled, this, &AbstractConsoleView::onShowNotesToggled);
}

void AbstractConsoleView::setupDocks()
{
    mControlWindow = consoleWindowForm::placeDocks(this, mForm);
}

QMainWindow::DockOptions AbstractConsoleView::dockOptions() const
{
    return QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks;
}

// Has to run before docks are placed and before the window state is saved or restored: those
// methods use mDockWindow without testing it.
void AbstractConsoleView::createDockWindow()
{
    mDockWindow = consoleWindowForm::createDockWindow(this, mForm, dockOptions());
}

void AbstractConsoleView::releaseChannelDocks()
{
    // Lets go of the docks without a word to the devices: unlike clearAll, no data model is
    // withdrawn and no setting declared invalid. The local copy keeps the docks alive until their
    // signals to this window are cut, so a late close cannot call back into it.
    const QList<QSharedPointer<AbstractChannelWidget>> widgets = mChannelWidgets;
    mChannelWidgets.clear();
    mLegend->clearLegend();
    for (const auto& widget : widgets)
        widget->disconnect(this);
}

bool AbstractConsoleView::isRecordChecked()
{
    return mForm.tb_record->isChecked();
}

bool AbstractConsoleView::isLiveChecked() const
{
    return mForm.tb_live->isChecked();
}

QMainWindow* AbstractConsoleView::getDockWindow()
{
    return mDockWindow;
}

QByteArray AbstractConsoleView::saveWindowState()
{
    // The number is a version that restoreWindowState must pass as well; with a different one Qt
    // refuses the saved state and leaves the layout alone.
    return mDockWindow->saveState(0);
}

void AbstractConsoleView::restoreWindowState(QByteArray state)
{
    // Qt finds the docks by object name, so the channels' docks must already exist in the dock
    // window when the state is restored.
    mDockWindow->restoreState(state, 0);
}

void AbstractConsoleView::updateConfig()
{
    emit sendUpdateConfig();
}

void AbstractConsoleView::updateTargetFilename(QString targetFilename)
{
    mForm.le_targetfile->setText(targetFilename);
}

// Writes the saving menu's decimation into a channel's settings. Without settings or a saving
// record nothing is changed.
void AbstractConsoleView::stampDecimation(const QSharedPointer<SignalSettings>& settings) const
{
    const auto properties = getSavingProperties();
    if (!settings || !properties)
        return;
    settings->setDecimationFactor(properties->decimationFactor);
    settings->setIsUsingDecimation(properties->decimationEnabled);
}

void AbstractConsoleView::onApplySettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    // The controller shows the decimation of every record it applies: the record carries the
    // window's own choice, so that adding or editing a channel never switches it off.
    stampDecimation(settings);
    emit sendNewSignalSettingsToDevices(settings);
}

void AbstractConsoleView::setViewAfterSummaryStopAll()
{
    using consoleWindowTexts::stopButtonText;
    // The button text tells whether a run is on. Testing it matters because toggle flips either
    // way: on a button that is not running it would start an acquisition instead of ending one.
    if (mForm.tb_live->text() == stopButtonText)
        mForm.tb_live->toggle();
    if (mForm.tb_record->text() == stopButtonText)
        mForm.tb_record->toggle();
}

void AbstractConsoleView::onTimeSeriesClicked(bool isClicked)
{
    if (!isClicked)
        return;
    if (mChannelWidgets.isEmpty()) {
        // The click has already checked the button; as no time series opens, it is put back before
        // the message is shown.
        consoleWindowForm::setCheckedSilently(mForm.tb_timeseries, false);
        showNoChannelError();
        return;
    }
    // The controls are blocked before the dialog appears, and stay so until onTimeSeriesClosed
    // releases them. show returns at once, so the window goes on displaying data behind the
    // dialog.
    blockView(true, mForm.tb_timeseries);
    mTimeSeries->show();
}

// ---- legend and notes ----------------------------------------------------------------------

void AbstractConsoleView::showDialogToggled(QToolButton* button, QDialog* dialog, bool shown,
                                            const QString& hideText, const QString& showText, bool restoreMinimized)
{
    // The button is brought in line first, so check state, text and dialog agree whichever way the
    // call came about.
    consoleWindowForm::setCheckedSilently(button, shown);
    button->setText(shown ? hideText : showText);
    if (shown) {
        // Clears a minimised or maximised state, so the dialog comes back at its normal size
        // instead of staying in the task bar.
        if (restoreMinimized)
            dialog->setWindowState(Qt::WindowNoState);
        dialog->open();
    } else {
        dialog->close();
    }
}

void AbstractConsoleView::onShowLegendToggled(bool isToggled)
{
    using namespace consoleWindowTexts;
    showDialogToggled(mForm.tb_showlegend, mLegend, isToggled, hideLegendText, showLegendText, true);
}

void AbstractConsoleView::onShowNotesToggled(bool isToggled)
{
    using namespace consoleWindowTexts;
    showDialogToggled(mForm.tb_shownotes, mNoteViewer, isToggled, hideNotesText, showNotesText,
                      mNotesRestoreMinimized);
}

// For a legend that reports its own closing. The button did not start this, so its text and check
// state are put back here.
void AbstractConsoleView::onClosingLegendReceived()
{
    mForm.tb_showlegend->setText(consoleWindowTexts::showLegendText);
    consoleWindowForm::setCheckedSilently(mForm.tb_showlegend, false);
    mLegend->close();
}

void AbstractConsoleView::onClosingNoteViewerReceived()
{
    mForm.tb_shownotes->setText(consoleWindowTexts::showNotesText);
    consoleWindowForm::setCheckedSilently(mForm.tb_shownotes, false);
    mNoteViewer->close();
}

// ---- a new channel's dock ------------------------------------------------------------------

QSharedPointer<AbstractChannelWidget> AbstractConsoleView::createChannelDock(
    const QSharedPointer<SignalSettings>& settings, QList<QSharedPointer<GraphProperties>>& properties)
{
    if (!settings)
        return {};
    AbstractChannelWidget* raw = AbstractChannelWidget::createForSettings(settings, mGlobals);
    if (!raw)
        return {};
    // The window is the Qt parent while the shared pointers own the dock: when the last reference
    // goes, the deletion is posted to the event loop. A dock rejected below for want of a plot is
    // disposed of in the same way.
    raw->setParent(this);
    // Deleted later: a dock closed by the user is removed while its own close event runs.
    const QSharedPointer<AbstractChannelWidget> widget(raw, &QObject::deleteLater);
    const QSharedPointer<ChannelPlot> plot = widget->getPlot();
    if (!plot)
        return {};

    connect(plot.data(), &ChannelPlot::sendNoteToView, mNoteViewer, &NoteViewer::onAddNoteReceived);
    connect(plot.data(), &ChannelPlot::sendDeleteNoteToView, mNoteViewer, &NoteViewer::onRemoveNoteReceived);
    // The toggles only reach docks already in the list, so a new plot takes the present state of
    // the controls here.
    plot->setAutoscrolling(mForm.tb_autoscroll->isChecked());
    plot->setAutoscrollingWindow(mForm.dsb_autoscroll->value());

    properties = createGraphsProperties(settings);
    plot->setGraphsProperties(properties);
    return widget;
}

// Call once per dock, as the connections are not unique. Settings leave the dock by way of
// onApplySettingsReceived, which stamps the decimation before the controller sees them; the last
// connection runs the other way, from the window to the dock.
void AbstractConsoleView::connectChannelDock(AbstractChannelWidget* w)
{
    connect(w, &AbstractChannelWidget::sendInvalidateSetting, this, &AbstractConsoleView::sendInvalidateSetting);
    connect(w, &AbstractChannelWidget::askForSettingWidget, this, &AbstractConsoleView::askForSettingWidget);
    connect(w, &AbstractChannelWidget::sendDeleteChannelWidget, this, &AbstractConsoleView::onDeleteChannelWidgetReceived);
    connect(w, &AbstractChannelWidget::sendSettings, this, &AbstractConsoleView::onApplySettingsReceived);
    connect(w, &AbstractChannelWidget::sendGraphConfigHasChanged, this, &AbstractConsoleView::onGraphConfigurationChanged);
    connect(this, &AbstractConsoleView::blockForAcquisition, w, &AbstractChannelWidget::blockForAcquisitionReceived);
}

// Links a new plot with those already in the window. It has to run before placeChannelDock appends
// the dock, or the plot would meet itself in the list and be connected to itself. The plot must
// not be null.
void AbstractConsoleView::linkToOtherPlots(const QSharedPointer<ChannelPlot>& plot)
{
    const auto zoom = mZoomingMenu->getZoomingProperties();
    for (int i = 0; i < mChannelWidgets.size(); ++i) {
        const QSharedPointer<ChannelPlot> other = mChannelWidgets.at(i)->getPlot();
        if (!other)
            continue;
        // The time axes are linked, so the first dock's range stands for the others. It is taken
        // over before the plot has any links, so the new plot does not push its own range onto the
        // old ones.
        if (i == 0)
            plot->setRangeX(other->getRangeX());
        // Value axes are linked only when the zooming menu asks for it, whereas the time axes
        // below are linked in either case.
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
    connect(this, &AbstractConsoleView::resetZoom, plot.data(), &ChannelPlot::resetZoom);
}

void AbstractConsoleView::placeChannelDock(const QSharedPointer<AbstractChannelWidget>& dock)
{
    AbstractChannelWidget* w = dock.data();
    // The share counts the new dock, which is not in the list yet: at 800 pixels with 3 docks
    // present, each of the 4 gets 200.
    const int height = int(mDockWindow->height() * (1.0 / (mChannelWidgets.size() + 1)));
    QList<QDockWidget*> docks;
    QList<int> heights;
    for (const auto& widget : qAsConst(mChannelWidgets)) {
        docks << widget.data();
        heights << height;
    }
    w->setAllowedAreas(Qt::AllDockWidgetAreas);
    mDockWindow->addDockWidget(Qt::LeftDockWidgetArea, w);
    mDockWindow->setDockOptions(dockOptions());
    mChannelWidgets.append(dock);
    // The dock is already counted here. The interval grows with the number of docks, so three of
    // them make the timer tick at a third of the base rate, which offsets the larger amount of
    // drawing per tick.
    mDisplayTimer->setInterval(displayTimerIntervalMs * mChannelWidgets.size());
    docks << w;
    heights << height;
    mDockWindow->resizeDocks(docks, heights, Qt::Vertical);
    // A dock window that is shown lays the new dock out later (and may animate it); the shares
    // are given once more when that is done.
    QMetaObject::invokeMethod(this, &AbstractConsoleView::equalizeDockHeights, Qt::QueuedConnection);
    mLegend->addChannelWidget(w);
}
