#pragma once

#include <QMainWindow>
#include <QSharedPointer>

class QDockWidget;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QAbstractButton;
class QTabWidget;
class QToolButton;
class QtAwesome;

// The form the photometry and electrophysiology windows share: a control dock with the
// Acquisition, Configuration and View tabs above an acquisition dock whose scroll area holds
// the dock window of the channel docks. The widgets are named as their object names.
struct ConsoleWindowForm
{
    QDockWidget* dw_ctrl = nullptr;
    QTabWidget* ctrl_tabwidget = nullptr;
    QToolButton* tb_live = nullptr;
    QToolButton* tb_record = nullptr;
    QToolButton* tb_timeseries = nullptr;
    QFrame* line = nullptr;
    QToolButton* tb_export = nullptr;
    QToolButton* tb_saveoptions = nullptr;
    QGroupBox* gb_targetfile = nullptr;
    QLineEdit* le_targetfile = nullptr;
    QLabel* lb_targetfileinfo = nullptr;
    QLabel* lb_decimation = nullptr;
    QToolButton* tb_addchannel = nullptr;
    QFrame* line_6 = nullptr;
    QToolButton* tb_clearview = nullptr;
    QFrame* line_4 = nullptr;
    QToolButton* tb_saveconfig = nullptr;
    QToolButton* tb_loadconfig = nullptr;
    QToolButton* tb_autoscroll = nullptr;
    QDoubleSpinBox* dsb_autoscroll = nullptr;
    QFrame* line_2 = nullptr;
    QToolButton* tb_resetzoom = nullptr;
    QToolButton* tb_defaultzoom = nullptr;
    QFrame* line_3 = nullptr;
    QToolButton* tb_showlegend = nullptr;
    QToolButton* tb_shownotes = nullptr;
    QDockWidget* dw_acqview = nullptr;
    QScrollArea* sa_acqview = nullptr;
};

namespace consoleWindowForm
{
// FontAwesome 4.7 characters of the live and record buttons, idle and running.
constexpr int playGlyph = 0xF04B;
constexpr int stopGlyph = 0xF0C8;
constexpr int recordGlyph = 0xF111;

// Builds the form's widgets on the window (docks not placed yet); the Configuration tab is
// the current one.
void build(QMainWindow* window, ConsoleWindowForm& form);
// The buttons' icons (none without the icon font).
void setIcons(const ConsoleWindowForm& form, QtAwesome* awesome);
// The live or the record button (whichever `button` is) shown idle or running: its text
// ("Live" or "Record", "Stop" while running) and icon.
void showRunning(const ConsoleWindowForm& form, QToolButton* button, bool running, QtAwesome* awesome);
// Checks or unchecks a button without its toggled signal.
void setCheckedSilently(QAbstractButton* button, bool checked);
// The control dock above the acquisition dock, both movable between the top and bottom
// areas only. The tabs sit in the returned control window, which the control dock shows.
QSharedPointer<QMainWindow> placeDocks(QMainWindow* window, const ConsoleWindowForm& form);
// The dock window of the channel docks, in the acquisition dock's scroll area.
QMainWindow* createDockWindow(QMainWindow* window, const ConsoleWindowForm& form, QMainWindow::DockOptions options);
} // namespace consoleWindowForm
