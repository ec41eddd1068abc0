// The updaters of the pulse generator, the single-colour microscope and the two-colour
// microscope.
#include "firmware/FirmwareUpdater.h"

#include "firmware/MicroscopeFirmwareCommunicators.h"
#include "firmware/ZEKAFirmwareCommunicator.h"

// ---- ZEKAFirmwareUpdater -------------------------------------------------------------------

ZEKAFirmwareUpdater::ZEKAFirmwareUpdater(QObject *parent) : FirmwareUpdater(parent)
{
    // The view is made before the communicator, because initializeCommunicator ends by wiring the
    // new communicator to it.
    initializeView();
    initializeCommunicator(nsFirmware::Channels);
    takeViewRequests();
}

void ZEKAFirmwareUpdater::initializeView()
{
    mView.reset(new ZEKAFirmwareUpdaterView);
}

// Does nothing while a communicator exists, so callers may run it before each connection attempt.
// The type argument is ignored, since this updater has channel boards only.
void ZEKAFirmwareUpdater::initializeCommunicator(nsFirmware::FirmwareTypes)
{
    if (mChannelCommunicator)
        return;
    auto *communicator = new ZEKAFirmwareCommunicator;
    // Zero stands for no model remembered yet. Otherwise the model saved by rememberModel from the
    // previous communicator is handed to the new one, so it survives a release and reconnection.
    if (mKnownModel != 0)
        communicator->setKnownModel(mKnownModel, mKnownName);
    mChannelCommunicator.reset(communicator);
    wireToView(communicator);
    connect(communicator, &FirmwareCommunicator::sendChangeConnectionState, this,
            &ZEKAFirmwareUpdater::tryToConnectToChannels, Qt::UniqueConnection);
}

void ZEKAFirmwareUpdater::onConnectToDeviceReceived(bool tryToConnect, nsFirmware::FirmwareTypes)
{
    // The hardware is claimed only for a connection. A disconnection request skips the claim and
    // goes straight on, so it cannot be refused here.
    if (tryToConnect && !takeHardware()) {
        if (mView)
            mView->setAsConnected(false, nsFirmware::Channels);
        return;
    }
    initializeCommunicator(nsFirmware::Channels);
    tryToConnectToChannels(tryToConnect);
}

// Copies the model and its name out of the communicator into this updater, which outlives it. It
// has to run before releaseCommunicator, while there is still an object to read from.
void ZEKAFirmwareUpdater::rememberModel()
{
    // The cast gives null both for a missing communicator and for one of another class; in either
    // case the values remembered earlier stay as they are.
    auto *communicator = qobject_cast<ZEKAFirmwareCommunicator *>(mChannelCommunicator.data());
    if (!communicator)
        return;
    mKnownModel = communicator->knownModel();
    mKnownName = communicator->knownName();
}

// Serves as both the connect and the disconnect path, and is also the slot for the communicator's
// sendChangeConnectionState. A state change reported by the device side thus ends in the same view
// updates and release as a request from the user.
void ZEKAFirmwareUpdater::tryToConnectToChannels(bool tryToConnect)
{
    if (!mView)
        return;
    // This second reference keeps the communicator alive to the end of the method. Its signal is
    // connected to this same slot, so a false emitted during connectAndIdentify would re-enter
    // here and release the member while that call is still running.
    QSharedPointer<FirmwareCommunicator> communicator = mChannelCommunicator;
    if (!tryToConnect || !communicator) {
        mView->setAsConnected(false, nsFirmware::Channels);
        mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        rememberModel();
        releaseCommunicator(mChannelCommunicator);
        return;
    }
    // An open connection is not identified again: only the message is added, and control falls
    // through to the same connected state that a successful connectAndIdentify reaches.
    if (communicator->isConnected()) {
        mView->addInformationToView(QStringLiteral("Already connected to a device!<br>"));
    } else if (!communicator->connectAndIdentify()) {
        mView->setAsConnected(false, nsFirmware::Channels);
        mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        rememberModel();
        releaseCommunicator(mChannelCommunicator);
        return;
    }
    mView->setAsConnected(true, nsFirmware::Channels);
    mView->setButtonsAccessibility(nsFirmware::Connected);
}

// Loading moves the buttons to FileLoaded on success and puts them at Connected on failure, so an
// update is offered only after a file was accepted. The file itself stays with the communicator,
// which startFirmwareUpdate later uses.
void ZEKAFirmwareUpdater::tryToLoadFirmwareFile(nsFirmware::FirmwareTypes)
{
    if (!mView)
        return;
    FirmwareCommunicator *communicator = mChannelCommunicator.data();
    if (communicator && communicator->openFirmwareFile()) {
        mView->setButtonsAccessibility(nsFirmware::FileLoaded);
        mView->addInformationToView(QStringLiteral("<font color=green><b>.HEX File loaded successfully!<br></b></font>"));
        return;
    }
    mView->setButtonsAccessibility(nsFirmware::Connected);
    mView->addInformationToView(QStringLiteral("<font color=red><b>.HEX File loading failed!<br></b></font>"));
    // The view takes HTML, so the error text is escaped before it is added: a "<" in it becomes
    // "&lt;" and is shown instead of being read as a tag. No extra line is written when the file
    // manager is missing or has no error text.
    if (communicator && communicator->fileManager() && !communicator->fileManager()->lastError().isEmpty())
        mView->addInformationToView(communicator->fileManager()->lastError().toHtmlEscaped() + QStringLiteral("<br>"));
}

void ZEKAFirmwareUpdater::tryToUpdateFirmware(nsFirmware::FirmwareTypes)
{
    if (!mView)
        return;
    // The local reference holds the communicator for the whole of startFirmwareUpdate, even if a
    // state change raised inside it releases the member. A refused start puts the buttons at
    // FileLoaded, from where the update can be tried again.
    QSharedPointer<FirmwareCommunicator> communicator = mChannelCommunicator;
    if (communicator && communicator->startFirmwareUpdate())
        mView->setButtonsAccessibility(nsFirmware::Updating);
    else
        mView->setButtonsAccessibility(nsFirmware::FileLoaded);
}

// ---- MicroscopeFirmwareUpdater -------------------------------------------------------------

MicroscopeFirmwareUpdater::MicroscopeFirmwareUpdater(QObject *parent) : FirmwareUpdater(parent)
{
    initializeView();
    initializeCommunicator(nsFirmware::Motherboard);
    takeViewRequests();
}

void MicroscopeFirmwareUpdater::initializeView()
{
    mView.reset(new MicroscopeFirmwareUpdaterView);
}

// Creates the motherboard communicator on first use and again after a release; with one present it
// returns at once, which keeps the signals from being wired twice.
void MicroscopeFirmwareUpdater::initializeCommunicator(nsFirmware::FirmwareTypes)
{
    if (mMotherboardCommunicator)
        return;
    mMotherboardCommunicator.reset(new MicroscopeFirmwareMotherboardCommunicator);
    wireToView(mMotherboardCommunicator.data());
    // The end of an update and a board lost while updating release it like a disconnection.
    connect(mMotherboardCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
            [this](bool connected) { onConnectToDeviceReceived(connected, nsFirmware::Motherboard); },
            Qt::UniqueConnection);
}

// Handles the user's request as well as the communicator's own state signal. Only a successful or
// already open connection returns early; a disconnection and a failed identification both run on
// to the common ending that resets the view and releases the communicator.
void MicroscopeFirmwareUpdater::onConnectToDeviceReceived(bool tryToConnect, nsFirmware::FirmwareTypes)
{
    if (tryToConnect && !takeHardware()) {
        if (mView) {
            mView->setAsConnected(false, nsFirmware::Motherboard);
            mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        }
        return;
    }
    initializeCommunicator(nsFirmware::Motherboard);
    if (!mView || !mMotherboardCommunicator)
        return;
    if (tryToConnect) {
        // Checked before connectAndIdentify so that a repeated request leaves the open device
        // alone and just restores the connected view.
        if (mMotherboardCommunicator->isConnected()) {
            mView->addInformationToView(QStringLiteral("Already connected to a device!<br>"));
            mView->setAsConnected(true, nsFirmware::Motherboard);
            mView->setButtonsAccessibility(nsFirmware::Connected);
            return;
        }
        if (mMotherboardCommunicator->connectAndIdentify()) {
            mView->setAsConnected(true, nsFirmware::Motherboard);
            mView->setButtonsAccessibility(nsFirmware::Connected);
            return;
        }
    }
    mView->setAsConnected(false, nsFirmware::Motherboard);
    mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
    // The release comes last, after the view was reset. The next request builds a fresh
    // communicator through initializeCommunicator, so nothing held by the old one, such as its
    // loaded file, carries over.
    releaseCommunicator(mMotherboardCommunicator);
}

void MicroscopeFirmwareUpdater::tryToLoadFirmwareFile(nsFirmware::FirmwareTypes)
{
    if (!mView)
        return;
    FirmwareCommunicator *communicator = mMotherboardCommunicator.data();
    if (communicator && communicator->openFirmwareFile()) {
        mView->setButtonsAccessibility(nsFirmware::FileLoaded);
        mView->addInformationToView(QStringLiteral("<font color=green><b>.MCS File loaded successfully!<br></b></font>"));
        return;
    }
    mView->setButtonsAccessibility(nsFirmware::Connected);
    mView->addInformationToView(QStringLiteral("<font color=red><b>.MCS File loading failed!<br></b></font>"));
    if (communicator && communicator->fileManager() && !communicator->fileManager()->lastError().isEmpty())
        mView->addInformationToView(communicator->fileManager()->lastError().toHtmlEscaped() + QStringLiteral("<br>"));
}

void MicroscopeFirmwareUpdater::tryToUpdateFirmware(nsFirmware::FirmwareTypes)
{
    if (!mView)
        return;
    // Held by a local reference because the state signal is connected to a path that releases the
    // member, and it may be emitted before startFirmwareUpdate returns.
    QSharedPointer<FirmwareCommunicator> communicator = mMotherboardCommunicator;
    if (communicator && communicator->startFirmwareUpdate())
        mView->setButtonsAccessibility(nsFirmware::Updating);
    else
        mView->setButtonsAccessibility(nsFirmware::FileLoaded);
}

// ---- Microscope2ColorFirmwareUpdater -------------------------------------------------------

Microscope2ColorFirmwareUpdater::Microscope2ColorFirmwareUpdater(QObject *parent) : FirmwareUpdater(parent)
{
    // The dialog has to exist before the connection to its finished signal below. No communicator
    // is made here, unlike in the other two updaters: which one is needed depends on whether the
    // motherboard or the light sources are connected first.
    initializeView();
    takeViewRequests();
    // Closing the dialog ends a light-source wait and stops the driver library before the
    // dialog's own event loop can return.
    connect(mView.data(), &QDialog::finished, this, [this]() {
        // The busy flag is tested as well as isConnected because a connection attempt may still be
        // waiting with no connection established. With neither true there is nothing to stop, and
        // the view is left alone.
        if (mChannelCommunicator && (mChannelBusy || mChannelCommunicator->isConnected()))
            tryToConnectToChannels(false);
    });
}

void Microscope2ColorFirmwareUpdater::initializeView()
{
    mView.reset(new Microscope2ColorFirmwareUpdaterView);
}

// Guards the entry points that must not run during a light-source operation. Those operations wait
// in nested event loops, so clicks are still delivered while connectAndIdentify or
// startFirmwareUpdate is on the stack. Returns true, after telling the user, when the caller has
// to give up.
bool Microscope2ColorFirmwareUpdater::refusedWhileBusy()
{
    if (!mChannelBusy)
        return false;
    if (mView)
        mView->addInformationToView(QStringLiteral(
            "The light sources are busy; wait for the end or disconnect them first.<br>"));
    return true;
}

// Keeps at most one of the two communicators: the other side's is released first, even if the
// wanted one already exists. Callers therefore check mChannelBusy beforehand, as switching to the
// motherboard would otherwise release a communicator in the middle of its wait. Any type other
// than Channels selects the motherboard.
void Microscope2ColorFirmwareUpdater::initializeCommunicator(nsFirmware::FirmwareTypes type)
{
    if (type == nsFirmware::Channels) {
        releaseCommunicator(mMotherboardCommunicator);
        if (mChannelCommunicator)
            return;
        mChannelCommunicator.reset(new Microscope2ColorFirmwareChannelCommunicator);
        wireToView(mChannelCommunicator.data());
        connect(mChannelCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
                &Microscope2ColorFirmwareUpdater::tryToConnectToChannels, Qt::UniqueConnection);
    } else {
        releaseCommunicator(mChannelCommunicator);
        if (mMotherboardCommunicator)
            return;
        mMotherboardCommunicator.reset(new Microscope2ColorFirmwareMotherboardCommunicator);
        wireToView(mMotherboardCommunicator.data());
        connect(mMotherboardCommunicator.data(), &FirmwareCommunicator::sendChangeConnectionState, this,
                &Microscope2ColorFirmwareUpdater::tryToConnectToMotherboard, Qt::UniqueConnection);
    }
}

void Microscope2ColorFirmwareUpdater::onConnectToDeviceReceived(bool tryConnect, nsFirmware::FirmwareTypes type)
{
    if (type == nsFirmware::Motherboard)
        tryToConnectToMotherboard(tryConnect);
    else if (type == nsFirmware::Channels)
        tryToConnectToChannels(tryConnect);
}

void Microscope2ColorFirmwareUpdater::tryToConnectToMotherboard(bool tryToConnect)
{
    if (!mView)
        return;
    // Must come before initializeCommunicator, which releases the light-source communicator. It
    // also turns away disconnection requests for the motherboard, as these pass through the same
    // initialization.
    if (refusedWhileBusy()) {
        mView->setAsConnected(false, nsFirmware::Motherboard);
        return;
    }
    if (tryToConnect && !takeHardware()) {
        mView->setAsConnected(false, nsFirmware::Motherboard);
        return;
    }
    initializeCommunicator(nsFirmware::Motherboard);
    QSharedPointer<FirmwareCommunicator> communicator = mMotherboardCommunicator;
    if (!communicator)
        return;
    if (!tryToConnect) {
        mView->setAsConnected(false, nsFirmware::Motherboard);
        mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        // Only an open device is closed, and the communicator object is kept, whereas the
        // single-colour updater releases it. It goes when the light sources are selected.
        if (communicator->isConnected())
            communicator->disconnectDevice();
        return;
    }
    if (communicator->isConnected()) {
        mView->addInformationToView(QStringLiteral("Already connected to a device!<br>"));
        mView->setAsConnected(true, nsFirmware::Motherboard);
        mView->setButtonsAccessibility(nsFirmware::MotherboardConnected);
        return;
    }
    if (communicator->connectAndIdentify()) {
        mView->setAsConnected(true, nsFirmware::Motherboard);
        mView->setButtonsAccessibility(nsFirmware::MotherboardConnected);
        return;
    }
    mView->setAsConnected(false, nsFirmware::Motherboard);
    mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
    mView->addInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
    mView->addInformationToView(
        QStringLiteral("Please make sure the device is correctly connected via the <b><u>%1 port</u></b>, then retry.<br>")
            .arg(QStringLiteral("USB")));
    // A device that failed the identity test is closed and must pass it again.
    if (communicator->isConnected())
        communicator->disconnectDevice();
}

// The order of the checks matters: disconnection is handled before the busy test, so it gets
// through during a wait, while a second connection attempt is refused. The hardware is claimed
// only after both.
void Microscope2ColorFirmwareUpdater::tryToConnectToChannels(bool tryToConnect)
{
    if (!mView)
        return;
    if (!tryToConnect) {
        // Also the way out of a running wait: the wait ends and the driver stops.
        mView->setAsConnected(false, nsFirmware::Channels);
        mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        // Disconnects without releasing the communicator, because this can run nested inside its
        // own connectAndIdentify or startFirmwareUpdate, which still has to return through the
        // object.
        if (mChannelCommunicator)
            mChannelCommunicator->disconnectDevice();
        return;
    }
    if (refusedWhileBusy())
        return;
    if (!takeHardware()) {
        mView->setAsConnected(false, nsFirmware::Channels);
        return;
    }
    initializeCommunicator(nsFirmware::Channels);
    // Held here: the communicator outlives its release while its wait unwinds.
    QSharedPointer<FirmwareCommunicator> communicator = mChannelCommunicator;
    if (!communicator)
        return;
    // Set for exactly the time of the call, since events handled inside it can re-enter this
    // updater. It is cleared before the comparison below, so the early return cannot leave the
    // updater refusing every later request.
    mChannelBusy = true;
    const bool connected = communicator->connectAndIdentify();
    mChannelBusy = false;
    if (communicator != mChannelCommunicator)
        return; // released meanwhile: the other tab has the dialog now
    if (connected) {
        mView->setAsConnected(true, nsFirmware::Channels);
        mView->setButtonsAccessibility(nsFirmware::ChannelsConnected);
        return;
    }
    mView->setAsConnected(false, nsFirmware::Channels);
    mView->setButtonsAccessibility(nsFirmware::ReadyToConnect);
    mView->addInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
    mView->addInformationToView(
        QStringLiteral("Please make sure the device is correctly connected via the <b><u>%1 port</u></b>, then retry.<br>")
            .arg(QStringLiteral("Ethernet")));
}

void Microscope2ColorFirmwareUpdater::tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type)
{
    if (!mView || refusedWhileBusy())
        return;
    // With other types turned away here, the single flag below is enough to choose the
    // communicator, the file kind and the button states: .HEX for the light sources, .MCS for the
    // motherboard.
    if (type != nsFirmware::Motherboard && type != nsFirmware::Channels)
        return;
    const bool channels = type == nsFirmware::Channels;
    FirmwareCommunicator *communicator = communicatorOf(type).data();
    const QString kind = channels ? QStringLiteral(".HEX") : QStringLiteral(".MCS");
    if (communicator && communicator->openFirmwareFile()) {
        mView->addInformationToView(
            QStringLiteral("<font color=green><b>%1 File loaded successfully!<br></b></font>").arg(kind));
        mView->setButtonsAccessibility(channels ? nsFirmware::ChannelsFileLoaded : nsFirmware::MotherboardFileLoaded);
        return;
    }
    mView->addInformationToView(QStringLiteral("<font color=red><b>%1 File loading failed!<br></b></font>").arg(kind));
    if (communicator && communicator->fileManager() && !communicator->fileManager()->lastError().isEmpty())
        mView->addInformationToView(communicator->fileManager()->lastError().toHtmlEscaped() + QStringLiteral("<br>"));
    // A failed load returns to the connected state of the same side, so the other side's buttons
    // are not enabled by mistake.
    mView->setButtonsAccessibility(channels ? nsFirmware::ChannelsConnected : nsFirmware::MotherboardConnected);
}

void Microscope2ColorFirmwareUpdater::tryToUpdateFirmware(nsFirmware::FirmwareTypes type)
{
    if (!mView || refusedWhileBusy())
        return;
    if (type == nsFirmware::Motherboard) {
        QSharedPointer<FirmwareCommunicator> communicator = mMotherboardCommunicator;
        // On failure the buttons are not touched here, unlike in the other two updaters, which set
        // FileLoaded themselves.
        if (communicator && communicator->startFirmwareUpdate())
            mView->setButtonsAccessibility(nsFirmware::MotherboardUpdating);
    } else if (type == nsFirmware::Channels) {
        QSharedPointer<FirmwareCommunicator> communicator = mChannelCommunicator;
        if (!communicator)
            return;
        // The light-source update runs to its end inside startFirmwareUpdate, in nested event
        // loops, so the flag covers the whole update and not just its start.
        mChannelBusy = true;
        const bool done = communicator->startFirmwareUpdate();
        mChannelBusy = false;
        // The buttons change only after success and only if this communicator is still the current
        // one. If the user disconnects midway, tryToConnectToChannels(false) has already set
        // ReadyToConnect, and a false result here leaves that state standing.
        if (done && communicator == mChannelCommunicator)
            mView->setButtonsAccessibility(nsFirmware::ChannelsUpdating);
    }
}
