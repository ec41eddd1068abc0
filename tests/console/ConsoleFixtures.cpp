/*
 * Builds a small working console out of the abstract console classes, so tests can run the
 * controller, window and devices together. The constructor sets the recorder, then makes the view,
 * model and encoder, then connects them, since the connections need those objects to exist. Signal
 * settings sent by the view go to the console, and settings that come back to the view become a
 * dock with plot, traces, operations and legend. Along the way the view and recorder note the
 * calls they receive, for tests to check.
 */
#include "tests/console/ConsoleFixtures.h"

#include <algorithm>

#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/StreamingDevices.h"
#include "realtime/RealTimeOperation.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"

#include <QTimer>

QList<QSharedPointer<DataModel>> TestConsoleModel::getDataModels()
{
    const auto input = getAnalogInDevice();
    return input ? input->getDataModels() : QList<QSharedPointer<DataModel>>();
}

QList<QSharedPointer<DataModel>> TestConsoleModel::getDataModelsForDevice(
    nsConsoleDevices::ConsoleDeviceIdentifier identifier)
{
    QList<QSharedPointer<DataModel>> result;
    // The outer loop over channels sorts the result by channel, whatever order the device lists
    // its models in. Models with a channel index of 4 or more are left out.
    for (int channel = 0; channel < 4; ++channel)
        for (const auto& model : getDataModels())
            if (model->getDeviceIdentifier() == identifier && model->getChannelIndex() == channel)
                result << model;
    return result;
}

TestConsoleView::TestConsoleView(const ConsoleGlobalSettings& globals) : AbstractConsoleView(globals) {}

void TestConsoleView::restoreWindowState(QByteArray state)
{
    ++restoredStates;
    restoreState(state);
}

void TestConsoleView::onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                               QMap<int, bool> triggerSources)
{
    Q_UNUSED(devices)
    Q_UNUSED(triggerSources)
    ++devicesShown;
}

void TestConsoleView::blockView(bool needToBlock, QToolButton* sender)
{
    Q_UNUSED(sender)
    blocked << needToBlock;
    // The request is passed on as a signal as well as noted, so whatever listens for the block
    // still gets it.
    emit blockForAcquisition(needToBlock);
}

void TestConsoleView::onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings)
{
    createChannel(settings);
}

QSharedPointer<AbstractChannelWidget> TestConsoleView::createChannel(QSharedPointer<SignalSettings> settings)
{
    // The console windows make their docks with the dock factory, which also gives the dock
    // its settings and plot.
    QSharedPointer<AbstractChannelWidget> widget(AbstractChannelWidget::createForSettings(settings, mGlobals));
    if (!widget)
        return widget;
    const auto plot = widget->getPlot();
    const auto records = createGraphsProperties(settings);
    // This has to come before the axis rect's graphs are read below, because the loop pairs graph
    // i with record i.
    plot->setGraphsProperties(records);
    // Each trace gets the operation its kind asks for, as the console windows do.
    const auto graphs = plot->getMainAxisRect()->graphs();
    for (int i = 0; i < graphs.size() && i < records.size(); ++i) {
        auto* graph = qobject_cast<ChannelGraph*>(graphs.at(i));
        if (!graph || !graph->getDataModel())
            continue;
        const int type = records.at(i)->graphType;
        // Type 7 counts traces from 1, so trace 1 gives entry 0 and trace 3 gives entry 2. Type 6
        // uses entry 0, and other types pass -1.
        const int entry = type == 7 ? records.at(i)->traceIdx - 1 : type == 6 ? 0 : -1;
        graph->getDataModel()->setOperation(RealTimeOperation::createOperation(settings, type, entry, analogInRate()));
    }
    // Sent only after the loop, so the data models already have their operations when they go out.
    sendAxisRectDataModels(plot->getMainAxisRect());
    connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot, Qt::UniqueConnection);
    addDockWidget(Qt::TopDockWidgetArea, widget.data());
    mChannelWidgets.append(widget);
    mLegend->addChannelWidget(widget.data());
    setupInstantValueLegend(plot);
    return widget;
}

void TestRecorder::saveDataAndRemove(int n)
{
    // The request is noted first and then handled by the real recorder, so data is still saved as
    // usual.
    savedRequests << n;
    ConsoleRecorder::saveDataAndRemove(n);
}

TestConsole::TestConsole()
{
    mConsoleName = QStringLiteral("VORuzuroz");
    setRecorder(std::make_unique<TestRecorder>(*this));
    createViewAndModel();
    initConnections();
}

void TestConsole::createViewAndModel()
{
    // With deleteLater as the deleter, dropping the last reference only schedules the deletion;
    // the object goes when the event loop next handles it.
    mView = QSharedPointer<AbstractConsoleView>(new TestConsoleView(mGlobals), &QObject::deleteLater);
    mModel = QSharedPointer<AbstractConsoleModel>(new TestConsoleModel(mGlobals), &QObject::deleteLater);
    mUSBEncoder = QSharedPointer<ConsoleUSBEncoder>(new ConsoleUSBEncoder(mGlobals), &QObject::deleteLater);
}

void TestConsole::initConnections()
{
    initAbstractConnections();
    // Queued, so the export starts from the event loop, after the code that emitted the signal has
    // returned.
    connect(mView.data(), &AbstractConsoleView::exportData, &recorder(), &ConsoleRecorder::exportData,
            Qt::QueuedConnection);
    connect(mView.data(), &AbstractConsoleView::sendNewSignalSettingsToDevices, this,
            &AbstractConsole::onNewSignalSettingsReceived);
}

