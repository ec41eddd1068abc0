// The scope plot, the scope dock and the scope setting form, driven as the tab and a user
// drive them. With ORVEX_SCREENSHOT_DIR set, the dock and the form are saved as pictures.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "lightsource/LightSourceTexts.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/ScopePlot.h"
#include "lightsource/ScopeSettingsWidget.h"
#include "plotbase/QCPPointMarker.h"
#include "tests/support/ProgramLook.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

namespace
{
// Scope inputs are numbered behind the light channels. With 4 channels, scopeInput(1) has index 5,
// and the form shows it as "Scope Ch.1".
QSharedPointer<LightSourceChannel> scopeInput(int index, int channels = 4)
{
    nsLightSources::ChannelInfo info;
    info.lightType = 15;
    info.channelIndex = channels + index;
    return createLightSourceChannel(info, channels);
}

// Here index is the scope's own number, counted from 1, without the offset that scopeInput adds.
nsLightSources::Settings scopeSetting(int index, double rate)
{
    nsLightSources::Settings s;
    s.lightType = 15;
    s.generalType = 4;
    s.channelIndex = index;
    s.samplingRate = rate;
    s.isValid = true;
    return s;
}

// One notch of the wheel turned away from the user, which Qt reports as an angle of 120, with the
// pointer in the middle of the widget.
QWheelEvent wheel(QWidget* on, Qt::KeyboardModifiers modifiers)
{
    const QPointF centre(on->width() / 2.0, on->height() / 2.0);
    return QWheelEvent(centre, on->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                       Qt::NoScrollPhase, false);
}

// What the state table expects of one button. An empty style means that no style sheet is set,
// which differs from green and from red.
struct ButtonState
{
    QString text;
    QString style;
    bool enabled;
};
} // namespace

// The widgets run in the test's own thread, so click() returns after the slots have run and the
// signal spies can be read at once without waiting. The light source itself is absent: samples are
// handed in by direct calls.
class TestScopeViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Plot
    void autoscrollKeepsTheNewestPointAt60Percent();
    void the700001stPointDropsThe300Oldest();
    void rangeGuardsAndWheel();
    void pointMarkers();
    // Dock
    void stateTable();
    void samplingRateEntries();
    void channelNumberChangesTheNextStart();
    void startAllTurnsARunIntoARecording();
    void exportOfAnEmptyPlotSaysSo();
    void recordFilesAreNeverShared();
    void recordRefusedWhenNoFileCanBeCreated();
    // Form
    void scopeFormOffersTheScopeChannels();
    void scopeFormBuildsTheSetting();
    // Pictures
    void screens();

private:
    // Serves as the home folder for all tests of the class, and is deleted with its recordings
    // when the test object goes.
    QTemporaryDir mHome;
};

void TestScopeViews::initTestCase()
{
    // Signal spies store arguments by meta-type, so the types must be registered before a spy can
    // keep a Settings value.
    nsLightSources::registerLightSourceMetaTypes();
    // Recordings go to the home folder: a folder of the test's own.
    qputenv("HOME", QFile::encodeName(mHome.path()));
}

// The window is 10 s wide, so scrolling begins once the newest point lies beyond 6 s. From there
// the range starts at t - 6: a point at 7 gives 1 to 11.
void TestScopeViews::autoscrollKeepsTheNewestPointAt60Percent()
{
    ScopePlot plot;
    plot.setAutoscrollingWindowSize(10.0);
    // Adding a point does not count on the view moving by itself; the scroll step is called after
    // each one.
    const auto step = [&](double t) {
        plot.addData(t, 1.0);
        plot.updateScrollProgression();
        return plot.timeAxis()->range();
    };
    for (double t = 0.0; t <= 5.9; t += 0.1)
        QCOMPARE(step(t), QCPRange(0, 10));
    // Exactly on the 60 percent mark the view still rests.
    QCOMPARE(step(6.0), QCPRange(0, 10));
    QCOMPARE(step(7.0), QCPRange(1, 11));
    QCOMPARE(step(8.0), QCPRange(2, 12));
    plot.setAutoscroll(false);
    // With scrolling off, even a point far outside the visible range must leave the view where it
    // was.
    QCOMPARE(step(20.0), QCPRange(2, 12));
}

void TestScopeViews::the700001stPointDropsThe300Oldest()
{
    ScopePlot plot;
    // Fills the plot to exactly its limit, at which nothing may be dropped yet.
    for (int i = 0; i < ScopePlot::maxPoints; ++i)
        plot.addData(i * 1e-4, 0.0);
    QCOMPARE(plot.graph(0)->data()->size(), 700000);
    plot.addData(70.0, 1.0);
    // Points go in a block of 300 when the limit is passed, leaving 699701. The plot then has room
    // for 299 more before it is full again.
    QCOMPARE(plot.graph(0)->data()->size(), 700001 - 300);
    // Keys 0 to 299 are gone, so the first one left is number 300, at 0.03 s.
    QCOMPARE(plot.graph(0)->data()->constBegin()->key, 300 * 1e-4);
}

void TestScopeViews::rangeGuardsAndWheel()
{
    ScopePlot plot;
    plot.resize(600, 300);
    // The voltage axis may not go below -0.5 and the time axis not below 0. A lower end beyond
    // that is pulled back while the upper end stays; -0.4 lies inside and is kept.
    plot.voltageAxis()->setRange(-1.0, 3.0);
    QCOMPARE(plot.voltageAxis()->range(), QCPRange(-0.5, 3.0));
    plot.timeAxis()->setRange(-2.0, 5.0);
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0.0, 5.0));
    plot.voltageAxis()->setRange(-0.4, 2.0);
    QCOMPARE(plot.voltageAxis()->range(), QCPRange(-0.4, 2.0));

    plot.resetZoom();
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 10));
    QCOMPARE(plot.voltageAxis()->range(), QCPRange(-0.5, 5));
    // The wheel events aim at the middle of the widget, so the plot needs its final size and
    // layout before they are sent.
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));

    QWheelEvent plain = wheel(&plot, Qt::NoModifier);
    QApplication::sendEvent(&plot, &plain);
    // Qt passes a wheel event that was not accepted on to the parent widget. The plot must
    // therefore take the plain wheel although it does nothing with it.
    QVERIFY(plain.isAccepted());
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 10));
    QCOMPARE(plot.voltageAxis()->range(), QCPRange(-0.5, 5));

    // Control zooms the time axis alone and Shift the voltage axis alone. The zoom is reset in
    // between, so each is measured from the same ranges.
    QWheelEvent control = wheel(&plot, Qt::ControlModifier);
    QApplication::sendEvent(&plot, &control);
    QVERIFY(plot.timeAxis()->range().size() < 10.0);
    QCOMPARE(plot.voltageAxis()->range(), QCPRange(-0.5, 5));

    plot.resetZoom();
    QWheelEvent shift = wheel(&plot, Qt::ShiftModifier);
    QApplication::sendEvent(&plot, &shift);
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 10));
    QVERIFY(plot.voltageAxis()->range() != QCPRange(-0.5, 5));
    // The lower limit also holds when the range is changed by the wheel.
    QVERIFY(plot.voltageAxis()->range().lower >= -0.5);
}

void TestScopeViews::pointMarkers()
{
    ScopePlot plot;
    plot.resize(600, 300);
    // Samples every 0.1 s, rising by 0.02 V each, so sample 10 is at 1.0 s and 0.2 V.
    for (int i = 0; i <= 100; ++i)
        plot.addData(i * 0.1, i * 0.02);
    // Converting a time to a pixel depends on the axis layout, which is brought up to date by
    // drawing.
    plot.replot();
    // Calls the double-click handler directly and leaves the finding of the graph aside. A key
    // halfway between two samples leaves room for the cut to whole pixels, so the neighbouring
    // sample is not hit by accident.
    const auto clickAt = [&](double key) {
        const QPoint at(int(plot.timeAxis()->coordToPixel(key)), 100);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        plot.addMarkerAt(plot.graph(0), 0, &event);
    };
    clickAt(1.05);
    clickAt(3.05);
    QCOMPARE(plot.markers().size(), 2);
    // The sample just before the key: 1.0 s, 0.2 V.
    QCOMPARE(plot.markers()[0]->getLabel(), QStringLiteral("X = 00:00:01:000\nY = 0.200 "));
    QCPPointMarker* first = plot.markers()[0];
    plot.removeMarker(first, nullptr);
    QCOMPARE(plot.markers().size(), 1);
    // The pointer is merely compared with the plot's items and not followed, so it does not matter
    // whether the marker has been deleted already.
    QVERIFY(!plot.hasItem(first));
    // Markers belong to samples, so they must go together with the data.
    plot.clearData();
    QVERIFY(plot.markers().isEmpty());
    QVERIFY(plot.graph(0)->data()->isEmpty());
}

// Walks from stopped to running, back, to recording and back, checking the look of the dock and
// the signals sent at each step.
void TestScopeViews::stateTable()
{
    ScopeChannelView dock;
    dock.setMaximumChannel(4);
    dock.setSettings(scopeSetting(1, 1000));
    const QString green = scopeTexts::greenButtonStyle, red = scopeTexts::redButtonStyle;
    // The flag others stands for the export button, the channel box and the rate box, which are
    // locked together during a run. A failing QCOMPARE leaves this lambda alone, so the test goes
    // on and may report later failures that follow from the first.
    const auto check = [&](ScopeChannelView::State state, ButtonState start, ButtonState record, bool others,
                           const QString& status, const QString& statusStyle) {
        QCOMPARE(dock.state(), state);
        QCOMPARE(dock.startStopButton()->text(), start.text);
        QCOMPARE(dock.startStopButton()->styleSheet(), start.style);
        QCOMPARE(dock.startStopButton()->isEnabled(), start.enabled);
        QCOMPARE(dock.recordButton()->text(), record.text);
        QCOMPARE(dock.recordButton()->styleSheet(), record.style);
        QCOMPARE(dock.recordButton()->isEnabled(), record.enabled);
        QCOMPARE(dock.exportButton()->isEnabled(), others);
        QCOMPARE(dock.channelBox()->isEnabled(), others);
        QCOMPARE(dock.samplingRateBox()->isEnabled(), others);
        QCOMPARE(dock.statusField()->text(), status);
        QCOMPARE(dock.statusField()->styleSheet(), statusStyle);
    };
    using S = ScopeChannelView::State;
    check(S::Stopped, {"Start", green, true}, {"Record", green, true}, true, "STOPPED", "color: red;");
    // Created after the settings were given, so the spies count nothing but what the clicks send.
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    QSignalSpy record(&dock, &ScopeChannelView::recordToggled);

    dock.startStopButton()->click();
    check(S::Running, {"Stop", red, true}, {"Record", "", false}, false, "RUNNING...", "color: green;");
    // An empty name tells the receiver that this run is not recorded. takeFirst() also removes the
    // signal, which the checks for empty spies at the end depend on.
    QCOMPARE(record.takeFirst().at(0).toString(), QString());
    QCOMPARE(startStop.takeFirst().at(1).toBool(), true);
    QVERIFY(dock.isStarted());

    dock.startStopButton()->click();
    check(S::Stopped, {"Start", green, true}, {"Record", green, true}, true, "STOPPED", "color: red;");
    QCOMPARE(startStop.takeFirst().at(1).toBool(), false);

    dock.recordButton()->click();
    // While recording, the start button is locked, so a recording is ended with the record button.
    check(S::Recording, {"Start", green, false}, {"Stop", red, true}, false, "RUNNING...", "color: green;");
    // This is the first entry left in the spy, so stopping the plain run before it sent no
    // recordToggled.
    const QString file = record.takeFirst().at(0).toString();
    QVERIFY(file.startsWith(QDir(mHome.path()).filePath(QStringLiteral("temp_Scope"))));
    QVERIFY(file.endsWith(QStringLiteral(".csv")));
    // The file must exist by the time its name is sent out, because the receiver is given a name
    // that is already reserved.
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(startStop.takeFirst().at(1).toBool(), true);

    dock.recordButton()->click();
    // After a recording the start button has no style at all.
    check(S::Stopped, {"Start", "", true}, {"Record", green, true}, true, "STOPPED", "color: red;");
    QCOMPARE(startStop.takeFirst().at(1).toBool(), false);

    // Stopping a stopped dock changes nothing.
    dock.stopChannel();
    QVERIFY(startStop.isEmpty());
    QVERIFY(record.isEmpty());
}

void TestScopeViews::samplingRateEntries()
{
    ScopeChannelView dock;
    QCOMPARE(comboTexts(dock.samplingRateBox()), (QStringList{"1000", "500", "100", "10", "5", "1"}));
    QSignalSpy rate(&dock, &ScopeChannelView::sendSamplingRate);

    dock.setSettings(scopeSetting(1, 13513));
    // A rate that is not on the list selects no entry and sends nothing; it is not replaced by the
    // nearest one.
    QCOMPARE(dock.samplingRateBox()->currentIndex(), -1);
    QVERIFY(rate.isEmpty());

    dock.setSettings(scopeSetting(1, 1000));
    QCOMPARE(dock.samplingRateBox()->currentText(), QStringLiteral("1000"));
    // Going from no entry to "1000" changes the selection once, so the rate is sent once.
    QCOMPARE(rate.size(), 1);
    QCOMPARE(rate.takeFirst().at(0).toDouble(), 1000.0);

    // Index 2 is "100" in the list checked above.
    dock.samplingRateBox()->setCurrentIndex(2);
    QCOMPARE(rate.takeFirst().at(0).toDouble(), 100.0);
    QCOMPARE(dock.getSettings().mode, int(nsLightSources::ModeScopeAcquisition));
}

void TestScopeViews::channelNumberChangesTheNextStart()
{
    ScopeChannelView dock;
    dock.setMaximumChannel(4);
    dock.setSettings(scopeSetting(1, 100));
    QCOMPARE(dock.windowTitle(), QStringLiteral("Scope Ch.1"));
    dock.channelBox()->setValue(3);
    QCOMPARE(dock.windowTitle(), QStringLiteral("Scope Ch.3"));
    QCOMPARE(dock.getChannelIndex(), 3);
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    dock.startStopButton()->click();
    QCOMPARE(startStop.size(), 1);
    // The start signal must carry the number from the box, 3, and not the 1 that came with the
    // settings.
    QCOMPARE(startStop[0][0].value<nsLightSources::Settings>().channelIndex, 3);
}

// Starting all channels means recording. A dock that is already running without a file is
// therefore stopped first and then started again with one.
void TestScopeViews::startAllTurnsARunIntoARecording()
{
    ScopeChannelView dock;
    dock.setMaximumChannel(2);
    dock.setSettings(scopeSetting(1, 100));
    dock.startStopButton()->click();
    // The spies come after the first click, so the two signals counted belong to startChannel():
    // false for the stop, then true for the new start.
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    QSignalSpy record(&dock, &ScopeChannelView::recordToggled);
    dock.startChannel();
    QCOMPARE(startStop.size(), 2);
    QCOMPARE(startStop[0][1].toBool(), false);
    QCOMPARE(startStop[1][1].toBool(), true);
    QCOMPARE(record.size(), 1);
    QVERIFY(!record[0][0].toString().isEmpty());
    QCOMPARE(dock.state(), ScopeChannelView::State::Recording);
    dock.stopChannel();
    QCOMPARE(dock.state(), ScopeChannelView::State::Stopped);
}

void TestScopeViews::exportOfAnEmptyPlotSaysSo()
{
    // Keeps the messages the dock shows, so the test can read their title and text.
    ScriptedPrompt prompt;
    ScopeChannelView dock;
    QSignalSpy exported(&dock, &ScopeChannelView::exportData);
    dock.exportButton()->click();
    QVERIFY(exported.isEmpty());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked()[0].title, QStringLiteral("Error saving"));
    QCOMPARE(prompt.asked()[0].text, QStringLiteral("<nobr>No point to save.</nobr><br/>"));

    dock.startStopButton()->click();
    dock.receiveScopeData(0.0, 1.0);
    dock.receiveScopeData(0.001, 1.5);
    // The run has to be stopped first, as the export button is locked during a run and a click on
    // it would do nothing.
    dock.startStopButton()->click();
    dock.exportButton()->click();
    QCOMPARE(exported.size(), 1);
    QCOMPARE(exported[0][0].value<QCPGraphDataContainer>().size(), 2);
}

void TestScopeViews::recordFilesAreNeverShared()
{
    QTemporaryDir dir;
    // Receives the reason of a failure; the failure itself shows as an empty file name.
    QString reason;
    const QString first = ScopeChannelView::createRecordFile(dir.path(), &reason);
    QVERIFY(!first.isEmpty());
    QFile keep(first);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("an unfinished recording\n");
    keep.close();
    // Many within a few milliseconds: every one a new file, the first one untouched.
    QSet<QString> names{first};
    for (int i = 0; i < 50; ++i) {
        const QString next = ScopeChannelView::createRecordFile(dir.path(), &reason);
        QVERIFY(!next.isEmpty());
        QVERIFY(!names.contains(next));
        names << next;
    }
    // The first file and fifty more. A smaller number would mean that a name was given out twice.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 51);
    QVERIFY(keep.open(QIODevice::ReadOnly));
    QCOMPARE(keep.readAll(), QByteArray("an unfinished recording\n"));
}

// A recording that has no file must not begin: no start signal, no file name sent, and the user is
// told.
void TestScopeViews::recordRefusedWhenNoFileCanBeCreated()
{
    QTemporaryDir dir;
    // A plain file in place of the home folder. Unlike a folder without write permission, this
    // stops even a user with full rights from creating files.
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(notAFolder));
    ScriptedPrompt prompt;
    ScopeChannelView dock;
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    QSignalSpy record(&dock, &ScopeChannelView::recordToggled);
    dock.recordButton()->click();
    // Put back before the checks, because a failing check leaves the function at once and the
    // later tests would then run with the broken home folder.
    qputenv("HOME", home);
    // The click has pressed the button in, so the dock must release it again when it refuses.
    QVERIFY(!dock.recordButton()->isChecked());
    QVERIFY(startStop.isEmpty());
    QVERIFY(record.isEmpty());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked()[0].title, QStringLiteral("Recording not started"));
}

void TestScopeViews::scopeFormOffersTheScopeChannels()
{
    ScopeSettingsWidget form(4, false);
    QCOMPARE(form.getName(), QStringLiteral("Scope"));
    QCOMPARE(form.getGeneralType(), 4);
    form.setMinimumChannelCount(1);
    form.setAvailableChannels({scopeInput(1), scopeInput(2)});
    QCOMPARE(form.scopeChannelBox()->count(), 2);
    QCOMPARE(form.scopeChannelBox()->itemText(0), QStringLiteral("Scope Ch.1"));
    QCOMPARE(form.scopeChannelBox()->itemText(1), QStringLiteral("Scope Ch.2"));
    QVERIFY(form.isChannelAvailable());

    form.setAvailableChannels({});
    // With no channel to offer, the form turns to its second page in place of the channel choice.
    QCOMPARE(form.pages()->currentIndex(), 1);
    QVERIFY(!form.isChannelAvailable());

    // Two channels are offered where three are required, so having some channels is not enough.
    form.setMinimumChannelCount(3);
    form.setAvailableChannels({scopeInput(1), scopeInput(2)});
    QVERIFY(!form.isChannelAvailable());
}

void TestScopeViews::scopeFormBuildsTheSetting()
{
    ScopeSettingsWidget form(4, false);
    form.setMinimumChannelCount(1);
    form.setAvailableChannels({scopeInput(1), scopeInput(2)});
    form.setSettings(nsLightSources::Settings());
    // Chosen by its text, so the test does not depend on the order of the rates.
    form.samplingRateBox()->setCurrentIndex(form.samplingRateBox()->findText(QStringLiteral("100")));
    const nsLightSources::Settings s = form.getSettings();
    QCOMPARE(s.generalType, 4);
    QCOMPARE(s.lightType, 15);
    // The setting holds the scope's own number, 1, although the input handed in has index 5.
    QCOMPARE(s.channelIndex, 1);
    QVERIFY(s.isValid);
    QCOMPARE(s.samplingRate, 100.0);
    const nsLightSources::Settings defaults;
    // The form has no say over these fields, so they must keep the values of a new Settings
    // object.
    QCOMPARE(s.mode, defaults.mode);
    QCOMPARE(s.current, defaults.current);
    QVERIFY(s.pulse == defaults.pulse);
}

void TestScopeViews::screens()
{
    ScopeChannelView dock;
    dock.setMaximumChannel(2);
    dock.setSettings(scopeSetting(1, 100));
    dock.resize(900, 380);
    dock.startStopButton()->click();
    // Four seconds of samples at 1 ms: a 2 Hz wave between about 0.4 and 3.6 V with a small 50 Hz
    // ripple, which fits the voltage range of -0.5 to 5.
    for (int i = 0; i < 4000; ++i) {
        const double t = i * 0.001;
        dock.receiveScopeData(t, 2.0 + 1.5 * std::sin(2 * M_PI * 2.0 * t) + 0.1 * std::sin(2 * M_PI * 50 * t));
    }
    // Called by hand so that the view matches the newest sample before the picture is taken.
    dock.plot()->updateScrollProgression();
    grabShown(&dock, QStringLiteral("issue-29-scope-dock-running"));

    ScopeSettingsWidget form(4, false);
    form.setMinimumChannelCount(1);
    form.setAvailableChannels({scopeInput(1), scopeInput(2)});
    form.resize(700, 300);
    grabShown(&form, QStringLiteral("issue-29-scope-form"));
}

QTEST_MAIN(TestScopeViews)
#include "test_scopeviews.moc"
