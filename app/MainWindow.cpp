#include "app/MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QDesktopServices>
#include <QDir>
#include <QLibrary>
#include <QMenu>
#include <QPluginLoader>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QStatusTipEvent>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QTabBar>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QWhatsThis>

#include <utility>

#include "devices/AbstractDeviceController.h"
#include "pluginframework/AnalyzerInterface.h"
#include "app/CheckForUpdateDialog.h"
#include "common/Constants.h"
#include "app/ShellTexts.h"
#include "devices/DeviceInfo.h"
#include "firmware/FirmwareUpdater.h"
#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "datafile/DiskForecast.h"
#include "app/LookStyle.h"
#include "camera/CameraController.h"
#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "datafile/SavingMenu.h"
#include "common/Prompt.h"
#include "platform/qtawesome/QtAwesome.h"
#include "common/LogCategories.h"
#include "common/HandOver.h"
#include "app/DeviceConstants.h"

namespace {
const QString demoPhotometryDeviceName = QStringLiteral("Fiber Photometry Console");
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()), ui(new Ui::MainWindow)
{
    applyLook();

    mSavingThread = QSharedPointer<QThread>(new QThread());
    handOver::finishedWith(mSavingThread.data());
    mSavingThread->setObjectName(QStringLiteral("SavingThread"));
    mSavingThread->start(QThread::InheritPriority);

    mRestartTimer = new QTimer();
    mRestartTimer->setInterval(500);
    mRestartTimer->setSingleShot(true);
    connect(mRestartTimer, &QTimer::timeout, this, &MainWindow::restartHardwareServer, Qt::UniqueConnection);
    mDeviceInfoTimer = new QTimer();

    ui->setupUi(this);
    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);

    setupActions();

    // While recording: the hours the recording disks have left, beside the messages.
    auto* diskLeft = new QLabel(this);
    diskLeft->setObjectName(QStringLiteral("diskForecastLabel"));
    statusBar()->addPermanentWidget(diskLeft);
    connect(&DiskForecast::instance(), &DiskForecast::statusChanged, diskLeft, &QLabel::setText);
    connect(&DiskForecast::instance(), &DiskForecast::shortfall, this, &MainWindow::showDiskNotice);

    QTimer::singleShot(500, this, SLOT(loadPlugins()));

    connect(ui->tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab, Qt::UniqueConnection);

    // Stop All while Start All prepares its tabs: nothing starts when they are ready.
    connect(this, &MainWindow::stopAll, this, [this] {
        if (mStartAllPreparing)
            abandonStartAll(tr("Start All stopped before any device started."));
    });

    startHardwareServer();
    connect(mDeviceInfoTimer, &QTimer::timeout, this, &MainWindow::searchNewInfo);
}

MainWindow::~MainWindow()
{
    delete mDeviceManagerDialog;
    mDeviceManagerDialog = nullptr;
    delete mDeviceInfoTimer;
    mDeviceInfoTimer = nullptr;
    delete mRestartTimer;
    mRestartTimer = nullptr;
    // The server goes before the saving thread: its controllers' savers live there.
    // The tab pages belong to the channel controllers: detach them before the server
    // (and its controllers) go, so that no page is deleted twice.
    if (ui) {
        while (ui->tabWidget->count() > 0)
            ui->tabWidget->removeTab(0);
    }
    delete mHardwareServer;
    mHardwareServer = nullptr;
    delete ui;
    ui = nullptr;
    if (mSavingThread) {
        // Blocks still queued for the savers are written before the thread ends: the quit is
        // posted behind them instead of cutting the queue short.
        if (mSavingThread->isRunning()) {
            QObject* last = new QObject();
            last->moveToThread(mSavingThread.data());
            QThread* thread = mSavingThread.data();
            QMetaObject::invokeMethod(last, handOver::posted([last, thread] {
                delete last;
                thread->quit();
            }), Qt::QueuedConnection);
        }
        mSavingThread->wait();
        handOver::joined(mSavingThread.data());
    }
    mSavingThread.reset();
}

void MainWindow::applyLook()
{
    QFile styleFile(darkStyleResource);
    if (styleFile.exists() && styleFile.open(QFile::ReadOnly | QFile::Text)) {
        if (QtAwesome* awesome = getQtAwesome()) {
            awesome->setDefaultOption(QStringLiteral("color"), QColor(78, 156, 207, 255));
            awesome->setDefaultOption(QStringLiteral("color-disabled"), QColor(81, 96, 112, 255));
        }
        // Once per program: the close crosses and dialog icons drawn for the dark sheet.
        static bool lookStyleSet = false;
        if (!lookStyleSet) {
            lookStyleSet = true;
            QApplication::setStyle(new LookStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
        }
        QTextStream stream(&styleFile);
        qApp->setStyleSheet(stream.readAll());
    } else {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qCDebug(lcApp) << "QDarkStyle not found";
    }
}

void MainWindow::setupActions()
{
    if (QtAwesome* awesome = getQtAwesome()) {
        const struct {
            QAction* action;
            int codePoint;
        } icons[] = {
            {ui->actionQuit, 0xF00D},
            {ui->actionStart_All_2, 0xF04B},
            {ui->actionStop_All_2, 0xF04D},
            {ui->actionStart_All, 0xF04B},
            {ui->actionStop_All, 0xF04D},
            {ui->actionDevice_Manager, 0xF0A0},
            {ui->actionStart_Demo_Mode, 0xF144},
            {ui->actionUpdate_ElectrophysiologyConsole, 0xF019},
            {ui->actionUpdate_FiberPhotometryConsole, 0xF019},
            {ui->actionUpdate_LightSourceModule, 0xF019},
            {ui->actionUpdate_MicroscopeSingle, 0xF019},
            {ui->actionUpdate_Microscope2Color, 0xF019},
            {ui->actionUpdate_ZEKA, 0xF019},
            {ui->actionUpdate3_0, 0xF019},
            {ui->actionHelp, 0xF1CD},
            {ui->actionUser_manual, 0xF02D},
            {ui->actionAbout, 0xF129},
            {ui->actionCheck_For_Updates, 0xF021},
            {ui->actionSave, 0xF0C7},
            {ui->actionOpen, 0xF115},
            {ui->actionDark, 0xF005},
            {ui->actionLite, 0xF006},
        };
        for (const auto& entry : icons)
            entry.action->setIcon(awesome->icon(entry.codePoint));
    }
    ui->action_Fan->setIcon(QIcon(QStringLiteral(":/images/images/fan.ico")));

    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::quitAPP);
    connect(ui->actionStart_All_2, &QAction::triggered, this, &MainWindow::onSummaryStartAll);
    connect(ui->actionStop_All_2, &QAction::triggered, this, &MainWindow::stopAll);
    connect(ui->actionStart_All, &QAction::triggered, this, &MainWindow::onSummaryStartAll);
    connect(ui->actionStop_All, &QAction::triggered, this, &MainWindow::stopAll);
    connect(ui->actionDevice_Manager, &QAction::triggered, this, &MainWindow::deviceManager);
    connect(ui->actionStart_Demo_Mode, &QAction::triggered, this, &MainWindow::startDemoMode);
    setupDemoMenu();
    connect(ui->actionUpdate_ElectrophysiologyConsole, &QAction::triggered, this, &MainWindow::updateDAReruzoz);
    connect(ui->actionUpdate_FiberPhotometryConsole, &QAction::triggered, this, &MainWindow::updateVORuzuroz);
    connect(ui->actionUpdate_LightSourceModule, &QAction::triggered, this, &MainWindow::updateLightSource);
    connect(ui->actionUpdate_MicroscopeSingle, &QAction::triggered, this, &MainWindow::updateMicroscope);
    connect(ui->actionUpdate_Microscope2Color, &QAction::triggered, this, &MainWindow::updateMicroscope2Color);
    connect(ui->actionUpdate_ZEKA, &QAction::triggered, this, &MainWindow::updateZEKA);
    connect(ui->actionUpdate3_0, &QAction::triggered, this, &MainWindow::updateQXFUSB3);
    connect(ui->actionHelp, &QAction::triggered, this, &MainWindow::actionHelp);
    connect(ui->actionUser_manual, &QAction::triggered, this, &MainWindow::Manual);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::aboutThis);
    connect(ui->actionCheck_For_Updates, &QAction::triggered, this, &MainWindow::onCheckForUpdatesClicked);
    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::saveConfigAs);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::loadConfig);
    connect(ui->action_Fan, &QAction::toggled, this, &MainWindow::actionFan);

    ui->tabWidget->setTabsClosable(true);

    // Help → Help, then a click on a menu entry or a control, shows what it does.
    const std::pair<QAction*, const char*> help[] = {
        {ui->actionStart_Demo_Mode, "<b>Start Demo Mode</b> makes a demo instrument inside the program (a "
                                    "console, the light source, a pulse generator, a camera, the microscope): "
                                    "it speaks the instrument's protocol, so everything can be tried without "
                                    "hardware. Its tab says \"(Demo)\" and its files say that a demo made them."},
        {ui->actionDevice_Manager, "<b>Device Manager</b> lists the instruments found, their firmware, and has "
                                   "the demo launcher."},
        {ui->actionStart_All, "<b>Start All</b> starts every instrument's channels at once."},
        {ui->actionStop_All, "<b>Stop All</b> stops every channel of every instrument, also those whose dock "
                             "is gone."},
        {ui->actionStart_All_2, "<b>Start All</b> starts every instrument's channels at once."},
        {ui->actionStop_All_2, "<b>Stop All</b> stops every channel of every instrument, also those whose dock "
                               "is gone."},
        {ui->actionSave, "Saves the configuration of every open instrument to one file."},
        {ui->actionOpen, "Loads a configuration file saved with Save; instruments keep their own limits."},
        {ui->actionUser_manual, "Opens the user guide installed beside the program."},
        {ui->actionHelp, "Click a control after this to see what it does."},
    };
    for (const auto& [action, text] : help)
        action->setWhatsThis(tr(text));
    ui->tabWidget->setWhatsThis(tr("Each instrument has its tab; a demo's tab says \"(Demo)\" and closes with "
                                   "its button. The summary tab shows every instrument at once."));
}

void MainWindow::updateStatusBar(QString message, int timeout)
{
    statusBar()->showMessage(message, timeout);
}

void MainWindow::updateStatusBar(QString message)
{
    updateStatusBar(message, 0);
}

QString MainWindow::userGuidePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/doc/user-guide.html");
}

void MainWindow::Manual(bool isClicked)
{
    Q_UNUSED(isClicked)
    const QString guide = userGuidePath();
    if (!QFileInfo(guide).isFile()) {
        Prompt::instance().message(this, QMessageBox::Warning, tr("User Manual"),
                                   tr("The user guide is not installed beside the program: %1 is missing. "
                                      "Building the program (./scripts/start.sh) puts it there.")
                                       .arg(QDir::toNativeSeparators(guide)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        Prompt::instance().message(this, QMessageBox::Warning, tr("User Manual"),
                                   tr("No web browser could be started to show the user guide. Open %1 in a "
                                      "browser.")
                                       .arg(QDir::toNativeSeparators(guide)));
}

void MainWindow::quitAPP(bool isClicked)
{
    Q_UNUSED(isClicked)
    close();
}

void MainWindow::aboutThis(bool isClicked)
{
    Q_UNUSED(isClicked)
    // The program's name, after the version and before the maker's link.
    static const QString opening = QStringLiteral("<br/><br/><nobr>");
    QString text = softwareInfoText;
    const int at = text.indexOf(opening);
    if (at >= 0)
        text.insert(at + opening.size(), QStringLiteral("<b>Orvex Signal Bench</b></nobr><br/><nobr>"));
    Prompt::instance().message(nullptr, QMessageBox::NoIcon, tr("Software Info"), text);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty())
        return true;
    return QMainWindow::event(event);
}

void MainWindow::startDemoMode(bool isClicked)
{
    Q_UNUSED(isClicked)
    startDemo(demoPhotometryDeviceName, HardwareInfoDialog::demoOptionsOf(demoPhotometryDeviceName).value(0));
}

void MainWindow::startDemo(const QString& kind, const QString& option)
{
    if (!mHardwareServer || mIsClosing)
        return;
    mHardwareServer->createDemo(kind, option);
    const QString what = option == demoSettingNone ? kind : QStringLiteral("%1 (%2)").arg(kind, option);
    updateStatusBar(tr("Demo mode: a demo %1 is starting...").arg(what), 0);
}

void MainWindow::setupDemoMenu()
{
    // One entry per device kind of the Device Manager's launcher; a kind with several settings
    // offers them in a menu of its own.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuStartDemo"));
    for (const QString& kind : HardwareInfoDialog::demoKinds()) {
        const QStringList options = HardwareInfoDialog::demoOptionsOf(kind);
        if (options.size() <= 1) {
            QAction* action = menu->addAction(kind);
            connect(action, &QAction::triggered, this, [this, kind, options] { startDemo(kind, options.value(0)); });
            continue;
        }
        QMenu* sub = menu->addMenu(kind);
        for (const QString& option : options) {
            QAction* action = sub->addAction(option);
            connect(action, &QAction::triggered, this, [this, kind, option] { startDemo(kind, option); });
        }
    }
    ui->actionStart_Demo_Mode->setMenu(menu);
}

void MainWindow::actionHelp()
{
    QWhatsThis::enterWhatsThisMode();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A request (a signal, File -> Quit) while recordings are being finished comes once they
    // are.
    if (mFinishingRecordings) {
        mClosePending = true;
        event->ignore();
        return;
    }
    // A Start All still preparing its devices starts none of them.
    if (mStartAllPreparing)
        abandonStartAll(QString());
    // Every instrument stops before the server prepares for shutdown, and every recording is
    // in its file before the event loop ends.
    if (mHardwareServer)
        finishConsoleRecordings(mHardwareServer->getDeviceControllers());
    mClosePending = false;
    waitForVideoRecordings();
    mIsClosing = true;
    if (mHardwareServer)
        mHardwareServer->prepareForShutdown();
    event->accept();
    closeOtherWindows();
    // The program ends with its main window, whether or not the last-window rule sees it
    // that way (a window that reappears, a pending quit lock): the event loop ends, and the
    // analyzers join their threads as it does.
    QCoreApplication::quit();
}

void MainWindow::showDiskNotice(const QString& text)
{
    if (!mDiskNotice) {
        mDiskNotice = new QMessageBox(QMessageBox::Warning, tr("Disk space"), QString(), QMessageBox::Ok, this);
        mDiskNotice->setObjectName(QStringLiteral("diskForecastNotice"));
        mDiskNotice->setWindowModality(Qt::NonModal);
        mDiskNotice->setAttribute(Qt::WA_DeleteOnClose);
    }
    mDiskNotice->setText(text);
    mDiskNotice->show();
    mDiskNotice->raise();
}

void MainWindow::closeOtherWindows()
{
    // The program ends with its main window: no other window (an analyzer's progress
    // dialog, a message box, a tool window) may keep it running with no main window. A
    // progress dialog that closes cancels its run; the analyzers end their threads as the
    // event loop ends.
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows.append(widget);
    // Closing one window may delete another.
    for (const QPointer<QWidget>& widget : qAsConst(windows)) {
        if (widget && widget != this && widget->isVisible())
            widget->close();
    }
}

namespace {
// Every tab of the devices, consoles and the other instruments alike.
QList<QPointer<AbstractChannelController>> channelsOf(const QList<QSharedPointer<AbstractDeviceController>>& devices)
{
    QList<QPointer<AbstractChannelController>> channels;
    for (const auto& device : devices) {
        if (!device)
            continue;
        for (const auto& channel : device->getChannelControllers())
            if (channel)
                channels.append(channel.data());
    }
    return channels;
}

QList<QPointer<AbstractConsole>> consolesOf(const QList<QSharedPointer<AbstractDeviceController>>& devices)
{
    QList<QPointer<AbstractConsole>> consoles;
    for (const auto& channel : channelsOf(devices))
        if (auto* console = qobject_cast<AbstractConsole*>(channel.data()))
            consoles.append(console);
    return consoles;
}

// The window the program shows while it finishes recordings before it closes.
void setUpClosingProgress(QProgressDialog& progress, const QString& label)
{
    progress.setWindowTitle(MainWindow::tr("Closing"));
    progress.setLabelText(label);
    progress.setCancelButton(nullptr);
    progress.setRange(0, 0);
    progress.setMinimumDuration(0);
    progress.setWindowModality(Qt::ApplicationModal);
}


bool anyRecordingInProgress(const QList<QPointer<AbstractChannelController>>& channels)
{
    for (const auto& channel : channels)
        if (channel && channel->hasRecordingInProgress())
            return true;
    return false;
}
} // namespace

void MainWindow::finishConsoleRecordings(const QList<QSharedPointer<AbstractDeviceController>>& devices)
{
    const QList<QPointer<AbstractChannelController>> consoles = channelsOf(devices);
    const bool recorded = anyRecordingInProgress(consoles);
    for (const auto& device : devices) {
        if (device)
            device->stopAll(true);
    }
    // The end of a console recording is a chain of queued calls (the window's export, the
    // saver's last block, its report): the events run here until every file is finished.
    if (!recorded || !anyRecordingInProgress(consoles))
        return;
    QProgressDialog progress(this);
    setUpClosingProgress(progress, tr("Writing the last samples of the recordings to their files..."));
    updateStatusBar(tr("Writing the last samples of the recordings to their files..."), 0);
    progress.show();
    // Events are processed by hand, not by a nested event loop: one started after the
    // program's quit (a termination signal, a second close) would return at once.
    QTimer wake;
    wake.setInterval(20);
    wake.start();
    const bool nested = mFinishingRecordings;
    mFinishingRecordings = true;
    while (anyRecordingInProgress(consoles))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    mFinishingRecordings = nested;
}

void MainWindow::waitForVideoRecordings()
{
    // A stopped video recording's queued frames are encoded on the saving thread; the program
    // closes once they are in their files, and says what it waits for.
    if (!mHardwareServer)
        return;
    QList<QPointer<CameraController>> finishing;
    for (const auto& device : mHardwareServer->getDeviceControllers()) {
        if (!device)
            continue;
        for (const auto& channel : device->getChannelControllers()) {
            auto* camera = qobject_cast<CameraController*>(channel.data());
            if (camera && camera->isFinishingRecording())
                finishing.append(camera);
        }
    }
    if (finishing.isEmpty())
        return;
    QProgressDialog progress(this);
    setUpClosingProgress(progress, tr("Finishing the video recordings before the program closes..."));
    QEventLoop loop;
    auto allDone = [&finishing]() {
        for (const auto& camera : finishing)
            if (camera && camera->isFinishingRecording())
                return false;
        return true;
    };
    for (const auto& camera : finishing) {
        connect(camera, &CameraController::writerFinished, &loop, [&]() {
            if (allDone())
                loop.quit();
        });
        connect(camera, &CameraController::finishingVideo, &progress, [&progress](QString file, int framesLeft) {
            progress.setLabelText(tr("Finishing the video %1 before the program closes: %2 frame(s) left to encode...")
                                      .arg(file)
                                      .arg(framesLeft));
        });
    }
    updateStatusBar(tr("Finishing the video recordings before the program closes..."), 0);
    progress.show();
    if (!allDone())
        loop.exec();
}

// --- Device side, analysis tabs, device manager and version check -------------------
// The hardware server, analyzer loading, device manager and on-line check join here.

void MainWindow::startHardwareServer()
{
    mHardwareServer = new HardwareServer(this);
    connect(mHardwareServer, &HardwareServer::statusChanged, this,
            QOverload<QString, int>::of(&MainWindow::updateStatusBar));
    connect(mHardwareServer, &HardwareServer::driverInitialized, this, &MainWindow::createDriverViewForDevice);
    connect(mHardwareServer, &HardwareServer::driverClosedPtr, this, &MainWindow::destroyDriverViewAtIndex,
            Qt::DirectConnection);
    connect(this, &MainWindow::updateCanBeMasterList, mHardwareServer, &HardwareServer::updateCanBeMasterList);
    mHardwareServer->run();
}

void MainWindow::createDriverViewForDevice(AbstractDeviceController* device)
{
    if (!device)
        return;
    mIsRestarting = false;
    connect(this, &MainWindow::stopAll, device, &AbstractDeviceController::stopAll, Qt::UniqueConnection);
    connect(this, &MainWindow::startAll, device, &AbstractDeviceController::startAll, Qt::UniqueConnection);

    const auto channels = device->getChannelControllers();
    const auto properties = device->getProperties();
    const int hardwareIndex = properties ? properties->getHardwareIndex() : 0;
    const bool isDemo = properties && properties->getConnectionType() == 2;
    QStringList titles;
    int firstTab = -1;
    for (const auto& channel : channels) {
        if (!channel)
            continue;
        AbstractChannelController* controller = channel.data();
        connect(this, &MainWindow::stopAll, controller, &AbstractChannelController::stopAll, Qt::UniqueConnection);
        connect(this, &MainWindow::startAll, controller, &AbstractChannelController::startAll, Qt::UniqueConnection);
        controller->setSavingThread(mSavingThread);
        controller->setDemo(isDemo);
        controller->initSaver();
        connect(controller, &AbstractChannelController::statusChanged, this,
                QOverload<QString, int>::of(&MainWindow::updateStatusBar), Qt::UniqueConnection);

        const QIcon icon = controller->getTabIcon();
        const QString tabName = controller->getTabName();
        // A demo device says so in its tab, so that its traces are never taken for a recording.
        const QString title = isDemo ? QStringLiteral("D%1: %2 (Demo)").arg(hardwareIndex).arg(tabName)
                                     : QStringLiteral("D%1: %2").arg(hardwareIndex).arg(tabName);
        const QString viewId = QStringLiteral("D%1-%2").arg(hardwareIndex).arg(tabName);
        QWidget* view = controller->getView(viewId);
        titles.append(title);
        if (view) {
            const int index = ui->tabWidget->addTab(view, icon, title);
            if (firstTab < 0)
                firstTab = index;
            ui->tabWidget->setMovable(true);
            if (!isDemo)
                ui->tabWidget->tabBar()->setTabButton(index, QTabBar::RightSide, nullptr);
        }
        if (mHardwareServer)
            connect(controller, &AbstractChannelController::connectWithMaster, mHardwareServer,
                    &HardwareServer::connectWithMaster, Qt::DirectConnection);
    }
    // A demo is started by the user, who expects to see it: its tab comes to the front. A box
    // plugged in, or one back after a firmware update, leaves the tab the user is on alone.
    if (isDemo && firstTab >= 0)
        ui->tabWidget->setCurrentIndex(firstTab);
    if (properties)
        properties->setTabNames(titles);
    emit updateCanBeMasterList();
}

void MainWindow::updateFinish()
{
    connect(mRestartTimer, &QTimer::timeout, this, &MainWindow::restartHardwareServer, Qt::UniqueConnection);
    mRestartTimer->start(500);
}

void MainWindow::destroyDriverViewAtIndex(QSharedPointer<AbstractDeviceController> drv)
{
    if (!drv || mIsClosing || mIsRestarting)
        return;
    const auto properties = drv->getProperties();
    const QStringList titles = properties ? properties->getTabNames() : QStringList();
    // Titles carry the device's hardware index, so only this device's tabs match,
    // wherever the user has moved them.
    for (int i = ui->tabWidget->count() - 1; i >= 0; --i) {
        if (titles.contains(ui->tabWidget->tabText(i)))
            ui->tabWidget->removeTab(i);
    }
    if (mHardwareServer)
        mHardwareServer->startHardwareServerTimer();
}

void MainWindow::deviceManager(bool isClicked)
{
    Q_UNUSED(isClicked)
    mDeviceInfoTimer->start(1000);
    auto* dialog = new HardwareInfoDialog(this);
    // The launcher starts the chosen demo device through the server, as the menu entry does.
    connect(dialog, &HardwareInfoDialog::sendDemoConfig, this, [this](QString device, QString option) {
        startDemo(device, option);
    });
    delete mDeviceManagerDialog;
    mDeviceManagerDialog = dialog;
    dialog->exec();
    mDeviceInfoTimer->stop();
}

void MainWindow::actionFan(bool state)
{
    const auto devices = mHardwareServer ? mHardwareServer->getDeviceControllers()
                                         : QList<QSharedPointer<AbstractDeviceController>>();
    if (devices.isEmpty()) {
        const QSignalBlocker blocker(ui->action_Fan);
        ui->action_Fan->setChecked(false);
        return;
    }
    for (const auto& device : devices) {
        if (!device || !device->getProperties() || !device->getProperties()->isUsbDevice())
            continue;
        const int channelCount = device->getChannelControllers().size();
        for (int i = 0; i < channelCount; ++i)
            device->SendConfigToDriver(0, 20, state ? 1 : 0, 3);
    }
}

void MainWindow::restartHardwareServer()
{
    // One server at a time: after an update run while the window was closing, the old
    // server is still there and is not doubled.
    if (mIsClosing || mHardwareServer)
        return;
    mIsRestarting = true;
    startHardwareServer();
}

void MainWindow::updateQXFUSB3(bool triggered)
{
    Q_UNUSED(triggered)
}

void MainWindow::searchNewInfo()
{
    QList<DeviceInfo*> infos;
    if (mHardwareServer) {
        const auto devices = mHardwareServer->getDeviceControllers();
        for (const auto& device : devices) {
            if (device)
                infos.append(device->getDeviceInfo());
        }
    }
    if (mDeviceManagerDialog)
        mDeviceManagerDialog->updateDevices(infos);
    // The records are ours; the dialog keeps what it shows.
    qDeleteAll(infos);
}


void MainWindow::saveConfigAs(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void MainWindow::loadConfig(bool isClicked)
{
    Q_UNUSED(isClicked)
}

bool MainWindow::anyChannelStarted() const
{
    if (!mHardwareServer)
        return false;
    for (const auto& device : mHardwareServer->getDeviceControllers()) {
        if (!device)
            continue;
        for (const auto& channel : device->getChannelControllers())
            if (channel && channel->isStarted())
                return true;
    }
    return false;
}

void MainWindow::onSummaryStartAll()
{
    if (mStartAllPreparing) {
        updateStatusBar(tr("Start All is still preparing the devices; they start together when all are ready."),
                        3000);
        return;
    }
    if (anyChannelStarted()) {
        QApplication::beep();
        Prompt::instance().message(nullptr, QMessageBox::Warning, QString(), acquisitionAlreadyStartedText);
        return;
    }
    if (!checkStartAllTargets())
        return;
    mStartAllTabs.clear();
    if (mHardwareServer) {
        for (const auto& device : mHardwareServer->getDeviceControllers()) {
            if (!device)
                continue;
            const auto properties = device->getProperties();
            const QStringList titles = properties ? properties->getTabNames() : QStringList();
            int at = 0;
            for (const auto& channel : device->getChannelControllers()) {
                if (!channel)
                    continue;
                const QString title = titles.value(at++, channel->getTabName());
                mStartAllTabs.append({QPointer<AbstractChannelController>(channel.data()), title});
            }
        }
    }
    mStartAllPreparing = true;
    prepareStartAllRound();
}

void MainWindow::prepareStartAllRound()
{
    // Asked again after every round: a setting changed while its tab was prepared is prepared
    // too, so that nothing long is left for the start itself.
    mStartAllWaiting.clear();
    QStringList preparing;
    for (const auto& tab : qAsConst(mStartAllTabs)) {
        if (!tab.first || !tab.first->prepareStartAll())
            continue;
        mStartAllWaiting.append(tab.first);
        preparing.append(tab.second);
        connect(tab.first.data(), &AbstractChannelController::startAllPrepared, this,
                &MainWindow::onStartAllTabPrepared, Qt::UniqueConnection);
        // A tab that goes while it is prepared never says it is ready.
        connect(tab.first.data(), &QObject::destroyed, this, &MainWindow::onStartAllTabPrepared, Qt::UniqueConnection);
    }
    if (mStartAllWaiting.isEmpty()) {
        finishStartAll();
        return;
    }
    updateStatusBar(tr("Start All: preparing %1; every device starts when all are ready (Stop All cancels).")
                        .arg(preparing.join(QStringLiteral(", "))),
                    0);
}

void MainWindow::onStartAllTabPrepared()
{
    mStartAllWaiting.removeAll(QPointer<AbstractChannelController>());
    mStartAllWaiting.removeAll(QPointer<AbstractChannelController>(qobject_cast<AbstractChannelController*>(sender())));
    if (!mStartAllPreparing || !mStartAllWaiting.isEmpty())
        return;
    prepareStartAllRound();
}

void MainWindow::finishStartAll()
{
    for (const auto& tab : qAsConst(mStartAllTabs)) {
        if (!tab.first) {
            QApplication::beep();
            const QString text = tr("%1 closed while Start All prepared the devices: nothing was started.").arg(tab.second);
            abandonStartAll(text);
            Prompt::instance().message(this, QMessageBox::Warning, tr("Start All"), text);
            return;
        }
    }
    // The preparations' questions, one tab after the other; each may refuse the whole start.
    for (const auto& tab : qAsConst(mStartAllTabs)) {
        QString reason;
        const bool confirmed = tab.first && tab.first->confirmStartAll(&reason);
        if (!mStartAllPreparing)
            return; // stopped or closed while a question was open
        if (confirmed)
            continue;
        if (reason.isEmpty()) {
            abandonStartAll(tr("Start All cancelled: nothing was started."));
            return;
        }
        QApplication::beep();
        const QString text = tr("<b>Start All started nothing.</b><br>%1 cannot start: %2.").arg(tab.second, reason);
        abandonStartAll(tr("Start All started nothing: %1 cannot start (%2).").arg(tab.second, reason));
        Prompt::instance().message(this, QMessageBox::Warning, tr("Start All"), text);
        return;
    }
    const bool diskLasts = DiskForecast::instance().confirmStartAll(this);
    if (!mStartAllPreparing)
        return;
    if (!diskLasts) {
        abandonStartAll(QString());
        return;
    }
    // A tab started by itself meanwhile (its own Record) would not start with the others.
    if (anyChannelStarted()) {
        abandonStartAll(tr("Start All started nothing: a device was started meanwhile."));
        QApplication::beep();
        Prompt::instance().message(nullptr, QMessageBox::Warning, QString(), acquisitionAlreadyStartedText);
        return;
    }
    mStartAllPreparing = false;
    mStartAllTabs.clear();
    emit startAll();
}

void MainWindow::abandonStartAll(const QString& status)
{
    mStartAllPreparing = false;
    for (const auto& tab : qAsConst(mStartAllTabs)) {
        if (!tab.first)
            continue;
        disconnect(tab.first.data(), &AbstractChannelController::startAllPrepared, this,
                   &MainWindow::onStartAllTabPrepared);
        disconnect(tab.first.data(), &QObject::destroyed, this, &MainWindow::onStartAllTabPrepared);
        tab.first->cancelStartAll();
    }
    mStartAllTabs.clear();
    mStartAllWaiting.clear();
    if (!status.isEmpty())
        updateStatusBar(status, 5000);
}

bool MainWindow::checkStartAllTargets()
{
    // Start All records on every console it starts: each target folder is checked as Record
    // checks it, and a missing one is said as such, with another folder to choose.
    if (!mHardwareServer)
        return true;
    const auto isUsable = [](const QString& folder) {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.exists() || !info.isDir())
            return false;
        QTemporaryFile probe(QDir(info.absoluteFilePath()).filePath(QStringLiteral(".orvex_write_check_XXXXXX")));
        return probe.open();
    };
    for (const auto& console : consolesOf(mHardwareServer->getDeviceControllers())) {
        if (!console || !console->isStartedWithAll())
            continue;
        const auto view = console->getConsoleView();
        if (!view || view->getChannelWidgets().isEmpty() || !view->getSavingMenu())
            continue;
        const auto properties = view->getSavingProperties();
        QString folder = properties ? properties->folder : QString();
        while (!isUsable(folder)) {
            QApplication::beep();
            Prompt::Box box;
            box.icon = QMessageBox::Warning;
            box.title = tr("Start All");
            box.text = tr("<b>Cannot start the recording of %1.</b>").arg(console->getTabName());
            box.informativeText =
                QFileInfo(folder).isDir()
                    ? tr("The folder %1 cannot be written to. Choose another folder for this recording, or cancel "
                         "to start nothing.")
                          .arg(QDir::toNativeSeparators(folder))
                    : tr("The folder %1 does not exist. Choose another folder for this recording, or cancel to "
                         "start nothing.")
                          .arg(QDir::toNativeSeparators(folder.isEmpty() ? tr("(none)") : folder));
            box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
            box.defaultButton = QMessageBox::Yes;
            box.buttonTexts.insert(QMessageBox::Yes, tr("Choose folder..."));
            if (Prompt::instance().box(this, box) != QMessageBox::Yes)
                return false;
            const QString chosen = Prompt::instance().existingDirectory(
                this, tr("Folder of the recording of %1").arg(console->getTabName()), QDir::homePath());
            if (chosen.isEmpty())
                return false;
            view->getSavingMenu()->setFolder(chosen);
            folder = chosen;
        }
    }
    return true;
}

void MainWindow::updateMicroscope(bool clicked)
{
    Q_UNUSED(clicked)
    runFirmwareUpdate([]() -> FirmwareUpdater* { return new MicroscopeFirmwareUpdater(nullptr); });
}

void MainWindow::updateMicroscope2Color(bool clicked)
{
    Q_UNUSED(clicked)
    runFirmwareUpdate([]() -> FirmwareUpdater* { return new Microscope2ColorFirmwareUpdater(nullptr); });
}

void MainWindow::onCheckForUpdatesClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    CheckForUpdateDialog dialog(nullptr);
    dialog.exec();
}

void MainWindow::updateVORuzuroz(bool isClicked)
{
    Q_UNUSED(isClicked)
    runFirmwareUpdate([]() -> FirmwareUpdater* { return new ConsoleFirmwareUpdater(0, nullptr); });
}

void MainWindow::updateDAReruzoz(bool isClicked)
{
    Q_UNUSED(isClicked)
    runFirmwareUpdate([]() -> FirmwareUpdater* { return new ConsoleFirmwareUpdater(1, nullptr); });
}

void MainWindow::updateLightSource(bool isClicked)
{
    Q_UNUSED(isClicked)
    runFirmwareUpdate([]() -> FirmwareUpdater* { return new LightSourceFirmwareUpdater(nullptr); });
}

void MainWindow::updateZEKA(bool isClicked)
{
    Q_UNUSED(isClicked)
    runFirmwareUpdate([]() -> FirmwareUpdater* { return new ZEKAFirmwareUpdater(nullptr); });
}

// --- Analysis tabs -------------------------------------------------------------------

QString MainWindow::pluginFolderPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plugins"));
}

void MainWindow::loadPlugins()
{
    // Only the plugins folder is scanned, and only files that are shared libraries are
    // tried: never the program's own folder, whose other files are not ours to load.
    QDir dir(QCoreApplication::applicationDirPath());
    if (!dir.cd(QStringLiteral("plugins")))
        return;
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString& fileName : files) {
        const QString path = dir.absoluteFilePath(fileName);
        if (!QLibrary::isLibrary(path))
            continue;
        QPluginLoader loader(path);
        if (QObject* instance = loader.instance())
            addAnalyzerPlugin(instance);
    }
}

void MainWindow::addAnalyzerPlugin(QObject* plugin)
{
    if (!plugin)
        return;
    auto* analyzer = qobject_cast<AnalyzerInterface*>(plugin);
    if (!analyzer)
        return;
    analyzer->initialize();
    const QString moduleName = analyzer->name();
    auto* action = new QAction(moduleName, plugin);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, &MainWindow::toogleAnalysisTab);
    ui->menuAnalysis->addAction(action);
}

void MainWindow::toogleAnalysisTab(bool toggled)
{
    Q_UNUSED(toggled)
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    auto* analyzer = qobject_cast<AnalyzerInterface*>(action->parent());
    if (!analyzer)
        return;
    QWidget* widget = analyzer->createWidget(ui->tabWidget);
    const QString moduleName = analyzer->name();
    int found = -1;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->tabText(i) == moduleName) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        const int index = ui->tabWidget->addTab(widget, moduleName);
        ui->tabWidget->setCurrentIndex(index);
    } else {
        analyzer->close();
        ui->tabWidget->removeTab(found);
    }
}

void MainWindow::closeTab(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= ui->tabWidget->count())
        return;
    const QString title = ui->tabWidget->tabText(tabIndex);
    for (QAction* action : ui->menuAnalysis->actions()) {
        if (action->text() != title)
            continue;
        action->setChecked(false);
        if (auto* analyzer = qobject_cast<AnalyzerInterface*>(action->parent()))
            analyzer->close();
        ui->tabWidget->removeTab(tabIndex);
        return;
    }
    // Not an analysis tab: a device tab.
    closeDeviceTab(title);
}

void MainWindow::closeDeviceTab(const QString& title)
{
    if (!mHardwareServer)
        return;
    QList<QSharedPointer<AbstractDeviceController>> closing;
    for (const auto& device : mHardwareServer->getDeviceControllers()) {
        if (device && device->getProperties() && device->getProperties()->getTabNames().contains(title))
            closing.append(device);
    }
    bool recording = false;
    for (const auto& console : consolesOf(closing))
        recording = recording || (console && console->isRecording());
    for (const auto& channel : channelsOf(closing))
        recording = recording || (channel && channel->isRecordingToFile());
    if (recording) {
        Prompt::Box box;
        box.icon = QMessageBox::Question;
        box.title = tr("Recording");
        box.text = tr("<b>%1 is recording.</b>").arg(title);
        box.informativeText = tr("Stop the recording and keep its file, then close the tab?");
        box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
        box.defaultButton = QMessageBox::Cancel;
        box.buttonTexts.insert(QMessageBox::Yes, tr("Stop and keep"));
        if (Prompt::instance().box(this, box) != QMessageBox::Yes)
            return;
    }
    // A tab closes as a Stop ends: what was recorded goes to its file first.
    finishConsoleRecordings(closing);
    for (const auto& device : qAsConst(closing)) {
        if (device)
            emit device->driverClosed(device.data());
    }
    // A close of the program asked for meanwhile comes now.
    if (mClosePending) {
        mClosePending = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool MainWindow::endRecordingsForUpdate()
{
    // The update takes every instrument: a recording is never ended unasked, and when it is
    // ended, it ends as at the program's close (its file finished and kept).
    const auto devices = mHardwareServer->getDeviceControllers();
    QStringList recording;
    for (const auto& channel : channelsOf(devices)) {
        if (channel && (channel->hasRecordingInProgress() || channel->isRecordingToFile()))
            recording << channel->getTabName();
    }
    if (recording.isEmpty())
        return true;
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Question;
    box.title = tr("Firmware update");
    box.text = tr("<b>Recording: %1</b>").arg(recording.join(QStringLiteral(", ")));
    box.informativeText = tr("The firmware update stops every instrument. Stop the recordings and keep their files, "
                             "then connect?");
    box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    box.defaultButton = QMessageBox::Cancel;
    box.buttonTexts.insert(QMessageBox::Yes, tr("Stop and keep"));
    if (Prompt::instance().box(this, box) != QMessageBox::Yes)
        return false;
    finishConsoleRecordings(devices);
    waitForVideoRecordings();
    return true;
}

void MainWindow::runFirmwareUpdate(const std::function<FirmwareUpdater*()>& makeUpdater)
{
    disconnect(mRestartTimer, &QTimer::timeout, this, &MainWindow::restartHardwareServer);
    // The updater is deleted when this returns; its destructor reports the end of the
    // update, whatever happened in its dialog, and the server is restarted then (it is left
    // alone when it was never stopped).
    QSharedPointer<FirmwareUpdater> updater(makeUpdater());
    // The instruments are stopped only when the updater is about to open a board: a dialog
    // closed without connecting, or one that cannot update anything, leaves them running.
    connect(updater.data(), &FirmwareUpdater::hardwareNeeded, this, [this, asking = updater.data()]() {
        mIsRestarting = false;
        if (!mIsClosing && mHardwareServer && !endRecordingsForUpdate()) {
            asking->keepHardware();
            return;
        }
        if (!mIsClosing && mHardwareServer) {
            mHardwareServer->prepareForShutdown();
            ui->tabWidget->clear();
            delete mHardwareServer;
            mHardwareServer = nullptr;
        }
    });
    connect(updater.data(), &FirmwareUpdater::finishUpdating, this, &MainWindow::updateFinish);
    updater->showView();
}
