// The electrophysiology console's window, offscreen: the form, the live and record toggles with
// their checks (boxes answered through the prompt interface; an unpaired wireless headstage
// refuses a start, never a stop), a recording started from the summary tab stopped by stop-all
// or by a click, the target file kept whole, the headstage status reaching the dock of its
// antenna, and the channel docks: real-time operations of the headstage plots, the refresh
// driver (never an unpaired headstage, handed over when the driving dock goes), four docks
// at 40 ms with a quarter of the height each; a screenshot.
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtMath>
#include <QSpinBox>
#include <QtTest>

#include "common/CommonResources.h"
#include "common/constants/ConsoleConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/IntanConsoleEncoder.h"
#include "consoledevices/TaVoConsoleUSBEncoder.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "realtime/ArtifactFilterOperation.h"
#include "realtime/DspFilter.h"
#include "realtime/OffThreadOperation.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "consolewidgets/TavoChannelConfigurationView.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "consolewidgets/TimeSeries.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plots/IntanChannelPlot.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "tests/support/ConsoleChannels.h"
#include "tests/support/ConsoleChecks.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ProgramLook.h"
#include "console/ConsoleWindowConstants.h"

using namespace consoleWindowTexts;

namespace
{
// Builds a digital line's settings record. The window makes no check on its origin, so handing
// this record to it stands for a channel configured in the dialog. A channel index of 2 comes back
// unchanged from the dock's getChannelIndex().
QSharedPointer<TTLSettings> digital(int channel)
{
    auto s = QSharedPointer<TTLSettings>::create();
    s->setChannelIndex(channel);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// Index 0 selects antenna 1 and any other value selects antenna 2. No channel index is set here;
// the tests still expect 0 or 1 back from the record, so the index has to follow from the device
// identifier.
QSharedPointer<TavoSettings> headstage(int antennaIndex)
{
    auto s = QSharedPointer<TavoSettings>::create();
    s->setDeviceIdentifier(antennaIndex == 0 ? nsConsoleDevices::Antenna1 : nsConsoleDevices::Antenna2);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// The electrodes are zero-based, so {2, 5, 6, 9} stands for E3, E6, E7 and E10, and their order
// decides the order of the axis rects. The port's channel index stays 0.
QSharedPointer<IntanSettings> intan(const QList<int>& electrodes)
{
    auto s = QSharedPointer<IntanSettings>::create();
    s->setElectrodes(electrodes);
    s->setChannelIndex(0);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// The positions (in the window's dock list) of the plots the timer drives.
QList<int> drivers(DAReruzozView& view)
{
    // A driving dock adds its position, and a dock the timer does not serve properly adds a
    // negative marker. With dock 1 driving and dock 0 not replotting the result is {-100, 1}
    // instead of {1}, so one comparison checks both the driver and the other plots, and a failure
    // shows which dock is wrong.
    QList<int> found;
    const auto widgets = view.getChannelWidgets();
    for (int i = 0; i < widgets.size(); ++i) {
        // The raw pointer is enough here, because the dock in the local copy of the list keeps its
        // plot alive during the checks.
        ChannelPlot* plot = widgets.at(i)->getPlot().data();
        if (drivesUpdate(view.getDisplayTimer(), plot))
            found << i;
        // Every other plot replots on each tick, none does both or nothing.
        else if (!timerReaches(view.getDisplayTimer(), plot, &ChannelPlot::replotQueued))
            found << -100 - i;
    }
    return found;
}

// Gives an empty pointer when the rect has no graph at that index or when the graph is not a
// ChannelGraph: value() returns null past the end, and the cast passes null on. Callers that
// dereference the result rely on the trace being there.
QSharedPointer<DataModel> modelOf(QCPAxisRect* rect, int graph)
{
    auto* channelGraph = qobject_cast<ChannelGraph*>(rect->graphs().value(graph));
    return channelGraph ? channelGraph->getDataModel() : QSharedPointer<DataModel>();
}

// The position counts docks of every kind in the order of the window's list, not antennas. With an
// analog input between two headstages, the second headstage is at position 2. A dock of another
// kind gives null, while a position past the end breaks the precondition of at().
TavoChannelWidget* headstageDock(DAReruzozView& view, int position)
{
    return qobject_cast<TavoChannelWidget*>(view.getChannelWidgets().at(position).data());
}

// The whole console around the window: antenna 1, analog inputs and digital lines as the box
// reports them, the encoders without their pause, every message to the box logged.
class EphysConsole : public DAReruzozController
{
public:
    // The log is connected before the devices are added, so messages sent during set-up land in it
    // as well. A test that wants to see what one action sends has to clear the log first.
    EphysConsole()
    {
        getTavoEncoder()->setMessagePauseMs(0);
        getIntanEncoder()->setMessagePauseMs(0);
        connect(this, &AbstractOptogenChannelController::writeUsbSignal, this,
                [this](QVector<quint8> message) { log << message; });
        onAddConsoleDevice({0x13, 0, quint8(AbstractConsoleModel::AntennaBlock), 1});
        onAddConsoleDevice({0x13, 1, quint8(AbstractConsoleModel::AnalogInBlock), 4});
        onAddConsoleDevice({0x13, 2, quint8(AbstractConsoleModel::DigitalIOBlock), 4});
    }

    DAReruzozView* view() const { return getDAReruzozView(); }

    // The console reports the headstage of antenna 1 (uid 0: none), firmware 2.5.0.
    void identity(quint32 uid)
    {
        // The uid is split with its lowest byte first: 0xABCDEF becomes EF, CD, AB, 00. Each
        // quint8 cast keeps the low eight bits of the shifted value, so no masks are needed. The
        // firmware's three numbers close the message.
        const QVector<quint8> m{0x52, 4, 0, quint8(uid), quint8(uid >> 8), quint8(uid >> 16), quint8(uid >> 24),
                                2, 5, 0};
        // The handler gets a bare pointer into a local buffer, which is valid just for the
        // duration of this call. The pairing is expected to be visible as soon as identity()
        // returns, without a turn of the event loop.
        handleReceivedMessage(m.constData(), uchar(m.size()));
    }

    // One entry for each writeUsbSignal, in the order of emission. An empty log after a click is
    // the proof that a refused start did not touch the box.
    QList<QVector<quint8>> log;
};
} // namespace

// Qt Test calls the private slots as tests and runs a test once for each row of its _data slot.
// The tests build their own window or console on the stack, so docks, pairing and timer state do
// not carry over from one to the next; the icon font is the shared part.
class TestEphysView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void formAsTabled_data();
    void formAsTabled();
    void lockingAndIdle();
    void legendAndNotesButtons();
    void startRefused_data();
    void startRefused();
    void pairedOrAnalogOnlyStarts();
    void stopNeverRefused();
    void summaryRecordingStops_data();
    void summaryRecordingStops();
    void existingTargetKeptWhole();
    void headstageStatusReachesItsAntenna();
    void headstageSignalsRelayed();
    void addChannelDialog();
    void headstagePlotOperations();
    void intanRangeFollowsTheDock();
    void refreshDriverFollowsPairing();
    void fourDocksShareTimerAndHeight();
    void deletedDriverHandsOver();
    void dockKindBySettings_data();
    void dockKindBySettings();
    void unknownDeviceMakesNoDock();
    void consoleRefusesUnpairedHeadstage();
    void consoleSummaryRecordingStops_data();
    void consoleSummaryRecordingStops();
    // Slots run in the order of their declaration, so this one comes after the others. It changes
    // the default colours of the shared icon font, and those stay changed until the program ends.
    void screenshot();

private:
    // Null until initTestCase has run, then used again by the screenshot to set the icon colours.
    QtAwesome* mAwesome = nullptr;
};

// Runs once before the tests. A failed check in here makes Qt Test skip the test functions, so
// none of them has to check the icon font again.
void TestEphysView::initTestCase()
{
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
    // QSignalSpy keeps signal arguments as QVariants, so the types carried by the watched signals
    // have to be known to the meta-type system before the first spy records one.
    qRegisterMetaType<QCPRange>("QCPRange");
    registerConsoleDeviceMetaTypes();
    qRegisterMetaType<QSharedPointer<TavoSettings>>();
}

void TestEphysView::cleanupTestCase()
{
    // The icon font is reached through a shared static pointer. Resetting it after the last test
    // keeps that pointer from outliving the font.
    HasAccessToQtAwesome::setQtAwesome(nullptr);
}

// The rows come from the shared console checks, and verifyConsoleFormRow reads the current one.
// Everything in formAsTabled is therefore repeated for each row, with a new window each time.
void TestEphysView::formAsTabled_data()
{
    addConsoleFormRows();
}

void TestEphysView::formAsTabled()
{
    DAReruzozView view;
    verifyConsoleFormRow(view, Qt::ToolButtonIconOnly, true);
    // A failed QVERIFY or QCOMPARE inside a helper returns from the helper alone. Without this
    // check the test would go on after the failure and report misleading follow-up errors.
    if (QTest::currentTestFailed())
        return;
    // The window as a whole.
    verifyConsoleWindowAsOpened(view, QSize(1133, 487));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(view.objectName(), QStringLiteral("DAReruzozView"));
    const DAReruzozView::Form& f = view.form();
    QCOMPARE(f.ctrl_tabwidget->tabText(1), QStringLiteral("Configuration"));
    QCOMPARE(f.dsb_autoscroll->minimum(), 1.0);
    QCOMPARE(f.dsb_autoscroll->singleStep(), 0.5);
    QVERIFY(f.tb_live->isCheckable() && !f.tb_live->isChecked());
    QVERIFY(f.tb_record->isCheckable() && !f.tb_record->isChecked());
    // The window is not shown in this test, so isVisible() would be false for every button.
    // isHidden() tells a button that was hidden explicitly from one that is merely waiting for its
    // parent to be shown.
    QVERIFY(f.tb_timeseries->isHidden());
    QVERIFY(f.tb_export->isHidden());
    // The line edit mirrors the saving menu, which owns the target file name. A new window must
    // already show that name before anything has been edited.
    QCOMPARE(f.le_targetfile->text(), view.getSavingMenu()->getTargetFile());
    QVERIFY(view.channelConfigurationDialog());
    view.setDecimationLabel(true);
    QCOMPARE(f.lb_decimation->text(),
             QStringLiteral("Decimation ON. Decimation isn't applied to HDMI and Tavo channels"));
    view.setDecimationLabel(false);
    QCOMPARE(f.lb_decimation->text(), QStringLiteral("Decimation OFF"));
}

// Checks both directions of blockView(). Locking takes the button that started the run as its
// second argument and leaves it usable, so that the run can be stopped; unlocking with a null
// button frees everything and resets the toggles.
void TestEphysView::lockingAndIdle()
{
    ScriptedPrompt prompt;
    DAReruzozView view;
    // One dock is needed so that the test can see its close button being taken away and given
    // back.
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    const DAReruzozView::Form& f = view.form();
    QSignalSpy runs(&view, &AbstractConsoleView::sendStartStopAcquisition);
    QSignalSpy blocks(&view, &AbstractConsoleView::blockForAcquisition);
    view.blockView(true, f.tb_record);
    QCOMPARE(blocks.count(), 1);
    for (QToolButton* b : {f.tb_live, f.tb_timeseries, f.tb_clearview, f.tb_export, f.tb_saveoptions,
                           f.tb_addchannel, f.tb_saveconfig, f.tb_loadconfig})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    // The button that started it stays usable; the view buttons are never locked.
    QVERIFY(f.tb_record->isEnabled());
    QVERIFY(f.tb_resetzoom->isEnabled());
    QVERIFY(f.tb_showlegend->isEnabled());
    // A dock that could be closed while locked would take its channel out of a running
    // acquisition, so the closable feature is removed for that time.
    QVERIFY(!(view.getChannelWidgets().first()->features() & QDockWidget::DockWidgetClosable));

    // Back to idle: unlocked, both toggles unchecked with their start texts, and nothing
    // started or stopped by the way.
    {
        // The toggle is checked with its signals blocked. This gives the look of a running
        // recording without the window treating it as a user's start, which would add an entry to
        // the runs spy.
        const QSignalBlocker quiet(f.tb_record);
        f.tb_record->setChecked(true);
    }
    view.blockView(false, nullptr);
    // Unchecking the toggles during the unlock must not pass through the stop path. A count of 1
    // here would mean that returning to idle had sent a second stop.
    QCOMPARE(runs.count(), 0);
    for (QToolButton* b : {f.tb_live, f.tb_record, f.tb_addchannel, f.tb_loadconfig})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!f.tb_record->isChecked());
    QVERIFY(!f.tb_live->isChecked());
    QCOMPARE(f.tb_record->text(), recordText);
    QCOMPARE(f.tb_live->text(), liveText);
    QVERIFY(view.getChannelWidgets().first()->features() & QDockWidget::DockWidgetClosable);
}

void TestEphysView::legendAndNotesButtons()
{
    DAReruzozView view;
    verifyLegendAndNotesButtons(view);
}

// The channels column is a small script of words split at spaces and carried out in order. "paired
// unpaired" makes two headstage docks and pairs the first, "gone" adds no dock but points the
// saving path at a missing folder, and an empty text leaves the window without docks.
void TestEphysView::startRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("message");
    QTest::newRow("live, no channel") << "tb_live" << "" << noChannelConfiguredMessage;
    QTest::newRow("record, no channel") << "tb_record" << "" << noChannelConfiguredMessage;
    QTest::newRow("live, one headstage unpaired") << "tb_live" << "paired unpaired" << wifiPairingWarning;
    QTest::newRow("record, one headstage unpaired") << "tb_record" << "paired unpaired" << wifiPairingWarning;
    QTest::newRow("live, analog and an unpaired headstage") << "tb_live" << "analog unpaired" << wifiPairingWarning;
    QTest::newRow("record, saving folder gone") << "tb_record" << "analog gone" << filepathErrorInfo;
}

// Whatever the reason for the refusal, the result has to be the same: no acquisition signal, the
// toggle back up with its old text, an idle timer and exactly one message box.
void TestEphysView::startRefused()
{
    QFETCH(QString, button);
    QFETCH(QString, channels);
    QFETCH(QString, message);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    DAReruzozView view;
    // A usable folder is set for every row. In the rows about channels and pairing, the saving
    // path therefore cannot be the cause of the refusal.
    setRecordingTarget(&view, dir.path(), QStringLiteral("mouse"));
    int antenna = 0;
    for (const QString& kind : channels.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (kind == QStringLiteral("gone")) {
            // The folder is named inside the temporary directory but not created, so the path is
            // well formed and still does not exist.
            view.setSavingPath(dir.filePath(QStringLiteral("removed")));
            continue;
        }
        if (kind == QStringLiteral("analog")) {
            view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
            continue;
        }
        // Only headstage words use up an antenna number. In "paired unpaired" the first gets
        // antenna 0 and the second antenna 1, and in "analog unpaired" the headstage gets antenna
        // 0.
        const int a = antenna++;
        view.onNewSignalSettingsToCreateChannelViewReceived(headstage(a));
        if (kind == QStringLiteral("paired"))
            view.onHeadstageUIDReceived(QStringLiteral("abcdef"), uchar(a));
    }
    QSignalSpy runs(&view, &AbstractConsoleView::sendStartStopAcquisition);
    auto* toggle = view.findChild<QToolButton*>(button);
    // The text is taken before the click so that one comparison serves both toggles, whichever of
    // them the row names.
    const QString text = toggle->text();
    // click() flips the checkable button before the window hears of it. A refusal therefore has to
    // uncheck the button again and not merely skip the start.
    toggle->click();
    QCOMPARE(runs.count(), 0);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggle->text(), text);
    QVERIFY(!view.getDisplayTimer()->isActive());
    QCOMPARE(prompt.asked().size(), 1);
    if (message == filepathErrorInfo) {
        // The box names the folder that is gone.
        QVERIFY2(prompt.asked().first().informativeText.startsWith(message + QLatin1Char('\n')),
                 qPrintable(prompt.asked().first().informativeText));
        // Together with the check on the beginning, this shows that some text follows the line
        // break, so the folder name is not empty.
        QVERIFY(!prompt.asked().first().informativeText.endsWith(QLatin1Char('\n')));
        QCOMPARE(prompt.asked().first().title, filepathErrorTitle);
    } else {
        QCOMPARE(prompt.asked().first().informativeText, message);
        QCOMPARE(prompt.asked().first().title, acquisitionErrorTitle);
        QCOMPARE(prompt.asked().first().text, cannotStartAcquisitionText);
    }
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QCOMPARE(prompt.asked().first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Nothing is locked by a refused start.
    QVERIFY(view.form().tb_addchannel->isEnabled());
}

// The counterpart of startRefused: an analog input, which needs no pairing, beside a headstage
// that has reported its identifier. The start must go through without a box.
void TestEphysView::pairedOrAnalogOnlyStarts()
{
    ScriptedPrompt prompt;
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(1));
    // The antenna index is 1 because the headstage was made for antenna 2. Reported for antenna 0,
    // the identifier would leave this dock unpaired and the start would be refused.
    view.onHeadstageUIDReceived(QStringLiteral("abcdef"), 1);
    QSignalSpy runs(&view, &AbstractConsoleView::sendStartStopAcquisition);
    view.form().tb_live->click();
    QCOMPARE(prompt.asked().size(), 0);
    QCOMPARE(runs.count(), 1);
    QCOMPARE(runs.first().at(0).toBool(), true);
    // The signal carries two values: whether to start or stop, and which kind of run is meant. A
    // stop repeats the kind of the run it ends, so the receiver has to look at the first value
    // too.
    QCOMPARE(runs.first().at(1).toInt(), int(nsConsoleDevices::LiveStart));
    QVERIFY(view.form().tb_live->isChecked());
    QCOMPARE(view.form().tb_live->text(), stopButtonText);
    QVERIFY(view.getDisplayTimer()->isActive());
    QVERIFY(view.form().tb_live->isEnabled());
    // Live and record exclude each other. The toggle that started the run becomes the stop button
    // and the other one is locked.
    QVERIFY(!view.form().tb_record->isEnabled());
}

// The pairing check belongs to the start path alone. If it also ran on a stop, losing the
// headstage in mid-run would leave the user unable to end the acquisition.
void TestEphysView::stopNeverRefused()
{
    ScriptedPrompt prompt;
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(0));
    view.onHeadstageUIDReceived(QStringLiteral("abcdef"), 0);
    view.form().tb_live->click();
    QCOMPARE(view.form().tb_live->text(), stopButtonText);
    // The headstage drops out while the console acquires: the stop still goes through.
    view.onHeadstageUIDReceived(QString(), 0);
    // The spy is created after the start, so the stop is its first entry.
    QSignalSpy runs(&view, &AbstractConsoleView::sendStartStopAcquisition);
    view.form().tb_live->click();
    QCOMPARE(prompt.asked().size(), 0);
    QCOMPARE(runs.count(), 1);
    QCOMPARE(runs.first().at(0).toBool(), false);
    QCOMPARE(view.form().tb_live->text(), liveText);
    QVERIFY(!view.form().tb_live->isChecked());
    QVERIFY(!view.getDisplayTimer()->isActive());
    // Locked, the stop button included, until the controller reports the end.
    QVERIFY(!view.form().tb_live->isEnabled());
    // Stands for the controller's report that the acquisition has ended. Unlocking must not send
    // anything by itself, which is why the count is checked once more below.
    view.blockView(false, nullptr);
    QVERIFY(view.form().tb_live->isEnabled());
    QCOMPARE(runs.count(), 1);
}

void TestEphysView::summaryRecordingStops_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("stop-all") << false;
    QTest::newRow("click") << true;
}

// The entries in runs are followed by number through the whole test: start and stop of the first
// recording are 0 and 1, those of the second are 2 and 3, and the live run is 4 and 5. An extra or
// a lost signal at any step shifts every later count.
void TestEphysView::summaryRecordingStops()
{
    QFETCH(bool, byClick);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    setRecordingTarget(&view, dir.path(), QStringLiteral("mouse"));
    const QString target = view.getSavingMenu()->getTargetFile();
    const QByteArray old("yesterday's recording\n");
    // A file with the target's name makes a start from the window itself a case for the overwrite
    // rules. The summary path must neither ask about it nor change it.
    writeFile(target, old);
    QSignalSpy runs(&view, &AbstractConsoleView::sendStartStopAcquisition);

    // As the summary tab's start does: no check, no question.
    view.onRecordToggledFromSummary();
    QCOMPARE(runs.count(), 1);
    QCOMPARE(runs.at(0).at(0).toBool(), true);
    QCOMPARE(runs.at(0).at(1).toInt(), int(nsConsoleDevices::RecordStart));
    QCOMPARE(view.form().tb_record->text(), stopButtonText);
    QVERIFY(view.form().tb_record->isChecked());
    QVERIFY(view.isRecordChecked());
    QVERIFY(view.form().tb_record->isEnabled());
    QVERIFY(!view.form().tb_addchannel->isEnabled());
    // Nobody has agreed to an overwrite on this path, so the saving properties must not carry
    // permission to replace the file.
    QVERIFY(!view.getSavingProperties()->replaceExisting);

    // Both ways of stopping go through the same checks. The click is the delicate one: the button
    // was checked by the program and not by the user, and the click must still be understood as a
    // stop.
    if (byClick)
        view.form().tb_record->click();
    else
        view.setViewAfterSummaryStopAll();
    // One stop, no new start and no overwrite question.
    QCOMPARE(runs.count(), 2);
    QCOMPARE(runs.at(1).at(0).toBool(), false);
    // The kind is still RecordStart although this is a stop; the false in the first value is what
    // makes it one.
    QCOMPARE(runs.at(1).at(1).toInt(), int(nsConsoleDevices::RecordStart));
    QCOMPARE(prompt.asked().size(), 0);
    QCOMPARE(view.form().tb_record->text(), recordText);
    QVERIFY(!view.form().tb_record->isChecked());
    QVERIFY(!view.getDisplayTimer()->isActive());
    QCOMPARE(readAll(target), old);
    // The controller reports the end: idle again, still no start.
    view.blockView(false, nullptr);
    QCOMPARE(runs.count(), 2);
    QVERIFY(view.form().tb_record->isEnabled());

    // A second summary start and stop from the summary tab itself.
    view.onRecordToggledFromSummary();
    QVERIFY(view.form().tb_record->isChecked());
    view.onRecordToggledFromSummary();
    QCOMPARE(runs.count(), 4);
    QCOMPARE(runs.at(3).at(0).toBool(), false);
    QVERIFY(!view.form().tb_record->isChecked());
    QCOMPARE(view.form().tb_record->text(), recordText);
    // Stop-all with nothing running does nothing.
    view.setViewAfterSummaryStopAll();
    QCOMPARE(runs.count(), 4);

    // A summary start while live runs starts nothing more; stop-all then stops the live.
    view.blockView(false, nullptr);
    view.form().tb_live->click();
    QCOMPARE(runs.count(), 5);
    // The live run owns the acquisition, so the record toggle has to stay up with its start text.
    // If it were left checked, the window would show a recording that does not exist.
    view.onRecordToggledFromSummary();
    QCOMPARE(runs.count(), 5);
    QCOMPARE(view.form().tb_record->text(), recordText);
    QVERIFY(!view.form().tb_record->isChecked());
    view.setViewAfterSummaryStopAll();
    QCOMPARE(runs.count(), 6);
    QCOMPARE(runs.at(5).at(0).toBool(), false);
    // Stop-all has to find out which kind of run is active. Here it ends the live run, so the kind
    // is LiveStart and not RecordStart.
    QCOMPARE(runs.at(5).at(1).toInt(), int(nsConsoleDevices::LiveStart));
    QCOMPARE(view.form().tb_live->text(), liveText);
    QVERIFY(!view.form().tb_live->isChecked());
}

// Follows an existing file through a refused and an accepted overwrite. Accepting sets
// replaceExisting in the saving properties and leaves the file itself alone, so that the old
// recording is still there if the new one is not completed.
void TestEphysView::existingTargetKeptWhole()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    setRecordingTarget(&view, dir.path(), QStringLiteral("mouse"));
    // At the last index (a free one is taken unasked): the question.
    view.getSavingMenu()->setFileIndex(view.getSavingMenu()->findChild<QSpinBox*>(QStringLiteral("sb_fileIndex"))->maximum());
    const QString target = view.getSavingMenu()->getTargetFile();
    const QByteArray old("yesterday's recording\n");
    writeFile(target, old);
    QSignalSpy runs(&view, &AbstractConsoleView::sendStartStopAcquisition);

    // The answer has to be queued before the click, because the question is asked and answered
    // while click() is still running.
    prompt.queueButton(QMessageBox::Cancel);
    view.form().tb_record->click();
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().informativeText, outputFileExistsMessage + QLatin1Char('\n') + target);
    QCOMPARE(runs.count(), 0);
    QVERIFY(!view.form().tb_record->isChecked());
    QCOMPARE(readAll(target), old);

    // OK: the recording starts, the old file stays whole until the saver replaces it with the
    // complete new one.
    prompt.queueButton(QMessageBox::Ok);
    view.form().tb_record->click();
    QCOMPARE(runs.count(), 1);
    QVERIFY(view.form().tb_record->isChecked());
    QVERIFY(view.getSavingProperties()->replaceExisting);
    QCOMPARE(readAll(target), old);
    // This click is a stop, so no answer is queued for it. The number of questions stays at 2: one
    // cancelled and one accepted.
    view.form().tb_record->click();
    QCOMPARE(runs.count(), 2);
    QCOMPARE(prompt.asked().size(), 2);
    QCOMPARE(readAll(target), old);
}

// Status calls carry an antenna index, which differs from the dock's position here: antenna 1 has
// its dock at position 2 because an analog input sits between the headstages. Using the index as a
// position would hit the wrong dock.
void TestEphysView::headstageStatusReachesItsAntenna()
{
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(0));
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(1));
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(1));
    TavoChannelWidget* first = headstageDock(view, 0);
    TavoChannelWidget* second = headstageDock(view, 2);
    QVERIFY(first && second);
    // The fields are looked up by object name inside one dock. Both headstage docks contain the
    // same names, so a search from the window could return the field of the other dock.
    const auto value = [](TavoChannelWidget* dock, const char* name) {
        return dock->findChild<QProgressBar*>(QLatin1String(name))->value();
    };
    const auto text = [](TavoChannelWidget* dock, const char* name) {
        return dock->findChild<QLineEdit*>(QLatin1String(name))->text();
    };

    view.onBatteryLevelReceived(84, 1);
    QCOMPARE(value(second, "pb_battery"), 84);
    // Each update is also checked on the other dock. A value sent to both docks would pass the
    // first comparison and fail this one.
    QCOMPARE(value(first, "pb_battery"), 0);
    view.onSignalStrengthReceived(75.0, 0);
    QCOMPARE(value(first, "pb_signalStrength"), 75);
    QCOMPARE(value(second, "pb_signalStrength"), 0);

    view.onHeadstageUIDReceived(QStringLiteral("abcdef"), 1);
    QVERIFY(second->isPaired());
    QVERIFY(!first->isPaired());
    QCOMPARE(text(second, "le_uniqueID"), QStringLiteral("abcdef"));
    // The default nickname counts antennas from one, so antenna index 1 gives Headstage_2.
    QCOMPARE(text(second, "le_nickname"), QStringLiteral("Headstage_2"));

    view.onHeadstageVersionReceived(QByteArray("\x02\x05\x01", 3), 1);
    // The three bytes are major, minor and patch number: 2, 5 and 1 become V2.5.1. Three zero
    // bytes count as no version and bring back the dash.
    QCOMPARE(text(second, "le_version"), QStringLiteral("V2.5.1"));
    QCOMPARE(text(first, "le_version"), QStringLiteral("-"));
    view.onHeadstageVersionReceived(QByteArray(3, '\0'), 1);
    QCOMPARE(text(second, "le_version"), QStringLiteral("-"));
    // A version too short to read changes nothing.
    view.onHeadstageVersionReceived(QByteArray("\x03\x01", 2), 1);
    QCOMPARE(text(second, "le_version"), QStringLiteral("-"));
    // An antenna without a dock: dropped.
    view.onBatteryLevelReceived(50, 2);
    QCOMPARE(value(first, "pb_battery"), 0);
    QCOMPARE(value(second, "pb_battery"), 84);

    // An empty identifier means that the headstage is gone. The battery level of 84 has to be
    // cleared with it, or the dock would show the charge of a headstage that is no longer
    // connected.
    view.onHeadstageUIDReceived(QString(), 1);
    QVERIFY(!second->isPaired());
    QCOMPARE(text(second, "le_uniqueID"), QStringLiteral("Unpaired"));
    QCOMPARE(value(second, "pb_battery"), 0);
}

// The docks do not talk to the devices themselves. Their signals go up to the window, which passes
// them on and adds what it alone knows, such as the decimation.
void TestEphysView::headstageSignalsRelayed()
{
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(1));
    QSignalSpy pairs(&view, &DAReruzozView::sendPairingButtonClicked);
    QSignalSpy leds(&view, &DAReruzozView::sendStartHeadstageLED);
    QSignalSpy applied(&view, &AbstractConsoleView::sendNewSignalSettingsToDevices);
    TavoChannelWidget* dock = headstageDock(view, 0);
    dock->findChild<QPushButton*>(QStringLiteral("pairingButton"))->click();
    QCOMPARE(pairs.count(), 1);
    // The record came from headstage(1), so the receiver can tell from channel index 1 which
    // antenna should pair.
    QCOMPARE(pairs.first().at(0).value<QSharedPointer<TavoSettings>>()->getChannelIndex(), 1);
    // The signal is emitted directly on the dock, which tests the relay without opening the LED
    // dialog.
    emit dock->sendStartHeadstageLED(true, dock->getTavoSettings());
    QCOMPARE(leds.count(), 1);
    QCOMPARE(leds.first().at(0).toBool(), true);
    // A dock's changed record goes to the devices with the window's decimation.
    view.setDecimation(5, true);
    emit dock->sendSettings(dock->getTavoSettings());
    QCOMPARE(applied.count(), 1);
    // The argument is stored under the base type SignalSettings. Asking the variant for the
    // TavoSettings pointer would give an empty one.
    const auto record = applied.first().at(0).value<QSharedPointer<SignalSettings>>();
    // The dock's record was made without decimation settings, so the factor 5 can only have been
    // written by the window on the way through.
    QCOMPARE(record->getDecimationFactor(), 5);
    QVERIFY(record->isUsingDecimation());
}

// The window builds its configuration dialog when the device list arrives and stays in that call
// until the dialog is closed. The checks on the open dialog must therefore run from inside its
// event loop.
void TestEphysView::addChannelDialog()
{
    DAReruzozView view;
    QSignalSpy applied(&view, &AbstractConsoleView::sendNewSignalSettingsToDevices);
    const TavoChannelConfigurationView* before = view.channelConfigurationDialog();
    QPointer<TavoChannelConfigurationView> shown;
    // The timer is armed before the blocking call and fires once the dialog's event loop runs.
    // Without it nothing would close the dialog and the test would hang in
    // onConsoleDevicesReceived().
    QTimer::singleShot(0, &view, [&] {
        shown = view.channelConfigurationDialog();
        QVERIFY(shown && shown->isVisible());
        // Applying and closing are separate steps: the dialog's signal has to reach the devices
        // through the window, and the close call then ends the loop so that the outer call
        // returns.
        emit shown->sendApplySettings(digital(2));
        view.closeChannelConfigurationView();
    });
    QList<QSharedPointer<AbstractConsoleDevice>> devices;
    view.onConsoleDevicesReceived(devices, {});
    // A fresh dialog each time, closed by the controller's call.
    QVERIFY(shown);
    QVERIFY(shown.data() != before);
    QVERIFY(!shown->isVisible());
    QCOMPARE(applied.count(), 1);
    // The new dialog hears the window's configuration updates.
    QSignalSpy updates(&view, &DAReruzozView::sendUpdateConfig);
    view.updateConfig();
    QCOMPARE(updates.count(), 1);
    // Closing a dialog that does not run does nothing.
    view.closeChannelConfigurationView();
}

// Counts data models and looks at the operation each one carries. The headstage gives one LED
// model and four probe models, which makes 5. The Intan port gives four raw traces and two
// filtered ones, which makes 6.
void TestEphysView::headstagePlotOperations()
{
    DAReruzozView view;
    QSignalSpy models(&view, &AbstractConsoleView::sendDataModelToDevice);

    // A headstage with LED-spike removal: the four probe traces are cleaned, the LED is not.
    auto tavo = headstage(0);
    // Has to be set before the record is handed over, because the operations are expected on the
    // models as soon as the dock exists.
    tavo->setIsRemoveLedSpikes(true);
    view.onNewSignalSettingsToCreateChannelViewReceived(tavo);
    const auto tavoPlot = view.getChannelWidgets().at(0)->getPlot();
    QVERIFY(!modelOf(tavoPlot->getMainAxisRect().data(), 0)->getOperation());
    QCOMPARE(tavoPlot->getAxisRects().size(), 4);
    for (const auto& rect : tavoPlot->getAxisRects())
        QVERIFY(dynamic_cast<ArtifactFilterOperation*>(modelOf(rect.data(), 0)->getOperation()));
    QCOMPARE(models.count(), 5);

    // An Intan headstage whose first electrode is E3: its filtered trace shows E3's filter.
    QVector<DspFilterParams> filters(16);
    for (int e = 0; e < 16; ++e) {
        filters[e].filterFamily = QStringLiteral("Butterworth");
        filters[e].filterType = QStringLiteral("LowPass");
        // The cutoff differs for each electrode, 102 for index 2 and 106 for index 6, so comparing
        // the parameters reveals a filter taken from the wrong electrode.
        filters[e].highCutoff = 100.0 + e;
        filters[e].samplingRate = 20000.0;
        filters[e].order = 2;
    }
    filters[2].isActivated = true;
    filters[6].isActivated = true;
    auto headstageSettings = intan({2, 5, 6, 9});
    headstageSettings->setFilters(filters);
    // Drops the five headstage models so that the count at the end covers the Intan dock alone.
    models.clear();
    view.onNewSignalSettingsToCreateChannelViewReceived(headstageSettings);
    const auto intanPlot = view.getChannelWidgets().at(1)->getPlot();
    QCPAxisRect* first = intanPlot->getMainAxisRect().data();
    // An electrode with an active filter has two graphs in its rect, the raw trace at 0 and the
    // filtered one at 1. The raw trace must stay without an operation.
    QCOMPARE(first->graphs().size(), 2);
    QVERIFY(!modelOf(first, 0)->getOperation());
    // The display filter runs on a worker thread: the model holds it wrapped.
    const auto displayFilterOf = [](const QSharedPointer<DataModel>& model) -> DspFilter* {
        auto* offThread = dynamic_cast<OffThreadOperation*>(model->getOperation());
        return offThread ? dynamic_cast<DspFilter*>(offThread->operation()) : nullptr;
    };
    auto* filter = displayFilterOf(modelOf(first, 1));
    QVERIFY(filter);
    QCOMPARE(filter->params(), filters.at(2));
    const auto rects = intanPlot->getAxisRects();
    // The first electrode occupies the main rect, so these three belong to electrodes 5, 6 and 9.
    // Of them only electrode 6, at position 1, has an active filter and a second graph.
    QCOMPARE(rects.size(), 3);
    QCOMPARE(rects.at(0)->graphs().size(), 1);
    QVERIFY(!modelOf(rects.at(0).data(), 0)->getOperation());
    QCOMPARE(rects.at(1)->graphs().size(), 2);
    filter = displayFilterOf(modelOf(rects.at(1).data(), 1));
    QVERIFY(filter);
    QCOMPARE(filter->params(), filters.at(6));
    QVERIFY(!modelOf(rects.at(2).data(), 0)->getOperation());
    // Every trace's model goes to the devices, filtered views included.
    QCOMPARE(models.count(), 6);
}

// The voltage range is linked both ways: a change in the dock moves the plot, and a change made on
// the plot appears in the dock. The two directions use different values so that the second check
// cannot pass on what the first one left behind.
void TestEphysView::intanRangeFollowsTheDock()
{
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(intan({0, 1, 2, 3}));
    auto* dock = qobject_cast<IntanChannelWidget*>(view.getChannelWidgets().first().data());
    QVERIFY(dock);
    IntanChannelPlot* plot = dock->intanPlot();
    emit dock->sendNewRangeY(QCPRange(-3.0, 3.0));
    QCOMPARE(plot->getElectrodeRangeY(), QCPRange(-3.0, 3.0));
    plot->setRangeY(QCPRange(-4.0, 4.0));
    // The spin box is found by its value and not by its name, so it is enough that one box in the
    // dock shows the new upper limit of 4.
    auto spins = dock->findChildren<QDoubleSpinBox*>();
    bool shown = false;
    for (QDoubleSpinBox* spin : spins)
        shown = shown || qFuzzyCompare(spin->value(), 4.0);
    QVERIFY(shown);
}

// The driver is the first dock in the list that may drive. The headstage at position 0 takes over
// from the analog input when it is paired and gives the role back when the pairing is lost.
void TestEphysView::refreshDriverFollowsPairing()
{
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(0));
    // A lone unpaired headstage drives nothing: it receives no samples.
    QCOMPARE(drivers(view), QList<int>());
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    QCOMPARE(drivers(view), QList<int>{1});
    view.onHeadstageUIDReceived(QStringLiteral("abcdef"), 0);
    QCOMPARE(drivers(view), QList<int>{0});
    // A status for the other antenna changes nothing.
    view.onHeadstageUIDReceived(QStringLiteral("123"), 1);
    QCOMPARE(drivers(view), QList<int>{0});
    view.onHeadstageUIDReceived(QString(), 0);
    QCOMPARE(drivers(view), QList<int>{1});
    // Time axes move together.
    const auto widgets = view.getChannelWidgets();
    // The range is set on one plot and read from the other, which shows that the link also reaches
    // the dock that is not driving.
    widgets.at(1)->getPlot()->setRangeX(QCPRange(4.0, 9.0));
    QCOMPARE(widgets.at(0)->getPlot()->getRangeX(), QCPRange(4.0, 9.0));
}

// The timer's interval grows by 10 ms for each dock, from 10 ms with one to 40 ms with four, so
// that more plots mean fewer refreshes of each. The same four docks are then measured for equal
// height.
void TestEphysView::fourDocksShareTimerAndHeight()
{
    DAReruzozView view;
    view.resize(1200, 3000);
    view.show();
    // Docks get their real sizes from the layout of a shown window. Before that, their heights
    // would say nothing about how the space is shared.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(0));
    QCOMPARE(view.getDisplayTimer()->interval(), 10);
    view.onNewSignalSettingsToCreateChannelViewReceived(intan({0, 1, 2, 3}));
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    view.onNewSignalSettingsToCreateChannelViewReceived(digital(1));
    const auto widgets = view.getChannelWidgets();
    QCOMPARE(widgets.size(), 4);
    QCOMPARE(view.getDisplayTimer()->interval(), 40);
    // The Intan dock comes first after the unpaired headstage.
    QCOMPARE(drivers(view), QList<int>{1});
    // A headstage dock needs about 610 pixels: the window is tall enough for four such shares.
    int quarter = 0;
    // The target is worked out again on each attempt, because the dock area can still change while
    // the layout settles. The 8 pixels of tolerance leave room for separators and rounding.
    const auto quarters = [&] {
        quarter = view.getDockWindow()->height() / 4;
        for (const auto& w : widgets)
            if (qAbs(w->height() - quarter) > 8)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(quarters(), 20000);
    // Guards against a collapsed dock area, in which four tiny docks would all be within the
    // tolerance.
    QVERIFY(quarter > 150);
}

// Positions are counted anew after each removal, so the expected driver is often 0 again although
// it is another dock. The checks on the dock's class or device tell which one it is.
void TestEphysView::deletedDriverHandsOver()
{
    DAReruzozView view;
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(1));
    view.onNewSignalSettingsToCreateChannelViewReceived(digital(0));
    view.onHeadstageUIDReceived(QStringLiteral("abcdef"), 1);
    QCOMPARE(drivers(view), QList<int>{0});
    // Watches the dock without keeping it alive. A strong reference held here would prevent the
    // deletion that is awaited below.
    QPointer<AbstractChannelWidget> input = view.getChannelWidgets().first().data();
    // The user closes the driving dock.
    QVERIFY(input->close());
    // The dock leaves the list during close(), while the object itself is deleted later from the
    // event loop. The list and the timer are therefore checked at once and the deletion is waited
    // for.
    QCOMPARE(view.getChannelWidgets().size(), 2);
    QCOMPARE(view.getDisplayTimer()->interval(), 20);
    QCOMPARE(drivers(view), QList<int>{0});
    QVERIFY(qobject_cast<TavoChannelWidget*>(view.getChannelWidgets().first().data()));
    QTRY_VERIFY_WITH_TIMEOUT(input.isNull(), 20000);
    // Without the paired headstage the digital dock takes over.
    view.getChannelWidgets().first()->close();
    QCOMPARE(drivers(view), QList<int>{0});
    QCOMPARE(view.getChannelWidgets().first()->getDeviceIdentifier(), nsConsoleDevices::DigitalIO);
    QCOMPARE(view.getDisplayTimer()->interval(), 10);

    // A dock the controller removes (no close event) hands over the same way, and never to an
    // unpaired headstage.
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(0));
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(2));
    QCOMPARE(drivers(view), QList<int>{0});
    view.onDeleteChannelWidgetReceived(view.getChannelWidgets().first().data());
    QCOMPARE(view.getChannelWidgets().first()->getDeviceIdentifier(), nsConsoleDevices::Antenna1);
    // With the digital line gone the headstage moves to position 0 but is passed over, and the
    // analog input at position 1 takes the timer.
    QCOMPARE(drivers(view), QList<int>{1});
    QCOMPARE(view.getDisplayTimer()->interval(), 20);
}

// The models column is the number of traces: one for a plain line, five for a headstage with its
// LED and four probe traces, and eight for an Intan port with eight electrodes and no active
// filter.
void TestEphysView::dockKindBySettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dockClass");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("models");
    QTest::newRow("digital line") << "digital" << "DigitalChannelWidget" << 2 << 1;
    QTest::newRow("analog output") << "analog out" << "AOutChannelWidget" << 3 << 1;
    QTest::newRow("analog input") << "analog in" << "AInChannelWidget" << 1 << 1;
    QTest::newRow("antenna 1") << "antenna 1" << "TavoChannelWidget" << 0 << 5;
    QTest::newRow("antenna 2") << "antenna 2" << "TavoChannelWidget" << 1 << 5;
    QTest::newRow("Intan port") << "intan" << "IntanChannelWidget" << 0 << 8;
}

void TestEphysView::dockKindBySettings()
{
    QFETCH(QString, kind);
    QFETCH(QString, dockClass);
    QFETCH(int, channel);
    QFETCH(int, models);
    // Held as the base type, as the window receives it. The kind of dock must follow from what the
    // record says about itself.
    QSharedPointer<SignalSettings> settings;
    if (kind == QStringLiteral("digital")) {
        settings = digital(channel);
    } else if (kind == QStringLiteral("analog out")) {
        // Built in place because no other test needs an analog output. It leaves out
        // setNeedToAddView() and a dock is still expected, so this entry point does not depend on
        // that flag.
        auto out = QSharedPointer<AOutSettings>::create();
        out->setChannelIndex(channel);
        out->setIsValid(true);
        settings = out;
    } else if (kind == QStringLiteral("analog in")) {
        settings = makeAnalogIn(channel);
    } else if (kind.startsWith(QStringLiteral("antenna"))) {
        // For a headstage the channel column doubles as the antenna index, which is also what the
        // dock has to report as its channel index.
        settings = headstage(channel);
    } else {
        settings = intan({0, 1, 2, 3, 4, 5, 6, 7});
    }
    DAReruzozView view;
    QSignalSpy toDevices(&view, &AbstractConsoleView::sendDataModelToDevice);
    view.onNewSignalSettingsToCreateChannelViewReceived(settings);
    QCOMPARE(view.getChannelWidgets().size(), 1);
    const auto dock = view.getChannelWidgets().first();
    // The name comes from the object's own meta-object, so it is the exact class. A cast would
    // also accept a derived class.
    QCOMPARE(QString::fromLatin1(dock->metaObject()->className()), dockClass);
    QCOMPARE(dock->getChannelIndex(), channel);
    QCOMPARE(dock->parentWidget(), view.getDockWindow());
    QCOMPARE(view.getDockWindow()->dockWidgetArea(dock.data()), Qt::LeftDockWidgetArea);
    QCOMPARE(dock->allowedAreas(), Qt::AllDockWidgetAreas);
    // Every trace's data model goes to the devices, which start filling it.
    QCOMPARE(toDevices.count(), models);
}

void TestEphysView::unknownDeviceMakesNoDock()
{
    DAReruzozView view;
    auto settings = headstage(0);
    // Replaces the antenna's identifier with a number for which no dock is expected. The rest of
    // the record stays valid, so the identifier alone decides the outcome.
    settings->setDeviceIdentifier(nsConsoleDevices::ConsoleDeviceIdentifier(6));
    QSignalSpy models(&view, &AbstractConsoleView::sendDataModelToDevice);
    view.onNewSignalSettingsToCreateChannelViewReceived(settings);
    // An empty pointer has to be ignored as well, without a crash and without a dock.
    view.onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings>());
    QCOMPARE(view.getChannelWidgets().size(), 0);
    QCOMPARE(models.count(), 0);
    // Without docks the interval stays at its 10 ms base. Multiplying by the number of docks would
    // give 0, and a timer with that interval fires as fast as the event loop allows.
    QCOMPARE(view.getDisplayTimer()->interval(), 10);
}

// Repeats the refusal with the real controller behind the window, to show that a refused click
// ends in the window and does not reach the encoders or the start signal.
void TestEphysView::consoleRefusesUnpairedHeadstage()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    EphysConsole console;
    DAReruzozView* view = console.view();
    setRecordingTarget(view, dir.path(), QStringLiteral("mouse"));
    auto settings = headstage(0);
    console.onNewSignalSettingsReceived(settings);
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    QCOMPARE(view->getChannelWidgets().size(), 2);
    QSignalSpy starts(&console, &AbstractChannelController::startSignal);
    // Adding the two channels may have sent messages to the box. They are cleared so that the log
    // covers the clicks alone.
    console.log.clear();
    for (QToolButton* button : {view->form().tb_live, view->form().tb_record}) {
        button->click();
        QVERIFY(!button->isChecked());
    }
    // Nothing reached the box, nothing started.
    QVERIFY(console.log.isEmpty());
    QCOMPARE(starts.count(), 0);
    QVERIFY(!console.isStarted());
    QCOMPARE(prompt.asked().size(), 2);
    for (const auto& asked : prompt.asked())
        QCOMPARE(asked.informativeText, wifiPairingWarning);

    // The console reports the headstage: live starts.
    console.identity(0xABCDEF);
    QVERIFY(headstageDock(*view, 0)->isPaired());
    view->form().tb_live->click();
    QVERIFY(console.isStarted());
    QCOMPARE(starts.count(), 1);
    QVERIFY(!console.log.isEmpty());
    // Still the two boxes from the refused clicks, so the start that succeeded asked nothing.
    QCOMPARE(prompt.asked().size(), 2);
}

void TestEphysView::consoleSummaryRecordingStops_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("stop-all") << false;
    QTest::newRow("click") << true;
}

// The same scenario as summaryRecordingStops, this time with the controller's own state. A stop
// mistaken for a new start would show up as a second startSignal or as a question about the
// existing file.
void TestEphysView::consoleSummaryRecordingStops()
{
    QFETCH(bool, byClick);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    EphysConsole console;
    DAReruzozView* view = console.view();
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    setRecordingTarget(view, dir.path(), QStringLiteral("mouse"));
    const QString target = view->getSavingMenu()->getTargetFile();
    writeFile(target, "yesterday's recording\n");
    QSignalSpy starts(&console, &AbstractChannelController::startSignal);
    QSignalSpy stops(&console, &AbstractChannelController::stopSignal);

    // The summary tab's start (a master's start for a follower).
    console.start(false);
    QVERIFY(console.isStarted());
    QVERIFY(console.isRecording());
    QCOMPARE(starts.count(), 1);
    QVERIFY(view->form().tb_record->isChecked());
    QCOMPARE(view->form().tb_record->text(), stopButtonText);

    // The click travels from the window to the controller and stop() goes the other way. Both must
    // leave the two sides agreeing that nothing runs.
    if (byClick)
        view->form().tb_record->click();
    else
        console.stop(false);
    QVERIFY(!console.isStarted());
    QCOMPARE(stops.count(), 1);
    // No second recording and no question about the existing file.
    QCOMPARE(starts.count(), 1);
    QCOMPARE(prompt.asked().size(), 0);
    QCOMPARE(view->form().tb_record->text(), recordText);
    QVERIFY(!view->form().tb_record->isChecked());
    QCOMPARE(readAll(target), QByteArray("yesterday's recording\n"));
}

void TestEphysView::screenshot()
{
    // In the program's theme, as a user sees the window.
    QVERIFY(useProgramStyleSheet());
    mAwesome->setDefaultOption(QStringLiteral("color"), QColor(78, 156, 207));
    mAwesome->setDefaultOption(QStringLiteral("color-disabled"), QColor(81, 96, 112));
    // Runs on every way out of the function, a failed check or the early return included, so the
    // style sheet does not stay on the application.
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    DAReruzozView view;
    view.resize(1400, 1700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.onNewSignalSettingsToCreateChannelViewReceived(headstage(0));
    view.onNewSignalSettingsToCreateChannelViewReceived(intan({0, 1, 2, 3}));
    view.onNewSignalSettingsToCreateChannelViewReceived(makeAnalogIn(0));
    view.onHeadstageUIDReceived(QStringLiteral("abcdef"), 0);
    view.onHeadstageVersionReceived(QByteArray("\x02\x05\x01", 3), 0);
    view.onBatteryLevelReceived(84, 0);
    view.onSignalStrengthReceived(75.0, 0);
    view.form().ctrl_tabwidget->setCurrentIndex(0);

    // Two seconds of signal on every trace, as the devices would feed them: LED pulses of
    // 100 mA on the headstage's main rect, slow waves with a faster ripple everywhere else.
    for (const auto& widget : view.getChannelWidgets()) {
        const auto plot = widget->getPlot();
        // Only the headstage's main rect holds LED graphs. For other docks the list is empty, so
        // contains() is false and their main traces get waves.
        const QList<QCPGraph*> ledGraphs = widget->getDeviceIdentifier() == nsConsoleDevices::Antenna1
                                               ? plot->getMainAxisRect()->graphs()
                                               : QList<QCPGraph*>();
        int trace = 0;
        for (QCPGraph* graph : plot->getAllGraphs()) {
            auto* channelGraph = qobject_cast<ChannelGraph*>(graph);
            if (!channelGraph || !channelGraph->getDataModel())
                continue;
            const bool led = ledGraphs.contains(graph);
            // The frequency goes up by 1 Hz per trace, so neighbouring traces can be told apart.
            // The LED trace uses up a number as well, which makes the headstage's probe traces 3,
            // 4, 5 and 6 Hz.
            const double f = 2.0 + trace++;
            QVector<QPointF> points;
            // 2000 points at steps of 1 ms cover 0 to 1.999 s.
            for (int i = 0; i < 2000; ++i) {
                const double t = i / 1000.0;
                const double wave = 2.0 * qSin(2 * M_PI * f * t) + 0.4 * qSin(2 * M_PI * 37.0 * t);
                // The LED is on for the first 50 ms of every 250 ms: t = 0.26 leaves a remainder
                // of 0.01 and gives 100, t = 0.10 gives 0. The wave stays within 2.4 either way,
                // so the analog input moves between 1.3 and 3.7.
                const double v = led ? (std::fmod(t, 0.25) < 0.05 ? 100.0 : 0.0)
                                     : widget->getDeviceIdentifier() == nsConsoleDevices::AnalogIn ? 2.5 + wave / 2
                                                                                                  : wave;
                points << QPointF(t, v);
            }
            channelGraph->getDataModel()->addProcessedPoints(points);
        }
    }
    for (const auto& widget : view.getChannelWidgets()) {
        // The new points are brought into the plot first, so that the zoom is reset on a plot that
        // already has its data.
        widget->getPlot()->updatePlot();
        widget->getPlot()->resetZoom();
    }
    // Keeps the event loop running for a moment so that queued replots are painted before the
    // window is grabbed.
    QTest::qWait(300);
    // Without the variable the test still builds, fills and paints the window, and then ends
    // without writing a picture.
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(view.grab().save(QDir(folder).filePath(QStringLiteral("issue-26-view.png"))));
    // The paired headstage's LED trigger dialog, as its button opens it.
    LedTriggerDialog* dialog = headstageDock(view, 0)->ledTriggerDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(dialog->grab().save(QDir(folder).filePath(QStringLiteral("issue-26-led-dialog.png"))));
    dialog->close();
}

// Supplies main() with a QApplication, which widgets need. The moc file has to be included because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestEphysView)
#include "test_ephysview.moc"
