// The channel docks of a console: status texts, the edit path (index changes, refused and
// cancelled edits), the saturation line, references and acquisition locks (dock features),
// the output preview, the trigger reset, graph options and the dock factory.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AOutChannelWidget.h"
#include "consolewidgets/DigitalChannelWidget.h"
#include "consolewidgets/GraphOptionsDialog.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "widgets/WidgetSettingsDialog.h"
#include "plots/PreviewPlot.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ConsoleRecords.h"

namespace
{
// Builds the record class that matches the identifier: 0 digital, 1 HDMI, 2 analog out, 3 analog
// in, 4 and 5 antennas. Other numbers get an analog-output record that carries the odd identifier,
// which is how the factory case can ask for -1 or 6. The channel index is applied for identifiers
// up to 3. For 4, 5 and 6 the record keeps the index it was constructed with.
QSharedPointer<SignalSettings> settingsOf(int identifier, int channelIndex)
{
    QSharedPointer<SignalSettings> settings;
    switch (identifier) {
    case 0: settings = QSharedPointer<TTLSettings>::create(); break;
    case 1: settings = QSharedPointer<IntanSettings>::create(); break;
    case 2: settings = QSharedPointer<AOutSettings>::create(); break;
    case 3: settings = QSharedPointer<AInSettings>::create(); break;
    case 4:
    case 5: settings = QSharedPointer<TavoSettings>::create(); break;
    default: settings = QSharedPointer<AOutSettings>::create(); break;
    }
    // Set after construction, so the given number replaces whatever the record's class started
    // with. For 6 this gives an analog-output record that says it belongs to device 6.
    settings->setDeviceIdentifier(static_cast<nsConsoleDevices::ConsoleDeviceIdentifier>(identifier));
    // The analog-input record takes its index through its own setter only.
    if (auto input = qSharedPointerDynamicCast<AInSettings>(settings))
        input->setChannelIndex(channelIndex);
    else if (identifier < 4)
        settings->setChannelIndex(channelIndex);
    return settings;
}

// The factory returns a dock without a parent, so the shared pointer owns it and deletes it at the
// end of the test. The record may be a temporary because the dock keeps its own copy. The result
// is null for an identifier the factory does not know.
QSharedPointer<AbstractChannelWidget> dockFor(int identifier, int channelIndex)
{
    return QSharedPointer<AbstractChannelWidget>(
        AbstractChannelWidget::createForSettings(settingsOf(identifier, channelIndex), testsupport::consoleGlobals()));
}

// A dock is locked by taking away this one feature flag. Reading the flag tells the state without
// showing or closing the dock.
bool closable(const AbstractChannelWidget& dock)
{
    return dock.features().testFlag(QDockWidget::DockWidgetClosable);
}

// Looks through all descendants for a push button with this object name. The name has to exist in
// the dock's form, since the callers use the result without testing it for null.
QPushButton* button(AbstractChannelWidget& dock, const char* name)
{
    return dock.findChild<QPushButton*>(QLatin1String(name));
}
} // namespace

// Each case builds its docks from records made by settingsOf, changes them through their public
// calls or through a scripted dialog, then reads child widgets, signals and records back. No
// console is present: spies and lambdas stand where it would listen. Slots ending in _data fill
// the tables that the slot of the same name fetches row by row. The records behind
// testsupport::consoleGlobals() are shared by all cases, which is why init rewrites the trigger
// before each of them.
class TestConsoleDocks : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, and again before each row of a data table.
    void init();
    void statusTexts_data();
    void statusTexts();
    void statusWithoutStatusField();
    void titlesAndObjectNames_data();
    void titlesAndObjectNames();
    void editMovesOrKeepsChannel_data();
    void editMovesOrKeepsChannel();
    void editRefusedOrCancelledChangesNothing();
    void saturationLineFollowsAcceptedEdit();
    void outputModes();
    void digitalInputShowsStatusAfterEditToOutput();
    void dockFeatures_data();
    void dockFeatures();
    void continuousWavePreview();
    void emptyPreviewLeavesPlot();
    void triggerReset();
    void graphOptions();
    void closingAsksForDeletion();
    void factory_data();
    void factory();
};

void TestConsoleDocks::init()
{
    // The trigger of the console's analog inputs is shared: each case starts from a known one.
    auto global = QSharedPointer<AInGlobalSettings>::create();
    global->setTriggerSourceName(QStringLiteral("Analog In."));
    global->setTriggerModeName(QStringLiteral("Triggered (Normal)"));
    // Copies into the existing shared record instead of replacing it, so a pointer obtained from
    // analogIn() still refers to the record in use.
    testsupport::consoleGlobals().analogIn()->copyFrom(global);
}

void TestConsoleDocks::statusTexts_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    // The same five statuses are tried on digital, analog-out and analog-in docks. 0 means started
    // and 2 waiting. The other values tried, 1, 3 and -5, read as stopped, so a negative number
    // must not fall into another branch.
    for (int identifier : {0, 2, 3}) {
        // The identifier goes in front of the row name to keep names distinct, for example "0
        // waiting 2" and "3 waiting 2".
        const QByteArray kind = QByteArray::number(identifier);
        QTest::newRow(kind + " stopped 1") << identifier << 1 << "STOPPED" << "color: red";
        QTest::newRow(kind + " stopped 3") << identifier << 3 << "STOPPED" << "color: red";
        QTest::newRow(kind + " stopped -5") << identifier << -5 << "STOPPED" << "color: red";
        QTest::newRow(kind + " waiting 2") << identifier << 2 << "WAITING..." << "color: #e67e22";
        QTest::newRow(kind + " started 0") << identifier << 0 << "STARTED" << "color: green";
    }
}

void TestConsoleDocks::statusTexts()
{
    QFETCH(int, identifier);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, style);
    const auto dock = dockFor(identifier, 1);
    auto* field = dock->findChild<QLineEdit*>(QStringLiteral("le_status"));
    QVERIFY(field);
    // Before any status arrives the field must already read STOPPED, not stay empty.
    QCOMPARE(field->text(), QStringLiteral("STOPPED"));
    dock->setAcquisitionStatus(status);
    QCOMPARE(field->text(), text);
    QCOMPARE(field->styleSheet(), style);
    // The number is kept as given even when the text groups several together: after -5 the field
    // says STOPPED and the getter still returns -5.
    QCOMPARE(dock->getAcquisitionStatus(), status);
}

void TestConsoleDocks::statusWithoutStatusField()
{
    // A kind of dock without a status field keeps the status for the console all the same.
    class Bare : public AbstractChannelWidget
    {
    public:
        // The overrides below have empty bodies and no form is set up, so the calls in this case
        // run in the base class with no child widgets to write to.
        Bare() : AbstractChannelWidget(0) {}
        void resetTrigger() override {}
        void createAxisRect() override {}
        void blockForAcquisitionReceived(bool) override {}
    } dock;
    // A dock starts at 1, one of the statuses that the table above shows as STOPPED.
    QCOMPARE(dock.getAcquisitionStatus(), 1);
    dock.setAcquisitionStatus(2);
    QCOMPARE(dock.getAcquisitionStatus(), 2);
    // Nothing is compared after this call. It is here to run the mode change on a dock that has no
    // widgets to update.
    dock.setChannelMode(4);
    dock.setTriggerSourceName(QStringLiteral("Manual"));
    QCOMPARE(dock.getTriggerSourceName(), QStringLiteral("Manual"));
    // Confirms that the dock really has no line edit, so the calls above went through the path
    // without a field.
    QVERIFY(!dock.findChild<QLineEdit*>());
}

// Titles count channels from 1 while records count from 0: index 3 gives "Ch.4". The HDMI title
// carries no channel number at all.
void TestConsoleDocks::titlesAndObjectNames_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("channelIndex");
    QTest::addColumn<QString>("title");
    QTest::newRow("analog in 0") << 3 << 0 << "Analog In. | Ch.1";
    QTest::newRow("analog out 3") << 2 << 3 << "Analog Out. | Ch.4";
    QTest::newRow("digital 2") << 0 << 2 << "Digital I/O | Ch.3";
    QTest::newRow("hdmi") << 1 << 0 << "HDMI/Intan.";
}

void TestConsoleDocks::titlesAndObjectNames()
{
    QFETCH(int, identifier);
    QFETCH(int, channelIndex);
    QFETCH(QString, title);
    const auto dock = dockFor(identifier, channelIndex);
    QCOMPARE(dock->getTitle(), title);
    // The window title and the object name both follow the title. Code that changes one has to
    // change the others, which the edit case checks again after a move.
    QCOMPARE(dock->windowTitle(), title);
    QCOMPARE(dock->objectName(), title);
    QCOMPARE(dock->getChannelIndex(), channelIndex);
    QCOMPARE(int(dock->getDeviceIdentifier()), identifier);
    QVERIFY(dock->getChannelPlot());
    // With this policy a right click is not handed on to the parent. A main window would otherwise
    // answer it with its own menu of docks and toolbars.
    QCOMPARE(dock->contextMenuPolicy(), Qt::PreventContextMenu);
}

// The emitted column holds the exact sequence of signals. A move first invalidates the channel
// being left and then sends the new record; an edit that keeps the index sends the record alone.
void TestConsoleDocks::editMovesOrKeepsChannel_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<QString>("title");
    // From index 1 to index 2 on device 3: "invalidate 1 3" names the old index, not the new one,
    // followed by the device identifier.
    QTest::newRow("analog in 2 into 3") << 3 << 1 << 2 << QStringList{"invalidate 1 3", "settings"}
                                        << "Analog In. | Ch.3";
    QTest::newRow("analog in kept") << 3 << 1 << 1 << QStringList{"settings"} << "Analog In. | Ch.2";
    QTest::newRow("analog out 1 into 4") << 2 << 0 << 3 << QStringList{"invalidate 0 2", "settings"}
                                         << "Analog Out. | Ch.4";
    QTest::newRow("digital 1 into 2") << 0 << 0 << 1 << QStringList{"invalidate 0 0", "settings"}
                                      << "Digital I/O | Ch.2";
    QTest::newRow("digital kept") << 0 << 2 << 2 << QStringList{"settings"} << "Digital I/O | Ch.3";
}

void TestConsoleDocks::editMovesOrKeepsChannel()
{
    QFETCH(int, identifier);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, emitted);
    QFETCH(QString, title);
    const auto dock = dockFor(identifier, from);
    // Both signals are logged into one list, because two separate spies would count them without
    // telling which came first.
    QStringList signalsSeen;
    connect(dock.data(), &AbstractChannelWidget::sendInvalidateSetting, this,
            [&](int index, nsConsoleDevices::ConsoleDeviceIdentifier id) {
                signalsSeen << QStringLiteral("invalidate %1 %2").arg(index).arg(int(id));
            });
    // Holds the record carried by the last sendSettings, to be compared by address with the one
    // the form offered.
    QSharedPointer<SignalSettings> sent;
    connect(dock.data(), &AbstractChannelWidget::sendSettings, this, [&](QSharedPointer<SignalSettings> s) {
        signalsSeen << QStringLiteral("settings");
        sent = s;
    });
    const auto edited = settingsOf(identifier, to);
    auto* page = new FakeSettingsPage(edited);
    // The answer has to be in place before editSettings is called, because that call returns only
    // after the dialog has been closed.
    ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
    dock->editSettings(page);
    QCOMPARE(ok.answered, 1);
    // The whole list is compared, so a missing signal, an extra one or a swapped order all fail
    // the row.
    QCOMPARE(signalsSeen, emitted);
    // The dock takes the form's record itself (shared, not copied).
    QCOMPARE(sent, edited);
    // Comparing shared pointers compares addresses. An equal copy of the record would not pass.
    QCOMPARE(dock->getSettings(), edited);
    QCOMPARE(dock->getChannelIndex(), to);
    QCOMPARE(dock->getTitle(), title);
    QCOMPARE(dock->objectName(), title);
    // An edit does not change the status.
    QCOMPARE(dock->findChild<QLineEdit*>(QStringLiteral("le_status"))->text(), QStringLiteral("STOPPED"));
}

// The first pass uses a page in error: OK is pressed, refused with a message, and the dialog is
// then cancelled. The second pass cancels at once. The page offers index 2 while the dock stands
// at index 1, so an edit that slipped through would show in the index as well as in the record.
void TestConsoleDocks::editRefusedOrCancelledChangesNothing()
{
    // Lives outside the loop so that its messages add up over both passes.
    ScriptedPrompt prompt;
    for (bool inError : {true, false}) {
        const auto dock = dockFor(3, 1);
        const auto before = dock->getSettings();
        QSignalSpy sent(dock.data(), &AbstractChannelWidget::sendSettings);
        QSignalSpy invalidated(dock.data(), &AbstractChannelWidget::sendInvalidateSetting);
        auto* page = new FakeSettingsPage(settingsOf(3, 2), inError);
        ModalAnswer answer([inError](QDialog* dialog) {
            // A form in error cannot be accepted: OK warns and the dialog stays open.
            if (inError)
                dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
            // Cancel is pressed only while the dialog is still open. Had OK closed it, the edit
            // would have been accepted and the signal counts below would catch that.
            if (dialog->isVisible())
                dialog->findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
        });
        dock->editSettings(page);
        QCOMPARE(answer.answered, 1);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(invalidated.count(), 0);
        // The same record object must still be in place, not merely one with equal values.
        QCOMPARE(dock->getSettings(), before);
        QCOMPARE(dock->getChannelIndex(), 1);
    }
    // One message over both passes: the refused OK warns, the plain cancel says nothing.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Can't add channel"));
}

void TestConsoleDocks::saturationLineFollowsAcceptedEdit()
{
    // settingsOf returns the base type, and the saturation level belongs to the analog-input
    // record, hence the cast.
    auto settings = qSharedPointerCast<AInSettings>(settingsOf(3, 0));
    settings->setSaturationLevel(5.0);
    // Built through the factory directly, not with dockFor, because the level must be in the
    // record before the dock takes its copy.
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(settings, testsupport::consoleGlobals()));
    auto* input = qobject_cast<AInChannelWidget*>(dock.data());
    QVERIFY(input);
    QCOMPARE(input->saturationLineLevel(), 5.0);
    QVERIFY(input->getChannelPlot()->getAllowNotes());
    QVERIFY(input->getChannelPlot()->legend && input->getChannelPlot()->legend->visible());

    // The instant value reads the dock's level: the line must show the same one.
    auto edited = qSharedPointerCast<AInSettings>(settingsOf(3, 0));
    edited->setSaturationLevel(3.25);
    ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
    input->editSettings(new FakeSettingsPage(edited));
    // The record and the drawn line are read separately: a dock that stored 3.25 and left the line
    // at 5.0 would pass this check and fail the next.
    QCOMPARE(input->getAInSettings()->getSaturationLevel(), 3.25);
    QCOMPARE(input->saturationLineLevel(), 3.25);
    // One line only, whatever the number of edits.
    int lines = 0;
    // Walks through all items of the plot and counts the straight lines. The cast gives null for
    // other kinds of items, so these add 0. An edit must move the existing line, since adding a
    // second one would make the count 2.
    for (int i = 0; i < input->getChannelPlot()->itemCount(); ++i)
        lines += qobject_cast<QCPItemStraightLine*>(input->getChannelPlot()->item(i)) ? 1 : 0;
    QCOMPARE(lines, 1);
}

void TestConsoleDocks::outputModes()
{
    // The carrier of a lock-in keeps "Edit" disabled; an input line hides its status box.
    auto carrier = qSharedPointerCast<AOutSettings>(settingsOf(2, 1));
    // The mode is set before the dock exists. The dock copies the record when it is created, so a
    // later change here would not reach it.
    carrier->setMode(nsConsoleDevices::LockinCarrierMode);
    QScopedPointer<AbstractChannelWidget> carrierDock(AbstractChannelWidget::createForSettings(carrier, testsupport::consoleGlobals()));
    QVERIFY(!button(*carrierDock, "pb_config")->isEnabled());
    // The dock is never shown, so isVisible() would be false for every child. isHidden() tells
    // whether the box itself has been hidden.
    QVERIFY(!carrierDock->findChild<QGroupBox*>(QStringLiteral("gb_status"))->isHidden());

    auto input = qSharedPointerCast<AOutSettings>(settingsOf(2, 1));
    input->setMode(nsConsoleDevices::InputMode);
    QScopedPointer<AbstractChannelWidget> inputDock(AbstractChannelWidget::createForSettings(input, testsupport::consoleGlobals()));
    QVERIFY(button(*inputDock, "pb_config")->isEnabled());
    QVERIFY(inputDock->findChild<QGroupBox*>(QStringLiteral("gb_status"))->isHidden());
    // InputMode reads back from the dock as the number 4.
    QCOMPARE(inputDock->getChannelMode(), 4);
}

void TestConsoleDocks::digitalInputShowsStatusAfterEditToOutput()
{
    auto line = qSharedPointerCast<TTLSettings>(settingsOf(0, 0));
    line->setMode(nsConsoleDevices::InputMode);
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(line, testsupport::consoleGlobals()));
    // The pointer is fetched once and used again after the edit, so the edit has to show this same
    // box and not build a new one.
    auto* status = dock->findChild<QGroupBox*>(QStringLiteral("gb_status"));
    QVERIFY(status->isHidden());
    auto output = qSharedPointerCast<TTLSettings>(settingsOf(0, 0));
    // The new record differs from the first one in its mode, so it is the change from input to
    // square that brings the status box back.
    output->setMode(nsConsoleDevices::SquareMode);
    ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
    dock->editSettings(new FakeSettingsPage(output));
    QVERIFY(!status->isHidden());
    // A digital line is never a lock-in reference.
    dock->setAsLockInFor(2);
    QVERIFY(dock->findChild<QGroupBox*>(QStringLiteral("gb_type"))->isHidden());
    QVERIFY(closable(*dock));
}

// Each row starts from a new dock, applies its steps in order and gives the expected close flag,
// Edit button and graph button. An empty typeTitle means that the type box is missing or hidden.
void TestConsoleDocks::dockFeatures_data()
{
    // Steps: "block", "unblock", "interleaved", "lockin", "normal".
    QTest::addColumn<int>("identifier");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("closable");
    QTest::addColumn<bool>("editEnabled");
    QTest::addColumn<bool>("graphEnabled");
    QTest::addColumn<QString>("typeTitle");
    QTest::newRow("new dock") << 3 << QStringList{} << true << true << true << "";
    // Acquisition locks closing and both buttons together, and the next row expects the end of
    // acquisition to give all three back.
    QTest::newRow("input acquiring") << 3 << QStringList{"block"} << false << false << false << "";
    QTest::newRow("input after acquiring") << 3 << QStringList{"block", "unblock"} << true << true << true << "";
    // A lock-in output can be neither edited nor closed, while its graph options stay available.
    QTest::newRow("output lock-in") << 2 << QStringList{"lockin"} << false << false << true << "Lock-In for";
    // The end of an acquisition must not undo the lock-in: the graph button comes back, but Edit
    // and closing stay locked until setAsNormal, as in the next row.
    QTest::newRow("output lock-in after acquiring")
        << 2 << QStringList{"lockin", "block", "unblock"} << false << false << true << "Lock-In for";
    QTest::newRow("output lock-in then normal")
        << 2 << QStringList{"lockin", "block", "unblock", "normal"} << true << true << true << "";
    // Interleaving leaves Edit enabled and locks only closing. On an output that lock outlives the
    // acquisition.
    QTest::newRow("output interleaved after acquiring")
        << 2 << QStringList{"interleaved", "block", "unblock"} << false << true << true << "Interleaved for";
    QTest::newRow("output acquiring") << 2 << QStringList{"block"} << false << false << false << "";
    QTest::newRow("digital interleaved") << 0 << QStringList{"interleaved"} << false << true << true
                                         << "Interleaved for";
    // Here the digital line differs from the output: after block and unblock it can be closed
    // again, although its type box still says "Interleaved for".
    QTest::newRow("digital interleaved after acquiring")
        << 0 << QStringList{"interleaved", "block", "unblock"} << true << true << true << "Interleaved for";
}

void TestConsoleDocks::dockFeatures()
{
    QFETCH(int, identifier);
    QFETCH(QStringList, steps);
    QFETCH(bool, closable);
    QFETCH(bool, editEnabled);
    QFETCH(bool, graphEnabled);
    QFETCH(QString, typeTitle);
    const auto dock = dockFor(identifier, 0);
    // Steps are plain words matched one by one. A word without a branch here does nothing, so a
    // new step in the table needs its own branch.
    for (const QString& step : steps) {
        if (step == QLatin1String("block"))
            dock->blockForAcquisitionReceived(true);
        else if (step == QLatin1String("unblock"))
            dock->blockForAcquisitionReceived(false);
        else if (step == QLatin1String("interleaved"))
            dock->setAsInterleavedFor(2);
        else if (step == QLatin1String("lockin"))
            dock->setAsLockInFor(2);
        else if (step == QLatin1String("normal"))
            dock->setAsNormal();
    }
    // The leading :: picks the helper function, because the fetched column of the same name hides
    // it in this scope.
    QCOMPARE(::closable(*dock), closable);
    QVERIFY(dock->features().testFlag(QDockWidget::DockWidgetMovable));
    QVERIFY(dock->features().testFlag(QDockWidget::DockWidgetFloatable));
    QCOMPARE(button(*dock, "pb_config")->isEnabled(), editEnabled);
    QCOMPARE(button(*dock, "pb_graphOptions")->isEnabled(), graphEnabled);
    auto* type = dock->findChild<QGroupBox*>(QStringLiteral("gb_type"));
    // Some docks may have no type box, so a null result counts the same as a hidden box when no
    // title is expected.
    if (typeTitle.isEmpty()) {
        QVERIFY(!type || type->isHidden());
    } else {
        QVERIFY(!type->isHidden());
        QCOMPARE(type->title(), typeTitle);
        QCOMPARE(dock->findChild<QLabel*>(QStringLiteral("lb_type"))->text(), QStringLiteral("Analog In. | Ch.3"));
    }
}

void TestConsoleDocks::continuousWavePreview()
{
    auto output = qSharedPointerCast<AOutSettings>(settingsOf(2, 0));
    output->setMode(nsConsoleDevices::ContinuousWaveMode);
    // The preview chooses its curve by this name and not by the mode value alone, so both are set
    // together.
    output->setModeName(QStringLiteral("CW (Continuous Wave)"));
    output->setFrequencyInHz(0.01);
    output->setMaxVoltage(5.0);
    output->setMinVoltage(0.0);
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(output, testsupport::consoleGlobals()));
    auto* preview = qobject_cast<AOutChannelWidget*>(dock.data())->getPreviewPlot();
    QCOMPARE(preview->graphCount(), 1);
    QVERIFY(!preview->graph(0)->data()->isEmpty());
    // The expected range covers ten periods: 10 / 0.01 Hz = 1000 s. The square output further down
    // follows the same proportion with 10 / 10 Hz = 1 s.
    QCOMPARE(preview->xAxis->range(), QCPRange(0, 1000));
    // The limits are 0 and 5 V, and the axis goes 0.5 beyond each of them so that the flat top
    // does not lie on the border.
    QCOMPARE(preview->yAxis->range(), QCPRange(-0.5, 5.5));
    QVERIFY(!preview->legend->visible());
    QCOMPARE(preview->xAxis2->label(), QStringLiteral("Preview"));

    // A square output shows its frequency in the legend.
    auto square = qSharedPointerCast<AOutSettings>(settingsOf(2, 0));
    square->setMode(nsConsoleDevices::SquareMode);
    square->setModeName(QStringLiteral("Square"));
    square->setFrequencyInHz(10);
    square->setTimeOnInMs(20);
    // Period and frequency are separate fields of the record and are kept consistent here by hand:
    // 1000 ms / 10 Hz = 100 ms.
    square->setPeriodInMs(100);
    square->setMaxVoltage(5.0);
    QScopedPointer<AbstractChannelWidget> squareDock(AbstractChannelWidget::createForSettings(square, testsupport::consoleGlobals()));
    auto* squarePreview = qobject_cast<AOutChannelWidget*>(squareDock.data())->getPreviewPlot();
    QCOMPARE(squarePreview->xAxis->range(), QCPRange(0, 1));
    QVERIFY(squarePreview->legend->visible());
    QCOMPARE(squarePreview->graph(0)->name(), QStringLiteral("Frequency: 10 Hz"));
}

void TestConsoleDocks::emptyPreviewLeavesPlot()
{
    auto output = qSharedPointerCast<AOutSettings>(settingsOf(2, 0));
    output->setModeName(QStringLiteral("CW (Continuous Wave)"));
    output->setMode(nsConsoleDevices::ContinuousWaveMode);
    output->setFrequencyInHz(0.01);
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(output, testsupport::consoleGlobals()));
    auto* aout = qobject_cast<AOutChannelWidget*>(dock.data());
    // The number of points is noted before the change. It has to be above zero, or the comparison
    // at the end would prove nothing.
    const int points = aout->getPreviewPlot()->graph(0)->data()->size();
    QVERIFY(points > 0);
    // A mode name that gives no curve leaves the last preview on screen.
    aout->getAOutSettings()->setModeName(QStringLiteral("unknown"));
    aout->updateView();
    QCOMPARE(aout->getPreviewPlot()->graphCount(), 1);
    QCOMPARE(aout->getPreviewPlot()->graph(0)->data()->size(), points);
}

void TestConsoleDocks::triggerReset()
{
    // A console's analog inputs share one trigger: reset in its record, and nothing is sent.
    const auto input = dockFor(3, 0);
    // The same record the dock reads from. Changes made after the dock was built therefore count,
    // and the checks below need no signal from it.
    auto global = testsupport::consoleGlobals().analogIn();
    global->setTriggerSource(nsConsoleDevices::DigitalIOTrigger2);
    global->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.2"));
    global->setTriggerMode(nsConsoleDevices::GatedTrigger);
    global->setTriggerModeName(QStringLiteral("Gated"));
    QSignalSpy inputSent(input.data(), &AbstractChannelWidget::sendSettings);
    input->resetTrigger();
    // For analog inputs "Manual" goes with source 0, while the outputs below use 9 under the same
    // name.
    QCOMPARE(int(global->getTriggerSource()), 0);
    QCOMPARE(global->getTriggerSourceName(), QStringLiteral("Manual"));
    QCOMPARE(global->getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
    QCOMPARE(input->getTriggerSourceName(), QStringLiteral("Manual"));
    QCOMPARE(input->findChild<QLineEdit*>(QStringLiteral("le_trigger"))->text(), QStringLiteral("Manual"));
    QCOMPARE(inputSent.count(), 0);

    // Outputs and digital lines reset their own record to 9 "Manual" and send it.
    for (int identifier : {0, 2}) {
        // OutputSettings is the common base of the digital and analog-out records, so one loop
        // body serves both kinds.
        auto settings = qSharedPointerCast<OutputSettings>(settingsOf(identifier, 0));
        settings->setTriggerSource(nsConsoleDevices::DigitalIOTrigger1);
        settings->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.1"));
        settings->setTriggerMode(nsConsoleDevices::GatedTrigger);
        QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(settings, testsupport::consoleGlobals()));
        QCOMPARE(dock->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.1"));
        // The spy is attached after the dock is built, so that it counts only what resetTrigger
        // sends.
        QSignalSpy sent(dock.data(), &AbstractChannelWidget::sendSettings);
        dock->resetTrigger();
        QCOMPARE(sent.count(), 1);
        // The signal carries the record as its base type. It is cast back to read the trigger
        // fields the receiver would get.
        const auto reset = qSharedPointerCast<OutputSettings>(sent.first().first().value<QSharedPointer<SignalSettings>>());
        QCOMPARE(int(reset->getTriggerSource()), 9);
        QCOMPARE(reset->getTriggerSourceName(), QStringLiteral("Manual"));
        QCOMPARE(int(reset->getTriggerMode()), 0);
        QCOMPARE(dock->getTriggerSource(), 9);
        QCOMPARE(dock->findChild<QLineEdit*>(QStringLiteral("le_trigger"))->text(), QStringLiteral("Manual"));
        // The given record is the caller's: the dock changed its own copy only.
        QCOMPARE(int(settings->getTriggerSource()), 1);
    }
}

void TestConsoleDocks::graphOptions()
{
    const auto dock = dockFor(0, 0);
    auto plot = dock->getChannelPlot();
    auto record = QSharedPointer<GraphProperties>::create();
    record->graphName = QStringLiteral("DI/O-1");
    record->graphColor = QColor(Qt::blue);
    // The plot keeps this record itself, so the name accepted in the dialog can be read from it at
    // the end.
    plot->setGraphsProperties({record});
    QSignalSpy changed(dock.data(), &AbstractChannelWidget::sendGraphConfigHasChanged);

    // Cancelled: nothing changes.
    {
        // The block ends the life of this answer before the next one is installed, so the two
        // never compete for a dialog.
        ModalAnswer cancel([](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("le_name"))->setText(QStringLiteral("ignored"));
            dialog->findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
        });
        // Called by name through the meta-object, so the slot's name and its bool argument must
        // match this text. In the same thread the call is direct and returns once the dialog is
        // closed.
        QMetaObject::invokeMethod(dock.data(), "onGraphOptionsClicked", Q_ARG(bool, false));
        QCOMPARE(cancel.answered, 1);
    }
    QCOMPARE(changed.count(), 0);
    QCOMPARE(dock->getTitle(), QStringLiteral("Digital I/O | Ch.1"));

    // Accepted: the dock takes the name, the trace its page.
    {
        ModalAnswer accept([](QDialog* dialog) {
            // The object name le_name occurs twice: the search from the dialog is meant for the
            // channel's field, and the one below, limited to the TraceConfigView page, for the
            // trace's.
            dialog->findChild<QLineEdit*>(QStringLiteral("le_name"))->setText(QStringLiteral("Door sensor"));
            auto* page = dialog->findChild<QWidget*>(QStringLiteral("TraceConfigView"));
            page->findChild<QLineEdit*>(QStringLiteral("le_name"))->setText(QStringLiteral("door"));
            dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        });
        QMetaObject::invokeMethod(dock.data(), "onGraphOptionsClicked", Q_ARG(bool, false));
        QCOMPARE(accept.answered, 1);
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<AbstractChannelWidget*>(), dock.data());
    QCOMPARE(dock->getTitle(), QStringLiteral("Door sensor"));
    QCOMPARE(plot->getMainAxisRect()->graphs().first()->name(), QStringLiteral("door"));
    QCOMPARE(record->graphName, QStringLiteral("door"));
    // Accepting writes the whole page back, and a colour nobody touched must come through
    // unchanged.
    QCOMPARE(record->graphColor, QColor(Qt::blue));
}

void TestConsoleDocks::closingAsksForDeletion()
{
    const auto dock = dockFor(3, 0);
    QSignalSpy deletion(dock.data(), &AbstractChannelWidget::sendDeleteChannelWidget);
    QSignalSpy ask(dock.data(), &AbstractChannelWidget::askForSettingWidget);
    dock->show();
    dock->close();
    // Closing only announces the wish, with the dock itself as argument. The dock still exists
    // afterwards, as the click further down relies on.
    QCOMPARE(deletion.count(), 1);
    QCOMPARE(deletion.first().first().value<AbstractChannelWidget*>(), dock.data());
    button(*dock, "pb_config")->click();
    // The Edit button does not open a form on its own. It asks for a settings page, which comes
    // back through editSettings.
    QCOMPARE(ask.count(), 1);
}

void TestConsoleDocks::factory_data()
{
    // An empty class name marks the identifiers for which the factory must return null.
    QTest::addColumn<int>("identifier");
    QTest::addColumn<QString>("className");
    QTest::newRow("none") << -1 << "";
    QTest::newRow("unknown 6") << 6 << "";
    QTest::newRow("digital") << 0 << "DigitalChannelWidget";
    QTest::newRow("hdmi") << 1 << "IntanChannelWidget";
    QTest::newRow("analog out") << 2 << "AOutChannelWidget";
    QTest::newRow("analog in") << 3 << "AInChannelWidget";
    QTest::newRow("antenna 1") << 4 << "TavoChannelWidget";
    QTest::newRow("antenna 2") << 5 << "TavoChannelWidget";
}

void TestConsoleDocks::factory()
{
    QFETCH(int, identifier);
    QFETCH(QString, className);
    // Counting the application's widgets before the call shows whether a refused identifier left a
    // half-built dock behind.
    const int docksBefore = QApplication::allWidgets().size();
    const auto settings = settingsOf(identifier, 3);
    QScopedPointer<AbstractChannelWidget> dock(AbstractChannelWidget::createForSettings(settings, testsupport::consoleGlobals()));
    if (className.isEmpty()) {
        QVERIFY(!dock);
        QCOMPARE(QApplication::allWidgets().size(), docksBefore);
        return;
    }
    QVERIFY(dock);
    // The name comes from the meta-object, so each dock class needs its own Q_OBJECT. Without it
    // the name of the base class would be returned.
    QCOMPARE(QString::fromLatin1(dock->metaObject()->className()), className);
    QVERIFY(!dock->parent());
    // The dock works on a copy of the settings.
    QVERIFY(dock->getSettings());
    // Different addresses show that the record was copied. For analog out the values are compared
    // as well, so the copy must also be complete.
    QVERIFY(dock->getSettings() != settings);
    QCOMPARE(dock->getSettings()->getChannelIndex(), settings->getChannelIndex());
    if (identifier == 2) {
        QCOMPARE(dock->getChannelIndex(), 3);
        QVERIFY(*qSharedPointerCast<OutputSettings>(dock->getSettings()) == *qSharedPointerCast<OutputSettings>(settings));
    }
}

// Provides main() with a QApplication, which widgets need. The class is declared in a .cpp file,
// so its moc output has to be included after it.
QTEST_MAIN(TestConsoleDocks)
#include "test_consoledocks.moc"
