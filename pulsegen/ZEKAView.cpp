/*
 * Builds the main window for one pulse generator and passes settings and start/stop requests
 * between its controls, one dock per channel and the receivers of its signals. A channel's
 * settings arrive as a shared record and are shown by a dock held in channelWidgets, which must
 * hold one dock per channel because look-ups go by channel index. Start All and recording fan out
 * to the docks through signals, and a start or stop reported by a dock updates the buttons and
 * locks before it is passed on as sendStartChannel. Removing a channel has a fixed order: stop it,
 * release whatever depended on it, drop the dock, then tell the model. globalSettings,
 * availableChannels and the autoscroll values are kept here so that docks opened later start in
 * the same state.
 */
#include "pulsegen/ZEKAView.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/DroppedFile.h"
#include "common/Prompt.h"
#include "pulsegen/ZEKAChannelConfigurationView.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAGlobalSettingsWidget.h"
#include "pulsegen/ZEKATexts.h"

using namespace zekaTexts;

namespace
{
// Each pair of texts belongs to one checkable button: updateStartAllButton() and
// updateRecordButton() swap them together with the icon and the checked state.
const QString startAllText = QStringLiteral("Start All");
const QString stopAllText = QStringLiteral("Stop All");
const QString startRecordingText = QStringLiteral("Start Recording");
const QString stopRecordingText = QStringLiteral("Stop Recording");
// The suffix of a configuration file, written without its dot. The drag check and the drop check
// both use it, so a file accepted on entering the window is judged by the same rule when it is
// dropped.
const QString configurationSuffix = QStringLiteral("orvex");

QFrame* separator(QWidget* parent, const QString& name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Text, icon size and style are set before sizeHint() is read, because the hint depends on all
// three. The width is measured once, here, and is not measured again when a button later changes
// its text.
QToolButton* toolButton(QWidget* parent, const QString& name, const QString& text, QSizePolicy::Policy horizontal)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // At least 95 pixels, and never narrower than its text: a crowded row never elides it.
    button->setMinimumWidth(qMax(95, button->sizeHint().width()));
    button->setSizePolicy(horizontal, QSizePolicy::Expanding);
    return button;
}

// A dock leaves in the next turn of the event loop: it may be closing (inside its own close
// event) when its last handle goes.
QSharedPointer<ZEKAChannelWidget> dockHandle(ZEKAChannelWidget* dock)
{
    // The guard covers the other owner: the dock also has a Qt parent, which may delete it first.
    // The guard is then null and the deleter does nothing, so the dock is not deleted twice.
    QPointer<ZEKAChannelWidget> guard(dock);
    return QSharedPointer<ZEKAChannelWidget>(dock, [guard](ZEKAChannelWidget*) {
        if (guard)
            guard->deleteLater();
    });
}

} // namespace

// The form comes first, because everything after it uses the form's widgets. The signals are
// connected after buildForm() has set the initial values, so those values do not run the slots: a
// new default for autoscrolling or its window must also be given to isAutoscrolling and
// autoscrollingWindow.
ZEKAView::ZEKAView(ZEKADeviceDescription description, QWidget* parent)
    : QMainWindow(parent), form(new Ui), deviceDescription(description)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZEKAView"));
    buildForm();
    setAcceptDrops(true);

    form->tb_startAll->setIcon(HasAccessToQtAwesome::fontIcon(iconPlay));
    form->tb_addchannel->setIcon(HasAccessToQtAwesome::fontIcon(iconPlusCircle));
    form->tb_clearview->setIcon(HasAccessToQtAwesome::fontIcon(iconTimesCircle));
    form->tb_saveconfig->setIcon(HasAccessToQtAwesome::fontIcon(iconUpload));
    form->tb_loadconfig->setIcon(HasAccessToQtAwesome::fontIcon(iconDownload));
    form->tb_autoscroll->setIcon(HasAccessToQtAwesome::fontIcon(iconRefresh));
    form->tb_resetzoom->setIcon(HasAccessToQtAwesome::fontIcon(iconSearch));
    form->tb_start_record->setIcon(HasAccessToQtAwesome::fontIcon(iconCircle));
    form->tb_saving_options->setIcon(HasAccessToQtAwesome::fontIcon(iconPencil));
    // These are second handles on buttons of the form: startAllButton and form->tb_startAll are
    // one widget, as are recordButton and form->tb_start_record. A change made through either name
    // shows in both.
    startAllButton = nsZEKA::widgetHandle(form->tb_startAll);
    recordButton = nsZEKA::widgetHandle(form->tb_start_record);

    connect(form->tb_addchannel, &QToolButton::clicked, this, &ZEKAView::onAddChannelClicked);
    connect(form->tb_clearview, &QToolButton::clicked, this, &ZEKAView::onClearConfigurationClicked);
    connect(form->tb_saveconfig, &QToolButton::clicked, this, &ZEKAView::onSaveConfigurationClicked);
    connect(form->tb_loadconfig, &QToolButton::clicked, this, &ZEKAView::onLoadConfigurationClicked);
    // toggled() also fires when code changes the checked state, unlike the clicked() used for the
    // record button below. Code that only wants to show a state must therefore go through
    // setButtonCheckedSilently(), or it would start or stop the channels.
    connect(form->tb_startAll, &QToolButton::toggled, this, &ZEKAView::onStartAllToggled);
    connect(form->tb_autoscroll, &QToolButton::toggled, this, &ZEKAView::onAutoscrollingToggled);
    connect(form->dsb_autoscrollWindow, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ZEKAView::onAutoscrollingWindowValueChanged);
    connect(form->tb_resetzoom, &QToolButton::clicked, this, &ZEKAView::onResetZoomClicked);
    connect(form->tb_start_record, &QToolButton::clicked, this, &ZEKAView::onRecordClicked);
    // Pressing Saving Options enables the record button and lets lockForRun() switch it from then
    // on. The flag is set by the press itself, whatever is chosen afterwards; whether the folder
    // exists is checked in onRecordClicked().
    connect(form->tb_saving_options, &QToolButton::clicked, this, [this]() {
        recordButton->setEnabled(true);
        isSavingOptionsSet = true;
        emit sendSavingMenuClicked();
    });

    globalSettings.reset(new ZEKAGlobalSettings);
    // Both handles share one object until the first global change, which gives each its own.
    previousGlobalSettings = globalSettings;
    globalSettingsWidget = nsZEKA::widgetHandle(new ZEKAGlobalSettingsWidget(deviceDescription, globalSettings, this));
    connect(globalSettingsWidget.data(), &ZEKAGlobalSettingsWidget::sendGlobalConfigurationChanged, this,
            &ZEKAView::onGlobalConfigurationChanged);
    connect(globalSettingsWidget.data(), &ZEKAGlobalSettingsWidget::sendResetAllChannels, this,
            &ZEKAView::onResetAllChannelsReceived);
    connect(this, &ZEKAView::sendAvailableChannelsToGlobalOptions, globalSettingsWidget.data(),
            &ZEKAGlobalSettingsWidget::onAvailableChannelsReceived);
    // A device without global settings keeps the widget, hidden, because later calls still hand it
    // settings and channel states. As a child of this window it would otherwise appear on top of
    // the other controls.
    if (deviceDescription.supportsGlobalSettings) {
        form->sw_globalconfig->addWidget(globalSettingsWidget.data());
        form->sw_globalconfig->setCurrentWidget(globalSettingsWidget.data());
    } else {
        globalSettingsWidget->hide();
    }
    // Recording controls appear only in recording mode.
    setRecordingControlsVisible(false);
}

ZEKAView::~ZEKAView()
{
    // The docks are taken out of the member list and cut off from this view before they go, so
    // that a signal sent while they are torn down cannot reach a half-destroyed view. The local
    // copy keeps them alive until the loop is done.
    const auto docks = channelWidgets;
    channelWidgets.clear();
    for (const auto& dock : docks)
        dock->disconnect(this);
    configurationView.clear();
    // Only the struct of pointers is deleted here. The widgets it points to belong to their Qt
    // parents and go with the window.
    delete form;
}

void ZEKAView::buildForm()
{
    resize(1481, 443);
    setWindowTitle(QStringLiteral("Form"));

    form->dw_ctrl = new QDockWidget(QStringLiteral("Controls & Settings"), this);
    form->dw_ctrl->setObjectName(QStringLiteral("dw_ctrl"));
    form->dw_ctrl->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Equal minimum and maximum fix the height of the controls dock, so extra height in the window
    // goes to the acquisition view.
    form->dw_ctrl->setMinimumHeight(185);
    form->dw_ctrl->setMaximumHeight(185);
    form->ctrl_tabwidget = new QTabWidget;
    form->ctrl_tabwidget->setObjectName(QStringLiteral("ctrl_tabwidget"));
    // Sideways it may shrink to what its pages need: their spacers' hints are no minimum.
    form->ctrl_tabwidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);

    // Acquisition.
    form->tab_acquisition = new QWidget;
    form->tab_acquisition->setObjectName(QStringLiteral("tab_acquisition"));
    auto* acquisition = new QHBoxLayout(form->tab_acquisition);
    form->tb_startAll = toolButton(form->tab_acquisition, QStringLiteral("tb_startAll"), startAllText, QSizePolicy::Fixed);
    form->tb_startAll->setCheckable(true);
    form->tb_start_record = toolButton(form->tab_acquisition, QStringLiteral("tb_start_record"), startRecordingText,
                                       QSizePolicy::Fixed);
    form->tb_start_record->setCheckable(true);
    form->tb_saving_options = toolButton(form->tab_acquisition, QStringLiteral("tb_saving_options"),
                                         QStringLiteral("Saving\nOptions"), QSizePolicy::Fixed);
    form->gb_targetfile = new QGroupBox(QStringLiteral("Target File"), form->tab_acquisition);
    form->gb_targetfile->setObjectName(QStringLiteral("gb_targetfile"));
    form->gb_targetfile->setMinimumWidth(300);
    auto* target = new QVBoxLayout(form->gb_targetfile);
    form->le_targetfile_2 = new QLineEdit(form->gb_targetfile);
    form->le_targetfile_2->setObjectName(QStringLiteral("le_targetfile_2"));
    form->le_targetfile_2->setReadOnly(true);
    form->le_targetfile_2->setFixedHeight(25);
    form->lb_targetfileinfo_2 = new QLabel(QStringLiteral("* Only used in record & time series mode"),
                                           form->gb_targetfile);
    form->lb_targetfileinfo_2->setObjectName(QStringLiteral("lb_targetfileinfo_2"));
    form->lb_targetfileinfo_2->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    target->addWidget(form->le_targetfile_2);
    target->addWidget(form->lb_targetfileinfo_2);
    acquisition->addWidget(form->tb_startAll);
    acquisition->addWidget(form->tb_start_record);
    acquisition->addWidget(separator(form->tab_acquisition, QStringLiteral("line_5")));
    acquisition->addWidget(form->tb_saving_options);
    acquisition->addWidget(form->gb_targetfile);
    // The expanding spacer takes the spare width, so the controls stay together at the left. The
    // other two tabs end the same way.
    acquisition->addSpacerItem(new QSpacerItem(568, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->ctrl_tabwidget->addTab(form->tab_acquisition, QStringLiteral("Acquisition"));

    // Configuration.
    form->tab_configuration = new QWidget;
    form->tab_configuration->setObjectName(QStringLiteral("tab_configuration"));
    auto* configuration = new QHBoxLayout(form->tab_configuration);
    form->tb_addchannel = toolButton(form->tab_configuration, QStringLiteral("tb_addchannel"),
                                     QStringLiteral("Add Channel"), QSizePolicy::Maximum);
    form->tb_clearview = toolButton(form->tab_configuration, QStringLiteral("tb_clearview"),
                                    QStringLiteral("Clear \nConfiguration"), QSizePolicy::Maximum);
    form->tb_saveconfig = toolButton(form->tab_configuration, QStringLiteral("tb_saveconfig"),
                                     QStringLiteral("Save \nConfiguration"), QSizePolicy::Maximum);
    form->tb_loadconfig = toolButton(form->tab_configuration, QStringLiteral("tb_loadconfig"),
                                     QStringLiteral("Load \nConfiguration"), QSizePolicy::Fixed);
    form->sw_globalconfig = new QStackedWidget(form->tab_configuration);
    form->sw_globalconfig->setObjectName(QStringLiteral("sw_globalconfig"));
    // The first page added to a stacked widget becomes the current one. These empty pages are
    // therefore what shows when the constructor does not add the global settings widget.
    for (const char* name : {"page", "page_2"}) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        form->sw_globalconfig->addWidget(page);
    }
    configuration->addWidget(form->tb_addchannel);
    configuration->addWidget(separator(form->tab_configuration, QStringLiteral("line_6")));
    configuration->addWidget(form->tb_clearview);
    configuration->addWidget(separator(form->tab_configuration, QStringLiteral("line_4")));
    configuration->addWidget(form->tb_saveconfig);
    configuration->addWidget(form->tb_loadconfig);
    configuration->addWidget(separator(form->tab_configuration, QStringLiteral("line_7")));
    configuration->addWidget(form->sw_globalconfig);
    configuration->addSpacerItem(new QSpacerItem(408, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->ctrl_tabwidget->addTab(form->tab_configuration, QStringLiteral("Configuration"));

    // View.
    form->tab_view = new QWidget;
    form->tab_view->setObjectName(QStringLiteral("tab_view"));
    auto* view = new QHBoxLayout(form->tab_view);
    form->tb_autoscroll = toolButton(form->tab_view, QStringLiteral("tb_autoscroll"), QStringLiteral("Autoscrolling"),
                                     QSizePolicy::Fixed);
    form->tb_autoscroll->setCheckable(true);
    form->tb_autoscroll->setChecked(true);
    form->dsb_autoscrollWindow = new QDoubleSpinBox(form->tab_view);
    form->dsb_autoscrollWindow->setObjectName(QStringLiteral("dsb_autoscrollWindow"));
    form->dsb_autoscrollWindow->setSuffix(QStringLiteral(" s."));
    // The help text for this box, further down, quotes the same limits of 1 to 120 s, so the two
    // must be changed together.
    form->dsb_autoscrollWindow->setRange(1.0, 120.0);
    form->dsb_autoscrollWindow->setDecimals(1);
    form->dsb_autoscrollWindow->setValue(10.0);
    form->dsb_autoscrollWindow->setAlignment(Qt::AlignCenter);
    form->tb_resetzoom = toolButton(form->tab_view, QStringLiteral("tb_resetzoom"), QStringLiteral("Reset Zoom"),
                                    QSizePolicy::Fixed);
    view->addWidget(form->tb_autoscroll);
    view->addWidget(form->dsb_autoscrollWindow);
    view->addWidget(separator(form->tab_view, QStringLiteral("line")));
    view->addWidget(form->tb_resetzoom);
    view->addSpacerItem(new QSpacerItem(1075, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->ctrl_tabwidget->addTab(form->tab_view, QStringLiteral("View"));
    form->ctrl_tabwidget->setCurrentIndex(0);

    form->dw_acqview = new QDockWidget(QStringLiteral("Acquisition View"), this);
    form->dw_acqview->setObjectName(QStringLiteral("dw_acqview"));
    form->dw_acqview->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    form->sa_acqview = new QScrollArea(form->dw_acqview);
    form->sa_acqview->setObjectName(QStringLiteral("sa_acqview"));
    form->sa_acqview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    form->sa_acqview->setWidgetResizable(true);
    form->dw_acqview->setWidget(form->sa_acqview);

    setDockOptions(QMainWindow::AnimatedDocks);
    for (QDockWidget* dock : {form->dw_ctrl, form->dw_acqview}) {
        dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        // Neither dock is closable, and without a context menu the main window's popup list of
        // docks does not open over them either.
        dock->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    addDockWidget(Qt::TopDockWidgetArea, form->dw_ctrl);
    addDockWidget(Qt::BottomDockWidgetArea, form->dw_acqview);
    // The split moves the acquisition view out of the bottom area into the space of the controls
    // dock, directly below it.
    splitDockWidget(form->dw_ctrl, form->dw_acqview, Qt::Vertical);
    // The dock's content is a main window of its own, with the tabs as its central widget.
    auto* controls = new QMainWindow(this);
    controls->setDockOptions(QMainWindow::AnimatedDocks);
    controls->setCentralWidget(form->ctrl_tabwidget);
    form->dw_ctrl->setWidget(controls);

    // The channel docks live in this nested main window, not in the outer one. They can be nested
    // and tabbed among themselves, and saveChannelLayout() stores their arrangement without the
    // two outer docks.
    form->channelArea = new QMainWindow(this);
    form->channelArea->setObjectName(QStringLiteral("channelArea"));
    form->channelArea->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                                      | QMainWindow::AllowTabbedDocks);
    form->sa_acqview->setWidget(form->channelArea);

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {form->tb_startAll, "<b>Start All</b> sends every channel's settings to the pulse generator and starts "
                            "them; press again to stop every channel. Each channel's own dock starts or stops it "
                            "alone."},
        {form->tb_start_record, "<b>Start Recording</b> (record mode only) starts the channels and writes what the "
                                "box samples on its channels to the target file; press again to stop and finish "
                                "the file."},
        {form->tb_saving_options, "<b>Saving Options</b>: the folder and name of the next recording's file."},
        {form->gb_targetfile, "The file the next recording goes to; used in record mode only."},
        {form->tb_addchannel, "<b>Add Channel</b> opens the channel dialog: output pulses (period, on time, pulses "
                              "per sequence, sequences, delays) and triggers, or an input to record. Each value "
                              "is checked against the box's limits; the dialog names the field and the limit of "
                              "a value it refuses."},
        {form->tb_clearview, "<b>Clear Configuration</b> stops and removes every channel of this pulse generator."},
        {form->tb_saveconfig, "<b>Save Configuration</b> writes the channels and the global settings to a "
                              "configuration file."},
        {form->tb_loadconfig, "<b>Load Configuration</b> replaces the channels with those of a configuration "
                              "file; a value outside the box's limits is refused with its name."},
        {form->sw_globalconfig, "<b>Standard Mode</b>: the channels play their pulses. <b>Record Mode</b>: the box "
                                "also samples its channels at the sampling frequency shown here, so that they can "
                                "be recorded, and one channel's trigger (the trigger source) may start them all."},
        {form->tb_autoscroll, "<b>Autoscrolling</b> keeps the newest samples in view; the box beside it sets how "
                              "many seconds the plots show."},
        {form->dsb_autoscrollWindow, "How many seconds the plots show while autoscrolling, 1 to 120 s."},
        {form->tb_resetzoom, "<b>Reset Zoom</b> fits every plot to its traces."},
    };
    // This runs at the end of buildForm() because the table copies the widget pointers: each must
    // already be set when the table is built.
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(QString::fromUtf8(text));
}

// ---------------------------------------------------------------------------------------------
// Operations for the controller

void ZEKAView::setButtonCheckedSilently(QToolButton* button, bool checked)
{
    // The blocker lasts until the function returns, so toggled() from setChecked() reaches nobody.
    // Without it, showing Start All as running would call onStartAllToggled() and send the start
    // once more.
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// Locks what would change the set of channels or the saving options during a run. The Start All
// button is left out, since lockForRun() must keep it usable for stopping.
void ZEKAView::lockConfigurationControls(bool locked)
{
    for (QWidget* w : {static_cast<QWidget*>(form->tb_addchannel), static_cast<QWidget*>(form->tb_clearview),
                       static_cast<QWidget*>(form->tb_loadconfig), static_cast<QWidget*>(form->tb_saveconfig),
                       static_cast<QWidget*>(form->tb_saving_options), static_cast<QWidget*>(form->sw_globalconfig)})
        w->setEnabled(!locked);
    // Unlocking also enables the record button, while locking leaves it as it is. This makes the
    // order matter: called after updateRecordButton(false), it undoes the disabling done there.
    if (!locked)
        recordButton->setEnabled(true);
}

// Start All is blocked while a recording runs, but the record button is not, because it is the
// control that stops the recording.
void ZEKAView::lockForRecording(bool locked)
{
    startAllButton->setEnabled(!locked);
    lockConfigurationControls(locked);
}

// The counterpart for a plain run: the record button is blocked and Start All stays usable as Stop
// All. The record button is switched here only once Saving Options has been pressed.
void ZEKAView::lockForRun(bool locked)
{
    if (isSavingOptionsSet)
        recordButton->setEnabled(!locked);
    lockConfigurationControls(locked);
}

// Shows a state and requests nothing: the checked state is set silently, so this may be called
// from inside a start or stop without sending another one.
void ZEKAView::updateStartAllButton(bool running)
{
    setButtonCheckedSilently(startAllButton.data(), running);
    startAllButton->setText(running ? stopAllText : startAllText);
    startAllButton->setIcon(HasAccessToQtAwesome::fontIcon(running ? iconStop : iconPlay));
}

void ZEKAView::updateRecordButton(bool recording)
{
    // After a recording the button is disabled until something enables it again: pressing Saving
    // Options, unlocking the configuration controls or showing the recording controls anew.
    if (!recording)
        recordButton->setEnabled(false);
    setButtonCheckedSilently(recordButton.data(), recording);
    recordButton->setText(recording ? stopRecordingText : startRecordingText);
    recordButton->setIcon(HasAccessToQtAwesome::fontIcon(recording ? iconStop : iconCircle));
}

// Returns true when the start was refused. The sender() test limits the refusal to a slot that
// runs because of this very button; a direct call of the slot, or one caused by another object,
// passes even without channels.
bool ZEKAView::refuseStartWithoutChannels(QToolButton* button)
{
    if (!channelWidgets.isEmpty() || sender() != button)
        return false;
    // The click has already checked the button, so it is set back before the message appears,
    // silently so that this does not count as a stop.
    setButtonCheckedSilently(button, false);
    showNoChannelAcquisitionError();
    return true;
}

void ZEKAView::setRecordingControlsVisible(bool visible)
{
    form->gb_targetfile->setVisible(visible);
    form->tb_saving_options->setVisible(visible);
    form->tb_start_record->setVisible(visible);
    // Showing the controls also enables the record button, whatever state an earlier lock or
    // recording left it in.
    form->tb_start_record->setEnabled(visible);
}

bool ZEKAView::isAnyChannelRunning() const
{
    for (const auto& dock : channelWidgets)
        if (dock->isRunning())
            return true;
    return false;
}

void ZEKAView::setTargetFileText(const QString& text)
{
    form->le_targetfile_2->setText(text);
}

QByteArray ZEKAView::saveChannelLayout() const
{
    // Qt stores each dock under its object name, which onNewSettingReceived() sets to the channel
    // title without the mode suffix. The version number 0 must be the same here and in
    // restoreChannelLayout().
    return form->channelArea->saveState(0);
}

void ZEKAView::restoreChannelLayout(const QByteArray& state)
{
    // restoreState() places docks that already exist, matched by object name. The channel docks
    // must therefore be created before the layout is restored.
    form->channelArea->restoreState(state, 0);
}

// Returns a null handle when no dock shows the channel. Callers rely on this: stopOnBox() accepts
// null, and onApplySettingReceived() takes it as the sign to open a new dock.
QSharedPointer<ZEKAChannelWidget> ZEKAView::channelWidgetFor(int channelIndex) const
{
    for (const auto& dock : channelWidgets)
        if (dock->getChannelIndex() == channelIndex)
            return dock;
    return QSharedPointer<ZEKAChannelWidget>();
}

// ---------------------------------------------------------------------------------------------
// Controls

void ZEKAView::onStartAllToggled(bool isToggled)
{
    if (refuseStartWithoutChannels(startAllButton.data()))
        return;
    updateStartAllButton(isToggled);
    // Besides its other receivers, this signal reaches onStartToggled() of each dock, connected
    // when the dock was opened. The button is updated first, so it already shows the new state
    // when the docks react.
    emit sendStartAll(isToggled);
}

void ZEKAView::onRecordClicked(bool isToggled)
{
    if (!QDir(savingDirectory).exists()) {
        showFilePathError();
        return;
    }
    if (refuseStartWithoutChannels(recordButton.data()))
        return;
    // The check is optional and is asked only when starting, never when stopping. If it says no,
    // the button is released silently and no recording is requested.
    if (isToggled && mRecordStartCheck && !mRecordStartCheck()) {
        setButtonCheckedSilently(recordButton.data(), false);
        return;
    }
    updateRecordButton(isToggled);
    emit sendStartRecording(isToggled);
}

void ZEKAView::onAddChannelClicked(bool clicked)
{
    // No dock is opened here. The request is answered through onAvailableSettingsReceived(), which
    // needs the current channel states before it can show the dialog.
    Q_UNUSED(clicked)
    emit askForAvailableSettings();
}

void ZEKAView::onClearConfigurationClicked(bool clicked)
{
    Q_UNUSED(clicked)
    if (channelWidgets.isEmpty() || !askClearConfiguration())
        return;
    removeAllChannelWidgets();
}

void ZEKAView::onSaveConfigurationClicked(bool clicked)
{
    Q_UNUSED(clicked)
    if (channelWidgets.isEmpty()) {
        showNoChannelSaveError();
        return;
    }
    emit askToSaveConfiguration();
}

void ZEKAView::onLoadConfigurationClicked(bool clicked)
{
    Q_UNUSED(clicked)
    if (!channelWidgets.isEmpty()) {
        if (!askLoadConfiguration())
            return;
        // The old channels are stopped and removed before the load is requested, so the loaded
        // settings arrive at an empty list and cannot give a channel a second dock. Declining the
        // question leaves everything as it was.
        removeAllChannelWidgets();
    }
    emit askToLoadConfiguration();
}

bool ZEKAView::acceptsDrop(const QMimeData* mime)
{
    return !singleDroppedFile(mime, configurationSuffix).isEmpty();
}

void ZEKAView::dragEnterEvent(QDragEnterEvent* event)
{
    acceptSingleDroppedFile(event, configurationSuffix);
}

void ZEKAView::dropEvent(QDropEvent* event)
{
    // The drop is checked again: a drop may come without the enter event that checked it.
    if (!acceptsDrop(event->mimeData()))
        return;
    const QString path = event->mimeData()->urls().first().toLocalFile();
    if (channelWidgets.isEmpty()) {
        emit askToLoadConfigurationFromFile(path);
        return;
    }
    if (!askLoadConfiguration())
        return;
    // Same order as for the Load button: the old channels go first, then the file is requested.
    removeAllChannelWidgets();
    emit askToLoadConfigurationFromFile(path);
    event->acceptProposedAction();
}

void ZEKAView::onResetAllChannelsReceived()
{
    removeAllChannelWidgets();
}

void ZEKAView::onAutoscrollingToggled(bool isToggled)
{
    // Kept for docks opened later: onNewSettingReceived() reads this value and the window length
    // to set up the new preview plot.
    isAutoscrolling = isToggled;
    for (const auto& dock : getChannelWidgets()) {
        dock->getPreviewPlot()->setAutoscrolling(isToggled);
        dock->getDataPlot()->setAutoscrolling(isToggled);
    }
}

void ZEKAView::onAutoscrollingWindowValueChanged(double value)
{
    autoscrollingWindow = value;
    for (const auto& dock : getChannelWidgets()) {
        dock->getPreviewPlot()->setAutoscrollingWindowSize(value);
        dock->getDataPlot()->setAutoscrollingWindowSize(value);
    }
}

void ZEKAView::onResetZoomClicked(bool clicked)
{
    Q_UNUSED(clicked)
    for (const auto& dock : getChannelWidgets())
        dock->resetZoom();
}

// ---------------------------------------------------------------------------------------------
// Channel docks and settings flow

void ZEKAView::refreshAvailableChannels(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    // The list is rebuilt from scratch with one entry per record, in the same order, because
    // onDeleteChannelWidgetReceived() uses the channel index as a position in it. A null record
    // still gets an entry, neither active nor input, so that the entries after it do not shift.
    availableChannels.clear();
    for (const auto& record : settingsList) {
        nsZEKA::ZEKAChannelState state;
        state.isActive = record && record->isActive();
        state.isInput = record && record->getMode() == nsZEKA::Input;
        availableChannels.append(state);
    }
    for (const auto& dock : getChannelWidgets())
        dock->setAvailableChannels(availableChannels);
}

void ZEKAView::onAvailableSettingsReceived(QList<QSharedPointer<ZEKASettings>> settingsList,
                                           QSharedPointer<ZEKAGlobalSettings> global)
{
    // This must come first: the dialog below is given availableChannels, which is only brought up
    // to date here.
    refreshAvailableChannels(settingsList);
    // The dialog is created at the first request and then reused, so applyClicked is connected
    // once and one Apply sends one set of settings.
    if (!configurationView) {
        configurationView = nsZEKA::widgetHandle(new ZEKAChannelConfigurationView(deviceDescription, this));
        connect(configurationView.data(), &ZEKAChannelConfigurationView::applyClicked, this, &ZEKAView::onApplyClicked);
    }
    // Because the dialog is reused, the global settings and channel states are handed over at each
    // opening; otherwise it would offer those of the previous one.
    configurationView->setGlobalSettings(global);
    configurationView->setChannelStates(availableChannels);
    configurationView->exec();
}

void ZEKAView::onApplyClicked()
{
    // The settings only go to the model here. The dock is opened or changed when they come back
    // through onApplySettingReceived().
    if (configurationView)
        emit sendApplySettingsToModel(configurationView->getSettings());
}

void ZEKAView::onApplySettingReceived(QSharedPointer<ZEKASettings> settings)
{
    if (!settings)
        return;
    // Docks are found by their channel, whatever their title says: Apply never opens a second
    // dock for a channel.
    const auto dock = channelWidgetFor(settings->getChannelIndex());
    if (dock)
        dock->applyEditedSettings(settings);
    else
        onNewSettingReceived(settings);
}

// Opens a dock for the record and wires it up. It does not look for an existing dock of the same
// channel; onApplySettingReceived() does that before calling it, and other callers must make sure
// of it themselves.
void ZEKAView::onNewSettingReceived(QSharedPointer<ZEKASettings> settings)
{
    if (!settings)
        return;
    const int channel = settings->getChannelIndex();
    const QString title = nsZEKA::channelTitle(channel);
    ZEKAChannelWidget* raw = deviceDescription.deviceKind == ZEKA4Old
                                 ? new ZEKA4OldChannelWidget(deviceDescription, globalSettings, this)
                                 : new ZEKAChannelWidget(deviceDescription, globalSettings, this);
    // From here on the shared handle decides when the dock goes, although it also has a Qt parent.
    // The raw pointer must not be wrapped in a second handle.
    const auto dock = dockHandle(raw);
    dock->setSettings(settings);
    dock->setAvailableChannels(availableChannels);
    if (!availableChannels.isEmpty())
        globalSettingsWidget->onAvailableChannelsReceived(availableChannels);
    // The name is the plain title, without the suffix added below, so a saved layout still finds
    // the dock after the channel has changed between input and output.
    dock->setObjectName(title);
    // The global trigger source is tested first: if channel index 2 is an input and also the
    // global source, its dock reads GLOBAL INPUT and not INPUT. An index of -1 stands for no
    // source and matches no channel.
    const bool globalInput = channel == globalSettings->getGlobalTriggerSourceIndex();
    const QString suffix = globalInput ? QStringLiteral(" - GLOBAL INPUT")
                           : settings->getMode() == nsZEKA::Input ? QStringLiteral(" - INPUT")
                                                                  : QStringLiteral(" - OUTPUT");
    dock->setWindowTitle(title + suffix);
    dock->getPreviewPlot()->setAutoscrolling(isAutoscrolling);
    dock->getPreviewPlot()->setAutoscrollingWindowSize(autoscrollingWindow);
    // An input is locked in either case; the global source is locked while it starts all channels,
    // since its role is then set by the global settings.
    if ((globalInput && globalSettings->isStartAllOnTrigger()) || settings->getMode() == nsZEKA::Input)
        dock->setEditingLocked(true);

    if (globalSettings->getGlobalMode() == 1) {
        // Recording mode: the new dock's time axis follows every dock, both ways.
        bool first = true;
        const auto newPlot = dock->getCurrentPlot();
        for (const auto& other : getChannelWidgets()) {
            const auto plot = other->getCurrentPlot();
            if (first) {
                // The range is taken from the first other dock, before the connections are made,
                // so the new plot adopts the existing axis and does not impose its own default
                // range on the others.
                newPlot->setRangeX(plot->getRangeX());
                first = false;
            }
            connect(newPlot.data(), &ChannelPlot::rangeXChanged, plot.data(), &ZEKAPlot::setRangeX);
            connect(plot.data(), &ChannelPlot::rangeXChanged, newPlot.data(), &ZEKAPlot::setRangeX);
        }
    }
    form->channelArea->addDockWidget(Qt::LeftDockWidgetArea, dock.data());
    // The dock joins the list only after the loop above, otherwise its plot would be connected to
    // itself. It must be in the list before resizeChannelDocks(), which shares the height among
    // the listed docks.
    channelWidgets.append(dock);
    connect(dock.data(), &ZEKAChannelWidget::sendEditedSettingsToModel, this, &ZEKAView::sendEditedSettingsToModel);
    connect(dock.data(), &ZEKAChannelWidget::sendDeleteChannelWidget, this, &ZEKAView::onDeleteChannelWidgetReceived);
    connect(dock.data(), &ZEKAChannelWidget::sendStartChannel, this, &ZEKAView::onChannelStarted);
    connect(dock.data(), &ZEKAChannelWidget::changeName, this, &ZEKAView::changeName);
    // Start All and recording both end in the dock's own start slot, so a dock opened later takes
    // part as soon as these connections exist.
    connect(this, &ZEKAView::sendStartAll, dock.data(), &ZEKAChannelWidget::onStartToggled);
    connect(this, &ZEKAView::sendStartRecording, dock.data(), &ZEKAChannelWidget::onStartToggled);
    resizeChannelDocks();
}

// Gives n equal heights, each rounded down: for n = 3 and h = 400 each is 133, and the last pixel
// is left over. With n = 0 the loop does not run, so nothing is divided by zero.
QList<int> ZEKAView::channelDockHeights(int n, int h)
{
    QList<int> sizes;
    for (int i = 0; i < n; ++i)
        sizes.append(int(h * (1.0 / n)));
    return sizes;
}

void ZEKAView::resizeChannelDocks()
{
    const int n = channelWidgets.size();
    if (n == 0)
        return;
    QList<QDockWidget*> docks;
    for (const auto& dock : channelWidgets)
        docks.append(dock.data());
    // resizeDocks() pairs the two lists by position, so both must have one entry per dock.
    form->channelArea->resizeDocks(docks, channelDockHeights(n, form->channelArea->height()), Qt::Vertical);
}

// Requests a stop for an output channel; a null dock, a dock without a record and an input are
// skipped. With evenIfIdle, a channel that is not running but has a trigger source is stopped too,
// as it may still be armed: trigger source 3 and not running sends a stop if evenIfIdle is true
// and nothing if it is false.
void ZEKAView::stopOnBox(const QSharedPointer<ZEKAChannelWidget>& dock, bool evenIfIdle)
{
    const auto record = dock ? dock->getSettings() : QSharedPointer<ZEKASettings>();
    if (!record || record->getMode() == nsZEKA::Input)
        return;
    const bool running = dock->isRunning();
    if (!running && !(evenIfIdle && record->getTriggerSource() != 0))
        return;
    if (running) {
        // The dock shows the stop; the one request to the box is the view's own.
        const QSignalBlocker blocker(dock.data());
        // With its signals blocked, the dock changes its display without reporting back. Otherwise
        // onChannelStarted() would pass on a stop of its own, and the box would be asked twice.
        dock->onStartToggled(false);
    }
    // Stop frame and trigger release, before the channel's record goes or changes.
    emit sendStartChannel(record, false);
}

// Every removal passes through here, whether of one channel or of all. The stops are requested
// while the records are still complete, and the model is told to delete at the very end.
void ZEKAView::onDeleteChannelWidgetReceived(int channelIndex)
{
    // A negative index means no channel, so there is nothing to stop or delete.
    if (channelIndex < 0)
        return;
    // A channel that goes is first stopped on the box, whatever removes it: afterwards no
    // dock would show it running and its record no longer marks it active.
    stopOnBox(channelWidgetFor(channelIndex), true);
    // Channels triggered by the removed one lose their trigger.
    for (const auto& dock : getChannelWidgets()) {
        const auto record = dock->getSettings();
        // Trigger sources count from 1, with 0 for none, while channel indexes count from 0.
        // Removing channel index 2 therefore affects the output channels whose trigger source is
        // 3.
        if (record->getTriggerSource() != 0 && record->getMode() != nsZEKA::Input
            && record->getTriggerSource() == channelIndex + 1) {
            // Armed on the removed channel's trigger: stopped on the box before it loses it.
            stopOnBox(dock, false);
            // Cleared only after the stop above, because that request carries this same record and
            // must still show the trigger it was armed with.
            record->setTriggerSource(0);
            record->setTriggerMode(0);
            dock->updateStateText();
        }
    }
    if (channelIndex == globalSettings->getGlobalTriggerSourceIndex() && globalSettings->isStartAllOnTrigger()) {
        // The change is made on a copy and the handle is replaced, so whoever still holds the old
        // object sees no change in it. The new object then goes to the widget and to the model.
        QSharedPointer<ZEKAGlobalSettings> copy(new ZEKAGlobalSettings(*globalSettings));
        // The shared pointer must be the only owner; a Qt parent would delete the object a second
        // time.
        copy->setParent(nullptr);
        copy->setGlobalTriggerSourceIndex(-1);
        copy->setStartAllOnTrigger(false);
        globalSettings = copy;
        globalSettingsWidget->setGlobalSettings(copy);
        emit sendNewGlobalSettingsToModel(copy, true);
    }
    // The entry is reset to its default, not removed, so the positions of the other channels stay
    // valid. The list may be empty or shorter than the index, hence the bounds check.
    if (channelIndex < availableChannels.size())
        availableChannels[channelIndex] = nsZEKA::ZEKAChannelState();
    // Entries leave channelWidgets inside this loop, so the list being walked must be a copy. The
    // dock has to be gone before the button is updated below, or it would still be counted.
    for (const auto& dock : getChannelWidgets()) {
        if (dock->getChannelIndex() == channelIndex) {
            channelWidgets.removeAll(dock);
        } else {
            dock->setAvailableChannels(availableChannels);
        }
    }
    // The others may still run: the button stops them until none does.
    updateStartAllButton(isAnyChannelRunning());
    globalSettingsWidget->onAvailableChannelsReceived(availableChannels);
    // Sent last, once no dock and no trigger refers to the channel any more.
    emit sendDeleteSettingsToModel(channelIndex);
    emit sendDeleteInputDataToModel(channelIndex);
}

void ZEKAView::removeAllChannelWidgets()
{
    // The loop's handle keeps each dock alive after it has left channelWidgets, so it can still be
    // closed. A further delete request for the same channel would then find no dock and stop
    // nothing.
    for (const auto& dock : getChannelWidgets()) {
        onDeleteChannelWidgetReceived(dock->getChannelIndex());
        dock->close();
    }
    channelWidgets.clear();
}

// Runs when a dock reports that it was started or stopped. The controls are locked once all output
// channels run and unlocked once all are stopped: with two outputs, starting the first changes no
// lock, starting the second locks; stopping one keeps the lock, stopping the other releases it.
void ZEKAView::onChannelStarted(QSharedPointer<ZEKASettings> settings, bool isStarted)
{
    bool allSame = true;
    for (const auto& dock : getChannelWidgets()) {
        // Inputs are left out of the comparison, so an input whose state differs cannot hold back
        // the lock or its release.
        if (dock->getSettings()->getMode() == nsZEKA::Input)
            continue;
        if (dock->isRunning() != isStarted) {
            allSame = false;
            break;
        }
    }
    if (allSame)
        lockForRun(isStarted);
    // "Stop All" while any channel runs, so that the next click never starts instead of stopping.
    updateStartAllButton(isAnyChannelRunning());
    emit sendStartChannel(settings, isStarted);
}

void ZEKAView::onGlobalConfigurationChanged(QSharedPointer<ZEKAGlobalSettings> g)
{
    if (!g)
        return;
    // Copied before globalSettings is replaced in the next step, since the old values would be out
    // of reach afterwards.
    QSharedPointer<ZEKAGlobalSettings> snapshot(new ZEKAGlobalSettings(*globalSettings));
    snapshot->setParent(nullptr);
    globalSettings = g;
    emit sendNewGlobalSettingsToModel(g, true);
    if (globalSettings->isStartAllOnTrigger()) {
        // A channel that starts all others has to be an active input. A fresh record with that
        // role is built for the source index and sent to the model, which needs no dock for it at
        // this point.
        QSharedPointer<ZEKASettings> input(new ZEKASettings);
        input->setIsActive(true);
        input->setMode(nsZEKA::Input);
        input->setChannelIndex(g->getGlobalTriggerSourceIndex());
        const bool isEditing = previousGlobalSettings->getGlobalTriggerSourceIndex()
                                   == globalSettings->getGlobalTriggerSourceIndex()
                               && globalSettings->isStartAllOnTrigger();
        emit sendNewSettingsToModel(input, isEditing);
    }
    previousGlobalSettings = snapshot;
    // The state texts are refreshed after globalSettings has been replaced.
    for (const auto& dock : getChannelWidgets())
        dock->updateStateText();
    setRecordingControlsVisible(g->getGlobalMode() != 0);
}

void ZEKAView::onGlobalSettingsReceivedFromModel(QSharedPointer<ZEKAGlobalSettings> g)
{
    if (!g)
        return;
    // The view takes its own copy, so later edits here do not alter the model's object. Nothing is
    // sent back to the model by this function, which would otherwise answer an update with another
    // one.
    globalSettings.reset(new ZEKAGlobalSettings(*g));
    globalSettings->setParent(nullptr);
    globalSettingsWidget->setGlobalSettings(globalSettings);
    globalSettingsWidget->refresh();
}

void ZEKAView::onUpdateAvailableSettingsReceived(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    refreshAvailableChannels(settingsList);
}

void ZEKAView::onUpdateSettingsZEKASettingsViewAfterApplyReceived()
{
    // The dialog exists only after the first Add Channel request; until then there is nothing to
    // update.
    if (configurationView)
        configurationView->updateAfterApply(availableChannels, false);
}

void ZEKAView::onSetGraphDataContainerReceived(int channelIndex, QSharedPointer<QCPGraphDataContainer> dataContainer)
{
    // The dock receives the shared container itself, not its points. Data for a channel without a
    // dock is ignored.
    for (const auto& dock : getChannelWidgets())
        if (dock->getChannelIndex() == channelIndex)
            dock->setGraphData(dataContainer);
}

// ---------------------------------------------------------------------------------------------
// Boxes

void ZEKAView::showNoChannelAcquisitionError()
{
    nsZEKA::tell(QMessageBox::Warning, tr("Acquisition Error"), QStringLiteral("<b>Cannot start acquistion.</b>"),
                 QStringLiteral("At least one ZEKA channel must be configured before starting an acquisition."));
}

bool ZEKAView::askClearConfiguration()
{
    // A false answer makes the caller return before a channel is stopped or removed.
    return nsZEKA::confirm(QStringLiteral("Clear Configuration"),
                           QStringLiteral("<br><b>Are you sure that you want to clear all the configuration?</b>"),
                           everyChannelReinitialized);
}

void ZEKAView::showFilePathError()
{
    nsZEKA::tell(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("<b>Filepath error.</b>"),
                 QStringLiteral("Selected filepath does not exist."));
}

bool ZEKAView::askLoadConfiguration()
{
    // Asked by both ways of loading, the button and a dropped file, and only when there are
    // channels to lose.
    return nsZEKA::confirm(QStringLiteral("Loading Configuration"),
                           QStringLiteral("<b>You're about to load a new configuration ...</b>"),
                           QStringLiteral("Are you sure you want to clear all the current configuration(s) ?"));
}

void ZEKAView::showNoChannelSaveError()
{
    nsZEKA::tell(QMessageBox::Warning, QStringLiteral("Saving Configuration"),
                 QStringLiteral("<b>Cannot save any configuration</b>"),
                 QStringLiteral("At least one ZEKA channel must be configured."));
}
