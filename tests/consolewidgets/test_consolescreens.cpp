// With ORVEX_SCREENSHOT_DIR set (run under Xvfb), saves the console's channel docks with live
// data and each of its dialogs as a user sees them: dark style, icon font, real layouts.

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AOutChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/DigitalChannelWidget.h"
#include "consolewidgets/GraphOptionsDialog.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/TimeSeries.h"
#include "consolewidgets/ZoomingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelGraph.h"
#include "plotbase/QCPPointMarker.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/TTLSettings.h"
#include "usb/DataModel.h"
#include "tests/support/ConsoleRecords.h"
#include "tests/support/ProgramLook.h"

namespace
{
// Sets the trace index and the data model index to the same number, so callers pass the position
// of the trace in its plot: 0, 1, 2.
QSharedPointer<GraphProperties> trace(const QString& name, const QColor& color, int type, int index)
{
    auto record = QSharedPointer<GraphProperties>::create();
    record->graphName = name;
    record->graphColor = color;
    record->graphType = type;
    record->traceIdx = index;
    record->physicalDataModelIdx = index;
    return record;
}

// Feeds every trace of the dock's plot for `seconds` at `rate` with the given waveform.
void feed(AbstractChannelWidget* dock, double seconds, double rate, const std::function<double(int, double)>& wave)
{
    // Adds the samples in small blocks with an update after each, as live data would arrive. The
    // traces have to be set on the plot beforehand, because the list of graphs is read once here.
    const auto plot = dock->getChannelPlot();
    const QList<QCPGraph*> graphs = plot->getAllGraphs();
    const int total = int(seconds * rate);
    // One block holds a hundredth of a second: at 2000 samples per second that is 20 points, so 10
    // s make 20000 points in 1000 blocks. The rate must be at least 100, or the step becomes 0 and
    // the loop never ends.
    for (int start = 0; start < total; start += int(rate / 100)) {
        for (int g = 0; g < graphs.size(); ++g) {
            QVector<QPointF> points;
            for (int i = start; i < qMin(total, start + int(rate / 100)); ++i)
                points << QPointF(i / rate, wave(g, i / rate));
            // Graphs of another class, or without a data model, are passed over.
            if (auto* graph = qobject_cast<ChannelGraph*>(graphs.at(g)))
                if (graph->getDataModel())
                    graph->getDataModel()->addDataPoints(points);
        }
        plot->updatePlot();
    }
    // Set after the last block, so that the picture shows the whole recording from 0 whatever
    // range the updates left.
    plot->setRangeX(QCPRange(0, seconds));
    plot->replot();
}
} // namespace

// Saves pictures rather than comparing them: a slot fails when a window does not appear or a file
// cannot be written, while the look is left to a human eye. initTestCase sets the folder and the
// program's style, and the two other slots depend on both.
class TestConsoleScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void docks();
    void dialogs();

private:
    QString mDir;
    QtAwesome* mAwesome = nullptr;
};

void TestConsoleScreens::initTestCase()
{
    // An unset variable gives an empty string, the same as one set to nothing. Skipping here skips
    // the other slots too, so an ordinary test run writes no pictures.
    mDir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (mDir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    QVERIFY(useProgramStyleSheet());
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

void TestConsoleScreens::docks()
{
    // The trigger is shared by the console's analog inputs. It is set before the dock is built, so
    // that the picture does not depend on earlier content.
    auto global = QSharedPointer<AInGlobalSettings>::create();
    global->setTriggerSourceName(QStringLiteral("Manual"));
    global->setTriggerModeName(QStringLiteral("Triggered (Normal)"));
    testsupport::consoleGlobals().analogIn()->copyFrom(global);

    QMainWindow window;
    window.setDockNestingEnabled(true);

    auto input = QSharedPointer<AInSettings>::create();
    input->setChannelIndex(0);
    input->setSaturationLevel(4.0);
    auto* inputDock = qobject_cast<AInChannelWidget*>(AbstractChannelWidget::createForSettings(input, testsupport::consoleGlobals()));
    inputDock->getChannelPlot()->setGraphsProperties({trace(QStringLiteral("AIn-1"), QColor(26, 188, 156), 1, 0)});
    // The three docks get the statuses 0, 2 and 1, so one picture shows started, waiting and
    // stopped side by side.
    inputDock->setAcquisitionStatus(0);

    auto output = QSharedPointer<AOutSettings>::create();
    output->setChannelIndex(1);
    output->setMode(nsConsoleDevices::SquareMode);
    output->setModeName(QStringLiteral("Square"));
    output->setFrequencyInHz(10);
    output->setPeriodInMs(100);
    // 30 ms out of 100 ms, the same shape as the wave fed to this dock below: high while the time
    // within each 0.1 s is under 0.03 s.
    output->setTimeOnInMs(30);
    output->setMaxVoltage(5);
    output->setMinVoltage(0);
    output->setNbPulsePerSequence(0);
    output->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.1"));
    auto* outputDock = qobject_cast<AOutChannelWidget*>(AbstractChannelWidget::createForSettings(output, testsupport::consoleGlobals()));
    outputDock->getChannelPlot()->setGraphsProperties({trace(QStringLiteral("AOut-2"), QColor(230, 126, 34), 5, 0)});
    // Index 0 is the analog input above, so the type box of this dock refers to that channel.
    outputDock->setAsInterleavedFor(0);
    outputDock->setAcquisitionStatus(2);

    auto line = QSharedPointer<TTLSettings>::create();
    line->setChannelIndex(2);
    line->setMode(nsConsoleDevices::SquareMode);
    auto* lineDock = qobject_cast<DigitalChannelWidget*>(AbstractChannelWidget::createForSettings(line, testsupport::consoleGlobals()));
    lineDock->getChannelPlot()->setGraphsProperties({trace(QStringLiteral("DI/O-3"), QColor(155, 89, 182), 5, 0)});
    lineDock->setAcquisitionStatus(1);

    // Adding a dock gives it to the window, which deletes it at the end of the slot. That is why
    // the docks are plain pointers here.
    for (AbstractChannelWidget* dock : QList<AbstractChannelWidget*>{inputDock, outputDock, lineDock})
        window.addDockWidget(Qt::TopDockWidgetArea, dock, Qt::Vertical);
    window.resize(1500, 900);
    window.show();
    // Grabbing waits until the window is on screen, when the layouts have their final sizes.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The bump between 6.0 and 6.3 s is there to cross the saturation line at 4.0. Without it the
    // signal stays at or below 2 + 1.5 + 0.2 = 3.7; with 2.5 added it starts near 5.4.
    feed(inputDock, 10, 2000, [](int, double t) {
        return 2.0 + 1.5 * std::sin(2 * M_PI * 0.4 * t) + 0.2 * std::sin(2 * M_PI * 60 * t) + (t > 6.0 && t < 6.3 ? 2.5 : 0);
    });
    feed(outputDock, 10, 2000, [](int, double t) { return std::fmod(t, 0.1) < 0.03 ? 1.0 : 0.0; });
    feed(lineDock, 10, 2000, [](int, double t) { return std::fmod(t, 1.0) < 0.5 ? 1.0 : 0.0; });
    QTest::qWait(300);
    QVERIFY(window.grab().save(mDir + QStringLiteral("/issue-20-docks.png")));

    // While acquiring: the docks are locked.
    for (AbstractChannelWidget* dock : QList<AbstractChannelWidget*>{inputDock, outputDock, lineDock})
        dock->blockForAcquisitionReceived(true);
    // Applied on top of the acquisition lock and over the earlier interleaved state, so the second
    // picture shows the dock with both locks.
    outputDock->setAsLockInFor(0);
    QTest::qWait(100);
    QVERIFY(outputDock->grab().save(mDir + QStringLiteral("/issue-20-dock-lockin.png")));
}

void TestConsoleScreens::dialogs()
{
    // Shows, grabs and hides one dialog. A failed check leaves only this lambda: the test is
    // marked as failed, but the remaining dialogs still get their pictures.
    const auto save = [this](QWidget* widget, const QString& name) {
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        QTest::qWait(150);
        QVERIFY(widget->grab().save(mDir + QStringLiteral("/issue-20-%1.png").arg(name)));
        widget->hide();
    };

    GraphOptionsDialog options;
    options.setChannelName(QStringLiteral("Analog In. | Ch.1"));
    auto raw = trace(QStringLiteral("AIn-1 - Raw"), QColor(26, 188, 156), 1, 0);
    auto filtered = trace(QStringLiteral("AIn-1 filtered"), QColor(231, 76, 60), 6, 1);
    filtered->penSize = 2;
    auto lockin = trace(QStringLiteral("AIn-1 - Dem (AOut-2)"), QColor(52, 152, 219), 7, 2);
    lockin->ptsStyle = 4;
    lockin->penStyle = 2;
    // The order matches the trace indices 0, 1 and 2. The second and third records carry pen and
    // point styles that differ from the defaults, to fill more of the form.
    options.setGraphsProperties({raw, filtered, lockin});
    save(&options, QStringLiteral("graphoptions"));

    ConsoleLegend legend;
    auto input = QSharedPointer<AInSettings>::create();
    input->setChannelIndex(0);
    // The scoped pointers own these docks, which are never put in a window. The legend is declared
    // earlier and so is destroyed after them.
    QScopedPointer<AbstractChannelWidget> inputDock(AbstractChannelWidget::createForSettings(input, testsupport::consoleGlobals()));
    inputDock->getChannelPlot()->setGraphsProperties({raw, filtered, lockin});
    auto line = QSharedPointer<TTLSettings>::create();
    line->setChannelIndex(3);
    line->setMode(nsConsoleDevices::InputMode);
    QScopedPointer<AbstractChannelWidget> lineDock(AbstractChannelWidget::createForSettings(line, testsupport::consoleGlobals()));
    lineDock->getChannelPlot()->setGraphsProperties({trace(QStringLiteral("DI/O-4"), QColor(155, 89, 182), 5, 0)});
    legend.addChannelWidget(inputDock.data());
    legend.addChannelWidget(lineDock.data());
    save(&legend, QStringLiteral("legend"));

    ZoomingMenu zoom;
    // The fields are found by object name and filled directly, so the picture shows a menu in use
    // rather than an empty one.
    zoom.findChild<QCheckBox*>(QStringLiteral("cb_syncY"))->setChecked(true);
    zoom.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_minTime"))->setValue(10.0);
    save(&zoom, QStringLiteral("zoom"));

    QCustomPlot plot;
    QCPGraph* graph = plot.addGraph();
    graph->setName(QStringLiteral("AIn-1"));
    // 100 points from 0 to 9.9, so the notes at 1.2, 4.5 and 7.0 all fall on the curve. The plot
    // itself is never shown.
    for (int i = 0; i < 100; ++i)
        graph->addData(i * 0.1, std::sin(i * 0.1));
    NoteViewer notes;
    for (const auto& [title, key, text] : {std::make_tuple("Stim", 1.2, "onset"), std::make_tuple("Lick", 4.5, "first lick"),
                                           std::make_tuple("Drift", 7.0, "baseline drift")}) {
        auto* marker = new QCPPointMarker(&plot);
        marker->setGraph(graph);
        marker->setGraphKey(key);
        marker->setIsNote(true);
        marker->setTitle(QString::fromUtf8(title));
        marker->setText(QString::fromUtf8(text));
        // The time is derived from the same key as the position, so the two columns of a note
        // cannot disagree.
        marker->setTime(keyToTime(key));
        notes.onAddNoteReceived(marker);
    }
    notes.open();
    save(&notes, QStringLiteral("notes"));

    TimeSeries series;
    // Three series of 10 s with 5 s between them last about 40 s, so the picture taken after 1.5 s
    // falls early in the first one.
    series.findChild<QSpinBox*>(QStringLiteral("sb_nbOfSeries"))->setValue(3);
    series.findChild<QTimeEdit*>(QStringLiteral("te_intervalBetSeries"))->setTime(QTime(0, 0, 5));
    series.findChild<QTimeEdit*>(QStringLiteral("te_timeOn"))->setTime(QTime(0, 0, 10));
    series.show();
    series.findChild<QPushButton*>(QStringLiteral("pb_launch"))->click();
    QTest::qWait(1500);
    save(&series, QStringLiteral("timeseries"));
    // The same button is pressed again once the picture is saved, before the dialog goes out of
    // scope.
    series.findChild<QPushButton*>(QStringLiteral("pb_launch"))->click();
}

QTEST_MAIN(TestConsoleScreens)
#include "test_consolescreens.moc"
