#include "MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QStyleFactory>
#include <QTabBar>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QWhatsThis>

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

void MainWindow::closeTab(int tabIndex)
{
    Q_UNUSED(tabIndex)
}

void MainWindow::loadPlugins() {}

void MainWindow::toogleAnalysisTab(bool toggled)
{
    Q_UNUSED(toggled)
}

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
