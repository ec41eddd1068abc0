/*
 * Builds the widgets of a console window and arranges its two docks, but connects no signals:
 * behaviour is left to the caller. build must run first, because the other functions that take the
 * form use its pointers unchecked. placeDocks then moves the tabs into a nested control window,
 * and createDockWindow fills the scroll area that build left empty. setIcons and showRunning can
 * follow once the buttons exist; both accept a null icon font and then set empty icons. Qt's
 * parent links own the widgets, so the form itself deletes nothing.
 */
#include "console/ConsoleWindowForm.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

#include "console/ConsoleWindowTexts.h"
#include "platform/qtawesome/QtAwesome.h"

using namespace consoleWindowTexts;

namespace consoleWindowForm
{
namespace
{
// FontAwesome 4.7 characters of the other buttons.
constexpr int clockGlyph = 0xF017;
constexpr int floppyGlyph = 0xF0C7;
constexpr int pencilGlyph = 0xF044;
constexpr int plusGlyph = 0xF055;
constexpr int crossGlyph = 0xF057;
constexpr int uploadGlyph = 0xF093;
constexpr int downloadGlyph = 0xF019;
constexpr int refreshGlyph = 0xF021;
constexpr int magnifierGlyph = 0xF002;
constexpr int cogGlyph = 0xF013;
constexpr int tagsGlyph = 0xF02C;
constexpr int stickyNoteGlyph = 0xF249;

// At least width × height, wider where the text needs it: the texts are never elided.
QToolButton* makeToolButton(QWidget* parent, const QString& name, const QString& text, int width = 95,
                            int height = 100)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The hint depends on the text, icon size and style, so it is read after they are set. With
    // width 95, a hint of 120 gives a minimum of 120 and a hint of 70 gives 95. It is measured
    // once: a text set later does not change this minimum.
    button->setMinimumSize(qMax(width, button->sizeHint().width()), height);
    // Equal minimum and maximum pin the height, so the buttons of a row line up whatever their
    // text.
    button->setMaximumHeight(height);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return button;
}

QFrame* makeLine(QWidget* parent, const QString& name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A tab of one row of widgets, pushed to the left.
QWidget* makeTab(const QString& name, std::initializer_list<QWidget*> widgets, QWidget* tab)
{
    tab->setObjectName(name);
    // Passing the tab to the constructor installs the row as its layout, and the tab then owns it.
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(6, 6, 6, 6);
    // The order of the list is the order on screen, from left to right.
    for (QWidget* w : widgets)
        row->addWidget(w);
    // The expanding spacer takes the spare width and so must be added last; put earlier, it would
    // push the widgets after it to the right. The layout owns it.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return tab;
}
} // namespace

void build(QMainWindow* window, ConsoleWindowForm& f)
{
    f.dw_ctrl = new QDockWidget(window);
    f.dw_ctrl->setObjectName(QStringLiteral("dw_ctrl"));
    f.dw_ctrl->setWindowTitle(translated("Controls & Settings"));
    // The closable feature is left out, so the dock has no close button and the user cannot lose
    // the controls.
    f.dw_ctrl->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The minimum here and the maximum below pin the height at 185, while the width may grow
    // beyond 1045.
    f.dw_ctrl->setMinimumSize(1045, 185);
    f.dw_ctrl->setMaximumHeight(185);

    // This parent is temporary: placeDocks hands the tab widget to the control window.
    f.ctrl_tabwidget = new QTabWidget(f.dw_ctrl);
    f.ctrl_tabwidget->setObjectName(QStringLiteral("ctrl_tabwidget"));

    // Acquisition.
    auto* acquisition = new QWidget();
    f.tb_live = makeToolButton(acquisition, QStringLiteral("tb_live"), liveText);
    // A checkable button keeps its pressed state, which code can correct through
    // setCheckedSilently without setting off the button's action.
    f.tb_live->setCheckable(true);
    f.tb_record = makeToolButton(acquisition, QStringLiteral("tb_record"), recordText);
    f.tb_record->setCheckable(true);
    f.tb_timeseries = makeToolButton(acquisition, QStringLiteral("tb_timeseries"), translated("Time Series"));
    f.tb_timeseries->setCheckable(true);
    f.line = makeLine(acquisition, QStringLiteral("line"));
    f.tb_export = makeToolButton(acquisition, QStringLiteral("tb_export"), translated("Export Data"));
    f.tb_saveoptions = makeToolButton(acquisition, QStringLiteral("tb_saveoptions"), translated("Saving\nOptions"));
    f.gb_targetfile = new QGroupBox(translated("Target File"), acquisition);
    f.gb_targetfile->setObjectName(QStringLiteral("gb_targetfile"));
    f.gb_targetfile->setMinimumWidth(300);
    auto* target = new QVBoxLayout(f.gb_targetfile);
    f.le_targetfile = new QLineEdit(f.gb_targetfile);
    f.le_targetfile->setObjectName(QStringLiteral("le_targetfile"));
    // The user can select and copy the path but not type one.
    f.le_targetfile->setReadOnly(true);
    f.le_targetfile->setFixedHeight(25);
    f.lb_targetfileinfo = new QLabel(translated("* Only used in record & time series mode"), f.gb_targetfile);
    f.lb_targetfileinfo->setObjectName(QStringLiteral("lb_targetfileinfo"));
    f.lb_targetfileinfo->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    f.lb_decimation = new QLabel(decimationOffText, f.gb_targetfile);
    f.lb_decimation->setObjectName(QStringLiteral("lb_decimation"));
    f.lb_decimation->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    target->addWidget(f.le_targetfile);
    target->addWidget(f.lb_targetfileinfo);
    target->addWidget(f.lb_decimation);
    makeTab(QStringLiteral("tab_acquisition"),
            {f.tb_live, f.tb_record, f.tb_timeseries, f.line, f.tb_export, f.tb_saveoptions, f.gb_targetfile},
            acquisition);
    f.ctrl_tabwidget->addTab(acquisition, translated("Acquisition"));

    // Configuration.
    auto* configuration = new QWidget();
    f.tb_addchannel = makeToolButton(configuration, QStringLiteral("tb_addchannel"), translated("Add Channel"));
    f.line_6 = makeLine(configuration, QStringLiteral("line_6"));
    // The line break keeps the button narrow, since the width follows the longest line. The space
    // and the break are part of the lookup key, so a translation must be filed under exactly this
    // text.
    f.tb_clearview =
        makeToolButton(configuration, QStringLiteral("tb_clearview"), translated("Clear \nConfiguration"));
    f.line_4 = makeLine(configuration, QStringLiteral("line_4"));
    f.tb_saveconfig =
        makeToolButton(configuration, QStringLiteral("tb_saveconfig"), translated("Save \nConfiguration"));
    f.tb_loadconfig =
        makeToolButton(configuration, QStringLiteral("tb_loadconfig"), translated("Load \nConfiguration"));
    makeTab(QStringLiteral("tab_configuration"),
            {f.tb_addchannel, f.line_6, f.tb_clearview, f.line_4, f.tb_saveconfig, f.tb_loadconfig}, configuration);
    f.ctrl_tabwidget->addTab(configuration, translated("Configuration"));

    // View.
    auto* view = new QWidget();
    f.tb_autoscroll = makeToolButton(view, QStringLiteral("tb_autoscroll"), translated("Autoscrolling"));
    f.tb_autoscroll->setCheckable(true);
    // Checked before anything is connected, so no slot hears of it: code that depends on
    // autoscrolling has to read this initial state itself.
    f.tb_autoscroll->setChecked(true);
    f.dsb_autoscroll = new QDoubleSpinBox(view);
    f.dsb_autoscroll->setObjectName(QStringLiteral("dsb_autoscroll"));
    f.dsb_autoscroll->setDecimals(1);
    // The range is set before the value because a spin box clamps to its current range. Its
    // default upper limit is 99.99, so a start value of 120 set first would be cut down.
    f.dsb_autoscroll->setRange(1.0, 120.0);
    f.dsb_autoscroll->setSingleStep(0.5);
    f.dsb_autoscroll->setValue(10.0);
    f.dsb_autoscroll->setSuffix(QStringLiteral(" s."));
    f.dsb_autoscroll->setAlignment(Qt::AlignCenter);
    f.dsb_autoscroll->setMinimumHeight(25);
    f.line_2 = makeLine(view, QStringLiteral("line_2"));
    f.tb_resetzoom = makeToolButton(view, QStringLiteral("tb_resetzoom"), translated("Reset Zoom"));
    // Without a text, the button can be 40 by 40 instead of the usual size, and its icon alone
    // identifies it.
    f.tb_defaultzoom = makeToolButton(view, QStringLiteral("tb_defaultzoom"), QString(), 40, 40);
    f.line_3 = makeLine(view, QStringLiteral("line_3"));
    f.tb_showlegend = makeToolButton(view, QStringLiteral("tb_showlegend"), showLegendText, 90, 100);
    f.tb_showlegend->setCheckable(true);
    f.tb_shownotes = makeToolButton(view, QStringLiteral("tb_shownotes"), showNotesText, 90, 100);
    f.tb_shownotes->setCheckable(true);
    makeTab(QStringLiteral("tab_view"),
            {f.tb_autoscroll, f.dsb_autoscroll, f.line_2, f.tb_resetzoom, f.tb_defaultzoom, f.line_3,
             f.tb_showlegend, f.tb_shownotes},
            view);
    f.ctrl_tabwidget->addTab(view, translated("View"));
    // Tabs count from 0 in the order they were added, so 1 is Configuration. A tab inserted before
    // it would need a new index here.
    f.ctrl_tabwidget->setCurrentIndex(1);

    // Help → Help, then a click on a control, shows what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {f.tb_live, "<b>Live</b> starts the console's inputs and outputs and shows the traces without writing a "
                    "file. Press again to stop."},
        {f.tb_record, "<b>Record</b> starts like Live and writes every sample to the target file (a data file "
                      "\".orvex\" or CSV, as the saving options say). While it runs, the target-file box shows "
                      "the elapsed time and what the file holds; Stop finishes the file under its name."},
        {f.tb_timeseries, "<b>Time Series</b> records a number of runs of a set length with a pause between "
                          "them, each to its own file."},
        {f.tb_export, "<b>Export Data</b> writes the traces shown now to a file you choose."},
        {f.tb_saveoptions, "<b>Saving Options</b>: the file's name, folder and format (data file or CSV) and "
                           "the decimation of what is saved."},
        {f.gb_targetfile, "The file the next recording goes to. An existing file is replaced only after you "
                          "confirm it, and only by the finished recording."},
        {f.tb_addchannel, "<b>Add Channel</b> opens the channel dialog: analog inputs (plain, interleaved or "
                          "lock-in), analog and digital outputs, and the headstages of this console."},
        {f.tb_clearview, "<b>Clear Configuration</b> stops and removes every channel of this console."},
        {f.tb_saveconfig, "<b>Save Configuration</b> writes the channels and their settings to a configuration "
                          "file, to load again later."},
        {f.tb_loadconfig, "<b>Load Configuration</b> replaces the channels with those of a configuration "
                          "file."},
        {f.tb_autoscroll, "<b>Autoscrolling</b> keeps the newest samples in view; the box beside it sets how "
                          "many seconds the plots show."},
        {f.dsb_autoscroll, "How many seconds the plots show while autoscrolling, 1 to 120 s."},
        {f.tb_resetzoom, "<b>Reset Zoom</b> fits every plot to its traces."},
        {f.tb_defaultzoom, "Opens the zoom settings: the time axis on each plot's best range or a fixed one, the "
                           "value axes on their best range or one range in volts for all."},
        {f.le_targetfile, "The file the next recording goes to, and while it records the elapsed time and what "
                          "the file holds."},
        {f.tb_showlegend, "Shows or hides the legend of the traces."},
        {f.tb_shownotes, "Shows or hides the notes taken during the recording."},
    };
    // A widget with no text of its own passes the question to its parent, so the two labels in the
    // target-file box answer with the box's text.
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(translated(text));

    f.dw_acqview = new QDockWidget(window);
    f.dw_acqview->setObjectName(QStringLiteral("dw_acqview"));
    f.dw_acqview->setWindowTitle(translated("Acquisition View"));
    f.dw_acqview->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Stays empty until createDockWindow gives it a widget.
    f.sa_acqview = new QScrollArea(f.dw_acqview);
    f.sa_acqview->setObjectName(QStringLiteral("sa_acqview"));
    f.sa_acqview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f.sa_acqview->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The content follows the size of the area and scrolls only once its minimum size no longer
    // fits.
    f.sa_acqview->setWidgetResizable(true);
    f.dw_acqview->setWidget(f.sa_acqview);
}

void showRunning(const ConsoleWindowForm& form, QToolButton* button, bool running, QtAwesome* awesome)
{
    // Any button other than the live one is treated as the record button, so the time series
    // button must not be passed here. For the live button, running shows the stop glyph and
    // "Stop", idle the play glyph and "Live".
    const bool live = button == form.tb_live;
    const int glyph = running ? stopGlyph : live ? playGlyph : recordGlyph;
    button->setText(running ? stopButtonText : live ? liveText : recordText);
    button->setIcon(awesome ? awesome->icon(glyph) : QIcon());
}

void setCheckedSilently(QAbstractButton* button, bool checked)
{
    // setChecked emits toggled when the state changes, which would run the button's action as if
    // the user had clicked. The earlier blocking state is kept and put back, so a caller that had
    // already blocked the button finds it still blocked.
    const bool blocked = button->blockSignals(true);
    button->setChecked(checked);
    button->blockSignals(blocked);
}

void setIcons(const ConsoleWindowForm& f, QtAwesome* awesome)
{
    // One place for the null check: without the icon font each button gets an empty icon.
    const auto icon = [awesome](int character) { return awesome ? awesome->icon(character) : QIcon(); };
    f.tb_live->setIcon(icon(playGlyph));
    f.tb_record->setIcon(icon(recordGlyph));
    // The text goes back to idle together with the icon, so a call during a recording would make
    // the button look stopped. The live button gets only its idle icon here.
    f.tb_record->setText(recordText);
    f.tb_timeseries->setIcon(icon(clockGlyph));
    f.tb_export->setIcon(icon(floppyGlyph));
    f.tb_saveoptions->setIcon(icon(pencilGlyph));
    f.tb_addchannel->setIcon(icon(plusGlyph));
    f.tb_clearview->setIcon(icon(crossGlyph));
    f.tb_saveconfig->setIcon(icon(uploadGlyph));
    f.tb_loadconfig->setIcon(icon(downloadGlyph));
    f.tb_autoscroll->setIcon(icon(refreshGlyph));
    f.tb_resetzoom->setIcon(icon(magnifierGlyph));
    f.tb_defaultzoom->setIcon(icon(cogGlyph));
    f.tb_showlegend->setIcon(icon(tagsGlyph));
    f.tb_shownotes->setIcon(icon(stickyNoteGlyph));
}

QSharedPointer<QMainWindow> placeDocks(QMainWindow* window, const ConsoleWindowForm& f)
{
    // Replaces Qt's default options, which include tabbed docks: the two docks can be stacked but
    // not dropped onto each other as tabs.
    window->setDockOptions(QMainWindow::AnimatedDocks);
    for (QDockWidget* dock : {f.dw_ctrl, f.dw_acqview}) {
        dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        // Without this, a right click would reach the main window, whose default menu can hide
        // docks.
        dock->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    window->addDockWidget(Qt::TopDockWidgetArea, f.dw_ctrl);
    window->addDockWidget(Qt::BottomDockWidgetArea, f.dw_acqview);
    window->splitDockWidget(f.dw_ctrl, f.dw_acqview, Qt::Vertical);
    // The caller must keep the returned pointer for as long as the controls are shown: when the
    // last copy goes, the control window is deleted together with the tabs inside it.
    QSharedPointer<QMainWindow> controlWindow(new QMainWindow(window));
    controlWindow->setObjectName(QStringLiteral("controlWindow"));
    // Takes the tab widget over from the control dock, its parent since build.
    controlWindow->setCentralWidget(f.ctrl_tabwidget);
    controlWindow->setDockOptions(QMainWindow::AnimatedDocks);
    f.dw_ctrl->setWidget(controlWindow.data());
    return controlWindow;
}

QMainWindow* createDockWindow(QMainWindow* window, const ConsoleWindowForm& f, QMainWindow::DockOptions options)
{
    auto* dockWindow = new QMainWindow(window);
    dockWindow->setObjectName(QStringLiteral("dockWindow"));
    dockWindow->setDockOptions(options);
    dockWindow->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // Embeds the new main window as a child of the scroll area, which takes ownership. QScrollArea
    // deletes the widget it held before, so a second call would destroy the earlier dock window
    // and the channel docks in it.
    f.sa_acqview->setWidget(dockWindow);
    f.sa_acqview->setWidgetResizable(true);
    return dockWindow;
}
} // namespace consoleWindowForm
