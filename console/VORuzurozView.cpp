#include "console/VORuzurozView.h"

#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "console/ConsoleWindowTexts.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleLegend.h"
#include "consolewidgets/NoteViewer.h"
#include "consolewidgets/TimeSeries.h"
#include "consolewidgets/ZoomingMenu.h"
#include "consoledevices/realtime/RealTimeOperation.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plots/base/QCPPointMarker.h"

using namespace consoleWindowTexts;

namespace
{
// FontAwesome 4.7 characters of the buttons.
constexpr int playGlyph = 0xF04B;
constexpr int stopGlyph = 0xF0C8;
constexpr int recordGlyph = 0xF111;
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

// A trace name on an axis of its own wraps after this many characters.
constexpr int axisNameWrapLength = 14;
constexpr int axisNameWrapPosition = 15;
const QString voltAxisSuffix = QStringLiteral("\n(V)");

QToolButton* makeToolButton(QWidget* parent, const QString& name, const QString& text, int width = 95,
                            int height = 100)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(width, height);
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

QHBoxLayout* makeRow(QWidget* tab)
{
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(6, 6, 6, 6);
    return row;
}
} // namespace

VORuzurozView::VORuzurozView(QWidget* parent) : AbstractConsoleView()
{
    if (parent)
        setParent(parent);
    buildForm();
    setIcons();
    setupDocks();
    createDockWindow();
}

VORuzurozView::~VORuzurozView()
{
    // The docks live in the dock window, a child of this window: they go before it, through
    // their shared pointers, so none is deleted twice.
    const QList<QSharedPointer<AbstractChannelWidget>> widgets = mChannelWidgets;
    mChannelWidgets.clear();
    mLegend->clearLegend();
    for (const auto& widget : widgets)
        widget->disconnect(this);
    mControlWindow.reset();
}

// ---- form ----------------------------------------------------------------------------------

void VORuzurozView::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VORuzurozView"));
    resize(1168, 465);
    setWindowTitle(QStringLiteral("Form"));

    Form& f = mForm;
    f.dw_ctrl = new QDockWidget(this);
    f.dw_ctrl->setObjectName(QStringLiteral("dw_ctrl"));
    f.dw_ctrl->setWindowTitle(tr("Controls & Settings"));
    f.dw_ctrl->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    f.dw_ctrl->setMinimumSize(1045, 185);
    f.dw_ctrl->setMaximumHeight(185);

    f.ctrl_tabwidget = new QTabWidget(f.dw_ctrl);
    f.ctrl_tabwidget->setObjectName(QStringLiteral("ctrl_tabwidget"));

    // Acquisition.
    auto* acquisition = new QWidget();
    acquisition->setObjectName(QStringLiteral("tab_acquisition"));
    QHBoxLayout* row = makeRow(acquisition);
    f.tb_live = makeToolButton(acquisition, QStringLiteral("tb_live"), liveText);
    f.tb_live->setCheckable(true);
    f.tb_live->setMinimumSize(95, 100);
    f.tb_live->setMaximumSize(95, QWIDGETSIZE_MAX);
    f.tb_record = makeToolButton(acquisition, QStringLiteral("tb_record"), recordText);
    f.tb_record->setCheckable(true);
    f.tb_timeseries = makeToolButton(acquisition, QStringLiteral("tb_timeseries"), tr("Time Series"));
    f.tb_timeseries->setCheckable(true);
    f.line = makeLine(acquisition, QStringLiteral("line"));
    f.tb_export = makeToolButton(acquisition, QStringLiteral("tb_export"), tr("Export Data"));
    f.tb_saveoptions = makeToolButton(acquisition, QStringLiteral("tb_saveoptions"), tr("Saving\nOptions"));
    f.gb_targetfile = new QGroupBox(tr("Target File"), acquisition);
    f.gb_targetfile->setObjectName(QStringLiteral("gb_targetfile"));
    f.gb_targetfile->setMinimumWidth(300);
    auto* target = new QVBoxLayout(f.gb_targetfile);
    f.le_targetfile = new QLineEdit(f.gb_targetfile);
    f.le_targetfile->setObjectName(QStringLiteral("le_targetfile"));
    f.le_targetfile->setReadOnly(true);
    f.le_targetfile->setFixedHeight(25);
    f.lb_targetfileinfo = new QLabel(tr("* Only used in record & time series mode"), f.gb_targetfile);
    f.lb_targetfileinfo->setObjectName(QStringLiteral("lb_targetfileinfo"));
    f.lb_targetfileinfo->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    f.lb_decimation = new QLabel(tr("Decimation OFF"), f.gb_targetfile);
    f.lb_decimation->setObjectName(QStringLiteral("lb_decimation"));
    f.lb_decimation->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    target->addWidget(f.le_targetfile);
    target->addWidget(f.lb_targetfileinfo);
    target->addWidget(f.lb_decimation);
    for (QWidget* w : {static_cast<QWidget*>(f.tb_live), static_cast<QWidget*>(f.tb_record),
                       static_cast<QWidget*>(f.tb_timeseries), static_cast<QWidget*>(f.line),
                       static_cast<QWidget*>(f.tb_export), static_cast<QWidget*>(f.tb_saveoptions),
                       static_cast<QWidget*>(f.gb_targetfile)})
        row->addWidget(w);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.ctrl_tabwidget->addTab(acquisition, tr("Acquisition"));

    // Configuration.
    auto* configuration = new QWidget();
    configuration->setObjectName(QStringLiteral("tab_configuration"));
    row = makeRow(configuration);
    f.tb_addchannel = makeToolButton(configuration, QStringLiteral("tb_addchannel"), tr("Add Channel"));
    f.line_6 = makeLine(configuration, QStringLiteral("line_6"));
    f.tb_clearview = makeToolButton(configuration, QStringLiteral("tb_clearview"), tr("Clear \nConfiguration"));
    f.line_4 = makeLine(configuration, QStringLiteral("line_4"));
    f.tb_saveconfig = makeToolButton(configuration, QStringLiteral("tb_saveconfig"), tr("Save \nConfiguration"));
    f.tb_loadconfig = makeToolButton(configuration, QStringLiteral("tb_loadconfig"), tr("Load \nConfiguration"));
    for (QWidget* w : {static_cast<QWidget*>(f.tb_addchannel), static_cast<QWidget*>(f.line_6),
                       static_cast<QWidget*>(f.tb_clearview), static_cast<QWidget*>(f.line_4),
                       static_cast<QWidget*>(f.tb_saveconfig), static_cast<QWidget*>(f.tb_loadconfig)})
        row->addWidget(w);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.ctrl_tabwidget->addTab(configuration, tr("Configuration"));

    // View.
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("tab_view"));
    row = makeRow(view);
    f.tb_autoscroll = makeToolButton(view, QStringLiteral("tb_autoscroll"), tr("Autoscrolling"));
    f.tb_autoscroll->setCheckable(true);
    f.tb_autoscroll->setChecked(true);
    f.dsb_autoscroll = new QDoubleSpinBox(view);
    f.dsb_autoscroll->setObjectName(QStringLiteral("dsb_autoscroll"));
    f.dsb_autoscroll->setDecimals(1);
    f.dsb_autoscroll->setRange(1.0, 120.0);
    f.dsb_autoscroll->setSingleStep(0.5);
    f.dsb_autoscroll->setValue(10.0);
    f.dsb_autoscroll->setSuffix(QStringLiteral(" s."));
    f.dsb_autoscroll->setAlignment(Qt::AlignCenter);
    f.dsb_autoscroll->setMinimumHeight(25);
    f.line_2 = makeLine(view, QStringLiteral("line_2"));
    f.tb_resetzoom = makeToolButton(view, QStringLiteral("tb_resetzoom"), tr("Reset Zoom"));
    f.tb_defaultzoom = makeToolButton(view, QStringLiteral("tb_defaultzoom"), QString(), 40, 40);
    f.line_3 = makeLine(view, QStringLiteral("line_3"));
    f.tb_showlegend = makeToolButton(view, QStringLiteral("tb_showlegend"), showLegendText, 90, 100);
    f.tb_showlegend->setCheckable(true);
    f.tb_shownotes = makeToolButton(view, QStringLiteral("tb_shownotes"), showNotesText, 90, 100);
    f.tb_shownotes->setCheckable(true);
    for (QWidget* w : {static_cast<QWidget*>(f.tb_autoscroll), static_cast<QWidget*>(f.dsb_autoscroll),
                       static_cast<QWidget*>(f.line_2), static_cast<QWidget*>(f.tb_resetzoom),
                       static_cast<QWidget*>(f.tb_defaultzoom), static_cast<QWidget*>(f.line_3),
                       static_cast<QWidget*>(f.tb_showlegend), static_cast<QWidget*>(f.tb_shownotes)})
        row->addWidget(w);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.ctrl_tabwidget->addTab(view, tr("View"));
    f.ctrl_tabwidget->setCurrentIndex(1);

    f.dw_acqview = new QDockWidget(this);
    f.dw_acqview->setObjectName(QStringLiteral("dw_acqview"));
    f.dw_acqview->setWindowTitle(tr("Acquisition View"));
    f.dw_acqview->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    f.sa_acqview = new QScrollArea(f.dw_acqview);
    f.sa_acqview->setObjectName(QStringLiteral("sa_acqview"));
    f.sa_acqview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f.sa_acqview->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    f.sa_acqview->setWidgetResizable(true);
    f.dw_acqview->setWidget(f.sa_acqview);
}

QIcon VORuzurozView::awesomeIcon(int character) const
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(character) : QIcon();
}

void VORuzurozView::setIcons()
{
    Form& f = mForm;
    f.tb_live->setIcon(awesomeIcon(playGlyph));
    f.tb_record->setIcon(awesomeIcon(recordGlyph));
    f.tb_record->setText(recordText);
    f.tb_timeseries->setIcon(awesomeIcon(clockGlyph));
    f.tb_export->setIcon(awesomeIcon(floppyGlyph));
    f.tb_saveoptions->setIcon(awesomeIcon(pencilGlyph));
    f.tb_addchannel->setIcon(awesomeIcon(plusGlyph));
    f.tb_clearview->setIcon(awesomeIcon(crossGlyph));
    f.tb_saveconfig->setIcon(awesomeIcon(uploadGlyph));
    f.tb_loadconfig->setIcon(awesomeIcon(downloadGlyph));
    f.tb_autoscroll->setIcon(awesomeIcon(refreshGlyph));
    f.tb_resetzoom->setIcon(awesomeIcon(magnifierGlyph));
    f.tb_defaultzoom->setIcon(awesomeIcon(cogGlyph));
    f.tb_showlegend->setIcon(awesomeIcon(tagsGlyph));
    f.tb_shownotes->setIcon(awesomeIcon(stickyNoteGlyph));

    f.le_targetfile->setText(mSavingMenu->getTargetFile());

    connect(f.tb_addchannel, &QToolButton::clicked, this, &AbstractConsoleView::addChannelClicked);
    connect(f.tb_live, &QToolButton::toggled, this, &VORuzurozView::onLiveToggled);
    connect(f.tb_record, &QToolButton::toggled, this, &VORuzurozView::onRecordToggled);
    connect(f.tb_timeseries, &QToolButton::clicked, this, &VORuzurozView::onTimeSeriesClicked);
    connect(f.tb_saveoptions, &QToolButton::clicked, this, &VORuzurozView::onSavingMenuClicked);
    connect(f.tb_autoscroll, &QToolButton::toggled, this, &VORuzurozView::onAutoscrollingToggled);
    connect(f.tb_export, &QToolButton::clicked, this, &VORuzurozView::onExportDataClicked);
    connect(f.dsb_autoscroll, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &VORuzurozView::onAutoscrollingWindowChanged);
    connect(f.tb_resetzoom, &QToolButton::clicked, this, &VORuzurozView::onResetZoomClicked);
    connect(f.tb_clearview, &QToolButton::clicked, this, &VORuzurozView::onClearViewClicked);
    connect(f.tb_showlegend, &QToolButton::toggled, this, &VORuzurozView::onShowLegendToggled);
    connect(f.tb_shownotes, &QToolButton::toggled, this, &VORuzurozView::onShowNotesToggled);
    connect(f.tb_defaultzoom, &QToolButton::clicked, this, &VORuzurozView::onZoomingMenuClicked);
    connect(f.tb_saveconfig, &QToolButton::clicked, this, &AbstractConsoleView::askSaveHDF5Configuration);
    connect(f.tb_loadconfig, &QToolButton::clicked, this, &VORuzurozView::onLoadConfigurationClicked);

    mAcquisitionControls << f.tb_live << f.tb_record << f.tb_timeseries << f.tb_clearview << f.tb_export
                         << f.tb_saveoptions << f.tb_addchannel << f.tb_saveconfig << f.tb_loadconfig;
}

void VORuzurozView::setupDocks()
{
    setDockOptions(QMainWindow::AnimatedDocks);
    for (QDockWidget* dock : {mForm.dw_ctrl, mForm.dw_acqview}) {
        dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        dock->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    addDockWidget(Qt::TopDockWidgetArea, mForm.dw_ctrl);
    addDockWidget(Qt::BottomDockWidgetArea, mForm.dw_acqview);
    splitDockWidget(mForm.dw_ctrl, mForm.dw_acqview, Qt::Vertical);
    mControlWindow = QSharedPointer<QMainWindow>(new QMainWindow(this));
    mControlWindow->setObjectName(QStringLiteral("controlWindow"));
    mControlWindow->setCentralWidget(mForm.ctrl_tabwidget);
    mControlWindow->setDockOptions(QMainWindow::AnimatedDocks);
    mForm.dw_ctrl->setWidget(mControlWindow.data());
}

void VORuzurozView::createDockWindow()
{
    mDockWindow = new QMainWindow(this);
    mDockWindow->setObjectName(QStringLiteral("dockWindow"));
    mDockWindow->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                                | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    mDockWindow->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    mForm.sa_acqview->setWidget(mDockWindow);
    mForm.sa_acqview->setWidgetResizable(true);
}

// ---- simple overrides ----------------------------------------------------------------------

bool VORuzurozView::isRecordChecked()
{
    return mForm.tb_record->isChecked();
}

bool VORuzurozView::isLiveChecked() const
{
    return mForm.tb_live->isChecked();
}

QMainWindow* VORuzurozView::getDockWindow()
{
    return mDockWindow;
}

QByteArray VORuzurozView::saveWindowState()
{
    return mDockWindow->saveState(0);
}

void VORuzurozView::restoreWindowState(QByteArray state)
{
    mDockWindow->restoreState(state, 0);
}

void VORuzurozView::setDecimationLabel(bool enabled)
{
    mForm.lb_decimation->setText(enabled ? tr("Decimation ON") : tr("Decimation OFF"));
}

void VORuzurozView::updateConfig()
{
    emit sendUpdateConfig();
}

void VORuzurozView::updateTargetFilename(QString targetFilename)
{
    mForm.le_targetfile->setText(targetFilename);
}

// ---- add-channel dialog and settings -------------------------------------------------------

QString VORuzurozView::additionalAxisLabel(const QString& traceName)
{
    QString name = traceName;
    if (name.size() > axisNameWrapLength)
        name.insert(axisNameWrapPosition, QStringLiteral("-\n"));
    return name + voltAxisSuffix;
}

ChannelConfigurationView* VORuzurozView::channelConfigurationDialog() const
{
    return mChannelDialog.data();
}

void VORuzurozView::onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                             QMap<int, bool> triggerSources)
{
    auto* dialog = new ChannelConfigurationView(this);
    mChannelDialog = dialog;
    dialog->setConsoleDevices(devices, QMap<int, bool>(triggerSources));
    connect(dialog, &ChannelConfigurationView::sendApplySettings, this, &VORuzurozView::onApplySettingsReceived);
    connect(this, &VORuzurozView::sendUpdateConfig, dialog, &ChannelConfigurationView::onUpdateConfigReceived);
    dialog->exec();
    mChannelDialog.clear();
    dialog->deleteLater();
}

void VORuzurozView::stampDecimation(const QSharedPointer<SignalSettings>& settings) const
{
    const auto properties = getSavingProperties();
    if (!settings || !properties)
        return;
    settings->setDecimationFactor(properties->decimationFactor);
    settings->setIsUsingDecimation(properties->decimationEnabled);
}

void VORuzurozView::onApplySettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    stampDecimation(settings);
    emit sendNewSignalSettingsToDevices(settings);
}

void VORuzurozView::onEditedSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    stampDecimation(settings);
    // The channel already has its dock.
    settings->setNeedToAddView(false);
    emit sendNewSignalSettingsToDevices(settings);
}

// ---- acquisition buttons -------------------------------------------------------------------

void VORuzurozView::uncheckSilently(QToolButton* button)
{
    const bool blocked = button->blockSignals(true);
    button->setChecked(false);
    button->blockSignals(blocked);
}

void VORuzurozView::showRunning(QToolButton* button, bool running)
{
    if (button == mForm.tb_live) {
        button->setText(running ? stopButtonText : liveText);
        button->setIcon(awesomeIcon(running ? stopGlyph : playGlyph));
    } else {
        button->setText(running ? stopButtonText : recordText);
        button->setIcon(awesomeIcon(running ? stopGlyph : recordGlyph));
    }
}

void VORuzurozView::onLiveToggled(bool isToggled)
{
    if (!checkLiveStart()) {
        uncheckSilently(mForm.tb_live);
        return;
    }
    if (isToggled) {
        clearAllPlots();
        showRunning(mForm.tb_live, true);
        mDisplayTimer->start();
        setAcquisitionStatus(0);
        blockView(true, mForm.tb_live);
    } else {
        showRunning(mForm.tb_live, false);
        mDisplayTimer->stop();
        mDisplayTickCount = 0;
        // Locked until the controller reports that the last data were handled.
        blockView(true, nullptr);
        setAcquisitionStatus(1);
    }
    emit sendStartStopAcquisition(isToggled, nsConsoleDevices::LiveStart);
}

void VORuzurozView::startRecordingView(QToolButton* sender)
{
    clearAllPlots();
    showRunning(mForm.tb_record, true);
    mDisplayTimer->start();
    emit sendStartStopAcquisition(true, nsConsoleDevices::RecordStart);
    blockView(true, sender);
    setAcquisitionStatus(0);
}

void VORuzurozView::stopRecordingView()
{
    showRunning(mForm.tb_record, false);
    mDisplayTimer->stop();
    mDisplayTickCount = 0;
    blockView(true, nullptr);
    emit sendStartStopAcquisition(false, nsConsoleDevices::RecordStart);
    setAcquisitionStatus(1);
}

void VORuzurozView::onRecordToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
    // Start or stop follows the button's text: a recording started from the summary tab left
    // the button as it was.
    if (mForm.tb_record->text() != recordText) {
        // A stop is never refused, whatever became of the folder meanwhile.
        stopRecordingView();
        return;
    }
    // Saving path, channels, writable folder and a confirmed existing target; the target is
    // neither opened nor truncated, the saver replaces a confirmed file only with the complete
    // new one.
    if (!checkRecordingStart()) {
        uncheckSilently(mForm.tb_record);
        return;
    }
    startRecordingView(mForm.tb_record);
}

void VORuzurozView::onRecordToggledFromSummary()
{
    if (mChannelWidgets.isEmpty()) {
        uncheckSilently(mForm.tb_record);
        return;
    }
    if (mForm.tb_record->text() == recordText) {
        // Nobody confirmed a file here: one already at the target keeps the saver's rule and
        // the recording takes a free name beside it.
        if (const auto properties = getSavingProperties())
            properties->replaceExisting = false;
        clearAllPlots();
        showRunning(mForm.tb_record, true);
        const bool blocked = mForm.tb_record->blockSignals(true);
        mForm.tb_record->setChecked(true);
        mForm.tb_record->blockSignals(blocked);
        mDisplayTimer->start();
        emit sendStartStopAcquisition(true, nsConsoleDevices::RecordStart);
        blockView(true, qobject_cast<QToolButton*>(sender()));
        mForm.tb_record->setEnabled(true);
        setAcquisitionStatus(0);
        return;
    }
    showRunning(mForm.tb_record, false);
    mDisplayTimer->stop();
    mDisplayTickCount = 0;
    emit sendStartStopAcquisition(false, nsConsoleDevices::RecordStart);
    setAcquisitionStatus(1);
}

void VORuzurozView::setViewAfterSummaryStopAll()
{
    if (mForm.tb_live->text() == stopButtonText)
        mForm.tb_live->toggle();
    if (mForm.tb_record->text() == stopButtonText)
        mForm.tb_record->toggle();
}

void VORuzurozView::blockView(bool needToBlock, QToolButton* sender)
{
    emit blockForAcquisition(needToBlock);
    if (!mTimeSeries->isVisible()) {
        if (!needToBlock)
            mForm.tb_timeseries->setChecked(false);
        for (QWidget* control : qAsConst(mAcquisitionControls))
            control->setEnabled(!needToBlock);
    }
    // The button that started the acquisition stays usable to stop it.
    if (sender && sender != mForm.tb_timeseries)
        sender->setEnabled(true);
    if (sender != mForm.tb_timeseries)
        mTimeSeries->blockLaunching(needToBlock);
    for (const auto& widget : qAsConst(mChannelWidgets))
        widget->blockForAcquisitionReceived(needToBlock);
}

void VORuzurozView::onTimeSeriesClicked(bool isClicked)
{
    if (!isClicked)
        return;
    if (mChannelWidgets.isEmpty()) {
        uncheckSilently(mForm.tb_timeseries);
        showNoChannelError();
        return;
    }
    blockView(true, mForm.tb_timeseries);
    mTimeSeries->show();
}

// ---- legend and notes ----------------------------------------------------------------------

void VORuzurozView::onShowLegendToggled(bool isToggled)
{
    const bool blocked = mForm.tb_showlegend->blockSignals(true);
    mForm.tb_showlegend->setChecked(isToggled);
    mForm.tb_showlegend->blockSignals(blocked);
    mForm.tb_showlegend->setText(isToggled ? hideLegendText : showLegendText);
    if (isToggled) {
        mLegend->setWindowState(Qt::WindowNoState);
        mLegend->open();
    } else {
        mLegend->close();
    }
}

void VORuzurozView::onShowNotesToggled(bool isToggled)
{
    const bool blocked = mForm.tb_shownotes->blockSignals(true);
    mForm.tb_shownotes->setChecked(isToggled);
    mForm.tb_shownotes->blockSignals(blocked);
    mForm.tb_shownotes->setText(isToggled ? hideNotesText : showNotesText);
    if (isToggled) {
        mNoteViewer->setWindowState(Qt::WindowNoState);
        mNoteViewer->open();
    } else {
        mNoteViewer->close();
    }
}

void VORuzurozView::onClosingLegendReceived()
{
    mForm.tb_showlegend->setText(showLegendText);
    uncheckSilently(mForm.tb_showlegend);
    mLegend->close();
}

void VORuzurozView::onClosingNoteViewerReceived()
{
    mForm.tb_shownotes->setText(showNotesText);
    uncheckSilently(mForm.tb_shownotes);
    mNoteViewer->close();
}

// ---- channel docks -------------------------------------------------------------------------

void VORuzurozView::onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    AbstractChannelWidget* raw = AbstractChannelWidget::createForSettings(settings);
    if (!raw)
        return;
    raw->setParent(this);
    const QSharedPointer<AbstractChannelWidget> widget(raw);
    const QSharedPointer<ChannelPlot> plot = widget->getPlot();
    if (!plot)
        return;

    // Notes and refresh.
    connect(plot.data(), &ChannelPlot::sendNoteToView, mNoteViewer, &NoteViewer::onAddNoteReceived);
    connect(plot.data(), &ChannelPlot::sendDeleteNoteToView, mNoteViewer, &NoteViewer::onRemoveNoteReceived);
    connect(mDisplayTimer, &QTimer::timeout, plot.data(), &ChannelPlot::updatePlot, Qt::UniqueConnection);
    plot->setAutoscrolling(mForm.tb_autoscroll->isChecked());
    plot->setAutoscrollingWindow(mForm.dsb_autoscroll->value());

    const QList<QSharedPointer<GraphProperties>> properties = createGraphsProperties(settings);
    plot->setGraphsProperties(properties);

    // Each trace of the main rect gets the real-time operation its kind asks for.
    const QSharedPointer<ChannelAxisRect> mainRect = plot->getMainAxisRect();
    const QList<QSharedPointer<ChannelAxisRect>> extraRects = plot->getAxisRects();
    int next = 0;
    if (mainRect) {
        const QList<QCPGraph*> graphs = mainRect->graphs();
        for (int k = 0; k < graphs.size() && k < properties.size(); ++k, ++next) {
            const QSharedPointer<GraphProperties>& entry = properties.at(k);
            if (!extraRects.isEmpty()) {
                if (QCPAxis* left = mainRect->axis(QCPAxis::atLeft))
                    left->setLabel(entry->graphName + voltAxisSuffix);
            }
            const int p = entry->traceIdx >= 0 && entry->traceIdx < graphs.size() ? entry->traceIdx : 0;
            if (auto* graph = qobject_cast<ChannelGraph*>(graphs.at(p)))
                if (graph->getDataModel())
                    graph->getDataModel()->setOperation(
                        RealTimeOperation::createOperation(settings, entry->graphType, p - 1));
        }
    }
    // Each additional rect holds one trace; a long name wraps so the axis stays narrow.
    for (const auto& rect : extraRects) {
        if (!rect || rect == mainRect || next >= properties.size())
            continue;
        const QSharedPointer<GraphProperties>& entry = properties.at(next++);
        if (QCPAxis* left = rect->axis(QCPAxis::atLeft))
            left->setLabel(additionalAxisLabel(entry->graphName));
        const QList<QCPGraph*> graphs = rect->graphs();
        if (!graphs.isEmpty())
            if (auto* graph = qobject_cast<ChannelGraph*>(graphs.first()))
                if (graph->getDataModel())
                    graph->getDataModel()->setOperation(RealTimeOperation::createOperation(settings, entry->graphType, 0));
    }

    // The devices start filling the data models.
    sendAxisRectDataModels(mainRect);
    for (const auto& rect : extraRects)
        if (rect != mainRect)
            sendAxisRectDataModels(rect);
    setupInstantValueLegend(plot);

    AbstractChannelWidget* w = widget.data();
    connect(w, &AbstractChannelWidget::sendInvalidateSetting, this, &AbstractConsoleView::sendInvalidateSetting);
    connect(w, &AbstractChannelWidget::askForSettingWidget, this, &AbstractConsoleView::askForSettingWidget);
    connect(w, &AbstractChannelWidget::sendDeleteChannelWidget, this, &VORuzurozView::onDeleteChannelWidgetReceived);
    // After the removal: the tick keeps its 10 ms per remaining dock.
    connect(w, &AbstractChannelWidget::sendDeleteChannelWidget, this, [this] {
        mDisplayTimer->setInterval(displayTimerIntervalMs * std::max(1, int(mChannelWidgets.size())));
    });
    connect(w, &AbstractChannelWidget::sendSettings, this, &VORuzurozView::onApplySettingsReceived);
    connect(w, &AbstractChannelWidget::sendEditedSettings, this, &VORuzurozView::onEditedSettingsReceived);
    connect(w, &AbstractChannelWidget::sendGraphConfigHasChanged, this, &VORuzurozView::onGraphConfigurationChanged);
    connect(this, &AbstractConsoleView::blockForAcquisition, w, &AbstractChannelWidget::blockForAcquisitionReceived);

    // Only the newest plot works out the autoscrolled time range on a tick; the others follow
    // it through the linked time axes and only replot.
    const int n = mChannelWidgets.size();
    const double share = 1.0 / (n + 1);
    const int height = int(mDockWindow->height() * share);
    QList<QDockWidget*> docks;
    QList<int> heights;
    const auto zoom = mZoomingMenu->getZoomingProperties();
    for (int k = 0; k < n; ++k) {
        const QSharedPointer<ChannelPlot> other = mChannelWidgets.at(k)->getPlot();
        if (other) {
            disconnect(mDisplayTimer, &QTimer::timeout, other.data(), &ChannelPlot::updatePlot);
            connect(mDisplayTimer, &QTimer::timeout, other.data(), &ChannelPlot::replotQueued, Qt::UniqueConnection);
            if (k == 0)
                plot->setRangeX(other->getRangeX());
            if (zoom && zoom->isSyncedY) {
                plot->setRangeY(other->getRangeY());
                connect(plot.data(), &ChannelPlot::rangeYChanged, other.data(), &ChannelPlot::setRangeY,
                        Qt::UniqueConnection);
                connect(other.data(), &ChannelPlot::rangeYChanged, plot.data(), &ChannelPlot::setRangeY,
                        Qt::UniqueConnection);
            }
            connect(plot.data(), &ChannelPlot::rangeXChanged, other.data(), &ChannelPlot::setRangeX,
                    Qt::UniqueConnection);
            connect(other.data(), &ChannelPlot::rangeXChanged, plot.data(), &ChannelPlot::setRangeX,
                    Qt::UniqueConnection);
        }
        docks << mChannelWidgets.at(k).data();
        heights << height;
    }
    connect(this, &AbstractConsoleView::resetZoom, plot.data(), &ChannelPlot::resetZoom);
    updateAnalogInTriggerSource(settings);

    w->setAllowedAreas(Qt::AllDockWidgetAreas);
    mDockWindow->addDockWidget(Qt::LeftDockWidgetArea, w);
    mDockWindow->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                                | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    mChannelWidgets.append(widget);
    mDisplayTimer->setInterval(displayTimerIntervalMs * mChannelWidgets.size());
    docks << w;
    heights << height;
    mDockWindow->resizeDocks(docks, heights, Qt::Vertical);
    // A dock window that is shown lays the new dock out later (and may animate it); the shares
    // are given once more when that is done.
    QMetaObject::invokeMethod(this, &VORuzurozView::equalizeDockHeights, Qt::QueuedConnection);
    mLegend->addChannelWidget(w);
}

void VORuzurozView::equalizeDockHeights()
{
    if (mChannelWidgets.isEmpty())
        return;
    const int height = mDockWindow->height() / mChannelWidgets.size();
    QList<QDockWidget*> docks;
    QList<int> heights;
    for (const auto& widget : qAsConst(mChannelWidgets)) {
        docks << widget.data();
        heights << height;
    }
    mDockWindow->resizeDocks(docks, heights, Qt::Vertical);
}
