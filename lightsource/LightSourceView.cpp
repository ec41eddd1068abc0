/*
 * Runs the light-source window: a strip of global controls above an area where each configured
 * channel has its own dock. User actions and dock signals leave as signals, and the received
 * channel lists, settings, modes, currents, temperatures and interlock states come back through
 * slots that update, create or remove docks. mChannelViews is the shared list these paths walk,
 * and mIsInterlockOpen and mTemperatureStatus hold the last reported safety state. Starts pass a
 * check on whether light is allowed, while stops are let through. The Start All button is both
 * input and state display, so code that only corrects its state blocks its signals and then
 * refreshes its label by hand.
 */
#include "lightsource/LightSourceView.h"

#include <QApplication>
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
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/DroppedFile.h"
#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "lightsource/AbstractLightSourceDriverChannelView.h"
#include "lightsource/LightChannelConfigurationView.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourceTimeSeries.h"
#include "lightsource/ScopeChannelView.h"
#include "platform/qtawesome/QtAwesome.h"

namespace {
const char* interlockClosedStyle = "background-color : qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #A0FFA0, "
                                   "stop: 1 #80FF80); font: bold; border-radius:3px;";
const char* interlockOpenStyle = "background-color : qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #FFA0A0, "
                                 "stop: 1 #FF0000); font: bold; border-radius:3px;";

QToolButton* toolButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    // At least 95 × 100, wider where the text needs it.
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // sizeHint depends on the text, icon size and button style, so those are set before this line.
    // A hint of 80 gives a minimum width of 95, a hint of 120 gives 120. Minimum and maximum
    // height are both 100.
    button->setMinimumSize(qMax(95, button->sizeHint().width()), 100);
    button->setMaximumHeight(100);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return button;
}

QFrame* verticalLine(const QString& name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Docks are released by the event loop: a dock may be dropped from the list while its own
// close event or signal is still running.
QSharedPointer<AbstractLightSourceDriverChannelView> own(AbstractLightSourceDriverChannelView* dock)
{
    return QSharedPointer<AbstractLightSourceDriverChannelView>(dock, &QObject::deleteLater);
}
} // namespace

LightSourceView::LightSourceView(bool driverFlag, QWidget* parent) : QMainWindow(parent), mDriverFlag(driverFlag)
{
    nsLightSources::registerLightSourceMetaTypes();
    buildForm();

    QtAwesome* awesome = getQtAwesome();
    // Falls back to an empty icon when getQtAwesome returns null, so the buttons still work with
    // their text alone.
    auto icon = [awesome](int character) { return awesome ? awesome->icon(character) : QIcon(); };
    mStartAll->setIcon(icon(0xF04B));
    mAddChannel->setIcon(icon(0xF055));
    mClearView->setIcon(icon(0xF057));
    mSaveConfig->setIcon(icon(0xF093));
    mLoadConfig->setIcon(icon(0xF019));
    mAutoscroll->setIcon(icon(0xF021));
    mResetZoom->setIcon(icon(0xF002));
    mTimeSerie->setIcon(icon(0xF017));
    connect(mAddChannel, &QToolButton::clicked, this, &LightSourceView::onAddChannelClicked);
    // Connected to toggled, not clicked, so a setChecked from code runs the slot too. That is used
    // on purpose in some places; elsewhere a QSignalBlocker keeps a mere correction of the button
    // from starting or stopping channels.
    connect(mStartAll, &QToolButton::toggled, this, &LightSourceView::onStartAllToggled);
    connect(mResetZoom, &QToolButton::clicked, this, &LightSourceView::onResetZoomClicked);
    connect(mClearView, &QToolButton::clicked, this, &LightSourceView::onClearAllConfigurationClicked);
    connect(mSaveConfig, &QToolButton::clicked, this, &LightSourceView::onSaveConfigurationClicked);
    connect(mLoadConfig, &QToolButton::clicked, this, &LightSourceView::onLoadConfigurationClicked);
    connect(mTimeSerie, &QToolButton::clicked, this, &LightSourceView::onTimeSeriesClicked);

    // The interlock counts as closed until onInterLockStatusReceived reports otherwise. The text
    // set here replaces the CLOSED that buildForm put in the field.
    mIsInterlockOpen = false;
    mInterlock->setStyleSheet(QString::fromLatin1(interlockClosedStyle));
    mInterlock->setText(QStringLiteral("OK"));

    // Created without a parent, so Qt does not delete it with this window; the destructor does.
    mTimeSeries = new LightSourceTimeSeries(nullptr);
    connect(mTimeSeries, &LightSourceTimeSeries::sendTimeSeriesState, this,
            &LightSourceView::onTimeSeriesStateReceived);

    // No temperature has been reported yet. The group stays hidden until the first reading reaches
    // onYAGTemperatureReceived, so a setup that never reports one does not show a meaningless 0.
    mTemperatureStatus = 0;
    mDisconnected->setStyleSheet(QStringLiteral("color : #bf0d2b"));
    mDisconnected->hide();
    mTemperatureGroup->hide();
    mTemperature->setStyleSheet(QString());
    mTemperature->setValue(0);

    createConfigurationDialog();
    setAcceptDrops(true);
    // Delayed because nobody can be connected to this object's signals while its constructor runs.
    // With this as the context object, the timer does nothing if the view is destroyed within the
    // 500 ms.
    QTimer::singleShot(500, this, &LightSourceView::askForYagVersion);
}

LightSourceView::~LightSourceView()
{
    // Emitted first, while the docks, the dialog and the time series still exist for whoever
    // listens.
    emit viewDestroyed();
    if (mTimeSeries && QApplication::activeWindow() == mTimeSeries)
        mTimeSeries->close();
    // The time series and the configuration dialog have no parent widget, so they must be deleted
    // by hand.
    delete mTimeSeries;
    delete mConfigurationDialog;
    // Docks still in the list go now, with the window they live in.
    for (auto& dock : mChannelViews)
        dock->disconnect(this);
    // Dropping the pointers only posts deferred deletes. The docks are children of the channel
    // area, so the base class destructor deletes them right after this, and Qt discards posted
    // events whose receiver is gone. They were disconnected above so that nothing they emit on the
    // way out reaches a half-destroyed view.
    mChannelViews.clear();
}

// Builds the nested windows: this window holds two docks, the upper one wrapping a main window
// with the tabs, the lower one a scroll area around a further main window, mChannelArea. Channel
// docks go into that inner window, so they can be nested and tabbed among themselves and their
// layout can be saved apart from the outer one. Runs before the constructor touches any of the
// member widgets.
void LightSourceView::buildForm()
{
    setObjectName(QStringLiteral("LightSourceView"));
    setWindowTitle(QStringLiteral("Form"));
    resize(1120, 485);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Control strip.
    mTabs = new QTabWidget(this);
    mTabs->setObjectName(QStringLiteral("ctrl_tabwidget"));
    mTabs->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto* acquisition = new QWidget(mTabs);
    acquisition->setObjectName(QStringLiteral("tab"));
    auto* acquisitionLayout = new QHBoxLayout(acquisition);
    acquisitionLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    mStartAll = toolButton(QStringLiteral("tb_startAll"), QStringLiteral("Start All"), acquisition);
    mStartAll->setMinimumSize(95, 100);
    // Fixes the width at 95 whatever the text, so the switch between Start All and Stop All cannot
    // shift the neighbouring widgets. This overrides the width and height limits that toolButton
    // set.
    mStartAll->setMaximumSize(95, QWIDGETSIZE_MAX);
    mStartAll->setCheckable(true);
    mTimeSerie = toolButton(QStringLiteral("tb_timeSerie"), QStringLiteral("Time Series"), acquisition);
    mAutoscroll = toolButton(QStringLiteral("tb_autoscroll"), QStringLiteral("Autoscrolling"), acquisition);
    mAutoscroll->setCheckable(true);
    mAutoscroll->setChecked(true);
    mAutoscrollWindow = new QDoubleSpinBox(acquisition);
    mAutoscrollWindow->setObjectName(QStringLiteral("dsb_autoscrollWindow"));
    mAutoscrollWindow->setAlignment(Qt::AlignCenter);
    mAutoscrollWindow->setDecimals(1);
    mAutoscrollWindow->setRange(1, 120);
    mAutoscrollWindow->setValue(10);
    mAutoscrollWindow->setSuffix(QStringLiteral(" s"));
    mResetZoom = toolButton(QStringLiteral("tb_resetZoom"), QStringLiteral("Reset Zoom"), acquisition);

    mInterlockGroup = new QGroupBox(QStringLiteral("Interlock"), acquisition);
    mInterlockGroup->setObjectName(QStringLiteral("gb_interlock"));
    mInterlockGroup->setMaximumWidth(95);
    auto* interlockLayout = new QVBoxLayout(mInterlockGroup);
    interlockLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    mInterlock = new QLineEdit(QStringLiteral("CLOSED"), mInterlockGroup);
    mInterlock->setObjectName(QStringLiteral("le_interlock"));
    mInterlock->setEnabled(false);
    mInterlock->setAlignment(Qt::AlignCenter);
    mInterlock->setReadOnly(true);
    interlockLayout->addWidget(mInterlock);

    mTemperatureGroup = new QGroupBox(QStringLiteral("Ce:YAG Temp."), acquisition);
    mTemperatureGroup->setObjectName(QStringLiteral("gb_temperature"));
    mTemperatureGroup->setFixedWidth(120);
    auto* temperatureLayout = new QVBoxLayout(mTemperatureGroup);
    temperatureLayout->setObjectName(QStringLiteral("verticalLayout_5"));
    mDisconnected = new QLabel(QStringLiteral("Disconnected"), mTemperatureGroup);
    mDisconnected->setObjectName(QStringLiteral("lb_disconnected"));
    mTemperature = new QDoubleSpinBox(mTemperatureGroup);
    mTemperature->setObjectName(QStringLiteral("dsb_temperature"));
    mTemperature->setEnabled(false);
    mTemperature->setAlignment(Qt::AlignCenter);
    mTemperature->setReadOnly(true);
    mTemperature->setButtonSymbols(QAbstractSpinBox::NoButtons);
    mTemperature->setDecimals(1);
    // A spin box clamps to its range, which is 0 to 99.99 by default; without this a reading of
    // -5.0 would be shown as 0.0.
    mTemperature->setRange(-1000, 1000);
    mTemperature->setPrefix(QString());
    mTemperature->setSuffix(QStringLiteral(" °C"));
    temperatureLayout->addWidget(mDisconnected);
    temperatureLayout->addWidget(mTemperature);

    acquisitionLayout->addWidget(mStartAll);
    acquisitionLayout->addWidget(mTimeSerie);
    acquisitionLayout->addWidget(verticalLine(QStringLiteral("line_3"), acquisition));
    acquisitionLayout->addWidget(mAutoscroll);
    acquisitionLayout->addWidget(mAutoscrollWindow);
    acquisitionLayout->addWidget(verticalLine(QStringLiteral("line_5"), acquisition));
    acquisitionLayout->addWidget(mResetZoom);
    acquisitionLayout->addWidget(verticalLine(QStringLiteral("line"), acquisition));
    acquisitionLayout->addWidget(mInterlockGroup);
    acquisitionLayout->addWidget(verticalLine(QStringLiteral("line_4"), acquisition));
    acquisitionLayout->addWidget(mTemperatureGroup);
    acquisitionLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* configuration = new QWidget(mTabs);
    configuration->setObjectName(QStringLiteral("tab_2"));
    auto* configurationLayout = new QHBoxLayout(configuration);
    configurationLayout->setObjectName(QStringLiteral("horizontalLayout"));
    mAddChannel = toolButton(QStringLiteral("tb_addChannel"), QStringLiteral("Add Channel"), configuration);
    mClearView = toolButton(QStringLiteral("tb_clearView"), QStringLiteral("Clear \nConfiguration"), configuration);
    mSaveConfig = toolButton(QStringLiteral("tb_saveConfig"), QStringLiteral("Save \nConfiguration"), configuration);
    mLoadConfig = toolButton(QStringLiteral("tb_loadConfig"), QStringLiteral("Load \nConfiguration"), configuration);
    configurationLayout->addWidget(mAddChannel);
    configurationLayout->addWidget(verticalLine(QStringLiteral("line_6"), configuration));
    configurationLayout->addWidget(mClearView);
    configurationLayout->addWidget(mSaveConfig);
    configurationLayout->addWidget(mLoadConfig);
    configurationLayout->addItem(new QSpacerItem(651, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    mTabs->addTab(acquisition, QStringLiteral("Acquisition"));
    mTabs->addTab(configuration, QStringLiteral("Configuration"));
    mTabs->setCurrentWidget(configuration);

    // The view's own two docks: controls above, channel docks below.
    auto* controlDock = new QDockWidget(QStringLiteral("Controls && Settings"), this);
    controlDock->setWindowTitle(QStringLiteral("Controls & Settings"));
    controlDock->setObjectName(QStringLiteral("dw_ctrl"));
    controlDock->setMinimumSize(1106, 185);
    // The same minimum and maximum height pins the control strip at 185 pixels, so extra height
    // goes to the channel docks below.
    controlDock->setMaximumSize(524287, 185);
    // Leaving out DockWidgetClosable removes the close button. The context menus are turned off
    // too, so there would be no way for the user to bring a closed dock back.
    controlDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* acquisitionDock = new QDockWidget(QStringLiteral("Acquisition View"), this);
    acquisitionDock->setObjectName(QStringLiteral("dw_acqview"));
    acquisitionDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* scrollArea = new QScrollArea(acquisitionDock);
    scrollArea->setObjectName(QStringLiteral("sa_acqview"));
    scrollArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    scrollArea->setWidgetResizable(true);
    acquisitionDock->setWidget(scrollArea);

    setDockOptions(QMainWindow::AnimatedDocks);
    for (auto* dock : {controlDock, acquisitionDock}) {
        dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        dock->setContextMenuPolicy(Qt::NoContextMenu);
    }
    addDockWidget(Qt::TopDockWidgetArea, controlDock);
    addDockWidget(Qt::BottomDockWidgetArea, acquisitionDock);
    splitDockWidget(controlDock, acquisitionDock, Qt::Vertical);

    auto* controlWindow = new QMainWindow(this);
    controlWindow->setCentralWidget(mTabs);
    controlWindow->setDockOptions(QMainWindow::AnimatedDocks);
    controlDock->setWidget(controlWindow);

    auto* channelArea = new QMainWindow(this);
    channelArea->setObjectName(QStringLiteral("channelArea"));
    channelArea->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                                QMainWindow::AllowTabbedDocks);
    // The default context menu of a QMainWindow lists its docks with check marks that hide and
    // show them. Preventing it here and on the outer window keeps a channel dock from being hidden
    // while its channel runs on.
    channelArea->setContextMenuPolicy(Qt::PreventContextMenu);
    setContextMenuPolicy(Qt::PreventContextMenu);
    scrollArea->setWidget(channelArea);
    mChannelArea = channelArea;

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, const char*> help[] = {
        {mStartAll, "<b>Start All</b> starts every channel of the light source at once; press again to stop them "
                    "all. A channel set to an external trigger waits for its TTL input and lights while it is "
                    "high."},
        {mTimeSerie, "<b>Time Series</b> runs the channels a number of times, for a set length with a pause "
                     "between runs."},
        {mAutoscroll, "<b>Autoscrolling</b> keeps the newest part of each channel's plot in view; the box beside "
                      "it sets how many seconds it shows."},
        {mAutoscrollWindow, "How many seconds the channel plots show while autoscrolling, 1 to 120 s."},
        {mResetZoom, "<b>Reset Zoom</b> fits every channel plot to its curve."},
        {mInterlockGroup, "The interlock of the light source: <i>OK</i> while its loop is closed. While it is open "
                          "the box lights nothing; close it to go on."},
        {mInterlock, "The interlock of the light source: <i>OK</i> while its loop is closed. While it is open "
                          "the box lights nothing; close it to go on."},
        {mTemperatureGroup, "The temperature of the Ce:YAG light, in °C, as the box reports it."},
        {mAddChannel, "<b>Add Channel</b> opens the channel dialog: the light (LED, laser, Ce:YAG or the scope "
                      "input), its mode (continuous, TTL-gated, analog, pulse train, complex sequence), current "
                      "and trigger. Currents are held to the lowest limit the box reports for the channel."},
        {mClearView, "<b>Clear Configuration</b> stops and removes every channel."},
        {mSaveConfig, "<b>Save Configuration</b> writes the channels and their settings to a configuration "
                      "file."},
        {mLoadConfig, "<b>Load Configuration</b> replaces the channels with those of a configuration file; a "
                      "channel with a value outside the box's limits is left out and named."},
    };
    // The texts hold non-ASCII characters such as the degree sign, so they are decoded as UTF-8;
    // Latin-1 would show an extra character before it.
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(QString::fromUtf8(text));
}

// Gives the check to the scope docks that exist now and keeps it for later ones, which receive it
// in createChannelView. The order of setting the check and adding scopes therefore does not
// matter.
void LightSourceView::setScopeRecordStartCheck(std::function<bool(const QString& folder)> check)
{
    mScopeRecordStartCheck = std::move(check);
    for (auto* scope : findChildren<ScopeChannelView*>())
        scope->setRecordStartCheck(mScopeRecordStartCheck);
}

// Stops only scopes in the Recording state; a scope that is running without recording goes on. The
// scopes are found through the widget tree, where they are children of the channel area.
void LightSourceView::stopScopeRecordings()
{
    for (auto* scope : findChildren<ScopeChannelView*>())
        if (scope->state() == ScopeChannelView::State::Recording)
            scope->stopChannel();
}

// Creates the dialog once; later calls return at once, so the connections are not made twice.
// Called from the constructor and again before the dialog is used.
void LightSourceView::createConfigurationDialog()
{
    if (mConfigurationDialog)
        return;
    mConfigurationDialog = new LightChannelConfigurationView(nullptr);
    connect(mConfigurationDialog, &LightChannelConfigurationView::applyClicked, this,
            &LightSourceView::onApplyClicked);
    connect(mConfigurationDialog, &LightChannelConfigurationView::askForLightChannels, this,
            &LightSourceView::askForLightChannels);
}

// Saves the layout of the channel docks only, not that of the two outer docks. Qt records docks by
// object name, which is why createChannelView makes sure each dock has one. The version number 0
// must match the one in restoreWindowState, or Qt rejects the state.
QByteArray LightSourceView::getWindowState() const
{
    auto* area = qobject_cast<QMainWindow*>(mChannelArea);
    return area ? area->saveState(0) : QByteArray();
}

// Qt matches the saved places to docks by object name, so the channel docks have to be created
// before this is called; the call does not create them.
void LightSourceView::restoreWindowState(const QByteArray& state)
{
    if (auto* area = qobject_cast<QMainWindow*>(mChannelArea))
        area->restoreState(state, 0);
}

// ---- channel docks -------------------------------------------------------------------------

void LightSourceView::onAddChannelClicked(bool)
{
    // The dialog does not open here. It opens when the answer arrives in onLightChannelsReceived,
    // so it shows the channels as they are now.
    emit askForLightChannels();
}

void LightSourceView::onLightChannelsReceived(QList<QSharedPointer<LightSourceChannel>> lightChannels)
{
    // Kept beyond the dialog: createChannelView reads the channel count for a new scope from it,
    // and onRequestForAvailableChannelsReceived hands it to the light docks.
    mLightChannels = lightChannels;
    createConfigurationDialog();
    mConfigurationDialog->setLightChannels(mLightChannels, mDriverFlag);
    // The dialog's Apply asks for the channels again while it is open: its list is refreshed,
    // the dialog is not run a second time inside itself.
    if (!mConfigurationDialog->isVisible())
        mConfigurationDialog->exec();
}

void LightSourceView::onApplyClicked(nsLightSources::Settings settings)
{
    // Apply creates no dock by itself. One appears or changes only when a setting comes in through
    // onNewSettingReceived or onNewModeReceived.
    emit sendNewSettingToChannel(settings);
}

void LightSourceView::onNewSettingReceived(nsLightSources::Settings settings)
{
    createChannelView(settings);
}

// Updates the dock of this channel if there is one, else builds and wires a new one. A channel is
// known here by its index together with its general type, so a scope and a light can both use
// index 2 without replacing each other.
void LightSourceView::createChannelView(nsLightSources::Settings setting)
{
    auto* area = qobject_cast<QMainWindow*>(mChannelArea);
    if (!area)
        return;
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getChannelIndex() == setting.channelIndex && dock->getSettings().generalType == setting.generalType) {
            // An existing dock keeps its place in the layout and its connections; returning here
            // is what keeps the signals below from being connected twice.
            dock->setSettings(setting);
            return;
        }
    }
    AbstractLightSourceDriverChannelView* dock = nullptr;
    if (setting.generalType == 4) {
        auto* scope = new ScopeChannelView(nullptr);
        // Without a channel list the scope offers its own channel only.
        scope->setMaximumChannel(mLightChannels.isEmpty() ? qMax(1, setting.channelIndex)
                                                          : mLightChannels.first()->getNumberOfChannels());
        scope->setSettings(setting);
        connect(scope, &ScopeChannelView::exportData, this, &LightSourceView::exportData);
        connect(scope, &ScopeChannelView::recordToggled, this, &LightSourceView::recordToggled);
        connect(scope, &ScopeChannelView::sendSamplingRate, this, &LightSourceView::sendSamplingRate);
        scope->setRecordStartCheck(mScopeRecordStartCheck);
        // The scope got its settings before its sendSamplingRate signal was connected, so a rate
        // it emitted at that moment would have been lost. It is sent explicitly here.
        emit sendSamplingRate(setting.samplingRate);
        area->addDockWidget(Qt::LeftDockWidgetArea, scope);
        scope->setObjectName(scope->windowTitle());
        scope->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock = scope;
    } else {
        auto* light = new LightSourceChannelView(mDriverFlag, nullptr);
        // Interlock reports are handed only to docks that exist when they arrive, so a dock
        // created while the loop is open has to be told now.
        light->setInterlockOpen(mIsInterlockOpen);
        light->setSettings(setting);
        area->addDockWidget(Qt::LeftDockWidgetArea, light);
        light->setAllowedAreas(Qt::AllDockWidgetAreas);
        connect(this, &LightSourceView::sendAvailablesChannels, light, &LightSourceChannelView::onAvailableChannelsReceived,
                Qt::UniqueConnection);
        // Saving the layout needs a name for the dock. The fallback joins index and light type:
        // index 2 with light type 3 gives LightChannel_2_3.
        if (light->objectName().isEmpty())
            light->setObjectName(QStringLiteral("LightChannel_%1_%2").arg(setting.channelIndex).arg(setting.lightType));
        dock = light;
    }
    area->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // The connections below deliver only later changes of the autoscroll controls, so the current
    // values are passed on once by hand.
    dock->onAutoscrollToggled(mAutoscroll->isChecked());
    dock->onAutoscrollingWindowSizeChanged(mAutoscrollWindow->value());
    connect(dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel, this,
            &LightSourceView::sendUpdatedSettingToChannel);
    // The slot may drop the dock from the list while the dock is still emitting this signal. That
    // works because the list's pointers release docks through deleteLater, not with an immediate
    // delete.
    connect(dock, &AbstractLightSourceDriverChannelView::sendInvalidSettingToChannel, this,
            &LightSourceView::removeChannelViewIfAlreadyExist);
    connect(dock, &AbstractLightSourceDriverChannelView::sendRequestForAvailableChannels, this,
            &LightSourceView::onRequestForAvailableChannelsReceived);
    connect(dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel, this,
            &LightSourceView::onStartStopFromChannelReceived);
    connect(mAutoscroll, &QToolButton::toggled, dock, &AbstractLightSourceDriverChannelView::onAutoscrollToggled);
    connect(mAutoscrollWindow, QOverload<double>::of(&QDoubleSpinBox::valueChanged), dock,
            &AbstractLightSourceDriverChannelView::onAutoscrollingWindowSizeChanged);
    // Appended at the end: onNewModeReceived relies on a newly created dock being the last one in
    // the list.
    mChannelViews.append(own(dock));
}

// Takes a dock out of the view and, if it runs, has its channel stopped. removeAll changes
// mChannelViews, so a caller must not continue iterating over that list afterwards, and should
// pass a pointer it holds itself and not a reference into the list.
void LightSourceView::removeDock(const QSharedPointer<AbstractLightSourceDriverChannelView>& dock)
{
    // A dock that leaves the tab must not keep light on.
    if (dock->isStarted()) {
        // Disconnected before the stop is sent, so nothing the dock emits from here on comes back
        // into this view. The stop is then emitted directly, without going through
        // onStartStopFromChannelReceived.
        dock->disconnect(this);
        emit sendStartStopFromChannel(dock->getSettings(), false);
    }
    // Deletion waits for the event loop and for the last shared pointer, so the dock is hidden now
    // to vanish at once.
    dock->hide();
    mChannelViews.removeAll(dock);
}

// The setting is reported as invalid even when no dock matches. The match here is on index and
// light type, unlike createChannelView, which compares the general type.
void LightSourceView::removeChannelViewIfAlreadyExist(nsLightSources::Settings setting)
{
    emit sendInvalidSettingToChannel(setting);
    for (const auto& dock : qAsConst(mChannelViews)) {
        const auto s = dock->getSettings();
        if (s.channelIndex == setting.channelIndex && s.lightType == setting.lightType) {
            // A copy of the pointer keeps the dock alive through removeDock, which erases the list
            // entry that the loop variable refers to. The return right after it is needed because
            // the iterators are no longer valid.
            const auto keep = dock;
            removeDock(keep);
            return;
        }
    }
}

void LightSourceView::clearChannelViews()
{
    // Iterates over a copy because removeDock erases from mChannelViews on each pass.
    const auto copy = mChannelViews;
    for (const auto& dock : copy) {
        // Externally controlled docks stay in the list and in the window, so mChannelViews may
        // still hold entries after this call.
        if (dock->getSettings().mode == nsLightSources::ModeExternalControl)
            continue;
        emit sendInvalidSettingToChannel(dock->getSettings());
        removeDock(dock);
    }
}

// The answer goes to all light docks connected in createChannelView, not just to the one that
// asked. Scope docks are not connected to it.
void LightSourceView::onRequestForAvailableChannelsReceived()
{
    emit sendAvailablesChannels(mLightChannels);
}

void LightSourceView::onNewCurrentReceived(nsLightSources::Settings settings)
{
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getChannelIndex() == settings.channelIndex) {
            if (auto* light = qobject_cast<LightSourceChannelView*>(dock.data()))
                light->onNewCurrentReceived(settings);
            return;
        }
    }
}

// Continues after a match and skips docks that are not light docks, so a scope with the same index
// does not keep the status from the light dock.
void LightSourceView::onTriggerStatusReceived(bool trigActive, int channelIdx)
{
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getChannelIndex() != channelIdx)
            continue;
        if (auto* light = qobject_cast<LightSourceChannelView*>(dock.data()))
            light->onTriggerStatusReceived(trigActive);
    }
}

void LightSourceView::onNewEEPROMStatusReceived(nsLightSources::Settings setting)
{
    // Rejecting the dialog drops what was entered and ends the exec call that
    // onLightChannelsReceived is waiting in.
    if (mConfigurationDialog && mConfigurationDialog->isVisible())
        mConfigurationDialog->reject();
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getSettings().generalType == 4 || dock->getChannelIndex() != setting.channelIndex)
            continue;
        if (auto* light = qobject_cast<LightSourceChannelView*>(dock.data()))
            light->onEEPROMStatusReceived(setting);
    }
}

// Brings the docks in line with a mode reported from outside. If a dock has the channel index, a
// mode other than off is handed to it and mode off removes it. If none has it, a valid setting
// creates a dock and starts it.
void LightSourceView::onNewModeReceived(nsLightSources::Settings settings)
{
    if (mConfigurationDialog && mConfigurationDialog->isVisible())
        mConfigurationDialog->reject();
    // Edit dialogs are closed on every light dock, not only on the one addressed, and before the
    // loop below can remove a dock that has one open.
    for (const auto& dock : qAsConst(mChannelViews)) {
        auto* light = qobject_cast<LightSourceChannelView*>(dock.data());
        if (light && light->isEditDialogVisible())
            light->closeEditDialog();
    }
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getChannelIndex() != settings.channelIndex)
            continue;
        if (settings.mode != nsLightSources::ModeOff) {
            if (auto* light = qobject_cast<LightSourceChannelView*>(dock.data()))
                light->onNewModeReceived(settings);
        } else {
            const auto keep = dock;
            // The invalid signal has to carry the dock's own last settings, not the received ones,
            // whose mode is already off. They are copied before the dock is removed.
            const auto former = keep->getSettings();
            removeDock(keep);
            emit sendInvalidSettingToChannel(former);
        }
        return;
    }
    if (settings.isValid) {
        // No dock has this channel index at this point, so createChannelView appends a new one and
        // last() is that dock.
        createChannelView(settings);
        if (!mChannelViews.isEmpty())
            mChannelViews.last()->startChannel();
    }
}

// One sample goes to each scope dock in the list; the data carries no channel index to choose by.
void LightSourceView::receiveScopeData(double x, double y)
{
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getSettings().generalType != 4)
            continue;
        if (auto* scope = qobject_cast<ScopeChannelView*>(dock.data()))
            scope->receiveScopeData(x, y);
    }
}

// ---- safety status and global actions -------------------------------------------------------

void LightSourceView::showInterlockWarning()
{
    // More open-interlock reports or refused starts can come in while the warning is on screen.
    // The flag drops those warnings so that boxes do not pile up.
    if (mIsInterlockWarningShown)
        return;
    mIsInterlockWarningShown = true;
    beepAndWarn(QStringLiteral("Light Source Driver"), QStringLiteral("<b>Interlock OPENED !</b>"),
                QStringLiteral("<nobr>Please, verify that the <u>key switch</u> is correctly</nobr> "
                               "inserted and the <u>interlock circuit</u> is closed."));
    mIsInterlockWarningShown = false;
}

// Only an explicit Yes counts as consent; any other result leaves the channels untouched.
bool LightSourceView::confirm(const QString& title, const QString& text)
{
    return beepAndConfirm(title, text,
                          QStringLiteral("This action will also stop every channel(s) already running. Are you sure "
                                         "you want to clear all the current configuration(s) ?"))
           == QMessageBox::Yes;
}

void LightSourceView::stopEverything()
{
    // Stops every running dock, mode 10 included; each stop reaches the controller.
    const auto copy = mChannelViews;
    for (const auto& dock : copy) {
        if (dock->isStarted())
            dock->stopChannel();
    }
    // Without the blocker, unchecking the button would run onStartAllToggled(false) and walk all
    // docks a second time. Since the signal is blocked, the label has to be updated by hand.
    const QSignalBlocker blocker(mStartAll);
    mStartAll->setChecked(false);
    updateStartAllButton();
}

// On an open loop the light channels and the timed series are stopped and Start All is released;
// scope docks run on. On a closed loop nothing is started again: the docks are unlocked and the
// settings are sent once more.
void LightSourceView::onInterLockStatusReceived(bool isIntLockBroken)
{
    // Stored before anything else, so code that runs as a result of the stops below already sees
    // the new state.
    mIsInterlockOpen = isIntLockBroken;
    if (mIsInterlockOpen) {
        mInterlock->setText(QStringLiteral("OPENED"));
        mInterlock->setStyleSheet(QString::fromLatin1(interlockOpenStyle));
        const auto copy = mChannelViews;
        for (const auto& dock : copy) {
            if (auto* light = qobject_cast<LightSourceChannelView*>(dock.data())) {
                // The dock learns that the loop is open before it is stopped, so its state is
                // already right when it handles the stop.
                light->setInterlockOpen(true);
                light->stopChannel();
            }
        }
        if (mTimeSeries)
            mTimeSeries->stopSeries();
        {
            const QSignalBlocker blocker(mStartAll);
            mStartAll->setChecked(false);
        }
        updateStartAllButton();
        // Comes last because the warning may wait for the user; by then every light dock has been
        // told to stop.
        showInterlockWarning();
        return;
    }
    mInterlock->setText(QStringLiteral("OK"));
    mInterlock->setStyleSheet(QString::fromLatin1(interlockClosedStyle));
    // Runs on each closed report, not only on the change from open to closed, so repeated reports
    // send the settings again.
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (auto* light = qobject_cast<LightSourceChannelView*>(dock.data()))
            light->setInterlockOpen(false);
        // A channel not running gets no mode command: on the box the mode command of a
        // continuous channel is its start, so it would light up by itself.
        emit sendUpdatedSettingToChannel(dock->getSettings(),
                                         dock->isStarted() ? nsLightSources::FullUpdate : nsLightSources::OptionsUpdate);
    }
}

// Shows a reading and stops the light when it is critical. Status 1 is too hot and 2 is too cold
// or disconnected; both stop the channels. Status 4 only colours the value yellow, and any other
// status shows it in the default style. The stored status also makes activateExternalChannel
// refuse a start.
void LightSourceView::onYAGTemperatureReceived(double temperature, int channelIdx, int tempStatus)
{
    Q_UNUSED(channelIdx)
    if (mTemperatureGroup->isHidden())
        mTemperatureGroup->show();
    // Hidden for every reading and shown again only by status 2, so the label disappears as soon
    // as another status arrives.
    mDisconnected->hide();
    mTemperatureStatus = tempStatus;
    QString style;
    switch (tempStatus) {
    case 1:
        style = QStringLiteral("color : #ba1616");
        break;
    case 2:
        style = QStringLiteral("color : #42adf4");
        mDisconnected->show();
        break;
    case 4:
        style = QStringLiteral("color : #e8e420");
        break;
    default:
        break;
    }
    mTemperature->setValue(temperature);
    mTemperature->setStyleSheet(style);
    if (tempStatus != 1 && tempStatus != 2)
        return;
    // Whatever started them (Start All, a dock, the timed series, the microscope), the
    // channels stop.
    bool anyStarted = false;
    // Counted before stopSeries, because stopping the series may already stop the docks; counting
    // afterwards could find none running and skip the message.
    for (const auto& dock : qAsConst(mChannelViews))
        anyStarted = anyStarted || dock->isStarted();
    if (mTimeSeries)
        mTimeSeries->stopSeries();
    // Keeps the message from repeating: after the first critical reading nothing runs and Start
    // All is released, so the next one ends here.
    if (!anyStarted && !mStartAll->isChecked())
        return;
    // The channels are stopped before the message is shown, so the light does not depend on when
    // the user closes it.
    stopEverything();
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Critical;
    box.title = QStringLiteral("Temperature message");
    box.text = QStringLiteral("<br><b>Can't continue acquisition !</b>");
    box.informativeText = QStringLiteral("The Yag temperature is ") +
                          (tempStatus == 1 ? QStringLiteral("too hot.")
                                           : QStringLiteral("too cold or the Yag driver is disconnected."));
    Prompt::instance().box(nullptr, box);
}

// The text names what the next press does: a checked button reads Stop All. Must be called after
// each change of the button made under a QSignalBlocker, since the slot that would refresh it does
// not run then.
void LightSourceView::updateStartAllButton()
{
    QtAwesome* awesome = getQtAwesome();
    if (mStartAll->isChecked()) {
        mStartAll->setText(QStringLiteral("Stop All"));
        if (awesome)
            mStartAll->setIcon(awesome->icon(0xF0C8));
    } else {
        mStartAll->setText(QStringLiteral("Start All"));
        if (awesome)
            mStartAll->setIcon(awesome->icon(0xF04B));
    }
}

// Starts or stops the channels together. Reached through the button's toggled signal and directly
// from onTimeSeriesStateReceived, so the button need not show the wanted state on entry. The check
// for blocked starts applies to starts only; a stop always goes on to the docks.
void LightSourceView::onStartAllToggled(bool isStarted)
{
    if (isStarted && startsBlocked()) {
        // No start while the box says no light may be on.
        const QSignalBlocker blocker(mStartAll);
        mStartAll->setChecked(false);
        updateStartAllButton();
        if (mIsInterlockOpen)
            showInterlockWarning();
        return;
    }
    if (mChannelViews.isEmpty()) {
        // With no channel there is nothing to start, so the button springs back and does not stay
        // on Stop All.
        const QSignalBlocker blocker(mStartAll);
        mStartAll->setChecked(false);
        updateStartAllButton();
        return;
    }
    // The docks' signals run slots of this view while the loop is going, so it walks a copy that
    // stays unchanged if the list is altered.
    const auto copy = mChannelViews;
    for (const auto& dock : copy) {
        // Externally controlled channels are left out of both directions; they are switched by
        // activateExternalChannel and deactivateExternalChannel.
        if (dock->getSettings().mode == nsLightSources::ModeExternalControl)
            continue;
        if (isStarted)
            dock->startChannel();
        else
            dock->stopChannel();
    }
    {
        // Signals during the loop may have changed the button, for example
        // onStartStopFromChannelReceived releasing it when nothing runs. It is set to the
        // requested state again without entering this slot a second time.
        const QSignalBlocker blocker(mStartAll);
        mStartAll->setChecked(isStarted);
    }
    updateStartAllButton();
}

// Filters what the docks ask for before it goes out. Stops are passed on without conditions.
// Starts are dropped for externally controlled channels and refused for lights while starts are
// blocked; a scope may start even then.
void LightSourceView::onStartStopFromChannelReceived(nsLightSources::Settings setting, bool isStarted)
{
    if (!isStarted) {
        // Relies on a dock no longer reporting itself as started when it signals its stop;
        // otherwise the last dock to stop would still count as running and Start All would stay
        // pressed.
        bool anyStarted = false;
        for (const auto& dock : qAsConst(mChannelViews))
            anyStarted = anyStarted || dock->isStarted();
        // With three docks running, the first two stops leave the button alone and the third
        // releases it. The signal is not blocked here, so onStartAllToggled(false) runs and
        // refreshes the label.
        if (!anyStarted && mStartAll->isChecked())
            mStartAll->setChecked(false);
        // A stop always reaches the box, for externally driven channels too.
        emit sendStartStopFromChannel(setting, false);
        return;
    }
    if (setting.mode == nsLightSources::ModeExternalControl)
        return;
    if (startsBlocked() && setting.generalType != 4) {
        // The dock asked to start while light is not allowed: stop it again.
        for (const auto& dock : qAsConst(mChannelViews)) {
            if (dock->getSettings().isAddressedTo(setting.channelIndex, setting.lightType) && dock->isStarted()) {
                // The dock is still inside its own start when this slot runs, so the stop waits
                // for the next pass of the event loop. With the dock as context object, the call
                // is dropped if the dock is destroyed first.
                QTimer::singleShot(0, dock.data(), [dock = dock.data()] { dock->stopChannel(); });
                break;
            }
        }
        if (mIsInterlockOpen)
            showInterlockWarning();
        return;
    }
    emit sendStartStopFromChannel(setting, true);
}

// Starts the docks in external control mode with this index. A critical temperature refuses
// silently, as onYAGTemperatureReceived reports that itself; an open interlock shows the warning.
void LightSourceView::activateExternalChannel(int channelIndex)
{
    if (mTemperatureStatus == 2 || mTemperatureStatus == 1)
        return;
    if (mIsInterlockOpen) {
        showInterlockWarning();
        return;
    }
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getSettings().mode == nsLightSources::ModeExternalControl && dock->getChannelIndex() == channelIndex)
            dock->startChannel();
    }
}

void LightSourceView::deactivateExternalChannel(int channelIndex)
{
    // A stop is never refused, whatever the interlock says.
    for (const auto& dock : qAsConst(mChannelViews)) {
        if (dock->getSettings().mode == nsLightSources::ModeExternalControl && dock->getChannelIndex() == channelIndex)
            dock->stopChannel();
    }
}

void LightSourceView::stopBeforeConfigurationChange()
{
    // Every dock that goes tells the controller to stop its channel first (removeDock).
    clearChannelViews();
}

void LightSourceView::onClearAllConfigurationClicked(bool)
{
    if (mChannelViews.isEmpty())
        return;
    if (!confirm(QStringLiteral("Clear Configuration"),
                 QStringLiteral("<br><b>You're about to clear the current configuration ...</b>")))
        return;
    stopBeforeConfigurationChange();
}

void LightSourceView::onSaveConfigurationClicked(bool)
{
    if (!mChannelViews.isEmpty())
        emit askSaveHDF5Configuration();
}

// Without channels the load is requested straight away. Otherwise the user must agree first, and
// declining leaves everything as it was.
void LightSourceView::onLoadConfigurationClicked(bool)
{
    if (!mChannelViews.isEmpty()) {
        if (!confirm(QStringLiteral("Load Configuration"),
                     QStringLiteral("<br><b>You're about to load a new configuration ...</b>")))
            return;
        // The old docks go before the load is requested; otherwise a loaded setting with the same
        // index and general type would be written into an old dock by createChannelView.
        stopBeforeConfigurationChange();
    }
    emit askLoadHDF5Configuration();
}

void LightSourceView::dragEnterEvent(QDragEnterEvent* event)
{
    acceptSingleDroppedFile(event, QStringLiteral("orvex"));
}

void LightSourceView::dropEvent(QDropEvent* event)
{
    // Checked again: a drop can arrive without the enter event that checked it.
    const QString path = singleDroppedFile(event->mimeData(), QStringLiteral("orvex"));
    if (path.isEmpty())
        return;
    // With no channels there is nothing to lose, so the file is loaded without a question.
    if (mChannelViews.isEmpty()) {
        emit askLoadHDF5ConfigurationFromFile(path);
        return;
    }
    if (!confirm(QStringLiteral("Load Configuration"),
                 QStringLiteral("<br><b>You're about to load a new configuration ...</b>")))
        return;
    stopBeforeConfigurationChange();
    emit askLoadHDF5ConfigurationFromFile(path);
    event->acceptProposedAction();
}

void LightSourceView::onTimeSeriesClicked(bool)
{
    // A series runs the configured channels, so with none the window is not opened and the user is
    // told why.
    if (mChannelViews.isEmpty()) {
        Prompt::Box box;
        box.icon = QMessageBox::Warning;
        box.title = QStringLiteral("Time Series");
        box.text = QStringLiteral("<b>Cannot open time series.</b>");
        box.informativeText =
            QStringLiteral("At least one channel must be configured before configuring a time serie(s).");
        box.buttons = QMessageBox::Ok;
        box.defaultButton = QMessageBox::Ok;
        Prompt::instance().box(nullptr, box);
        return;
    }
    mTimeSeries->show();
}

// Lets the timed series drive the channels through the same path as Start All, so the button shows
// each run and pause and the same start checks apply.
void LightSourceView::onTimeSeriesStateReceived(bool isStarted)
{
    if (isStarted && startsBlocked()) {
        // The series itself is stopped, not just this run, so that it does not try again at its
        // next run while starts are blocked.
        mTimeSeries->stopSeries();
        if (mIsInterlockOpen)
            showInterlockWarning();
        return;
    }
    // setChecked emits nothing when the state does not change. If a run begins while Start All is
    // already pressed, the slot is therefore called directly; otherwise changing the button calls
    // it through toggled.
    if (mStartAll->isChecked() == isStarted)
        onStartAllToggled(isStarted);
    else
        mStartAll->setChecked(isStarted);
}

void LightSourceView::onResetZoomClicked(bool)
{
    for (const auto& dock : qAsConst(mChannelViews)) {
        // Only docks that are not running have their zoom reset; the plot of a running channel is
        // left as it is.
        if (!dock->isStarted())
            dock->resetZoom();
    }
}
