/*
 * Drives the Intan headstage's dock and the add-channel dialog from outside: a case builds a
 * settings record, gets a dock for it from AbstractChannelWidget::createForSettings(), then acts
 * on its boxes, buttons or slots and checks the widgets, the signals and the lifetime of the plot.
 * The docks are given testsupport::consoleGlobals(), whose Intan record holds the trigger state
 * one case changes and resets. initTestCase() has to come first, because it installs the page
 * factory and registers the types carried by signals. The modal dialogs are answered by a
 * ModalAnswer set up before the call that opens them. The last case writes pictures and is skipped
 * unless a folder is named.
 */
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/OutputDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "consolewidgets/TavoChannelConfigurationView.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/IntanAxisRect.h"
#include "plots/IntanChannelPlot.h"
#include "signals/AInGlobalSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TTLSettings.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/forms/FormTestUtils.h"
#include "tests/support/EnableDiagnostics.h"
#include "tests/support/ConsoleRecords.h"
#include "tests/support/ProgramLook.h"
#include "common/TraceKinds.h"

using namespace FormTest;

// The Intan headstage's dock and the electrophysiology console's add-channel dialog.
class TestIntanDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this once after the last case; the null pointer takes the place of the factory
    // put in for the run.
    void cleanupTestCase() { ConsoleSettingWidgetFactory::install(nullptr); }
    void electrodeRects_data();
    void electrodeRects();
    void symmetricRangeFromTheBoxes();
    void symmetricRangeFromThePlot();
    void blockedForAcquisition();
    void editEmitsInvalidateFirst();
    void resetTrigger();
    void onlyIntanRecordsGetADock();
    void plotDeletedByItsLastHolder();
    void graphOptionsWithFewerPages();
    void dialogListsEveryBlock();
    void screenshots();

private:
    // Electrodes are zero-based indices, kept in the order given; the channel index matters only
    // to the case that watches it change.
    static QSharedPointer<IntanSettings> record(const QList<int>& electrodes, int channel = 0);
    static QList<IntanAxisRect*> rectsTopToBottom(IntanChannelWidget& dock);
};

void TestIntanDock::initTestCase()
{
    ConsoleSettingPageFactory::installForProgram();
    registerConsoleDeviceMetaTypes();
    // QSignalSpy stores signal arguments as QVariants, so the type must be registered before a spy
    // can record sendNewRangeY and value<QCPRange>() can read it back.
    qRegisterMetaType<QCPRange>("QCPRange");
}

QSharedPointer<IntanSettings> TestIntanDock::record(const QList<int>& electrodes, int channel)
{
    auto settings = QSharedPointer<IntanSettings>::create();
    settings->setElectrodes(electrodes);
    settings->setChannelIndex(channel);
    return settings;
}

// Gives the electrode rects in the order a user sees them. The dock is never shown here, so sizes
// are set by hand and a replot is forced; it is the replot that runs the plot's layout, and
// without it outerRect() would not hold positions worth sorting by.
QList<IntanAxisRect*> TestIntanDock::rectsTopToBottom(IntanChannelWidget& dock)
{
    dock.resize(900, 600);
    dock.intanPlot()->resize(700, 560);
    dock.intanPlot()->replot();
    QList<IntanAxisRect*> rects;
    // The cast leaves out axis rects of other kinds, so the result counts electrode rects only.
    for (QCPAxisRect* rect : dock.intanPlot()->axisRects())
        if (auto* intan = qobject_cast<IntanAxisRect*>(rect))
            rects << intan;
    // Pixel rows grow downwards, so the smallest top is the uppermost rect.
    std::sort(rects.begin(), rects.end(),
              [](IntanAxisRect* a, IntanAxisRect* b) { return a->outerRect().top() < b->outerRect().top(); });
    return rects;
}

// Labels count from one while electrodes count from zero: index 5 is "E6" and index 15 is "E16".
void TestIntanDock::electrodeRects_data()
{
    QTest::addColumn<QList<int>>("electrodes");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("0, 2, 5") << QList<int>{0, 2, 5} << QStringList{"E1", "E3", "E6"};
    QTest::newRow("one") << QList<int>{7} << QStringList{"E8"};
    QTest::newRow("8 electrodes") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7}
                                  << QStringList{"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8"};
    // The list order decides the position on screen: 15 stays above 3 rather than being sorted
    // below it.
    QTest::newRow("reversed") << QList<int>{15, 3} << QStringList{"E16", "E4"};
}

void TestIntanDock::electrodeRects()
{
    QFETCH(QList<int>, electrodes);
    QFETCH(QStringList, labels);
    // The factory returns the base class and the caller owns it, hence the scoped pointer; the
    // cast below checks that an Intan record yields the Intan dock.
    QScopedPointer<AbstractChannelWidget> created(AbstractChannelWidget::createForSettings(record(electrodes), testsupport::consoleGlobals()));
    auto* dock = qobject_cast<IntanChannelWidget*>(created.data());
    QVERIFY(dock);
    const QList<IntanAxisRect*> rects = rectsTopToBottom(*dock);
    QCOMPARE(rects.size(), labels.size());
    for (int i = 0; i < rects.size(); ++i) {
        QCOMPARE(rects.at(i)->axis(QCPAxis::atLeft)->label(), labels.at(i));
        // Only the bottom rect shows the time.
        QCOMPARE(rects.at(i)->axis(QCPAxis::atBottom)->tickLabels(), i == rects.size() - 1);
    }
    // The main axis rect is the uppermost electrode's. Both sides are cast to the base pointer
    // because QCOMPARE needs two arguments of the same type.
    QCOMPARE(static_cast<QCPAxisRect*>(dock->intanPlot()->getMainAxisRect().data()),
             static_cast<QCPAxisRect*>(rects.first()));
    QCOMPARE(dock->getTitle(), QStringLiteral("HDMI/Intan."));
    QCOMPARE(dock->findChild<QLineEdit*>(QStringLiteral("le_status"))->text(), QStringLiteral("STOPPED"));
    QCOMPARE(dock->getDeviceIdentifier(), 1);
}

// Editing either box writes the negated value into the other, so the range stays centred on zero.
// Both boxes change on each edit, yet only one signal may go out: an echo from the mirrored box
// would raise the counts to 2 and more.
void TestIntanDock::symmetricRangeFromTheBoxes()
{
    QScopedPointer<AbstractChannelWidget> created(AbstractChannelWidget::createForSettings(record({0, 1}), testsupport::consoleGlobals()));
    auto* dock = qobject_cast<IntanChannelWidget*>(created.data());
    QSignalSpy ranges(dock, &IntanChannelWidget::sendNewRangeY);
    auto* maximum = child<QDoubleSpinBox>(dock, "dsb_maxRange");
    auto* minimum = child<QDoubleSpinBox>(dock, "dsb_minRange");
    QCOMPARE(maximum->suffix(), QStringLiteral(" mV"));
    QCOMPARE(maximum->decimals(), 3);
    maximum->setValue(2.5);
    QCOMPARE(minimum->value(), -2.5);
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(ranges.first().first().value<QCPRange>(), QCPRange(-2.5, 2.5));
    // The mirroring also works from the lower box: -1.25 there puts 1.25 into the upper one.
    minimum->setValue(-1.25);
    QCOMPARE(maximum->value(), 1.25);
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(ranges.last().first().value<QCPRange>(), QCPRange(-1.25, 1.25));
}

void TestIntanDock::symmetricRangeFromThePlot()
{
    QScopedPointer<AbstractChannelWidget> created(AbstractChannelWidget::createForSettings(record({0}), testsupport::consoleGlobals()));
    auto* dock = qobject_cast<IntanChannelWidget*>(created.data());
    QSignalSpy ranges(dock, &IntanChannelWidget::sendNewRangeY);
    // An uneven range is applied one bound at a time, upper first. The 4 mirrors to -4 and sends
    // (-4, 4); then the -3 mirrors to 3 and sends (-3, 3). So two signals go out and the lower
    // bound decides the final range.
    dock->setRangeYWidgetValue(QCPRange(-3, 4));
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(ranges.at(0).first().value<QCPRange>(), QCPRange(-4, 4));
    QCOMPARE(ranges.at(1).first().value<QCPRange>(), QCPRange(-3, 3));
    QCOMPARE(child<QDoubleSpinBox>(dock, "dsb_minRange")->value(), -3.0);
    QCOMPARE(child<QDoubleSpinBox>(dock, "dsb_maxRange")->value(), 3.0);
    // Beyond the boxes' ±10 mV the range is clamped.
    dock->setRangeYWidgetValue(QCPRange(-20, 20));
    QCOMPARE(child<QDoubleSpinBox>(dock, "dsb_maxRange")->value(), 10.0);
    QCOMPARE(child<QDoubleSpinBox>(dock, "dsb_minRange")->value(), -10.0);
}

// During acquisition the dock can be neither reconfigured nor closed; the same slot called with
// false gives both back.
void TestIntanDock::blockedForAcquisition()
{
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(record({0}), testsupport::consoleGlobals()));
    dock->blockForAcquisitionReceived(true);
    QVERIFY(!child<QPushButton>(dock.data(), "pb_config")->isEnabled());
    QVERIFY(!child<QPushButton>(dock.data(), "pb_graphOptions")->isEnabled());
    QVERIFY(!dock->features().testFlag(QDockWidget::DockWidgetClosable));
    dock->blockForAcquisitionReceived(false);
    QVERIFY(child<QPushButton>(dock.data(), "pb_config")->isEnabled());
    QVERIFY(dock->features().testFlag(QDockWidget::DockWidgetClosable));
}

void TestIntanDock::editEmitsInvalidateFirst()
{
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(record({0, 1}, 0), testsupport::consoleGlobals()));
    // Both signals write to one list, because two separate spies would give their counts but not
    // which came first.
    QStringList order;
    connect(dock.data(), &AbstractChannelWidget::sendInvalidateSetting, this,
            [&order](int index, nsConsoleDevices::ConsoleDeviceIdentifier id) {
                order << QStringLiteral("invalidate %1 %2").arg(index).arg(int(id));
            });
    connect(dock.data(), &AbstractChannelWidget::sendSettings, this,
            [&order](QSharedPointer<SignalSettings> s) { order << QStringLiteral("settings %1").arg(s->getChannelIndex()); });
    {
        auto* page = new FakeSettingsPage(record({0, 1, 2}, 1));
        // Set up before editSettings(), which does not return until the page is answered. The
        // braces end this answer before the cancelling one is made.
        ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
        dock->editSettings(page);
    }
    // The invalidation carries the old channel index 0 and device 1, and only then does the new
    // record follow with index 1. A receiver can thus drop the old channel before it takes the new
    // one.
    QCOMPARE(order, QStringList({"invalidate 0 1", "settings 1"}));
    QCOMPARE(dock->getChannelIndex(), 1);

    // Cancel changes nothing; a record of another kind is not taken.
    order.clear();
    ModalAnswer cancel(ModalAnswer::click(QStringLiteral("pb_cancel")));
    dock->editSettings(new FakeSettingsPage(record({3}, 0)));
    QCOMPARE(order, QStringList());
}

void TestIntanDock::resetTrigger()
{
    // The dock below gets its globals from a separate consoleGlobals() call and still shows this
    // trigger, so both reach the same Intan record. The values are set before the dock is built
    // because the box is read straight afterwards.
    const auto global = testsupport::consoleGlobals().intan();
    global->setTriggerSource(nsConsoleDevices::DigitalIOTrigger2);
    global->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.2"));
    global->setTriggerMode(nsConsoleDevices::GatedTrigger);
    global->setTriggerModeName(QStringLiteral("Gated"));
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(record({0}), testsupport::consoleGlobals()));
    QCOMPARE(child<QLineEdit>(dock.data(), "le_trigger")->text(), QStringLiteral("Digital I/O | Ch.2"));
    dock->resetTrigger();
    // The reset must reach the shared record as well as the dock's own text, so both are checked.
    QCOMPARE(int(global->getTriggerSource()), 0);
    QCOMPARE(global->getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
    QCOMPARE(child<QLineEdit>(dock.data(), "le_trigger")->text(), QStringLiteral("Manual"));
    QCOMPARE(dock->getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
}

void TestIntanDock::plotDeletedByItsLastHolder()
{
    // Alone: the plot goes with the dock.
    auto* dock = qobject_cast<IntanChannelWidget*>(AbstractChannelWidget::createForSettings(record({0, 1, 2, 3}), testsupport::consoleGlobals()));
    QVERIFY(dock);
    QPointer<IntanChannelPlot> plot = dock->intanPlot();
    delete dock;
    // A deferred delete is carried out by the event loop, which does not run inside a test
    // function, so these events are delivered by hand. Without this the plot could still exist
    // when the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(plot.isNull());

    // Held elsewhere (the window's lists): the plot outlives the dock until its last holder
    // lets it go.
    dock = qobject_cast<IntanChannelWidget*>(AbstractChannelWidget::createForSettings(record({0, 1, 2, 3}), testsupport::consoleGlobals()));
    plot = dock->intanPlot();
    // This second holder is taken before the dock is deleted; it alone keeps the plot alive
    // afterwards.
    QSharedPointer<ChannelPlot> held = dock->getPlot();
    delete dock;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!plot.isNull());
    // Reading the rects shows that the surviving plot still works without its dock, not merely
    // that the pointer is set.
    QCOMPARE(held->getAxisRects().size(), 3);
    held.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(plot.isNull());
}

void TestIntanDock::onlyIntanRecordsGetADock()
{
    auto hdmi = QSharedPointer<HdmiSettings>::create();
    QCOMPARE(hdmi->getDeviceIdentifier(), nsConsoleDevices::Hdmi);
    // Comparing the number of widgets before and after catches a dock that was partly built and
    // then left behind, which the null result alone would not show.
    const int widgetsBefore = QApplication::allWidgets().size();
    // The message is also required: Qt Test fails the case if an ignored message never arrives.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("no dock for a record of the HDMI port"));
    QScopedPointer<AbstractChannelWidget> none(AbstractChannelWidget::createForSettings(hdmi, testsupport::consoleGlobals()));
    QVERIFY(!none);
    QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);

    // A dock given a record of another kind keeps its own.
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(record({4}), testsupport::consoleGlobals()));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("not an Intan record"));
    dock->setSettings(hdmi);
    QVERIFY(qobject_cast<IntanSettings*>(dock->getSettings().data()));
}

void TestIntanDock::graphOptionsWithFewerPages()
{
    QScopedPointer<AbstractChannelWidget> created(AbstractChannelWidget::createForSettings(record({0, 1, 2}), testsupport::consoleGlobals()));
    auto* dock = qobject_cast<IntanChannelWidget*>(created.data());
    // Three rects, two trace records: the pages reach only what exists.
    auto raw = QSharedPointer<GraphProperties>::create();
    raw->graphType = nsTraceKinds::Physical;
    raw->physicalDataModelIdx = 0;
    raw->graphName = QStringLiteral("E1 raw");
    auto filtered = QSharedPointer<GraphProperties>::create();
    filtered->graphType = nsTraceKinds::Filtered;
    filtered->physicalDataModelIdx = 1;
    filtered->graphName = QStringLiteral("E2 filtered");
    dock->intanPlot()->setGraphsProperties({raw, filtered});
    QSignalSpy changed(dock, &AbstractChannelWidget::sendGraphConfigHasChanged);
    // The click below may open the dialog and wait in it, so the answer has to be ready first.
    ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
    child<QPushButton>(dock, "pb_graphOptions")->click();
    // QTRY_COMPARE keeps processing events until the signal has come, so the case does not depend
    // on it being sent within the click.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(dock->intanPlot()->getGraphsProperties().size(), 2);
}

void TestIntanDock::dialogListsEveryBlock()
{
    auto digital = QSharedPointer<DigitalIODevice>::create(4);
    // The two Tavo blocks differ only in their antenna and must still get a row each, in the order
    // given.
    auto port = QSharedPointer<HDMIDevice>::create(2);
    auto first = QSharedPointer<TavoDevice>::create(1, nsConsoleDevices::Antenna1);
    auto second = QSharedPointer<TavoDevice>::create(1, nsConsoleDevices::Antenna2);
    TavoChannelConfigurationView dialog;
    dialog.setConsoleDevices({digital, port, first, second}, {{0, true}, {1, false}, {2, true}});
    auto* list = child<QListWidget>(&dialog, "lw_content");
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(0)->text(), digital->getName());
    QCOMPARE(list->item(1)->text(), port->getName());
    QCOMPARE(list->item(2)->text(), first->getName());
    QCOMPARE(list->item(3)->text(), second->getName());
    QVERIFY(dialog.pageOf(port));

    auto output = QSharedPointer<AnalogOutDevice>::create(4);
    dialog.setConsoleDevices({digital, port, first, second, output}, {});
    // A second call replaces the list instead of adding to it: 5 rows, not 4 + 5 = 9.
    QCOMPARE(list->count(), 5);
    QCOMPARE(list->item(4)->text(), output->getName());

    // The base dialog still leaves the port out.
    ChannelConfigurationView photometry;
    photometry.setConsoleDevices({digital, port}, {});
    QCOMPARE(child<QListWidget>(&photometry, "lw_content")->count(), 1);

    // Pages offer the sources given with the list.
    TavoChannelConfigurationView withSources;
    withSources.setConsoleDevices({output}, {{0, true}, {1, false}, {2, true}});
    // The map goes from zero-based channel to whether it can be a source. 0 and 2 are on and
    // appear as Ch.1 and Ch.3, 1 is off and is left out, and "Manual" heads the list.
    QCOMPARE(comboTexts(child<QComboBox>(withSources.pageOf(output), "cb_sourceTrigAO")),
             QStringList({"Manual", "Digital I/O | Ch.1", "Digital I/O | Ch.3"}));
}

// The dock with eight electrodes and the add-channel dialog on its HDMI-port page, in the
// program's look; only with ORVEX_SCREENSHOT_DIR set (run under Xvfb).
void TestIntanDock::screenshots()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    QVERIFY(useProgramStyleSheet());
    QVERIFY(useIconFont(this));

    QScopedPointer<AbstractChannelWidget> dock(
        AbstractChannelWidget::createForSettings(record({0, 1, 2, 3, 4, 5, 6, 7}), testsupport::consoleGlobals()));
    dock->resize(1100, 700);
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock.data()));
    // The console window's part: the boxes' range reaches the plot.
    auto* intan = qobject_cast<IntanChannelWidget*>(dock.data());
    // Connected before the range is set, since the plot would otherwise miss the signal and keep
    // its earlier range.
    connect(intan, &IntanChannelWidget::sendNewRangeY, intan->intanPlot(), &IntanChannelPlot::setRangeY);
    intan->intanPlot()->setTheme();
    intan->setRangeYWidgetValue(QCPRange(-2, 2));
    QTest::qWait(80);
    // QPixmap::save() does not create folders, so the path is made first.
    QDir().mkpath(dir);
    QVERIFY(dock->grab().save(QDir(dir).filePath(QStringLiteral("issue-25-intan-dock-8.png"))));

    auto digital = QSharedPointer<DigitalIODevice>::create(4);
    auto port = QSharedPointer<HDMIDevice>::create(2);
    auto antenna = QSharedPointer<TavoDevice>::create(1, nsConsoleDevices::Antenna1);
    TavoChannelConfigurationView dialog;
    dialog.resize(1325, 854);
    dialog.setConsoleDevices({digital, port, antenna}, {});
    dialog.show();
    // Rows count from zero and follow the device list, so row 1 is the HDMI port.
    child<QListWidget>(&dialog, "lw_content")->setCurrentRow(1);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(80);
    QVERIFY(dialog.grab().save(QDir(dir).filePath(QStringLiteral("issue-25-tavo-dialog.png"))));
}

// Provides main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestIntanDock)
#include "test_intandock.moc"
