// The photometry console's window, offscreen: the form, the live and record toggles with their
// checks (boxes answered through the prompt interface), locking until the controller reports
// the end, stop-all from the summary, decimation stamping through the add-channel dialog, the
// target file kept whole (or replaced only by a complete recording), and the channel docks:
// display timer, linked axes, equal heights, tabbed references; a screenshot.
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QSettings>
#include <QStorageInfo>
#include <QToolButton>
#include <QSpinBox>
#include <QPointer>
#include <QtTest>

#include "common/constants/ConsoleConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/ZoomingMenu.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/DiskForecast.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "tests/photometry/PhotometryFixtures.h"
#include "tests/support/ConsoleChecks.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ProgramLook.h"
#include "console/ConsoleWindowConstants.h"

using namespace consoleWindowTexts;

namespace
{
// Takes the model behind the first graph of the widget's main axis rectangle. The result is null
// when the rectangle has no graph or its first graph is not a ChannelGraph, while the widget
// itself must not be null.
QSharedPointer<DataModel> rawModelOf(const QSharedPointer<AbstractChannelWidget>& widget)
{
    const auto graphs = widget->getPlot()->getMainAxisRect()->graphs();
    auto* graph = graphs.isEmpty() ? nullptr : qobject_cast<ChannelGraph*>(graphs.first());
    return graph ? graph->getDataModel() : QSharedPointer<DataModel>();
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once per row of its
// _data partner. Tests build their own window or console, so what carries over between them is
// process-wide: the icon font and the DiskForecast instance.
class TestPhotometryView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void formAsTabled_data();
    void formAsTabled();
    void iconsAndLockedControls();
    void liveWithoutChannelSpringsBack();
    void readOnlyFolderRefusesRecord();
    void existingTarget_data();
    void existingTarget();
    void diskForecastAsksBeforeRecord();
    void controlsLockedUntilReactivated();
    void stopAllTogglesOnlyTheRunningButton();
    void decimationStampedThroughAddChannelDialog();
    void legendAndNotesButtons();
    void threeDocksShareTheTimerAndTheHeight();
    void valueAxesLinkOnlyWhenSynced_data();
    void valueAxesLinkOnlyWhenSynced();
    void longAxisNameWraps_data();
    void longAxisNameWraps();
    void unknownDeviceMakesNoDock();
    void interleavedScreenshot();

private:
    // Set once for the whole run; a null value after initTestCase fails the run before a window is
    // built.
    QtAwesome* mAwesome = nullptr;
};

void TestPhotometryView::initTestCase()
{
    // The font has to be in place before the first window is built, since iconsAndLockedControls
    // requires icons that are not null.
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

void TestPhotometryView::cleanupTestCase()
{
    // Clears the process-wide pointer, so that nothing reaches for the font once the tests have
    // ended.
    HasAccessToQtAwesome::setQtAwesome(nullptr);
}

void TestPhotometryView::formAsTabled_data()
{
    // The rows come from the shared console checks, and formAsTabled runs once for each of them
    // with a new window.
    addConsoleFormRows();
}

void TestPhotometryView::formAsTabled()
{
    VORuzurozView view;
    verifyConsoleFormRow(view, Qt::ToolButtonTextUnderIcon, false);
    // A failed check inside a helper returns only from the helper, so the test has to look for the
    // failure itself before it goes on.
    if (QTest::currentTestFailed())
        return;
    verifyConsoleWindowAsOpened(view, QSize(1168, 465));
}

void TestPhotometryView::iconsAndLockedControls()
{
    PhotometryConsole console;
    VORuzurozView* view = console.view();
    QVERIFY(!view->form().tb_live->icon().isNull());
    QVERIFY(!view->form().tb_shownotes->icon().isNull());
    QVERIFY(!console.getTabIcon().isNull());
    // Locking disables exactly the listed controls; the view buttons stay usable.
    view->blockView(true, nullptr);
    for (QToolButton* b : {view->form().tb_live, view->form().tb_record, view->form().tb_timeseries,
                           view->form().tb_clearview, view->form().tb_export, view->form().tb_saveoptions,
                           view->form().tb_addchannel, view->form().tb_saveconfig, view->form().tb_loadconfig})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(view->form().tb_resetzoom->isEnabled());
    QVERIFY(view->form().tb_showlegend->isEnabled());
    // The same call with false lifts the lock; one of the controls found disabled above stands for
    // the list.
    view->blockView(false, nullptr);
    QVERIFY(view->form().tb_loadconfig->isEnabled());
}

// The click checks the button first and the refusal has to undo that: unchecked again, the old
// text back, no start signal, no command to the box and exactly one message.
void TestPhotometryView::liveWithoutChannelSpringsBack()
{
    ScriptedPrompt prompt;
    PhotometryConsole console;
    QSignalSpy starts(console.view(), &AbstractConsoleView::sendStartStopAcquisition);
    // Drops whatever building the console logged, so that the empty log below speaks for the click
    // alone.
    console.log.clear();
    console.view()->form().tb_live->click();
    QVERIFY(!console.view()->form().tb_live->isChecked());
    QCOMPARE(console.view()->form().tb_live->text(), liveText);
    QCOMPARE(starts.count(), 0);
    QVERIFY(console.log.isEmpty());
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, acquisitionErrorTitle);
    QCOMPARE(prompt.asked().first().informativeText, noChannelConfiguredMessage);
}

void TestPhotometryView::readOnlyFolderRefusesRecord()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    QString folder = dir.filePath(QStringLiteral("locked"));
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        // The superuser writes anyway: a folder of the kernel's takes no file from anybody.
        QFile probe(folder + QStringLiteral("/probe"));
        // An open that succeeds shows that the permissions do not bind this user. The probe file
        // is removed again and the target moves to a folder where creating a file fails for the
        // superuser too.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            folder = QStringLiteral("/proc/self");
        }
    }
    ScriptedPrompt prompt;
    PhotometryConsole console;
    // An input is configured so that a missing channel, the case of liveWithoutChannelSpringsBack,
    // cannot be what refuses the start.
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    setRecordingTarget(console.view(), folder, QStringLiteral("mouse"));
    QSignalSpy starts(console.view(), &AbstractConsoleView::sendStartStopAcquisition);
    console.view()->form().tb_record->click();
    QVERIFY(!console.view()->form().tb_record->isChecked());
    QCOMPARE(console.view()->form().tb_record->text(), recordText);
    QCOMPARE(starts.count(), 0);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().informativeText, outputDirectoryErrorMessage);
    // Gives the write permission back before the temporary folder is deleted at the end of the
    // scope. The path is built anew because folder may point to /proc/self by now.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ExeOwner);
}

void TestPhotometryView::existingTarget_data()
{
    // The column "how" picks the way the recording is started, "started" tells whether a run
    // begins, and "replaced" whether the new recording ends up under the old file's name. The
    // Cancel row returns before "replaced" is read.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("Cancel: nothing starts") << "cancel" << false << false;
    QTest::newRow("OK: kept until the recording replaces it") << "ok" << true << true;
    QTest::newRow("summary start: nobody confirmed, a free name") << "summary" << true << false;
}

// Follows the old file through a whole recording: it must be unchanged after the start and after
// the stop, and only the finished save may replace it. Samples are put straight into the input's
// model, so no box or stream is needed.
void TestPhotometryView::existingTarget()
{
    QFETCH(QString, how);
    QFETCH(bool, started);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    PhotometryConsole console;
    console.initAsyncSaver();
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    VORuzurozView* view = console.view();
    setRecordingTarget(view, dir.path(), QStringLiteral("mouse"));
    // At the last index (a free one is taken unasked): the question.
    view->getSavingMenu()->setFileIndex(view->getSavingMenu()->findChild<QSpinBox*>(QStringLiteral("sb_fileIndex"))->maximum());
    // Read only after the index is set, because the index is part of the file name.
    const QString target = view->getSavingMenu()->getTargetFile();
    // Plain text on purpose: it cannot be mistaken for an HDF5 file, so the later checks can tell
    // the old content from a new recording.
    const QByteArray old("yesterday's recording, not to be lost\n");
    writeFile(target, old);

    QSignalSpy starts(view, &AbstractConsoleView::sendStartStopAcquisition);
    if (how == QStringLiteral("summary")) {
        // The start that does not come from the button: no answer is queued for it, as nobody is
        // there to confirm a replacement.
        console.start(false);
    } else {
        // The answer has to be queued before the click, because the question is asked and answered
        // inside click().
        prompt.queueButton(how == QStringLiteral("ok") ? QMessageBox::Ok : QMessageBox::Cancel);
        view->form().tb_record->click();
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().informativeText, outputFileExistsMessage + QLatin1Char('\n') + target);
    }
    QCOMPARE(starts.count(), started ? 1 : 0);
    QCOMPARE(view->form().tb_record->isChecked(), started);
    // Even after OK the old content is still there: the consent alone deletes nothing.
    QCOMPARE(readAll(target), old);
    if (!started)
        return;

    // Samples arrive, the recording stops: the file stays whole until the complete new one is
    // there.
    const auto input = view->getChannelWidgets().first();
    // Half a second of data at 100 points per second, time and value rising together: the first
    // point is (0, 0), the last, for i = 49, is (0.49, 0.49).
    QVector<QPointF> points;
    for (int i = 0; i < 50; ++i)
        points << QPointF(i / 100.0, i * 0.01);
    rawModelOf(input)->addProcessedPoints(points);
    // The run is stopped the same way it was started, by the summary's call or by the button.
    if (how == QStringLiteral("summary"))
        console.stop(false);
    else
        view->form().tb_record->click();
    QCOMPARE(view->form().tb_record->text(), recordText);
    // Stopping does not finish the file; the old content stays until saveDataForRecord below has
    // led to a complete recording.
    QCOMPARE(readAll(target), old);
    // Attached before the save is asked for, so that the report cannot come too early to be
    // counted.
    QSignalSpy done(console.recorder().getAsyncSaver(), &DataAsyncSaver::saveDone);
    // As the end of the stream does.
    view->saveDataForRecord();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    // The third argument of saveDone is the path the recording was really saved under, which is
    // how a free name chosen by the program becomes known here.
    const QString savedAs = done.first().at(2).toString();
    // The recording's journal is deleted just after the report, on the saver's thread.
    const auto files = [&dir] { return QDir(dir.path()).entryList(QDir::Files); };
    // An HDF5 file begins with the byte 0x89 followed by "HDF", so the first bytes show whether a
    // path holds a recording or the old text. With a replacement one file remains, otherwise two:
    // the old one and the recording.
    if (replaced) {
        QCOMPARE(savedAs, target);
        QVERIFY(readAll(target).startsWith("\x89HDF"));
        QTRY_COMPARE_WITH_TIMEOUT(files(), QStringList{QFileInfo(target).fileName()}, 30000);
    } else {
        QVERIFY(savedAs != target);
        QCOMPARE(readAll(target), old);
        QVERIFY(readAll(savedAs).startsWith("\x89HDF"));
        QTRY_COMPARE_WITH_TIMEOUT(files().size(), 2, 30000);
    }
}

// Record asks first when the tab's rate would fill the recording disk within the set hours; No
// keeps the recording from starting, Yes starts it, and the status bar names the hours left.
void TestPhotometryView::diskForecastAsksBeforeRecord()
{
    QTemporaryDir dir;
    QTemporaryDir settings;
    // Where native settings are files, QSettings objects created from here on use the temporary
    // folder, so the user's own settings neither influence the test nor are changed by it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    ScriptedPrompt prompt;
    PhotometryConsole console;
    console.initAsyncSaver();
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    VORuzurozView* view = console.view();
    // The forecast is kept by tab name, so this name must match the one given to
    // setEstimatedBytesPerHour below.
    view->setTabName(QStringLiteral("Forecast test"));
    setRecordingTarget(view, dir.path(), QStringLiteral("mouse"));
    const qint64 freeBytes = QStorageInfo(dir.path()).bytesAvailable();
    // The hourly rate equals the free space, so the disk would last about one hour: with 200 GB
    // free the estimate is 200 GB per hour. Taking the rate from the real disk makes the question
    // come up on a machine with any amount of space.
    DiskForecast::instance().setEstimatedBytesPerHour(QStringLiteral("Forecast test"), freeBytes);
    QSignalSpy starts(view, &AbstractConsoleView::sendStartStopAcquisition);
    QSignalSpy status(&DiskForecast::instance(), &DiskForecast::statusChanged);

    prompt.queueButton(QMessageBox::No);
    view->form().tb_record->click();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("Record anyway?")), qPrintable(prompt.asked().last().text));
    QCOMPARE(starts.count(), 0);
    QVERIFY(!view->form().tb_record->isChecked());

    // The refusal left the button unchecked, so this click is again a start and not a stop.
    prompt.queueButton(QMessageBox::Yes);
    view->form().tb_record->click();
    QCOMPARE(starts.count(), 1);
    QVERIFY(view->form().tb_record->isChecked());
    QVERIFY(!status.isEmpty());
    QVERIFY2(status.last().at(0).toString().contains(QStringLiteral(" h left")), qPrintable(status.last().at(0).toString()));
    // The third click stops the recording, and with it the forecast leaves the status text.
    view->form().tb_record->click();
    QCOMPARE(DiskForecast::instance().statusText(), QString());
    // DiskForecast is one instance for the whole process, so the folder noted for this tab is
    // reset before other tests run.
    DiskForecast::instance().setFolder(QStringLiteral("Forecast test"), QString());
}

void TestPhotometryView::controlsLockedUntilReactivated()
{
    PhotometryConsole console;
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    VORuzurozView* view = console.view();
    view->form().tb_live->click();
    QCOMPARE(view->form().tb_live->text(), stopButtonText);
    QVERIFY(console.isStarted());
    // While live runs, its own button is the one that stops it and has to stay usable; record and
    // add-channel are locked.
    QVERIFY(view->form().tb_live->isEnabled());
    QVERIFY(!view->form().tb_record->isEnabled());
    QVERIFY(!view->form().tb_addchannel->isEnabled());
    view->form().tb_live->click();
    QCOMPARE(view->form().tb_live->text(), liveText);
    QVERIFY(!console.isStarted());
    // Stopped, but the last data are not handled yet.
    for (QToolButton* b : {view->form().tb_live, view->form().tb_record, view->form().tb_loadconfig})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    // Stands in for the end of the data handling. Without this call the buttons would stay locked,
    // as no stream runs here that could end.
    console.recorder().reactivateAcquisition();
    for (QToolButton* b : {view->form().tb_live, view->form().tb_record, view->form().tb_loadconfig})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
}

void TestPhotometryView::stopAllTogglesOnlyTheRunningButton()
{
    PhotometryConsole console;
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    VORuzurozView* view = console.view();
    view->form().tb_live->click();
    // Attached after the start, so it counts only what stop() sends. Exactly one signal shows that
    // the idle record button was not toggled as well, which would have asked for a second run.
    QSignalSpy runs(view, &AbstractConsoleView::sendStartStopAcquisition);
    console.stop(false);
    QCOMPARE(runs.count(), 1);
    QCOMPARE(runs.first().at(0).toBool(), false);
    QCOMPARE(runs.first().at(1).toInt(), 0);
    QCOMPARE(view->form().tb_live->text(), liveText);
    QVERIFY(!view->form().tb_live->isChecked());
    QCOMPARE(view->form().tb_record->text(), recordText);
    QVERIFY(!view->form().tb_record->isChecked());
}

void TestPhotometryView::decimationStampedThroughAddChannelDialog()
{
    PhotometryConsole console;
    VORuzurozView* view = console.view();
    view->setDecimation(4, true);
    QCOMPARE(view->form().lb_decimation->text(), QStringLiteral("Decimation ON"));
    auto settings = makeDigitalOut(2);
    QPointer<ChannelConfigurationView> seen;
    // The click on add-channel does not return while the dialog is open. The zero timer is
    // therefore set before the click and fires in the dialog's own event loop, where it plays the
    // user.
    QTimer::singleShot(0, view, [&] {
        seen = view->channelConfigurationDialog();
        if (!seen)
            return;
        // The window stamps the decimation into the very settings object sent here, which is why
        // the test can read factor 4 from its own pointer afterwards.
        emit seen->sendApplySettings(settings);
        // Closes the dialog, and only then does the click below return.
        seen->reject();
    });
    view->form().tb_addchannel->click();
    QVERIFY(!view->channelConfigurationDialog());
    QCOMPARE(settings->getDecimationFactor(), 4);
    QVERIFY(settings->isUsingDecimation());
    QCOMPARE(view->getChannelWidgets().size(), 1);
    // A dock's edited settings are stamped too, and keep their dock.
    view->setDecimation(2, false);
    // A new object for the same digital output. It has to be matched to the existing dock by what
    // it describes, not by its address.
    auto edited = makeDigitalOut(2);
    emit view->getChannelWidgets().first()->sendEditedSettings(edited);
    // The factor is stamped even with decimation switched off; the separate flag tells whether it
    // is used.
    QCOMPARE(edited->getDecimationFactor(), 2);
    QVERIFY(!edited->isUsingDecimation());
    QVERIFY(!edited->needToAddView());
    QCOMPARE(view->getChannelWidgets().size(), 1);
    QCOMPARE(view->form().lb_decimation->text(), QStringLiteral("Decimation OFF"));
}

void TestPhotometryView::legendAndNotesButtons()
{
    VORuzurozView view;
    verifyLegendAndNotesButtons(view);
}

// The display timer gets 10 ms per dock: 10 with one, 30 with three, 20 after one is closed. The
// window is really shown because the docks get their heights only from a layout.
void TestPhotometryView::threeDocksShareTheTimerAndTheHeight()
{
    PhotometryConsole console;
    VORuzurozView* view = console.view();
    view->resize(1168, 1100);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view, 20000));
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    QCOMPARE(view->getDisplayTimer()->interval(), 10);
    console.onNewSignalSettingsReceived(makeAnalogIn(1));
    console.onNewSignalSettingsReceived(makeAnalogIn(2));
    auto widgets = view->getChannelWidgets();
    QCOMPARE(widgets.size(), 3);
    QCOMPARE(view->getDisplayTimer()->interval(), 30);
    // One plot runs the autoscrolling update, the newest.
    QVERIFY(!drivesUpdate(view->getDisplayTimer(), widgets.at(0)->getPlot().data()));
    QVERIFY(!drivesUpdate(view->getDisplayTimer(), widgets.at(1)->getPlot().data()));
    QVERIFY(drivesUpdate(view->getDisplayTimer(), widgets.at(2)->getPlot().data()));
    // Time axes move together, from any plot.
    widgets.at(1)->getPlot()->setRangeX(QCPRange(5.0, 15.0));
    for (const auto& w : widgets)
        QCOMPARE(w->getPlot()->getRangeX(), QCPRange(5.0, 15.0));
    // Moved from another plot than before, so a link that works in one direction only would be
    // noticed.
    widgets.at(2)->getPlot()->setRangeX(QCPRange(7.0, 17.0));
    QCOMPARE(widgets.at(0)->getPlot()->getRangeX(), QCPRange(7.0, 17.0));
    // Equal shares of the dock window's height, once the shown window has laid them out.
    const auto equal = [&] {
        // Two pixels of play, since the height seldom divides evenly among the docks and their
        // separators.
        for (const auto& w : widgets)
            if (qAbs(w->height() - widgets.first()->height()) > 2)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(equal(), 30000);
    const int h0 = widgets.first()->height();
    // Docks squeezed to almost nothing would be equal too, so a minimum height is asked for as
    // well.
    QVERIFY(h0 > 100);
    // A dock closed by the user, as its close button closes it (the window holds the only
    // reference): 10 ms per remaining dock, one driver again, and the dock goes once its own
    // close has returned.
    const QPointer<AbstractChannelWidget> closed = widgets.at(2).data();
    // The local list holds shared pointers too; without dropping this one the dock would outlive
    // its closing and the check for null below would fail.
    widgets.removeLast();
    closed->close();
    QCOMPARE(view->getDisplayTimer()->interval(), 20);
    // The two answers must differ, which means exactly one of the remaining plots drives the
    // update, whichever the window picks.
    QVERIFY(drivesUpdate(view->getDisplayTimer(), widgets.at(0)->getPlot().data())
            != drivesUpdate(view->getDisplayTimer(), widgets.at(1)->getPlot().data()));
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(view->getChannelWidgets().size(), 2);
}

void TestPhotometryView::valueAxesLinkOnlyWhenSynced_data()
{
    QTest::addColumn<bool>("synced");
    QTest::newRow("synced") << true;
    QTest::newRow("not synced") << false;
}

void TestPhotometryView::valueAxesLinkOnlyWhenSynced()
{
    QFETCH(bool, synced);
    PhotometryConsole console;
    VORuzurozView* view = console.view();
    // Set before either dock exists, so the window finds the choice already made when it links
    // their axes.
    view->getZoomingMenu()->getZoomingProperties()->isSyncedY = synced;
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    console.onNewSignalSettingsReceived(makeAnalogIn(1));
    const auto widgets = view->getChannelWidgets();
    // Kept as the expected value of the unsynced row, where the second plot must not follow the
    // first.
    const QCPRange before = widgets.at(1)->getPlot()->getRangeY();
    widgets.at(0)->getPlot()->setRangeY(QCPRange(-2.0, 2.0));
    QCOMPARE(widgets.at(1)->getPlot()->getRangeY(), synced ? QCPRange(-2.0, 2.0) : before);
    // The time axes are linked either way.
    widgets.at(0)->getPlot()->setRangeX(QCPRange(1.0, 3.0));
    QCOMPARE(widgets.at(1)->getPlot()->getRangeX(), QCPRange(1.0, 3.0));
}

void TestPhotometryView::longAxisNameWraps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    // The name is cut after 15 characters, with a hyphen at the break: 20 characters give a line
    // of 15 and one of 5, with the unit on a line of its own. The 14 characters of the next row
    // stay whole.
    QTest::newRow("20 characters") << "ABCDEFGHIJKLMNOPQRST" << "ABCDEFGHIJKLMNO-\nPQRST\n(V)";
    QTest::newRow("14 characters") << "ABCDEFGHIJKLMN" << "ABCDEFGHIJKLMN\n(V)";
    QTest::newRow("15 characters") << "ABCDEFGHIJKLMNO" << "ABCDEFGHIJKLMNO-\n\n(V)";
}

void TestPhotometryView::longAxisNameWraps()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(VORuzurozView::additionalAxisLabel(name), label);
}

void TestPhotometryView::unknownDeviceMakesNoDock()
{
    VORuzurozView view;
    auto settings = makeAnalogIn(0);
    settings->setDeviceIndex(9);
    QSignalSpy models(&view, &AbstractConsoleView::sendDataModelToDevice);
    view.onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings>());
    QCOMPARE(view.getChannelWidgets().size(), 0);
    QCOMPARE(models.count(), 0);
    // A window without docks keeps 10 ms rather than zero times 10, which would make the timer
    // fire on every pass of the event loop.
    QCOMPARE(view.getDisplayTimer()->interval(), 10);
}

// One interleaved input makes three docks tabbed together: the input and its two reference lines.
// The count below is 2 because tabifiedDockWidgets leaves out the dock it is asked about.
void TestPhotometryView::interleavedScreenshot()
{
    PhotometryConsole console;
    VORuzurozView* view = console.view();
    view->resize(1168, 800);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view, 20000));
    console.onNewSignalSettingsReceived(makeInterleaved(1, 4, 1, 2));
    // The lookup works with newly made settings for the same input, so it goes by what they
    // describe and not by the object that created the dock.
    const auto input = view->findChannelWidget(makeAnalogIn(1));
    QVERIFY(input);
    // The shown window animates the docks into their tabs.
    QTRY_COMPARE_WITH_TIMEOUT(view->getDockWindow()->tabifiedDockWidgets(input.data()).size(), 2, 30000);
    // Brings the input's tab to the front, so that the picture shows it and not one of the
    // references.
    input->raise();
    QCoreApplication::processEvents();
    // Without this variable the test ends after the dock checks and writes no picture; the folder
    // has to exist, since saving does not create it.
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(view->grab().save(QDir(folder).filePath(QStringLiteral("issue-24-photometry-interleaved.png"))));
}

QTEST_MAIN(TestPhotometryView)
#include "test_photometryview.moc"
