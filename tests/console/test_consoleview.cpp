// The console window base: trace naming and colours, instant values, channel docks and the
// display timer, zoom, message boxes, start checks, drops, export and the recording target.
#include <cmath>

#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QSpinBox>
#include <QtTest>

#include "console/ConsoleWindowConstants.h"
#include "common/constants/PlotConstants.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/ZoomingMenu.h"
#include "datafile/SavingMenu.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "tests/console/ConsoleFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "consolewidgets/ConsoleFormConstants.h"

using Settings = QSharedPointer<SignalSettings>;

namespace
{
// A complete low-pass record with its activation flag on. The naming table turns off only that
// flag for the "filter off" row, so the flag alone decides whether a filtered trace appears.
DspFilterParams activeFilter()
{
    DspFilterParams filter;
    filter.filterFamily = QStringLiteral("Butterworth");
    filter.filterType = QStringLiteral("LowPass");
    filter.highCutoff = 100;
    filter.lowCutoff = 100;
    filter.order = 2;
    filter.isActivated = true;
    return filter;
}

// Channels count from 0 here and from 1 in trace names: channel 0 is shown as AIn-1. Mode 0 gives
// the plain input, 1 the interleaved one and 2 the lock-in, as the branches of settingsFor() use
// them.
QSharedPointer<AInSettings> analogIn(int channel, int mode = 0)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setAcquisitionMode(mode);
    s->setIsValid(true);
    return s;
}

// The mode is a plain int cast to the enum, so no range check happens here. Mode 4 is the one
// whose deletion has to announce a removed trigger, see deletingChannels().
QSharedPointer<TTLSettings> digital(int channel, int mode = 2)
{
    auto s = QSharedPointer<TTLSettings>::create();
    s->setChannelIndex(channel);
    s->setMode(nsConsoleDevices::ChannelModes(mode));
    s->setIsValid(true);
    return s;
}

// Settings named by a short key, for the naming table.
Settings settingsFor(const QString& key)
{
    // A key that matches no branch ends in a null pointer. traceNames() catches that with QVERIFY
    // before it reads the settings, so a mistyped key in the table fails its row instead of
    // crashing.
    if (key == "digital 2")
        return digital(2);
    if (key == "analog out 0") {
        auto s = QSharedPointer<AOutSettings>::create();
        s->setChannelIndex(0);
        return s;
    }
    if (key == "linear, filter off") {
        auto s = analogIn(0);
        DspFilterParams off = activeFilter();
        off.isActivated = false;
        s->setFilters({off});
        return s;
    }
    if (key == "linear, filter on") {
        auto s = analogIn(0);
        s->setFilters({activeFilter()});
        return s;
    }
    // The two references are data indices, not channel numbers: 5 is named AOut-2 and 0 is named
    // DI/O-1 in the table, because analog outputs start at index 4 and digital lines at 0.
    if (key == "interleaved 5/0") {
        auto s = analogIn(1, 1);
        s->setInterleavedChannel1(5);
        s->setInterleavedChannel2(0);
        return s;
    }
    if (key == "software lock-in") {
        auto s = analogIn(0, 2);
        s->setIsLockinSoftware(true);
        QList<QSharedPointer<LockinSettings>> lockins;
        // Carrier 2 is left out on purpose of the test data: the last name has to be AOut-4, taken
        // from carrier 3, and not AOut-3, which counting list positions would give.
        for (int carrier : {0, 1, 3}) {
            auto l = QSharedPointer<LockinSettings>::create();
            l->setCarrierChannel(carrier);
            lockins << l;
        }
        s->setLockinSettings(lockins);
        return s;
    }
    // No lock-in list is set here, and a single demodulated trace is still expected.
    if (key == "hardware lock-in") {
        auto s = analogIn(0, 2);
        s->setIsLockinSoftware(false);
        return s;
    }
    if (key == "intan 3, 7") {
        auto s = QSharedPointer<IntanSettings>::create();
        // Every filter is switched off first, so only the entry for electrode 7 can produce a
        // filtered trace, whatever the default flags are.
        s->setElectrodes({3, 7});
        auto filters = s->getFilters();
        for (auto& f : filters)
            f.isActivated = false;
        filters[7].isActivated = true;
        s->setFilters(filters);
        return s;
    }
    if (key == "antenna, filter on") {
        auto s = QSharedPointer<TavoSettings>::create();
        s->setFilters({activeFilter()});
        return s;
    }
    // Settings of the base class with nothing set must give an empty list of traces.
    if (key == "uninitialised") {
        auto s = QSharedPointer<SignalSettings>::create();
        return s;
    }
    if (key == "port without Intan record") {
        // The identifier claims the HDMI port while the object is still a TTLSettings. Trace
        // creation has to notice that the type does not fit and return no records.
        auto s = digital(0);
        s->setDeviceIdentifier(nsConsoleDevices::Hdmi);
        return s;
    }
    return {};
}

// The caller owns the returned object. dragAccepted() deletes what it is given, while a test that
// drops the data itself must delete it after its last event.
QMimeData* urls(const QList<QUrl>& list)
{
    auto* mime = new QMimeData;
    mime->setUrls(list);
    return mime;
}

// Calls the handler directly and takes ownership of the mime data. The event is ignored
// beforehand, so an accepted state can only come from the view's handler.
bool dragAccepted(TestConsoleView& view, QMimeData* mime)
{
    QDragEnterEvent event(QPoint(1, 1), Qt::CopyAction | Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    view.dragEnterEvent(&event);
    const bool accepted = event.isAccepted();
    delete mime;
    return accepted;
}

// Column 1 of the legend grid holds the instant value of the trace in that row. The result is null
// when there is no legend, no such cell or no text element in it, so callers can also use it to
// show that a value is absent.
QCPTextElement* valueElement(const QSharedPointer<ChannelPlot>& plot, int row)
{
    return plot->legend && plot->legend->hasElement(row, 1) ? qobject_cast<QCPTextElement*>(plot->legend->element(row, 1))
                                                            : nullptr;
}

// Rows of the legend that show a trace.
int legendRows(const QSharedPointer<ChannelPlot>& plot)
{
    // Value texts share the grid with the trace entries but are not legend items, so the cast
    // leaves them out. A plot without a legend counts 0.
    int rows = 0;
    for (int i = 0; plot->legend && i < plot->legend->elementCount(); ++i)
        rows += qobject_cast<QCPAbstractLegendItem*>(plot->legend->elementAt(i)) ? 1 : 0;
    return rows;
}

// The saving dialog's record in force, as the dialog publishes it.
void useRecord(TestConsoleView& view, const QString& folder, const QString& name, int extension, int index = 0)
{
    // The pointer leads to the view's own record, so these assignments change it in place. The
    // replaceExisting flag is not touched here.
    auto properties = view.getSavingProperties();
    properties->folder = folder;
    properties->fileName = name;
    properties->extension = extension;
    properties->fileIndex = index;
    view.getSavingMenu()->setFileName(name); // shows the record in the dialog
}

// Calls the refresh by hand rather than through the display timer, which makes the number of ticks
// exact. The tests need that because values are renewed on every 50th tick.
void tick(TestConsoleView& view, int count)
{
    for (int i = 0; i < count; ++i)
        view.updateInstantValues();
}
} // namespace

class TestConsoleViewTests : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in the order declared. A slot ending in _data is not a test of
    // its own: it fills the rows for the slot with the same name, which then runs once per row.
    void traceNames_data();
    void traceNames();
    void traceColoursAndStyles();
    void instantValues();
    void instantValueLegendRows();
    void deletingChannels();
    void timerRewiredAfterDeletingFirstOfThree();
    void displayTicksOnlyWhileAPlotCanBeSeen();
    void lookupsAndUpdates();
    void clearAllOnEmptyWindow();
    void zoomWithOneChannel();
    void messageBoxes_data();
    void messageBoxes();
    void questionClosedWithoutAnswer();
    void loadAndClearAskFirst();
    void recordingStartChecks();
    void existingTargetIsNeverTruncated();
    void drops_data();
    void drops();
    void dropOnChannelsAnsweredNo();
    void exportNeverDeletesBeforehand();
    void targetFilename_data();
    void targetFilename();
    void defaultTargetOfNewTab();
    void savingPropertiesReachTheWindow();
    void translatedTextsFixedAtStart();
    void liveLegendScreenshot();
};

// The three lists of a row run in parallel: entry n of each describes trace n, so they must have
// equal lengths and keep the order in which the traces are created.
void TestConsoleViewTests::traceNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QList<int>>("dataIndices");

    QTest::newRow("digital line 3") << "digital 2" << QStringList{"DI/O-3"} << QList<int>{1} << QList<int>{2};
    QTest::newRow("analog output 1") << "analog out 0" << QStringList{"AOut-1"} << QList<int>{1} << QList<int>{4};
    QTest::newRow("linear, filter off") << "linear, filter off" << QStringList{"AIn-1"} << QList<int>{1}
                                        << QList<int>{8};
    QTest::newRow("linear, filter on") << "linear, filter on" << QStringList{"AIn-1", "AIn-1 Filtered"}
                                       << QList<int>{1, 6} << QList<int>{8, 8};
    // Only the raw trace has a physical index (input 1, so 8 + 1 = 9). The four traces derived
    // from it carry -1.
    QTest::newRow("interleaved with AOut 2 and DI/O 1")
        << "interleaved 5/0"
        << QStringList{"AIn-2", "AIn-2 x AOut-2", "AIn-2 x DI/O-1", "AIn-2 - AOut-2 (Deinterleaved)",
                       "AIn-2 - DI/O-1 (Deinterleaved)"}
        << QList<int>{1, 2, 2, 4, 4} << QList<int>{9, -1, -1, -1, -1};
    // All demodulations come from the same input, so they share index 8 with the raw trace.
    QTest::newRow("software lock-in on carriers 1, 2, 4")
        << "software lock-in"
        << QStringList{"AIn-1 - Raw", "AIn-1 - Dem (AOut-1)", "AIn-1 - Dem (AOut-2)", "AIn-1 - Dem (AOut-4)"}
        << QList<int>{1, 7, 7, 7} << QList<int>{8, 8, 8, 8};
    QTest::newRow("hardware lock-in") << "hardware lock-in" << QStringList{"AIn-1 - Dem (AOut-1))"} << QList<int>{1}
                                      << QList<int>{8};
    // The name uses the electrode number plus one, the index its position in the selection:
    // electrode 7 is E8 but has index 1, being second in {3, 7}. The filtered trace repeats the
    // index of its source.
    QTest::newRow("Intan electrodes 3 and 7, filter 7")
        << "intan 3, 7" << QStringList{"E4", "E8", "E8 filtered"} << QList<int>{1, 1, 6} << QList<int>{0, 1, 1};
    // One active filter gives each of the four electrodes a filtered trace right behind its own,
    // while the LED gets none: 1 + 4 x 2 = 9 traces.
    QTest::newRow("antenna with its filter")
        << "antenna, filter on"
        << QStringList{"LED", "Electrode 1", "1 filtered", "Electrode 2", "2 filtered", "Electrode 3", "3 filtered",
                       "Electrode 4", "4 filtered"}
        << QList<int>{1, 1, 6, 1, 6, 1, 6, 1, 6} << QList<int>{0, 1, 1, 2, 2, 3, 3, 4, 4};
    QTest::newRow("uninitialised") << "uninitialised" << QStringList{} << QList<int>{} << QList<int>{};
    QTest::newRow("port without an Intan record") << "port without Intan record" << QStringList{} << QList<int>{}
                                                  << QList<int>{};
}

void TestConsoleViewTests::traceNames()
{
    QFETCH(QString, key);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, dataIndices);
    const Settings settings = settingsFor(key);
    QVERIFY(settings);
    // The function is static, so the naming rules are checked without building a window.
    const auto records = AbstractConsoleView::createGraphsProperties(settings);
    QStringList gotNames;
    QList<int> gotTypes;
    QList<int> gotIndices;
    for (const auto& r : records) {
        gotNames << r->graphName;
        gotTypes << r->graphType;
        gotIndices << r->physicalDataModelIdx;
        QCOMPARE(r->deviceIdentifier, int(settings->getDeviceIdentifier()));
    }
    // Names are compared first because a failed QCOMPARE ends the test: a missing or extra trace
    // then shows up by name rather than as a bare number.
    QCOMPARE(gotNames, names);
    QCOMPARE(gotTypes, types);
    QCOMPARE(gotIndices, dataIndices);
}

void TestConsoleViewTests::traceColoursAndStyles()
{
    // Demodulations take emerald, alert red, purple, in order; the main trace comes first.
    const auto lockin = AbstractConsoleView::createGraphsProperties(settingsFor("software lock-in"));
    QCOMPARE(lockin.at(0)->graphColor, accentColor);
    QCOMPARE(lockin.at(1)->graphColor, emeraldColor);
    QCOMPARE(lockin.at(2)->graphColor, alertColor);
    QCOMPARE(lockin.at(3)->graphColor, purpleColor);
    // Record 3 is the third demodulation. Its carrier is 3 and its place in the list is 3 as well,
    // so both fields hold the same number here.
    QCOMPARE(lockin.at(3)->interleavedDataModelIdx, 3);
    QCOMPARE(lockin.at(3)->traceIdx, 3);

    // De-interleaved traces draw filled discs without a line; their source is the reference.
    const auto interleaved = AbstractConsoleView::createGraphsProperties(settingsFor("interleaved 5/0"));
    // Records 1 and 2 are the products with the references 5 and 0, in the order the settings name
    // them.
    QCOMPARE(interleaved.at(1)->interleavedDataModelIdx, 5);
    QCOMPARE(interleaved.at(2)->interleavedDataModelIdx, 0);
    QCOMPARE(interleaved.at(1)->graphColor, emeraldColor);
    QCOMPARE(interleaved.at(2)->graphColor, amethystColor);
    for (int i : {3, 4}) {
        QCOMPARE(interleaved.at(i)->penStyle, 0);
        QCOMPARE(interleaved.at(i)->ptsStyle, 5);
    }
    // The raw trace also carries both references, so it can be related to them without looking at
    // the derived records.
    QCOMPARE(interleaved.at(0)->relatedInterDataModelIdxFirst, 5);
    QCOMPARE(interleaved.at(0)->relatedInterDataModelIdxSecond, 0);

    const auto antenna = AbstractConsoleView::createGraphsProperties(settingsFor("antenna, filter on"));
    QCOMPARE(antenna.at(0)->graphColor, alertColor);
    QCOMPARE(antenna.at(0)->associateGraphChannel, -1);
    QCOMPARE(antenna.at(2)->graphColor, pureGreenColor);
}

void TestConsoleViewTests::instantValues()
{
    TestConsoleView view;
    auto settings = analogIn(0);
    // A level of 1.0 lets the samples below fall exactly on the limit (1.0) and just above it
    // (1.0001).
    settings->setSaturationLevel(1.0);
    const auto widget = view.createChannel(settings);
    const auto plot = widget->getPlot();
    // The refresh passes over hidden legends, so without this line the value would never leave its
    // placeholder.
    plot->legend->setVisible(true);
    QCPTextElement* value = valueElement(plot, 0);
    QVERIFY(value);
    QCOMPARE(value->text(), QStringLiteral("[ --.--- ]"));

    auto* graph = qobject_cast<ChannelGraph*>(plot->getAllGraphs().first());
    // Points go straight into the graph's data model, with no device involved. The later of the
    // two, 1.0, is the one the legend must show.
    graph->getDataModel()->addProcessedPoints({QPointF(0.1, 0.25), QPointF(0.2, 1.0)});
    tick(view, 49);
    QCOMPARE(value->text(), QStringLiteral("[ --.--- ]")); // refreshed every 50th tick only
    // 49 + 1 = 50 completes the first refresh period.
    tick(view, 1);
    // Exactly the saturation level shows the number.
    QCOMPARE(value->text(), QStringLiteral("[ 1.000 ]"));
    QCOMPARE(value->textColor(), QColor(Qt::gray));

    // With three decimals 1.0001 would print as 1.000. The saturation text shows that the
    // comparison uses the full value, not the rounded one.
    graph->getDataModel()->addProcessedPoints({QPointF(0.3, 1.0001)});
    tick(view, 50);
    QCOMPARE(value->text(), QStringLiteral("[ Saturated ]"));
    QCOMPARE(value->textColor(), alertColor);

    // A hidden legend is not refreshed.
    plot->legend->setVisible(false);
    // This value lies within the limit, so a refresh would have replaced the saturation text. The
    // old text staying proves that none took place.
    graph->getDataModel()->addProcessedPoints({QPointF(0.4, -0.5)});
    tick(view, 50);
    QCOMPARE(value->text(), QStringLiteral("[ Saturated ]"));
    plot->legend->setVisible(true);
    // The hidden stretch was a full period of 50 ticks, so another 50 reach a refresh whether or
    // not ticks are counted while the legend is hidden.
    tick(view, 50);
    QCOMPARE(value->text(), QStringLiteral("[ -0.500 ]"));

    // A new acquisition resets the values.
    view.clearAllPlots();
    QCOMPARE(value->text(), QStringLiteral("[ --.--- ]"));
}

void TestConsoleViewTests::instantValueLegendRows()
{
    TestConsoleView view;
    const auto widget = view.createChannel(settingsFor("interleaved 5/0"));
    const auto plot = widget->getPlot();
    // Every trace is drawn: the de-interleaved ones by their points.
    QCOMPARE(legendRows(plot), 5);
    // Rows count from 0, so row 4 belongs to the fifth trace.
    QVERIFY(valueElement(plot, 4));

    // A legend the user had shown stays shown after the traces are reconfigured (an analog
    // input's dock shows its legend from the start).
    QVERIFY(plot->legend->visible());
    plot->legend->setVisible(true);
    // Reconfiguring fills the legend again. The count must stay at 5: leftover rows from the first
    // setup would raise it.
    view.onGraphConfigurationChanged(widget.data());
    QVERIFY(plot->legend->visible());
    QCOMPARE(legendRows(plot), 5);
    QVERIFY(valueElement(plot, 4));

    // Graphs with neither a pen nor a point shape get no row.
    for (QCPGraph* graph : plot->getAllGraphs()) {
        // Both the line and the points have to go. Either one alone keeps a trace visible, as with
        // the de-interleaved traces, which have points but no line.
        graph->setPen(Qt::NoPen);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    }
    // Called directly, so that it works from the pens and point shapes just removed.
    view.setupInstantValueLegend(plot);
    QCOMPARE(legendRows(plot), 0);
    QVERIFY(!valueElement(plot, 0));
}

void TestConsoleViewTests::deletingChannels()
{
    TestConsoleView view;
    // Mode 4 is set both in the settings and on the widget, so the two agree when the channel is
    // deleted.
    const auto trigger = view.createChannel(digital(1, 4));
    trigger->setChannelMode(4);
    const auto line = view.createChannel(digital(2, 2));
    const auto input = view.createChannel(analogIn(3));
    // The spies start only after the channels exist, so they count nothing but the effects of
    // deletion.
    QSignalSpy triggers(&view, &AbstractConsoleView::sendRemoveTriggerAssociated);
    QSignalSpy normal(&view, &AbstractConsoleView::sendSetAssociatedChannelAsNormal);
    QSignalSpy removed(&view, &AbstractConsoleView::sendRemoveDataModelToDevice);
    QSignalSpy invalidated(&view, &AbstractConsoleView::sendInvalidateSetting);

    // A line in mode 2 is no trigger: its data model is removed, but no trigger signal may follow.
    view.onDeleteChannelWidgetReceived(line.data());
    QCOMPARE(triggers.count(), 0);
    QCOMPARE(removed.count(), 1);
    view.onDeleteChannelWidgetReceived(trigger.data());
    QCOMPARE(triggers.count(), 1);
    // The signal carries the zero-based channel index, here 1 for the line shown as DI/O-2.
    QCOMPARE(triggers.first().first().toInt(), 1);
    view.onDeleteChannelWidgetReceived(input.data());
    // Deleting an analog input sends the signal with its channel, 3. The count of 1 also shows
    // that the two digital lines sent none.
    QCOMPARE(normal.count(), 1);
    QCOMPARE(normal.first().first().toInt(), 3);
    // Each of the three deletions invalidates its own settings, whatever the kind of channel.
    QCOMPARE(invalidated.count(), 3);
    QCOMPARE(view.getChannelWidgets().size(), 0);
    QCOMPARE(view.getLegend()->entryCount(), 0);
}

// Of the plots still present, the first is wired to updatePlot and the later one to replotQueued.
// Deleting the first plot must therefore hand its role to the second, or no plot would be moved by
// the timer any more.
void TestConsoleViewTests::timerRewiredAfterDeletingFirstOfThree()
{
    TestConsoleView view;
    const auto first = view.createChannel(digital(0));
    const auto second = view.createChannel(digital(1));
    const auto third = view.createChannel(digital(2));
    QTimer* timer = view.getDisplayTimer();
    // The local pointer still holds a reference to the deleted channel, so its plot can be asked
    // about its connections further down.
    view.onDeleteChannelWidgetReceived(first.data());
    // disconnect reports whether the connection was there.
    QVERIFY(QObject::disconnect(timer, &QTimer::timeout, second->getPlot().data(), &ChannelPlot::updatePlot));
    // Asking also removes the connection, so each one can be checked only once. The third plot
    // must lack updatePlot and have replotQueued.
    QVERIFY(!QObject::disconnect(timer, &QTimer::timeout, third->getPlot().data(), &ChannelPlot::updatePlot));
    QVERIFY(QObject::disconnect(timer, &QTimer::timeout, third->getPlot().data(), &ChannelPlot::replotQueued));
    QVERIFY(!QObject::disconnect(timer, &QTimer::timeout, first->getPlot().data(), &ChannelPlot::updatePlot));
    // The interval is in milliseconds. Qt's default coarse timer may stray by up to 5 percent, so
    // the precise type is part of what is checked.
    QCOMPARE(timer->interval(), 10);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
}

// Behind another tab of a shown window the console's plots are neither moved nor drawn; in
// front, or in a window not shown at all, every tick comes.
void TestConsoleViewTests::displayTicksOnlyWhileAPlotCanBeSeen()
{
    QTabWidget window;
    // Created on the heap because addTab() hands the view to the tab widget, which deletes it with
    // its pages.
    auto* view = new TestConsoleView;
    const auto channel = view->createChannel(digital(0));
    QTimer* timer = view->getDisplayTimer();
    QSignalSpy ticks(timer, &QTimer::timeout);
    timer->start();
    // The macro runs the event loop until the condition holds or its timeout passes, so a slow
    // machine does not fail the test.
    QTRY_VERIFY(ticks.count() >= 3); // not shown at all

    window.addTab(view, QStringLiteral("console"));
    window.addTab(new QWidget, QStringLiteral("other"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(channel->getPlot()->isVisible());
    // Ticks from before the window was shown must not count for this phase.
    ticks.clear();
    QTRY_VERIFY(ticks.count() >= 3); // in front

    window.setCurrentIndex(1);
    QVERIFY(!channel->getPlot()->isVisible());
    // Five intervals, about 50 ms, let ticks already under way run out before counting starts. The
    // next wait covers ten intervals, long enough for about ten ticks if the timer still ran.
    QTest::qWait(5 * timer->interval());
    ticks.clear();
    QTest::qWait(10 * timer->interval());
    QCOMPARE(ticks.count(), 0); // behind the other tab

    // No start() is called here: the ticks have to come back by themselves when the tab is in
    // front again.
    window.setCurrentIndex(0);
    QTRY_VERIFY(ticks.count() >= 3);
    timer->stop();
}

void TestConsoleViewTests::lookupsAndUpdates()
{
    TestConsoleView view;
    const auto settings = analogIn(0);
    // With no channel, the lookups answer with a null pointer and an empty list.
    QVERIFY(!view.findChannelWidget(settings));
    QVERIFY(view.getGraphsPropertiesForSettings(settings).isEmpty());
    const auto a = view.createChannel(settings);
    // A second settings object for the same channel 0. The lookup must still return the first
    // widget for the first object.
    const auto b = view.createChannel(analogIn(0));
    QCOMPARE(view.findChannelWidget(settings), a);

    auto renamed = AbstractConsoleView::createGraphsProperties(settings);
    renamed.first()->graphName = QStringLiteral("Renamed");
    // Both widgets get the new name, although b was created from another settings object with the
    // same channel.
    view.updateGraphsPropertiesForSettings(renamed, settings);
    for (const auto& widget : {a, b})
        QCOMPARE(widget->getPlot()->getAllGraphs().first()->name(), QStringLiteral("Renamed"));

    // Unlike the update, deletion takes a single widget: a goes and b stays.
    view.deleteChannelWidgetForSettings(settings);
    QCOMPARE(view.getChannelWidgets(), QList<QSharedPointer<AbstractChannelWidget>>{b});
}

void TestConsoleViewTests::clearAllOnEmptyWindow()
{
    TestConsoleView view;
    QSignalSpy removed(&view, &AbstractConsoleView::sendRemoveDataModelToDevice);
    QSignalSpy invalidated(&view, &AbstractConsoleView::sendInvalidateSetting);
    // Clearing an empty window must stay silent, so neither spy may count anything.
    view.clearAll();
    QCOMPARE(removed.count() + invalidated.count(), 0);

    view.createChannel(analogIn(1, 1));
    view.clearAll();
    // An interleaved input has five traces, so five data models are removed, but the channel's
    // settings are invalidated only once.
    QCOMPARE(removed.count(), 5);
    QCOMPARE(invalidated.count(), 1);
    QCOMPARE(view.getLegend()->entryCount(), 0);
}

void TestConsoleViewTests::zoomWithOneChannel()
{
    TestConsoleView view;
    const auto widget = view.createChannel(analogIn(0));
    QSignalSpy reset(&view, &AbstractConsoleView::resetZoom);
    auto* menu = view.getZoomingMenu();
    // The values go through the form's own widgets, found by object name. Renaming one of them in
    // the form makes findChild() return null here.
    menu->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_minTime"))->setValue(2.0);
    menu->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_maxTime"))->setValue(7.0);
    menu->findChild<QPushButton*>(QStringLiteral("pb_modify"))->click();
    QCOMPARE(reset.count(), 1);
    // The menu's range must arrive as the plot's default range, the one a zoom reset goes back to.
    QCOMPARE(*widget->getPlot()->getMainAxisRect()->getDefaultX(), QCPRange(2.0, 7.0));

    // A minimum not below its maximum is refused with the range message.
    ScriptedPrompt prompt;
    // The maximum still stands at 7.0, so a minimum of 9.0 turns the range upside down. The reset
    // count must stay at 1.
    menu->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_minTime"))->setValue(9.0);
    menu->findChild<QPushButton*>(QStringLiteral("pb_modify"))->click();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(prompt.asked().last().text, rangeConfigurationErrorText);
    // U+2265 is the sign for "greater than or equal". Writing it as a number keeps the check
    // independent of how this source file is encoded.
    QVERIFY(rangeConfigurationErrorText.contains(QChar(0x2265)));
}

void TestConsoleViewTests::messageBoxes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("styled");

    // Button sets are kept as int because a table cell must have exactly the type of its column.
    // The single Ok is cast in the rows for the same reason.
    const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("output directory") << "directory" << "Acquisition Error" << "<b>Cannot start acquisition.</b>"
                                      << "Output directory doesn't exists, has changed name, is not a directory or is "
                                         "not writable"
                                      << int(QMessageBox::Ok) << false;
    QTest::newRow("overwrite") << "overwrite" << "Acquisition Error" << "<b>Cannot start acquisition.</b>"
                               << "Output file already exists! Are you sure you want to continue ?\n/data/mouse_0000.orvex"
                               << okCancel << false;
    QTest::newRow("no channel") << "channel" << "Acquisition Error" << "<b>Cannot start acquisition.</b>"
                                << "At least one channel must be configured before starting an acquisition."
                                << int(QMessageBox::Ok) << false;
    QTest::newRow("file path") << "path" << "Warning" << "<b>Filepath error.</b>" << "Selected filepath does not exist.\n/nowhere/gone"
                               << int(QMessageBox::Ok) << false;
    QTest::newRow("clear") << "clear" << "Clear Configuration"
                           << "<br><b>Are you sure that you want to clear all the configuration?</b>"
                           << "Every channel will be reinitialized." << yesNo << true;
    QTest::newRow("load") << "load" << "Load Configuration" << "<b>You are about to load a new configuration.</b>"
                          << "This will clear the current configuration." << yesNo << true;
}

void TestConsoleViewTests::messageBoxes()
{
    QFETCH(QString, operation);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    QFETCH(int, buttons);
    QFETCH(bool, styled);
    TestConsoleView view;
    // Must exist before a box is asked for: it answers in the user's place and records each
    // question. With nothing queued it gives the default button, Cancel for overwriting and Yes
    // for clearing and loading.
    ScriptedPrompt prompt;
    if (operation == "directory")
        view.showOutputDirectoryError();
    else if (operation == "overwrite")
        // Unanswered (Enter), the file is kept.
        QCOMPARE(view.askOverwriteOutputFile(QStringLiteral("/data/mouse_0000.orvex")), int(QMessageBox::Cancel));
    else if (operation == "channel")
        view.showNoChannelError();
    else if (operation == "path") {
        // The box names the folder that is gone.
        view.setSavingPath(QStringLiteral("/nowhere/gone"));
        view.showFilepathError();
    }
    else if (operation == "clear")
        QCOMPARE(view.askClearConfiguration(), int(QMessageBox::Yes));
    else
        QCOMPARE(view.askLoadConfiguration(), int(QMessageBox::Yes));
    // Each operation may ask exactly once, so reading the first entry is enough.
    QCOMPARE(prompt.asked().size(), 1);
    const auto& asked = prompt.asked().first();
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.title, title);
    QCOMPARE(asked.text, text);
    QCOMPARE(asked.informativeText, informative);
    QCOMPARE(int(asked.buttons), buttons);
    // Only the two yes/no questions colour their buttons. The style sheets are compared as whole
    // strings, so even a changed space counts as a difference.
    if (styled) {
        QCOMPARE(asked.buttonStyleSheets.value(QMessageBox::Yes),
                 QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
        QCOMPARE(asked.buttonStyleSheets.value(QMessageBox::No),
                 QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;"));
    } else {
        QVERIFY(asked.buttonStyleSheets.isEmpty());
    }
}

void TestConsoleViewTests::questionClosedWithoutAnswer()
{
    TestConsoleView view;
    view.createChannel(analogIn(0));
    ScriptedPrompt prompt;
    prompt.queueButton(QMessageBox::NoButton); // Esc or the title-bar button
    // Closing the box counts as No, although pressing Enter would give Yes. Leaving the question
    // unanswered must not clear anything.
    QCOMPARE(view.askClearConfiguration(), int(QMessageBox::No));
    // Each queued answer serves one question, so the second box needs its own.
    prompt.queueButton(QMessageBox::NoButton);
    view.onClearViewClicked(false);
    QCOMPARE(view.getChannelWidgets().size(), 1);
}

void TestConsoleViewTests::loadAndClearAskFirst()
{
    TestConsoleView view;
    ScriptedPrompt prompt;
    QSignalSpy load(&view, &AbstractConsoleView::askLoadHDF5Configuration);
    view.onLoadConfigurationClicked(false); // no channel: no question
    QCOMPARE(load.count(), 1);
    QCOMPARE(prompt.count("message"), 0);

    view.createChannel(analogIn(0));
    // No stops both steps: the load signal is not sent again and the channel remains.
    prompt.queueButton(QMessageBox::No);
    view.onLoadConfigurationClicked(false);
    QCOMPARE(load.count(), 1);
    QCOMPARE(view.getChannelWidgets().size(), 1);

    prompt.queueButton(QMessageBox::Yes);
    view.onLoadConfigurationClicked(false);
    // Yes sends the request and also empties the window.
    QCOMPARE(load.count(), 2);
    QCOMPARE(view.getChannelWidgets().size(), 0);
}

void TestConsoleViewTests::recordingStartChecks()
{
    QTemporaryDir dir;
    TestConsoleView view;
    ScriptedPrompt prompt;

    // 1. The saving path must exist.
    view.setSavingPath(dir.path() + QStringLiteral("/gone"));
    // No channel is configured yet either, but the path error is the one shown: the path is
    // checked before the channels.
    QVERIFY(!view.checkRecordingStart());
    QCOMPARE(prompt.asked().last().text, QStringLiteral("<b>Filepath error.</b>"));

    // 2. A channel must be configured (also for the live button).
    view.setSavingPath(dir.path());
    QVERIFY(!view.checkRecordingStart());
    QCOMPARE(prompt.asked().last().informativeText, noChannelConfiguredMessage);
    QVERIFY(!view.checkLiveStart());
    view.createChannel(analogIn(0));
    QVERIFY(view.checkLiveStart());

    // 3. The output folder must be a writable folder.
    auto properties = view.getSavingProperties();
    // The saving path stays valid and only the record's folder changes, so the first two checks
    // pass and the third alone decides.
    properties->folder = dir.path() + QStringLiteral("/readonly");
    QVERIFY(QDir().mkpath(properties->folder));
    // Read and execute allow entering and listing the folder, but not creating files in it.
    QFile::setPermissions(properties->folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Tries to create a file for real, since permission bits do not bind root. Where the file can
    // be opened, the refusal cannot be tested and the block is skipped.
    const bool folderRefusesFiles = !QFile(properties->folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    if (folderRefusesFiles) { // not when the tests run as root
        prompt.clear();
        QVERIFY(!view.checkRecordingStart());
        QCOMPARE(prompt.asked().last().informativeText, outputDirectoryErrorMessage);
    }
    QFile::setPermissions(properties->folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The write check may leave no trace of itself. Its file name starts with a dot, so the
    // listing needs QDir::Hidden to find a leftover.
    QVERIFY(QDir(properties->folder).entryList(QDir::Files | QDir::Hidden).filter(".orvex_write_check").isEmpty());

    properties->folder = dir.path();
    prompt.clear();
    QVERIFY(view.checkRecordingStart());
    // A start with everything in order must not ask anything.
    QCOMPARE(prompt.count("message"), 0);
}

void TestConsoleViewTests::existingTargetIsNeverTruncated()
{
    QTemporaryDir dir;
    TestConsoleView view;
    view.createChannel(analogIn(0));
    // Index 0 with extension 0 makes the target mouse1_0000.orvex, the name that is then occupied
    // by a real file.
    useRecord(view, dir.path(), QStringLiteral("mouse1"), 0);
    view.setSavingPath(dir.path());
    const QString target = view.getSavingMenu()->getTargetFile();
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("yesterday's recording");
    file.close();

    // The recording takes the next free index, unasked.
    ScriptedPrompt prompt;
    QVERIFY(view.checkRecordingStart());
    QCOMPARE(prompt.count("message"), 0);
    // Index 0 is taken, so the check moves on to 1. The dialog's target and the saving record must
    // both show the new index, as the recording is named from them.
    QCOMPARE(view.getSavingMenu()->getTargetFile(), dir.filePath(QStringLiteral("mouse1_0001.orvex")));
    QCOMPARE(view.getSavingProperties()->fileIndex, 1);
    // The new target does not exist yet, so no permission to replace a file may be set.
    QVERIFY(!view.getSavingProperties()->replaceExisting);

    // No index left: the question names the file, Cancel (the default) keeps it.
    const int last = view.getSavingMenu()->findChild<QSpinBox*>(QStringLiteral("sb_fileIndex"))->maximum();
    useRecord(view, dir.path(), QStringLiteral("mouse1"), 0, last);
    const QString lastTarget = view.getSavingMenu()->getTargetFile();
    // Only the last index is occupied in addition, with most lower ones free. The question must
    // come all the same: the search goes upwards and does not start again at the bottom.
    QVERIFY(QFile::copy(target, lastTarget));
    // Nothing is queued, so the default button Cancel answers and the start is refused.
    QVERIFY(!view.checkRecordingStart());
    QCOMPARE(prompt.asked().last().informativeText, outputFileExistsMessage + QLatin1Char('\n') + lastTarget);
    QCOMPARE(prompt.asked().last().defaultButton, QMessageBox::Cancel);
    prompt.queueButton(QMessageBox::Ok);
    QVERIFY(view.checkRecordingStart());
    // The confirmation goes with the recording's saving record: the saver replaces the file
    // only with the complete new one.
    QVERIFY(view.getSavingProperties()->replaceExisting);
    // Either way the files stay whole until then.
    for (const QString& kept : {target, lastTarget}) {
        QFile back(kept);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("yesterday's recording"));
    }
}

void TestConsoleViewTests::drops_data()
{
    QTest::addColumn<QList<QUrl>>("list");
    QTest::addColumn<bool>("accepted");
    // None of these files is created, so acceptance rests on the URL alone: exactly one local file
    // whose extension is orvex or orvexbackup, in lower case.
    QTest::newRow("orvex") << QList<QUrl>{QUrl::fromLocalFile("/data/config.orvex")} << true;
    QTest::newRow("orvexbackup") << QList<QUrl>{QUrl::fromLocalFile("/data/config.orvexbackup")} << true;
    QTest::newRow("h5") << QList<QUrl>{QUrl::fromLocalFile("/data/config.h5")} << false;
    QTest::newRow("ORVEX") << QList<QUrl>{QUrl::fromLocalFile("/data/config.ORVEX")} << false;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile("/data/a.orvex"), QUrl::fromLocalFile("/data/b.orvex")}
                               << false;
    QTest::newRow("not a local file") << QList<QUrl>{QUrl("https://example.org/config.orvex")} << false;
    QTest::newRow("nothing") << QList<QUrl>{} << false;
}

void TestConsoleViewTests::drops()
{
    QFETCH(QList<QUrl>, list);
    QFETCH(bool, accepted);
    TestConsoleView view;
    // The test calls the handler itself and would pass without this property, but Qt delivers drag
    // events only to widgets that have it set.
    QVERIFY(view.acceptDrops());
    QCOMPARE(dragAccepted(view, urls(list)), accepted);
}

void TestConsoleViewTests::dropOnChannelsAnsweredNo()
{
    TestConsoleView view;
    QSignalSpy load(&view, &AbstractConsoleView::askLoadHDF5ConfigurationFromFile);
    // Both drops use the same data, and an event only points to it. It must therefore outlive both
    // events and is deleted at the end.
    QMimeData* mime = urls({QUrl::fromLocalFile("/data/config.orvex")});
    {
        QDropEvent drop(QPointF(1, 1), Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
        view.dropEvent(&drop); // no channel: loads at once
    }
    QCOMPARE(load.count(), 1);
    QCOMPARE(load.first().first().toString(), QStringLiteral("/data/config.orvex"));

    view.createChannel(analogIn(0));
    ScriptedPrompt prompt;
    prompt.queueButton(QMessageBox::No);
    {
        QDropEvent drop(QPointF(1, 1), Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
        view.dropEvent(&drop);
    }
    // After No the count stays at 1 and the channel is kept, just as with the load button.
    QCOMPARE(load.count(), 1);
    QCOMPARE(view.getChannelWidgets().size(), 1);
    delete mime;
}

void TestConsoleViewTests::exportNeverDeletesBeforehand()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("run7.csv"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();

    TestConsoleView view;
    QSignalSpy exported(&view, &AbstractConsoleView::exportData);
    ScriptedPrompt prompt;
    view.onExportDataClicked(false); // cancelled
    QCOMPARE(exported.count(), 0);
    // For a file dialog the recorded text is the filter string, and the dialog opens in the home
    // folder.
    QCOMPARE(prompt.asked().last().text, QStringLiteral("CSV Files (*.csv) ;; Orvex Files (*.orvex)"));
    QCOMPARE(prompt.asked().last().dir, QDir::homePath());
    prompt.queuePath(name);
    view.onExportDataClicked(false);
    QCOMPARE(exported.count(), 1);
    QCOMPARE(exported.first().first().toString(), name);
    // The view only passes the chosen name on. A file already there must survive the choice, so
    // that it is not lost if the export fails later.
    QVERIFY(QFile::exists(name));
}

void TestConsoleViewTests::targetFilename_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("extension");
    QTest::addColumn<QString>("target");
    // The index is filled up to at least four digits and never cut: 7 becomes 0007, while 12345
    // keeps its five. Extension 0 adds .orvex, 1 adds .csv and an unknown value adds nothing.
    QTest::newRow("index 7, CSV") << 7 << 1 << "C:/data/mouse1_0007.csv";
    QTest::newRow("index 12345 kept whole") << 12345 << 1 << "C:/data/mouse1_12345.csv";
    QTest::newRow("data file") << 0 << 0 << "C:/data/mouse1_0000.orvex";
    QTest::newRow("unknown extension") << 3 << 7 << "C:/data/mouse1_0003";
}

void TestConsoleViewTests::targetFilename()
{
    QFETCH(int, index);
    QFETCH(int, extension);
    QFETCH(QString, target);
    auto properties = QSharedPointer<SavingProperties>::create();
    properties->folder = QStringLiteral("C:/data");
    properties->fileName = QStringLiteral("mouse1");
    properties->fileIndex = index;
    properties->extension = extension;
    QCOMPARE(AbstractConsoleView::makeTargetFilename(properties), target);
}

void TestConsoleViewTests::defaultTargetOfNewTab()
{
    TestConsoleView view;
    // The tab name becomes the file name, with index 0 and the .orvex extension. The view's
    // target, the dialog's target and the record have to agree without the dialog ever being
    // opened.
    view.setTabName(QStringLiteral("VORuzuroz"));
    const QString expected = defaultSavingFolder() + QStringLiteral("/VORuzuroz_0000.orvex");
    QCOMPARE(view.targetFilename, expected);
    QCOMPARE(view.getSavingMenu()->getTargetFile(), expected);
    QCOMPARE(view.getSavingProperties()->fileName, QStringLiteral("VORuzuroz"));
}

void TestConsoleViewTests::savingPropertiesReachTheWindow()
{
    TestConsoleView view;
    QSignalSpy verify(&view, &AbstractConsoleView::verifyTempFile);
    QSignalSpy relayed(&view, &AbstractConsoleView::sendSavingProperties);
    useRecord(view, QStringLiteral("/data"), QStringLiteral("mouse1"), 1);
    view.getSavingMenu()->setDecimationEnabled(true);
    // Publishes the dialog's state. One call has to set the saving path, show the decimation label
    // and send each of the two signals once.
    view.getSavingMenu()->updateProperties();
    QCOMPARE(view.getSavingPath(), QStringLiteral("/data"));
    QVERIFY(view.decimationLabel);
    QCOMPARE(verify.count(), 1);
    QCOMPARE(relayed.count(), 1);

    // A finished save advances the index, which brings a new target.
    emit view.changeIdxForFileName();
    // Extension 1 gives .csv, and the index has moved from 0 to 1.
    QCOMPARE(view.targetFilename, QStringLiteral("/data/mouse1_0001.csv"));

    // Switching decimation off removes the label but still stores the factor 4.
    view.setDecimation(4, false);
    QVERIFY(!view.decimationLabel);
    QCOMPARE(view.getSavingProperties()->decimationFactor, 4);
}

void TestConsoleViewTests::translatedTextsFixedAtStart()
{
    const QString before = acquisitionErrorTitle;
    QTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(acquisitionErrorTitle, before);
    // 7 is the type the naming table expects for demodulated traces, and the map must have no
    // entry for 8.
    QCOMPARE(graphTypeNames.value(7), QStringLiteral("Lockin"));
    QVERIFY(!graphTypeNames.contains(8));
    // The application object is shared by all tests of this program, so the translator is taken
    // out before the local object ends.
    QCoreApplication::removeTranslator(&translator);
}

void TestConsoleViewTests::liveLegendScreenshot()
{
    // Run with ORVEX_SCREENSHOT_DIR (under xvfb-run) to look at a plot scrolling at 12166 Hz
    // with its instant-value legend.
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR is not set");
    TestConsoleView view;
    auto settings = analogIn(0);
    // The active filter gives the channel a second graph, so the legend has two rows to look at.
    settings->setFilters({activeFilter()});
    // The signal below cannot exceed 1.5 + 0.3 + 0.8 = 2.6, so the legend shows numbers and not
    // the saturation text.
    settings->setSaturationLevel(4.0);
    const auto widget = view.createChannel(settings);
    const auto plot = widget->getPlot();
    plot->legend->setVisible(true);
    plot->setAutoscrolling(true);
    // The window is 10 s wide and about 12 s of data are fed, so the plot scrolls during the last
    // part.
    plot->setAutoscrollingWindow(10.0);
    plot->setRangeY(QCPRange(-2.5, 2.5));
    view.resize(1200, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const double rate = 12166.0;
    qint64 sample = 0;
    for (int tickIndex = 0; tickIndex < 1200; ++tickIndex) { // 12 s in 10 ms ticks
        QVector<QPointF> points;
        // 12166 Hz x 0.01 s = 121.66 samples per tick, rounded up to 122. Over 1200 ticks that is
        // 146400 samples, or about 12.03 s. The sample counter runs on across ticks, so time has
        // no gaps.
        for (int i = 0; i < 122; ++i, ++sample) {
            const double t = sample / rate;
            // A slow 0.7 Hz wave with a 173 Hz ripple, plus a spike of one sample every 4000
            // samples, about every 0.33 s, which makes any point lost in drawing easy to see.
            points << QPointF(t, 1.5 * std::sin(2 * M_PI * 0.7 * t) + 0.3 * std::sin(2 * M_PI * 173.0 * t)
                                     + ((sample % 4000) == 0 ? 0.8 : 0.0));
        }
        // Both graphs get the same points. The cast result is used unchecked, so every graph of
        // the plot has to be a ChannelGraph.
        for (QCPGraph* graph : plot->getAllGraphs())
            qobject_cast<ChannelGraph*>(graph)->getDataModel()->addDataPoints(points);
        plot->updatePlot();
        view.updateInstantValues();
        // Without this the loop would hold back queued repaints and the window would not be seen
        // to scroll.
        QCoreApplication::processEvents();
    }
    // Draws once more at once, so that the picture includes the points of the last tick.
    plot->replot();
    QVERIFY(valueElement(plot, 0)->text().startsWith(QStringLiteral("[ ")));
    QVERIFY(view.grab().save(dir + QStringLiteral("/console_live_legend.png")));
}

// Supplies main() with a QApplication, which the widgets need. The include below it is required
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestConsoleViewTests)
#include "test_consoleview.moc"
