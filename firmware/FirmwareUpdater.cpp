/*
 * Carries out what the user asks for in the firmware dialog: connect a board, load its file,
 * update it. The dialog's signals reach the updater's slots, which act on the communicator of the
 * chosen board, while the communicator's messages, steps and progress go straight back to the
 * dialog. Connecting first asks for the instruments, then releases the other board's communicator,
 * so the two boards are not held together. Loading and updating use the communicator that
 * connecting left behind, so a connection has to come first. A failed connection and a requested
 * disconnection end in the same release.
 */
#include "firmware/FirmwareUpdater.h"

#include "firmware/ConsoleFirmwareCommunicators.h"
#include "firmware/LightSourceFirmwareCommunicators.h"

#include <QTimer>

// ---- FirmwareUpdater -----------------------------------------------------------------------

FirmwareUpdater::FirmwareUpdater(QObject *parent) : QObject(parent)
{
    nsFirmware::registerMetaTypes();
}

FirmwareUpdater::~FirmwareUpdater()
{
    // The derived part is already destroyed here, so a handler may use only what the base class
    // offers.
    emit finishUpdating();
    mChannelCommunicator.reset();
    mMotherboardCommunicator.reset();
    mView.reset();
}

void FirmwareUpdater::showView()
{
    // exec runs an event loop of its own, so the dialog's requests and the deferred release of
    // communicators are handled while this call waits.
    if (mView)
        mView->exec();
}

void FirmwareUpdater::startBoardUpdate(nsFirmware::FirmwareTypes type)
{
    FirmwareCommunicator *communicator = communicatorOf(type).data();
    if (!communicator || !mView)
        return;
    // The step changes only when the communicator accepts the start; after a refusal the buttons
    // stay as they were.
    if (communicator->startFirmwareUpdate())
        mView->setButtonsAccessibility(type == nsFirmware::Channels ? nsFirmware::ChannelsUpdating
                                                                    : nsFirmware::MotherboardUpdating);
}

// Returns the member itself, not a copy, so a reference taken by connectBoard also sees a later
// creation or release. A type other than Channels means the motherboard.
QSharedPointer<FirmwareCommunicator> &FirmwareUpdater::communicatorOf(nsFirmware::FirmwareTypes type)
{
    return type == nsFirmware::Channels ? mChannelCommunicator : mMotherboardCommunicator;
}

// Needs mView, so it must follow initializeView. Unique connections keep a second call from
// delivering each request twice.
void FirmwareUpdater::takeViewRequests()
{
    connect(mView.data(), &FirmwareUpdaterView::sendTryToConnectToDevice, this,
            &FirmwareUpdater::onConnectToDeviceReceived, Qt::UniqueConnection);
    connect(mView.data(), &FirmwareUpdaterView::sendLoadFirmwareFile, this,
            &FirmwareUpdater::onLoadFirmwareFileReceived, Qt::UniqueConnection);
    connect(mView.data(), &FirmwareUpdaterView::sendUpdateFirmware, this, &FirmwareUpdater::onUpdateFirmwareReceived,
            Qt::UniqueConnection);
}

void FirmwareUpdater::wireToView(FirmwareCommunicator *communicator)
{
    FirmwareUpdaterView *view = mView.data();
    if (!communicator || !view)
        return;
    connect(communicator, &FirmwareCommunicator::sendInformationToView, view,
            &FirmwareUpdaterView::addInformationToView, Qt::UniqueConnection);
    connect(communicator, &FirmwareCommunicator::sendChangeUpdateStep, view,
            &FirmwareUpdaterView::setButtonsAccessibility, Qt::UniqueConnection);
    connect(communicator, &FirmwareCommunicator::sendProgressionToView, view,
            &FirmwareUpdaterView::updateProgression, Qt::UniqueConnection);
}

void FirmwareUpdater::releaseCommunicator(QSharedPointer<FirmwareCommunicator> &communicator)
{
    // The member is emptied before the board is disconnected, so code reached from
    // disconnectDevice no longer finds this communicator there.
    QSharedPointer<FirmwareCommunicator> keep = communicator;
    communicator.reset();
    if (!keep)
        return;
    // The board is let go now (and the dialog says so); the object itself lives until the
    // event loop runs again, since this may be one of its own signals.
    keep->disconnectDevice();
    // Cuts all the communicator's signals, but only after disconnectDevice, whose last messages
    // still have to reach the dialog. Nothing it emits later, for instance while being destroyed,
    // arrives anywhere.
    keep->disconnect();
    // The lambda's copy holds the object after this function returns. It is mutable because reset
    // changes that copy.
    QTimer::singleShot(0, this, [keep]() mutable { keep.reset(); });
}

bool FirmwareUpdater::takeHardware()
{
    if (mHardwareTaken)
        return true;
    // Cleared before each question, because an earlier refusal must not decide this one. The
    // answer is read right after the emit, so the handler has to be connected directly; a queued
    // one would call keepHardware too late. When no handler objects, the instruments count as
    // released.
    mHardwareKept = false;
    emit hardwareNeeded();
    if (mHardwareKept) {
        if (mView)
            mView->addInformationToView(
                QStringLiteral("The instruments are still in use; stop their recordings, then connect again.<br>"));
        return false;
    }
    // Set only after a question without refusal, so a refused connection asks again at the next
    // try, while a granted one is not asked again.
    mHardwareTaken = true;
    return true;
}

// With tryConnect false this is the disconnection: the instruments are not asked for, both
// connection tests are skipped and the steps at the end release the communicator.
void FirmwareUpdater::connectBoard(bool tryConnect, nsFirmware::FirmwareTypes type,
                                   nsFirmware::UpdateSteps connectedStep)
{
    if (tryConnect && !takeHardware()) {
        if (mView) {
            mView->setAsConnected(false, type);
            mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        }
        // Leaves before initializeCommunicator, so a refusal does not release the other board's
        // communicator.
        return;
    }
    // May fill the member that communicatorOf refers to, so the null test has to come after it.
    initializeCommunicator(type);
    QSharedPointer<FirmwareCommunicator> &communicator = communicatorOf(type);
    if (!mView || !communicator)
        return;
    if (tryConnect) {
        if (communicator->isConnected()) {
            mView->addInformationToView(QStringLiteral("Already connected to a device!<br>"));
            mView->setAsConnected(true, type);
            mView->setButtonsAccessibility(connectedStep);
            return;
        }
        // A failure falls through to the disconnection steps below, so the next try starts with a
        // new communicator.
        if (communicator->connectAndIdentify()) {
            mView->setAsConnected(true, type);
            mView->setButtonsAccessibility(connectedStep);
            return;
        }
    }
    mView->setAsConnected(false, type);
    mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
    // The member may already be empty if a signal led to a release during the connection attempt;
    // releaseCommunicator then does nothing.
    releaseCommunicator(communicator);
}

// ---- ConsoleFirmwareUpdater ----------------------------------------------------------------

ConsoleFirmwareUpdater::ConsoleFirmwareUpdater(int isQXE, QObject *parent)
    : FirmwareUpdater(parent), mIsQXE(isQXE)
{
    // Called here and not in the base constructor, where a virtual call would not reach this
    // class's override. mIsQXE is already set, which the view needs.
    initializeView();
    takeViewRequests();
}

void ConsoleFirmwareUpdater::initializeView()
{
    mView.reset(new ConsoleFirmwareUpdaterView(mIsQXE));
}

void ConsoleFirmwareUpdater::onConnectToDeviceReceived(bool tryConnect, nsFirmware::FirmwareTypes type)
{
    if (type == nsFirmware::Motherboard)
        connectBoard(tryConnect, nsFirmware::Motherboard, nsFirmware::MotherboardConnected);
    else if (type == nsFirmware::Channels)
        connectBoard(tryConnect, nsFirmware::Channels, nsFirmware::ChannelsConnected);
}

void ConsoleFirmwareUpdater::initializeCommunicator(nsFirmware::FirmwareTypes type)
{
    if (type == nsFirmware::Channels) {
        releaseCommunicator(mMotherboardCommunicator);
        // An existing communicator is kept, together with its connection and loaded file, which is
        // how connectBoard can find a board already connected.
        if (mChannelCommunicator)
            return;
        mChannelCommunicator.reset(new ConsoleFirmwareChannelCommunicator(mIsQXE));
        wireToView(mChannelCommunicator.data());
        connect(mChannelCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
                [this](bool connected) { onConnectToDeviceReceived(connected, nsFirmware::Channels); },
                Qt::UniqueConnection);
    } else {
        releaseCommunicator(mChannelCommunicator);
        if (mMotherboardCommunicator)
            return;
        mMotherboardCommunicator.reset(new ConsoleFirmwareMotherboardCommunicator);
        wireToView(mMotherboardCommunicator.data());
        connect(mMotherboardCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
                [this](bool connected) { onConnectToDeviceReceived(connected, nsFirmware::Motherboard); },
                Qt::UniqueConnection);
    }
}

void ConsoleFirmwareUpdater::tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type)
{
    const bool channels = type == nsFirmware::Channels;
    FirmwareCommunicator *communicator = communicatorOf(type).data();
    if (!communicator || !mView)
        return;
    // Serves only the messages; which files are accepted is decided by the communicator's file
    // manager.
    const QString kind = channels ? QStringLiteral(".MCS") : QStringLiteral(".HEX");
    if (communicator->openFirmwareFile()) {
        mView->addInformationToView(
            QStringLiteral("<font color=green><b>%1 File loaded successfully!<br></b></font>").arg(kind));
        mView->setButtonsAccessibility(channels ? nsFirmware::ChannelsFileLoaded : nsFirmware::MotherboardFileLoaded);
    } else {
        mView->addInformationToView(QStringLiteral("<font color=red><b>%1 File loading failed!<br></b></font>").arg(kind));
        // The reason is plain text while the dialog's lines are HTML, so it is escaped; a < in it
        // would otherwise be read as markup. After a failure the buttons keep their step.
        if (communicator->fileManager() && !communicator->fileManager()->lastError().isEmpty())
            mView->addInformationToView(communicator->fileManager()->lastError().toHtmlEscaped() + QStringLiteral("<br>"));
    }
}

void ConsoleFirmwareUpdater::tryToUpdateFirmware(nsFirmware::FirmwareTypes type)
{
    startBoardUpdate(type);
}

// ---- LightSourceFirmwareUpdater ------------------------------------------------------------

LightSourceFirmwareUpdater::LightSourceFirmwareUpdater(QObject *parent) : FirmwareUpdater(parent)
{
    initializeView();
    takeViewRequests();
}

void LightSourceFirmwareUpdater::initializeView()
{
    mView.reset(new LightSourceFirmwareUpdaterView);
}

// Any type other than Channels goes to the motherboard, the same choice as in communicatorOf.
void LightSourceFirmwareUpdater::onConnectToDeviceReceived(bool tryToConnect, nsFirmware::FirmwareTypes type)
{
    if (type == nsFirmware::Channels)
        tryToConnectToChannels(tryToConnect);
    else
        tryToConnectToMotherboard(tryToConnect);
}

// Takes only the bool, so that the communicator's sendChangeConnectionState can be connected to it
// directly; the board is fixed here. The same holds for tryToConnectToChannels.
void LightSourceFirmwareUpdater::tryToConnectToMotherboard(bool tryToConnect)
{
    connectBoard(tryToConnect, nsFirmware::Motherboard, nsFirmware::MotherboardConnected);
}

void LightSourceFirmwareUpdater::tryToConnectToChannels(bool tryToConnect)
{
    connectBoard(tryToConnect, nsFirmware::Channels, nsFirmware::ChannelsConnected);
}

void LightSourceFirmwareUpdater::initializeCommunicator(nsFirmware::FirmwareTypes type)
{
    if (type == nsFirmware::Channels) {
        // The other board is disconnected at once, before connectBoard opens this one, though its
        // object lives on until the event loop runs.
        releaseCommunicator(mMotherboardCommunicator);
        if (mChannelCommunicator)
            return;
        mChannelCommunicator.reset(new LightSourceFirmwareChannelCommunicator);
        wireToView(mChannelCommunicator.data());
        // A reported false runs connectBoard as a disconnection, which releases this communicator
        // while its own signal is still being handled. That is the case the deferred destruction
        // in releaseCommunicator exists for.
        connect(mChannelCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
                &LightSourceFirmwareUpdater::tryToConnectToChannels, Qt::UniqueConnection);
    } else {
        releaseCommunicator(mChannelCommunicator);
        if (mMotherboardCommunicator)
            return;
        mMotherboardCommunicator.reset(new LightSourceFirmwareMotherboardCommunicator);
        wireToView(mMotherboardCommunicator.data());
        // A board lost during an update is released like a disconnection.
        connect(mMotherboardCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
                &LightSourceFirmwareUpdater::tryToConnectToMotherboard, Qt::UniqueConnection);
    }
}

void LightSourceFirmwareUpdater::tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type)
{
    if (!mView)
        return;
    const bool channels = type == nsFirmware::Channels;
    FirmwareCommunicator *communicator = communicatorOf(type).data();
    // A missing communicator is treated as a failed load, so the user gets the message even when
    // no board is connected.
    if (communicator && communicator->openFirmwareFile()) {
        mView->addInformationToView(QStringLiteral("<font color=green><b>.HEX File loaded successfully!<br></b></font>"));
        mView->setButtonsAccessibility(channels ? nsFirmware::ChannelsFileLoaded : nsFirmware::MotherboardFileLoaded);
        return;
    }
    mView->addInformationToView(QStringLiteral("<font color=red><b>.HEX File loading failed!<br></b></font>"));
    if (communicator && communicator->fileManager() && !communicator->fileManager()->lastError().isEmpty())
        mView->addInformationToView(communicator->fileManager()->lastError().toHtmlEscaped() + QStringLiteral("<br>"));
    // Unlike the console updater, a failed load sets the step back to Connected, for either board,
    // so the step of a file loaded earlier does not remain.
    mView->setButtonsAccessibility(nsFirmware::Connected);
}

void LightSourceFirmwareUpdater::tryToUpdateFirmware(nsFirmware::FirmwareTypes type)
{
    startBoardUpdate(type);
}

