#pragma once

// What the tests check of either console: both are built on the same controller and window
// base and form, so the start and stop signals, the target file, the form's rows, the legend
// and notes toggles and the display timer's driver are checked the same way for the
// electrophysiology and photometry consoles.
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "console/ConsoleWindowTexts.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/NoteViewer.h"
#include "datafile/SavingMenu.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "realtime/RealTimeOperation.h"
#include "tests/support/ButtonRoom.h"
#include "tests/support/ConsoleChannels.h"
#include "tests/support/ScriptedPrompt.h"

// The console's next recording goes to <folder>/<name>_0000 with the given extension, as the
// saving menu sets it; the window's saving record is returned for further settings.
inline QSharedPointer<SavingProperties> setRecordingTarget(AbstractConsoleView* view, const QString& folder,
                                                           const QString& name, int extension = 0)
{
    auto properties = view->getSavingProperties();
    properties->folder = folder;
    properties->fileName = name;
    properties->fileIndex = 0;
    properties->extension = extension;
    view->getSavingMenu()->setFileName(name);
    view->setSavingPath(folder);
    return properties;
}

// Whether the timer's ticks reach the plot's slot (the probe reconnects it).
inline bool timerReaches(QTimer* timer, ChannelPlot* plot, void (ChannelPlot::*slot)())
{
    const bool connected = QObject::disconnect(timer, &QTimer::timeout, plot, slot);
    if (connected)
        QObject::connect(timer, &QTimer::timeout, plot, slot, Qt::UniqueConnection);
    return connected;
}

// Whether the display timer drives the plot's autoscrolling update.
inline bool drivesUpdate(QTimer* timer, ChannelPlot* plot)
{
    return timerReaches(timer, plot, &ChannelPlot::updatePlot);
}

// The rows of the console form every console window shows: object name, class, text and the
// fixed size of a row button (invalid when not fixed).
inline void addConsoleFormRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::newRow("tb_live") << "tb_live" << "QToolButton" << "Live" << QSize();
    QTest::newRow("tb_record") << "tb_record" << "QToolButton" << "Record" << QSize(95, 100);
    QTest::newRow("tb_timeseries") << "tb_timeseries" << "QToolButton" << "Time Series" << QSize(95, 100);
    QTest::newRow("tb_export") << "tb_export" << "QToolButton" << "Export Data" << QSize(95, 100);
    QTest::newRow("tb_saveoptions") << "tb_saveoptions" << "QToolButton" << "Saving\nOptions" << QSize(95, 100);
    QTest::newRow("tb_addchannel") << "tb_addchannel" << "QToolButton" << "Add Channel" << QSize(95, 100);
    QTest::newRow("tb_clearview") << "tb_clearview" << "QToolButton" << "Clear \nConfiguration" << QSize(95, 100);
    QTest::newRow("tb_saveconfig") << "tb_saveconfig" << "QToolButton" << "Save \nConfiguration" << QSize(95, 100);
    QTest::newRow("tb_loadconfig") << "tb_loadconfig" << "QToolButton" << "Load \nConfiguration" << QSize(95, 100);
    QTest::newRow("tb_autoscroll") << "tb_autoscroll" << "QToolButton" << "Autoscrolling" << QSize(95, 100);
    QTest::newRow("tb_resetzoom") << "tb_resetzoom" << "QToolButton" << "Reset Zoom" << QSize(95, 100);
    QTest::newRow("tb_defaultzoom") << "tb_defaultzoom" << "QToolButton" << "" << QSize(40, 40);
    QTest::newRow("tb_showlegend") << "tb_showlegend" << "QToolButton" << "Show Legend" << QSize(90, 100);
    QTest::newRow("tb_shownotes") << "tb_shownotes" << "QToolButton" << "Show Note(s)" << QSize(90, 100);
    QTest::newRow("gb_targetfile") << "gb_targetfile" << "QGroupBox" << "Target File" << QSize();
    QTest::newRow("lb_targetfileinfo") << "lb_targetfileinfo" << "QLabel" << "* Only used in record & time series mode"
                                       << QSize();
    QTest::newRow("lb_decimation") << "lb_decimation" << "QLabel" << "Decimation OFF" << QSize();
    QTest::newRow("dw_ctrl") << "dw_ctrl" << "QDockWidget" << "Controls & Settings" << QSize();
    QTest::newRow("dw_acqview") << "dw_acqview" << "QDockWidget" << "Acquisition View" << QSize();
}

// The widget of the current row of addConsoleFormRows as the window shows it. The default-zoom
// button's style is the console's own; withIcons: every tool button shows an icon.
inline void verifyConsoleFormRow(const AbstractConsoleView& view, Qt::ToolButtonStyle defaultZoomStyle, bool withIcons)
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(QSize, size);
    auto* widget = view.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    if (auto* button = qobject_cast<QToolButton*>(widget)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->iconSize(), QSize(32, 32));
        if (withIcons)
            QVERIFY(!button->icon().isNull());
        QCOMPARE(button->toolButtonStyle(),
                 name == QStringLiteral("tb_defaultzoom") ? defaultZoomStyle : Qt::ToolButtonTextUnderIcon);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(box->title(), text);
        QCOMPARE(box->minimumWidth(), 300);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->styleSheet(), QStringLiteral("color: #3d8ec9"));
    } else if (auto* dock = qobject_cast<QDockWidget*>(widget)) {
        QCOMPARE(dock->windowTitle(), text);
        QVERIFY(!(dock->features() & QDockWidget::DockWidgetClosable));
    }
    if (size.isValid())
        verifyRowButtonRoom(widget, size);
}

// The window as a whole, as it opens: its size, the control tabs, the autoscrolling and the
// target file.
inline void verifyConsoleWindowAsOpened(AbstractConsoleView& view, const QSize& windowSize)
{
    const AbstractConsoleView::Form& f = view.form();
    QCOMPARE(view.size(), windowSize);
    QCOMPARE(f.ctrl_tabwidget->currentIndex(), 1);
    QCOMPARE(f.ctrl_tabwidget->tabText(0), QStringLiteral("Acquisition"));
    QCOMPARE(f.ctrl_tabwidget->tabText(2), QStringLiteral("View"));
    QCOMPARE(f.dw_ctrl->minimumSize(), QSize(1045, 185));
    QCOMPARE(f.dw_ctrl->maximumHeight(), 185);
    QCOMPARE(f.dsb_autoscroll->value(), 10.0);
    QCOMPARE(f.dsb_autoscroll->maximum(), 120.0);
    QCOMPARE(f.dsb_autoscroll->suffix(), QStringLiteral(" s."));
    QVERIFY(f.tb_autoscroll->isChecked());
    QVERIFY(f.le_targetfile->isReadOnly());
    QCOMPARE(f.sa_acqview->widget(), view.getDockWindow());
}

// The legend and notes toggles show and hide their windows and say which they will do next;
// the note viewer closed by its own title bar takes its button back.
inline void verifyLegendAndNotesButtons(AbstractConsoleView& view)
{
    using namespace consoleWindowTexts;
    const AbstractConsoleView::Form& f = view.form();
    f.tb_showlegend->click();
    QCOMPARE(f.tb_showlegend->text(), hideLegendText);
    QVERIFY(f.tb_showlegend->isChecked());
    QVERIFY(view.getLegend()->isVisible());
    f.tb_showlegend->click();
    QCOMPARE(f.tb_showlegend->text(), showLegendText);
    QVERIFY(!view.getLegend()->isVisible());
    f.tb_shownotes->click();
    QCOMPARE(f.tb_shownotes->text(), hideNotesText);
    QVERIFY(view.getNoteViewer()->isVisible());
    view.getNoteViewer()->close();
    QMetaObject::invokeMethod(&view, "onClosingNoteViewerReceived");
    QCOMPARE(f.tb_shownotes->text(), showNotesText);
    QVERIFY(!f.tb_shownotes->isChecked());
}

// A console with an input set up: its start and its stop are each signalled once (followers
// start and stop once), a stop of a console that runs nothing not at all.
inline void verifyStartAndStopSignalledOnce(AbstractConsole& console)
{
    QSignalSpy started(&console, &AbstractChannelController::startSignal);
    QSignalSpy stopped(&console, &AbstractChannelController::stopSignal);
    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    QCOMPARE(started.count(), 1);
    QCOMPARE(stopped.count(), 0);
    console.onStartStopReceived(false, nsConsoleDevices::RecordStart);
    QCOMPARE(started.count(), 1);
    QCOMPARE(stopped.count(), 1);
    console.onStartStopReceived(false, nsConsoleDevices::LiveStart);
    QCOMPARE(stopped.count(), 1);
}

// Saves the configuration of `source` with an analog input on `channel` and the rate value and
// code stored as given (earlier releases saved pairs that disagree) to `file`, chosen in the
// save dialog.
inline void saveWithRatePair(AbstractConsole& source, ScriptedPrompt& prompt, const QString& file, int channel,
                             int storedRate, int storedCode)
{
    source.onNewSignalSettingsReceived(makeAnalogIn(channel));
    const auto stored = source.globalSettings().analogIn();
    stored->setAcquisitionRate(quint16(storedRate));
    stored->setAcquisitionRateCode(quint16(storedCode));
    prompt.queuePath(file);
    source.saveHDF5Configuration();
}

// True once a console's status (spied on) has said that its saving is done.
inline bool savingDone(const QSignalSpy& status)
{
    for (const auto& args : status)
        if (args.first().toString().startsWith(QStringLiteral("Saving done")))
            return true;
    return false;
}

// Counts, by trace name, every point the real-time operations of the docks' traces hand to
// their traces, for as long as `context` lives.
inline void countProcessedPoints(const QList<QSharedPointer<AbstractChannelWidget>>& docks, QObject* context,
                                 QMap<QString, qint64>& produced)
{
    for (const auto& dock : docks) {
        for (QCPGraph* graph : dock->getPlot()->getAllGraphs()) {
            const auto model = qobject_cast<ChannelGraph*>(graph)->getDataModel();
            if (RealTimeOperation* operation = model ? model->getOperation() : nullptr) {
                const QString name = model->getName();
                QObject::connect(operation, &RealTimeOperation::sendProcessedData, context,
                                 [&produced, name](QVector<QPointF> points) { produced[name] += points.size(); });
            }
        }
    }
}
