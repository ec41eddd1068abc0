/*
 * Builds and drives the Qt dialogs that take a user through connecting a board, loading a firmware
 * file and starting its update. A product dialog's constructor fills in its texts, has the form
 * create the widgets, then calls setupView, which resets the state, sets the title, wires the
 * buttons and begins the start-up wait. After that, clicks leave as signals carrying the board
 * kind, while messages, progress, connection state and the current step come in through slots.
 * mCurrentStep ties these together: the step tables in setButtonsAccessibility compare it with the
 * incoming step before overwriting it, so the order in which steps arrive matters.
 */
#include "firmware/FirmwareUpdaterView.h"

#include "firmware/FirmwareTransport.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// ---- FirmwareUpdaterView -------------------------------------------------------------------

FirmwareUpdaterView::FirmwareUpdaterView(QWidget *parent) : QDialog(parent)
{
    // Done in the base constructor so that it precedes the signal wiring of the derived dialogs;
    // Qt needs to know argument types before it can deliver them through queued connections.
    nsFirmware::registerMetaTypes();
}

// Has to be called from a product constructor, after setupUi. While the base constructor runs, the
// virtual calls below would not reach the product's overrides, and the button pointers are still
// null. The reset comes first so that the buttons are disabled before they are wired.
void FirmwareUpdaterView::setupView()
{
    resetView();
    setViewTitle();
    connectButtons();
    showGettingStarted();
}

void FirmwareUpdaterView::resetView()
{
    // Cleared before the step table runs, because the table reads this value as the previous step
    // and may switch tabs or relabel a Connect button on the strength of it. The table then stores
    // WaitingAtStart.
    mCurrentStep = 0;
    setButtonsAccessibility(nsFirmware::WaitingAtStart);
}

void FirmwareUpdaterView::showGettingStarted()
{
    addInformationToView(QStringLiteral(
        "<b>Getting started : </b><br>Please wait a few seconds... you'll then be able to connect to the Orvex device.<br>"));
    // Passing `this` as the context object makes Qt drop the timer if the dialog is destroyed
    // during the wait. The call returns at once; the buttons come to life when the slot runs from
    // the event loop.
    QTimer::singleShot(FirmwareTimings::current().startWaitMs, this,
                       &FirmwareUpdaterView::onWaitingTimeAtStartReceived);
}

void FirmwareUpdaterView::addInformationToView(QString message)
{
    // append starts a new paragraph and renders text that looks like rich text, which is why
    // callers can send tags such as <b> and <br>.
    mMessages->textEdit->append(message);
}

void FirmwareUpdaterView::updateProgression(int currentProgress, int maxProgress)
{
    QProgressBar *bar = mMessages->progressBar;
    // The maximum has to be raised before the value is set, since QProgressBar ignores values
    // outside its range. With the maximum at 100, a call with (150, 200) sets 200 first and then
    // accepts 150; the other way round, 150 would be dropped.
    if (maxProgress != bar->maximum())
        bar->setMaximum(maxProgress);
    bar->setValue(currentProgress);
}

void FirmwareUpdaterView::showConnected(QPushButton *button, bool isConnected)
{
    button->setText(isConnected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // Without the blocker, setChecked would emit toggled, and the connect slot would send a new
    // request. For example, after a failed attempt the button is still checked; unchecking it here
    // must not send a disconnect request. The blocker restores the earlier signal state when it
    // leaves scope.
    const QSignalBlocker blocker(button);
    button->setChecked(isConnected);
}

void FirmwareUpdaterView::onWaitingTimeAtStartReceived()
{
    addInformationToView(QStringLiteral("<font color=green><b> Ready to be connected!</b></font><br>"));
    // Makes the table see 1 as the previous step, whatever was stored during the wait. The table
    // replaces it with ReadyToConnect before returning.
    mCurrentStep = 1;
    setButtonsAccessibility(nsFirmware::ReadyToConnect);
}

// ---- FirmwareMessagesForm ------------------------------------------------------------------

void FirmwareMessagesForm::addMessagesAndProgress(QDialog *dialog, QHBoxLayout *row, QVBoxLayout *layout)
{
    textEdit = new QTextEdit(dialog);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    row->addWidget(textEdit);
    // Hands `row`, created without a parent, over to the dialog's layout, which from here on owns
    // it and parents the widgets in it.
    layout->addLayout(row);
    progressBar = new QProgressBar(dialog);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // A new progress bar has no valid value and shows no percentage; setting 0 makes it start at
    // 0%.
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignCenter);
    layout->addWidget(progressBar);
}

// ---- TwoBoardFirmwareForm ------------------------------------------------------------------

namespace {

// Adds one titled group box with a centred button to `page` and returns the button, which Qt's
// parent chain owns. `checkable` is true for the Connect buttons, which hold a state and report
// through toggled, and false for Load and Update, which report through clicked.
QPushButton *addStep(QVBoxLayout *page, const QString &groupName, const QString &title,
                     const QString &buttonName, const QString &text, bool checkable)
{
    auto *group = new QGroupBox(title);
    group->setObjectName(groupName);
    auto *row = new QHBoxLayout(group);
    auto *button = new QPushButton(text, group);
    button->setObjectName(buttonName);
    button->setCheckable(checkable);
    // Buttons start disabled; the product's step table is what enables them, so nothing can be
    // clicked before the first step is applied.
    button->setEnabled(false);
    // Equal expanding spacers on both sides keep the button in the middle as the dialog is
    // resized. The layout takes ownership of them.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(button);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The group was created without a parent; adding it to the page's layout gives it one.
    page->addWidget(group);
    return button;
}

} // namespace

// Creates the widgets and stores the pointers the view works with, so it must run once before
// connectButtons, enableButtons or setAsConnected. The pages are created without a parent and pass
// to the tab widget in addTab. The motherboard page is added first, which makes it index 0 and the
// channel page index 1; the step tables rely on that when they switch tabs.
void TwoBoardFirmwareForm::setupUi(QDialog *dialog, const Texts &texts)
{
    dialog->setObjectName(texts.objectName);
    dialog->resize(texts.size);
    // A placeholder that setViewTitle replaces during setupView.
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout;
    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    row->addWidget(tabWidget);
    addMessagesAndProgress(dialog, row, layout);
    // Must follow addMessagesAndProgress, which creates textEdit. The default of 0 leaves the
    // width to the layout; the light source dialog asks for 300.
    if (texts.textMinimumWidth > 0)
        textEdit->setMinimumWidth(texts.textMinimumWidth);

    auto *motherPage = new QWidget;
    motherPage->setObjectName(texts.motherPage);
    auto *motherLayout = new QVBoxLayout(motherPage);
    pb_connect_mother = addStep(motherLayout, texts.motherGroup1, QStringLiteral("Step 1. Connect to USB port"),
                                QStringLiteral("pb_connect_mother"), QStringLiteral("Connect"), true);
    pb_load_mother = addStep(motherLayout, texts.motherGroup2, texts.motherStep2, QStringLiteral("pb_load_mother"),
                             QStringLiteral("Load"), false);
    pb_update_mother = addStep(motherLayout, texts.motherGroup3,
                               texts.motherStep3.isEmpty() ? QStringLiteral("Step 3. Update Motherboard") : texts.motherStep3,
                               QStringLiteral("pb_update_mother"), QStringLiteral("Update"), false);
    tabWidget->addTab(motherPage, QStringLiteral("Motherboard"));

    auto *channelPage = new QWidget;
    channelPage->setObjectName(texts.channelPage);
    auto *channelLayout = new QVBoxLayout(channelPage);
    pb_connect_channels = addStep(channelLayout, texts.channelGroup1, texts.channelStep1,
                                  QStringLiteral("pb_connect_channels"), QStringLiteral("Connect"), true);
    pb_load_channels = addStep(channelLayout, texts.channelGroup2, texts.channelStep2,
                               QStringLiteral("pb_load_channels"), QStringLiteral("Load"), false);
    pb_update_channels = addStep(channelLayout, texts.channelGroup3,
                                 texts.channelStep3.isEmpty() ? QStringLiteral("Step 3. Update Channel(s)") : texts.channelStep3,
                                 QStringLiteral("pb_update_channels"), QStringLiteral("Update"), false);
    tabWidget->addTab(channelPage, texts.channelTitle);
    tabWidget->setCurrentIndex(0);
}

// ---- TwoBoardFirmwareUpdaterView -----------------------------------------------------------

TwoBoardFirmwareUpdaterView::TwoBoardFirmwareUpdaterView(QWidget *parent)
    : FirmwareUpdaterView(parent), mUi(new TwoBoardFirmwareForm)
{
    // Both pointers refer to the same form: the base class reaches the messages and progress bar
    // through mMessages, this class the buttons through mUi. The widgets themselves are still null
    // until the product's constructor calls setupUi.
    mMessages = mUi;
}

TwoBoardFirmwareUpdaterView::~TwoBoardFirmwareUpdaterView()
{
    // Frees just the struct of pointers; the widgets are children of the dialog and go with it
    // later, in the QWidget destructor. The delete goes through mUi, not mMessages, because the
    // form structs have no virtual destructor.
    delete mUi;
}

void TwoBoardFirmwareUpdaterView::setAsConnected(bool isConnected, nsFirmware::FirmwareTypes type)
{
    // Any kind other than Motherboard selects the channel button.
    showConnected(type == nsFirmware::Motherboard ? mUi->pb_connect_mother : mUi->pb_connect_channels, isConnected);
}

// UniqueConnection keeps a repeated setupView from wiring a slot twice, which would send two
// requests for one click. It needs member-function slots like these; Qt cannot recognise duplicate
// lambdas.
void TwoBoardFirmwareUpdaterView::connectButtons()
{
    connect(mUi->pb_connect_mother, &QPushButton::toggled, this,
            &TwoBoardFirmwareUpdaterView::onConnectMotherToggled, Qt::UniqueConnection);
    connect(mUi->pb_connect_channels, &QPushButton::toggled, this,
            &TwoBoardFirmwareUpdaterView::onConnectChannelToggled, Qt::UniqueConnection);
    connect(mUi->pb_load_mother, &QPushButton::clicked, this,
            &TwoBoardFirmwareUpdaterView::onLoadHEXMotherClicked, Qt::UniqueConnection);
    connect(mUi->pb_load_channels, &QPushButton::clicked, this,
            &TwoBoardFirmwareUpdaterView::onLoadChannelClicked, Qt::UniqueConnection);
    connect(mUi->pb_update_mother, &QPushButton::clicked, this,
            &TwoBoardFirmwareUpdaterView::onUpdateMotherClicked, Qt::UniqueConnection);
    connect(mUi->pb_update_channels, &QPushButton::clicked, this,
            &TwoBoardFirmwareUpdaterView::onUpdateChannelClicked, Qt::UniqueConnection);
}

// The button is already checked or unchecked when this runs, before the outcome is known. Its
// label stays as it was until setAsConnected reports the real state.
void TwoBoardFirmwareUpdaterView::onConnectMotherToggled(bool isChecked)
{
    emit sendTryToConnectToDevice(isChecked, nsFirmware::Motherboard);
}

void TwoBoardFirmwareUpdaterView::onConnectChannelToggled(bool isChecked)
{
    emit sendTryToConnectToDevice(isChecked, nsFirmware::Channels);
}

// The argument is the button's checked state, which means nothing for a button that is not
// checkable, so it is left unnamed here and in the three slots below.
void TwoBoardFirmwareUpdaterView::onLoadHEXMotherClicked(bool)
{
    emit sendLoadFirmwareFile(nsFirmware::Motherboard);
}

void TwoBoardFirmwareUpdaterView::onLoadChannelClicked(bool)
{
    emit sendLoadFirmwareFile(nsFirmware::Channels);
}

void TwoBoardFirmwareUpdaterView::onUpdateMotherClicked(bool)
{
    emit sendUpdateFirmware(nsFirmware::Motherboard);
}

void TwoBoardFirmwareUpdaterView::onUpdateChannelClicked(bool)
{
    emit sendUpdateFirmware(nsFirmware::Channels);
}

// Sets the six buttons together, so nothing enabled by an earlier step carries over. In the calls
// the first three flags are the motherboard's and the last three the channels': (true, true,
// false, false, false, false) allows Connect and Load for the motherboard.
void TwoBoardFirmwareUpdaterView::enableButtons(bool cm, bool lm, bool um, bool cc, bool lc, bool uc)
{
    mUi->pb_connect_mother->setEnabled(cm);
    mUi->pb_load_mother->setEnabled(lm);
    mUi->pb_update_mother->setEnabled(um);
    mUi->pb_connect_channels->setEnabled(cc);
    mUi->pb_load_channels->setEnabled(lc);
    mUi->pb_update_channels->setEnabled(uc);
}

// ---- ConsoleFirmwareUpdaterView ------------------------------------------------------------

ConsoleFirmwareUpdaterView::ConsoleFirmwareUpdaterView(int isQXE, QWidget *parent)
    : TwoBoardFirmwareUpdaterView(parent), mIsQXE(isQXE)
{
    TwoBoardFirmwareForm::Texts texts;
    texts.objectName = QStringLiteral("ConsoleFirmwareUpdaterView");
    texts.size = QSize(653, 272);
    texts.motherPage = QStringLiteral("tab");
    texts.channelPage = QStringLiteral("tab_2");
    texts.channelTitle = QStringLiteral("Channel(s)");
    texts.motherStep2 = QStringLiteral("Step 2. Load Firmware (.HEX File)");
    texts.channelStep1 = QStringLiteral("Step 1. Connect to SERVICE port");
    texts.channelStep2 = QStringLiteral("Step 2. Load Firmware (.MCS File)");
    texts.motherGroup1 = QStringLiteral("groupBox");
    texts.motherGroup2 = QStringLiteral("groupBox_2");
    texts.motherGroup3 = QStringLiteral("groupBox_3");
    texts.channelGroup1 = QStringLiteral("groupBox_4");
    texts.channelGroup2 = QStringLiteral("groupBox_5");
    texts.channelGroup3 = QStringLiteral("groupBox_6");
    // Must come before setupView, which uses the buttons. motherStep3 and channelStep3 were left
    // empty, so the form falls back to its own step 3 titles.
    mUi->setupUi(this, texts);
    setupView();
}

void ConsoleFirmwareUpdaterView::setViewTitle()
{
    // Any value other than 1 gives the photometry title. mIsQXE is set in the initialiser list, so
    // it is ready when setupView calls this from the constructor.
    setWindowTitle(mIsQXE == 1 ? QStringLiteral("Electrophysiology Console Firmware Updater")
                               : QStringLiteral("Fiber Photometry Console Firmware Updater"));
}

void ConsoleFirmwareUpdaterView::setButtonsAccessibility(nsFirmware::UpdateSteps currentStep)
{
    applyMotherboardFirstSteps(currentStep);
}

// Enables buttons for one board at a time, so while one is connected the other's Connect stays
// disabled. It does not write mCurrentStep; the calling table does, after it has finished with the
// previous step.
bool TwoBoardFirmwareUpdaterView::enableForBoardStep(nsFirmware::UpdateSteps currentStep)
{
    switch (currentStep) {
    case nsFirmware::MotherboardConnected:
        enableButtons(true, true, false, false, false, false);
        return true;
    case nsFirmware::ChannelsConnected:
        enableButtons(false, false, false, true, true, false);
        return true;
    case nsFirmware::MotherboardFileLoaded:
        enableButtons(true, true, true, false, false, false);
        return true;
    case nsFirmware::ChannelsFileLoaded:
        enableButtons(false, false, false, true, true, true);
        return true;
    // An update that names no board is treated as the motherboard's. Connect stays enabled so that
    // it can still be used to disconnect, while Load and Update are locked.
    case nsFirmware::Updating:
    case nsFirmware::MotherboardUpdating:
        enableButtons(true, false, false, false, false, false);
        return true;
    case nsFirmware::ChannelsUpdating:
        enableButtons(false, false, false, true, false, false);
        return true;
    default:
        return false;
    }
}

// Picks the buttons from the new step and, in the last branch, also from the step before it. The
// tests run in order: steps without a board that have their own row first, then the board steps,
// then everything else, such as ReadyToConnect.
void TwoBoardFirmwareUpdaterView::applyMotherboardFirstSteps(nsFirmware::UpdateSteps currentStep)
{
    if (currentStep == nsFirmware::WaitingAtStart) {
        enableButtons(false, false, false, false, false, false);
    } else if (currentStep == nsFirmware::Connected) {
        enableButtons(true, true, false, false, false, false);
    } else if (!enableForBoardStep(currentStep)) {
        // Leaving a motherboard update moves the user on to the channel tab and turns the
        // motherboard button back to Connect. MotherboardUpdating followed by ReadyToConnect ends
        // on tab 1 with both Connect buttons enabled; ReadyToConnect after the start-up wait
        // leaves the tab alone.
        if (mCurrentStep == nsFirmware::Updating || mCurrentStep == nsFirmware::MotherboardUpdating) {
            mUi->tabWidget->setCurrentIndex(1);
            setAsConnected(false, nsFirmware::Motherboard);
        }
        enableButtons(true, false, false, true, false, false);
    }
    // Stored last, because the branch above still needs the previous step.
    mCurrentStep = currentStep;
}

// ---- LightSourceFirmwareUpdaterView --------------------------------------------------------

LightSourceFirmwareUpdaterView::LightSourceFirmwareUpdaterView(QWidget *parent)
    : TwoBoardFirmwareUpdaterView(parent)
{
    TwoBoardFirmwareForm::Texts texts;
    texts.objectName = QStringLiteral("LightSourceFirmwareUpdaterView");
    texts.size = QSize(708, 283);
    texts.motherPage = QStringLiteral("Motherboard");
    texts.channelPage = QStringLiteral("channels");
    texts.channelTitle = QStringLiteral("Channel(s)");
    texts.motherStep2 = QStringLiteral("Step 2. Load Firmware (.HEX File)");
    texts.channelStep1 = QStringLiteral("Step 1. Connect to USB port");
    texts.channelStep2 = QStringLiteral("Step 2. Load Firmware (.HEX File)");
    texts.motherGroup1 = QStringLiteral("gb_step1");
    texts.motherGroup2 = QStringLiteral("gb_step2_mother");
    texts.motherGroup3 = QStringLiteral("gb_step3_mother");
    texts.channelGroup1 = QStringLiteral("groupBox");
    texts.channelGroup2 = QStringLiteral("gb_step2_channels");
    texts.channelGroup3 = QStringLiteral("gb_step3_channels");
    texts.textMinimumWidth = 300;
    // The two step 3 titles stay empty here as well, giving the form's defaults.
    mUi->setupUi(this, texts);
    setupView();
}

void LightSourceFirmwareUpdaterView::setViewTitle()
{
    setWindowTitle(QStringLiteral("Light Source Firmware Updater"));
}

// Differs from applyMotherboardFirstSteps in how it leaves an update: the motherboard button is
// reset on entering WaitingAtStart, and the channel button when a channel update ends. It also
// uses the previous step to tell which board a plain Connected refers to; if that step names
// neither board, the buttons stay as they are.
void LightSourceFirmwareUpdaterView::setButtonsAccessibility(nsFirmware::UpdateSteps currentStep)
{
    const int previous = mCurrentStep;
    if (currentStep == nsFirmware::WaitingAtStart) {
        // The motherboard's update has given way to a wait, so its button goes back to Connect
        // before the whole set is disabled.
        if (previous == nsFirmware::MotherboardUpdating)
            setAsConnected(false, nsFirmware::Motherboard);
        enableButtons(false, false, false, false, false, false);
    } else if (currentStep == nsFirmware::Connected) {
        // A file failed to load: back to the buttons of the board that is connected.
        if (previous == nsFirmware::MotherboardConnected || previous == nsFirmware::MotherboardFileLoaded)
            enableButtons(true, true, false, false, false, false);
        else if (previous == nsFirmware::ChannelsConnected || previous == nsFirmware::ChannelsFileLoaded)
            enableButtons(false, false, false, true, true, false);
    } else if (!enableForBoardStep(currentStep)) {
        // Brings the channel tab forward when such a step directly follows the wait:
        // MotherboardUpdating, WaitingAtStart, ReadyToConnect ends on index 1. When the step comes
        // through onWaitingTimeAtStartReceived, the comparison is made with the 1 stored there.
        if (previous == nsFirmware::WaitingAtStart)
            mUi->tabWidget->setCurrentIndex(1);
        if (previous == nsFirmware::ChannelsUpdating)
            setAsConnected(false, nsFirmware::Channels);
        enableButtons(true, false, false, true, false, false);
    }
    mCurrentStep = currentStep;
}

// ---- Microscope2ColorFirmwareUpdaterView --------------------------------------------------

Microscope2ColorFirmwareUpdaterView::Microscope2ColorFirmwareUpdaterView(QWidget *parent)
    : TwoBoardFirmwareUpdaterView(parent)
{
    TwoBoardFirmwareForm::Texts texts;
    texts.objectName = QStringLiteral("Microscope2ColorFirmwareUpdaterView");
    texts.size = QSize(645, 300);
    texts.motherPage = QStringLiteral("tab");
    texts.channelPage = QStringLiteral("tab_2");
    texts.channelTitle = QStringLiteral("Light Sources");
    texts.motherStep2 = QStringLiteral("Step 2. Load Firmware (.mcs)");
    // Both third steps are given explicitly, since the form's defaults would speak of a
    // motherboard and channels.
    texts.motherStep3 = QStringLiteral("Step 3. Update Microscope");
    texts.channelStep1 = QStringLiteral("Step 1. Connect to Ethernet port");
    texts.channelStep2 = QStringLiteral("Step 2. Load Firmware (.hex)");
    texts.channelStep3 = QStringLiteral("Step 3. Update Microscope");
    texts.motherGroup1 = QStringLiteral("groupBox");
    texts.motherGroup2 = QStringLiteral("groupBox_2");
    texts.motherGroup3 = QStringLiteral("groupBox_3");
    texts.channelGroup1 = QStringLiteral("groupBox_4");
    texts.channelGroup2 = QStringLiteral("groupBox_5");
    texts.channelGroup3 = QStringLiteral("groupBox_6");
    mUi->setupUi(this, texts);
    setupView();
}

void Microscope2ColorFirmwareUpdaterView::setViewTitle()
{
    setWindowTitle(QStringLiteral("Microscope (2-Colors) Firmware Updater"));
}

void Microscope2ColorFirmwareUpdaterView::setButtonsAccessibility(nsFirmware::UpdateSteps currentStep)
{
    applyMotherboardFirstSteps(currentStep);
}

// ---- SingleBoardFirmwareForm ---------------------------------------------------------------

void SingleBoardFirmwareForm::setupUi(QDialog *dialog, const Texts &texts)
{
    dialog->setObjectName(texts.objectName);
    dialog->resize(texts.size);
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout;
    auto *steps = new QWidget;
    auto *stepLayout = new QVBoxLayout(steps);
    // Without a tab the column sits straight in the row, so its own margins are removed to avoid
    // adding to the dialog's. tabWidget stays null in this case, so code using form() has to check
    // it.
    if (texts.tabTitle.isEmpty()) {
        stepLayout->setContentsMargins(0, 0, 0, 0);
        row->addWidget(steps);
    } else {
        tabWidget = new QTabWidget(dialog);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        steps->setObjectName(QStringLiteral("tab"));
        tabWidget->addTab(steps, texts.tabTitle);
        row->addWidget(tabWidget);
    }
    connectButton = addStep(stepLayout, QStringLiteral("groupBox"), texts.step1, texts.connectName,
                            QStringLiteral("Connect"), true);
    loadButton = addStep(stepLayout, QStringLiteral("groupBox_2"), texts.step2, texts.loadName,
                         QStringLiteral("Load"), false);
    updateButton = addStep(stepLayout, QStringLiteral("groupBox_3"), texts.step3, texts.updateName,
                           QStringLiteral("Update"), false);
    addMessagesAndProgress(dialog, row, layout);
}

// ---- SingleBoardFirmwareUpdaterView --------------------------------------------------------

SingleBoardFirmwareUpdaterView::SingleBoardFirmwareUpdaterView(nsFirmware::FirmwareTypes board, QWidget *parent)
    : FirmwareUpdaterView(parent), mUi(new SingleBoardFirmwareForm), mBoard(board)
{
    // Lets the base class reach the message area and progress bar of this form; mUi remains the
    // owning pointer.
    mMessages = mUi;
}

SingleBoardFirmwareUpdaterView::~SingleBoardFirmwareUpdaterView()
{
    delete mUi;
}

void SingleBoardFirmwareUpdaterView::setAsConnected(bool isConnected, nsFirmware::FirmwareTypes type)
{
    // With one Connect button the kind makes no difference. The ZEKA table passes Motherboard
    // although its requests go out as Channels, and the same button is updated.
    Q_UNUSED(type)
    showConnected(mUi->connectButton, isConnected);
}

void SingleBoardFirmwareUpdaterView::connectButtons()
{
    connect(mUi->connectButton, &QPushButton::toggled, this, &SingleBoardFirmwareUpdaterView::onConnectToggled,
            Qt::UniqueConnection);
    connect(mUi->loadButton, &QPushButton::clicked, this, &SingleBoardFirmwareUpdaterView::onLoadClicked,
            Qt::UniqueConnection);
    connect(mUi->updateButton, &QPushButton::clicked, this, &SingleBoardFirmwareUpdaterView::onUpdateClicked,
            Qt::UniqueConnection);
}

void SingleBoardFirmwareUpdaterView::onConnectToggled(bool isChecked)
{
    // mBoard is fixed at construction, so the three requests of one dialog name the same board
    // kind.
    emit sendTryToConnectToDevice(isChecked, mBoard);
}

void SingleBoardFirmwareUpdaterView::onLoadClicked(bool)
{
    emit sendLoadFirmwareFile(mBoard);
}

void SingleBoardFirmwareUpdaterView::onUpdateClicked(bool)
{
    emit sendUpdateFirmware(mBoard);
}

void SingleBoardFirmwareUpdaterView::enableButtons(bool connect, bool load, bool update)
{
    mUi->connectButton->setEnabled(connect);
    mUi->loadButton->setEnabled(load);
    mUi->updateButton->setEnabled(update);
}

// ---- ZEKAFirmwareUpdaterView ---------------------------------------------------------------

// The box's one board is handled as the channel-board kind.
ZEKAFirmwareUpdaterView::ZEKAFirmwareUpdaterView(QWidget *parent)
    : SingleBoardFirmwareUpdaterView(nsFirmware::Channels, parent)
{
    SingleBoardFirmwareForm::Texts texts;
    texts.objectName = QStringLiteral("ZEKAFirmwareUpdaterView");
    texts.size = QSize(657, 295);
    texts.connectName = QStringLiteral("pb_connect");
    texts.loadName = QStringLiteral("pb_load");
    texts.updateName = QStringLiteral("pb_update");
    texts.step1 = QStringLiteral("Step 1. Connect to USB port");
    texts.step2 = QStringLiteral("Step 2. Load Firmware (.HEX File)");
    texts.step3 = QStringLiteral("Step 3. Update Motherboard");
    mUi->setupUi(this, texts);
    setupView();
}

void ZEKAFirmwareUpdaterView::resetView()
{
    // The flag outlives step changes and disconnections, so a reset is the place where it is
    // cleared. setupView reaches this override even from the constructor, because that constructor
    // belongs to this class.
    mNotUpdatable = false;
    FirmwareUpdaterView::resetView();
}

void ZEKAFirmwareUpdaterView::setViewTitle()
{
    setWindowTitle(QStringLiteral("ZEKA/NQLX Firmware Updater"));
}

// Watches the message stream for a version that cannot be updated. The match is a case-sensitive
// substring search, so the version may appear anywhere in a message. `message` is a local copy,
// which lets the notice be appended before the base class displays it.
void ZEKAFirmwareUpdaterView::addInformationToView(QString message)
{
    if (message.contains(QLatin1String("ZEKA4V2.4"))) {
        message += QStringLiteral("<br>This version can no longer be updated.<br>");
        mNotUpdatable = true;
        // Load may already have been enabled by an earlier step, so it is switched off right away;
        // the flag keeps later steps from enabling it again.
        mUi->loadButton->setEnabled(false);
    }
    FirmwareUpdaterView::addInformationToView(message);
}

// Has rows for the steps that name no board; the others, updating included, fall to the default,
// where Connect alone is enabled.
void ZEKAFirmwareUpdaterView::setButtonsAccessibility(nsFirmware::UpdateSteps currentStep)
{
    switch (currentStep) {
    case nsFirmware::WaitingAtStart:
        enableButtons(false, false, false);
        break;
    case nsFirmware::Connected:
        enableButtons(true, true, false);
        break;
    case nsFirmware::FileLoaded:
        enableButtons(true, true, true);
        break;
    default:
        // Moving from a loaded file to a step handled here turns the button back to Connect
        // without sending a request. FileLoaded followed by Updating therefore shows Connect, with
        // Load and Update disabled. FileLoaded followed by Connected takes its own case and keeps
        // the label.
        if (mCurrentStep == nsFirmware::FileLoaded || mCurrentStep == nsFirmware::MotherboardFileLoaded
            || mCurrentStep == nsFirmware::ChannelsFileLoaded)
            setAsConnected(false, nsFirmware::Motherboard);
        enableButtons(true, false, false);
        break;
    }
    // Has to follow the switch to override it: Connected first gives (true, true, false), and with
    // the flag set Load is turned off again, leaving Connect alone.
    if (mNotUpdatable)
        mUi->loadButton->setEnabled(false);
    mCurrentStep = currentStep;
}

// ---- MicroscopeFirmwareUpdaterView ---------------------------------------------------------

MicroscopeFirmwareUpdaterView::MicroscopeFirmwareUpdaterView(QWidget *parent)
    : SingleBoardFirmwareUpdaterView(nsFirmware::Motherboard, parent)
{
    SingleBoardFirmwareForm::Texts texts;
    texts.objectName = QStringLiteral("MicroscopeFirmwareUpdaterView");
    texts.size = QSize(649, 272);
    // A non-empty title makes the form place the steps inside a tab widget.
    texts.tabTitle = QStringLiteral("Motherboard");
    texts.connectName = QStringLiteral("pb_connect_mother");
    texts.loadName = QStringLiteral("pb_load_mother");
    texts.updateName = QStringLiteral("pb_update_mother");
    texts.step1 = QStringLiteral("Step 1. Connect to USB port");
    texts.step2 = QStringLiteral("Step 2. Load Firmware (.MCS)");
    texts.step3 = QStringLiteral("Step 3. Update Microscope (Single)");
    mUi->setupUi(this, texts);
    setupView();
}

void MicroscopeFirmwareUpdaterView::setViewTitle()
{
    setWindowTitle(QStringLiteral("Microscope (Single) Firmware Updater"));
}

// Treats the plain, motherboard and channel variants of a step alike, since there is one set of
// buttons. FileLoaded and MotherboardFileLoaded, for instance, both enable all three.
void MicroscopeFirmwareUpdaterView::setButtonsAccessibility(nsFirmware::UpdateSteps currentStep)
{
    const int previous = mCurrentStep;
    switch (currentStep) {
    case nsFirmware::WaitingAtStart:
        enableButtons(false, false, false);
        break;
    case nsFirmware::Connected:
    case nsFirmware::MotherboardConnected:
    case nsFirmware::ChannelsConnected:
        enableButtons(true, true, false);
        break;
    case nsFirmware::FileLoaded:
    case nsFirmware::MotherboardFileLoaded:
    case nsFirmware::ChannelsFileLoaded:
        enableButtons(true, true, true);
        break;
    case nsFirmware::Updating:
    case nsFirmware::MotherboardUpdating:
    case nsFirmware::ChannelsUpdating:
        enableButtons(true, false, false);
        break;
    default:
        // A range test, so it depends on the enum keeping the updating steps together, from
        // Updating to ChannelsUpdating; a new step placed between them would count as updating.
        // MotherboardUpdating followed by ReadyToConnect resets the label to Connect, whereas
        // ReadyToConnect after the start-up wait does not need to.
        if (previous >= nsFirmware::Updating && previous <= nsFirmware::ChannelsUpdating)
            setAsConnected(false, nsFirmware::Motherboard);
        enableButtons(true, false, false);
        break;
    }
    mCurrentStep = currentStep;
}
