#include "MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QLibrary>
#include <QPluginLoader>
#include <QTimer>
#include <QFile>
#include <QStyleFactory>
#include <QTabBar>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QWhatsThis>

#include "AnalyzerInterface.h"
#include "CheckForUpdateDialog.h"
#include "Constants.h"
#include "Prompt.h"
#include "QtAwesome.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()), ui(new Ui::MainWindow)
{
    applyLook();

    mSavingThread = QSharedPointer<QThread>(new QThread());
    mSavingThread->setObjectName(QStringLiteral("SavingThread"));
    mSavingThread->start(QThread::InheritPriority);

    ui->setupUi(this);
    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);

    setupActions();

    QTimer::singleShot(500, this, SLOT(loadPlugins()));

    connect(ui->tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab, Qt::UniqueConnection);
}

MainWindow::~MainWindow()
{
    delete ui;
    ui = nullptr;
    if (mSavingThread) {
        mSavingThread->quit();
        mSavingThread->wait();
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
        QTextStream stream(&styleFile);
        qApp->setStyleSheet(stream.readAll());
    } else {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qDebug() << "QDarkStyle not found";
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
}

void MainWindow::updateStatusBar(QString message, int timeout)
{
    statusBar()->showMessage(message, timeout);
}

void MainWindow::updateStatusBar(QString message)
{
    updateStatusBar(message, 0);
}

void MainWindow::Manual(bool isClicked)
{
    Q_UNUSED(isClicked)
    QDesktopServices::openUrl(QUrl(userManualUrl, QUrl::TolerantMode));
}

void MainWindow::quitAPP(bool isClicked)
{
    Q_UNUSED(isClicked)
    close();
}

void MainWindow::aboutThis(bool isClicked)
{
    Q_UNUSED(isClicked)
    Prompt::instance().message(nullptr, QMessageBox::NoIcon, tr("Software Info"), softwareInfoText);
}

void MainWindow::actionHelp()
{
    QWhatsThis::enterWhatsThisMode();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

// --- Device side, analysis tabs, device manager and version check -------------------
// The hardware server, analyzer loading, device manager and on-line check join here.

void MainWindow::createDriverViewForDevice(AbstractDeviceController* device)
{
    Q_UNUSED(device)
}

void MainWindow::updateFinish() {}

void MainWindow::destroyDriverViewAtIndex(QSharedPointer<AbstractDeviceController> drv)
{
    Q_UNUSED(drv)
}

void MainWindow::deviceManager(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void MainWindow::actionFan(bool state)
{
    Q_UNUSED(state)
}

void MainWindow::restartHardwareServer() {}

void MainWindow::updateQXFUSB3(bool triggered)
{
    Q_UNUSED(triggered)
}

void MainWindow::searchNewInfo() {}


void MainWindow::saveConfigAs(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void MainWindow::loadConfig(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void MainWindow::onSummaryStartAll() {}

void MainWindow::updateMicroscope(bool clicked)
{
    Q_UNUSED(clicked)
}

void MainWindow::updateMicroscope2Color(bool clicked)
{
    Q_UNUSED(clicked)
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
}

void MainWindow::updateDAReruzoz(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void MainWindow::updateLightSource(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void MainWindow::updateZEKA(bool isClicked)
{
    Q_UNUSED(isClicked)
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
}
