#pragma once

#include "firmware/FirmwareCommunicator.h"
#include "firmware/FirmwareUpdaterView.h"
#include "firmware/nsFirmware.h"

#include <QObject>
#include <QSharedPointer>

// Base of the firmware updaters of every instrument kind: owns the updater's modal dialog and
// one communicator at a time, and says when it is gone so that the hardware can be taken back.
class FirmwareUpdater : public QObject
{
    Q_OBJECT

public:
    explicit FirmwareUpdater(QObject *parent = nullptr);
    // Emits finishUpdating, then drops the channel communicator, the motherboard communicator
    // and the view, in that order (the communicators say they disconnect while the view exists).
    ~FirmwareUpdater() override;

    // Runs the dialog modally when there is one; returns when it is closed.
    void showView();
    FirmwareUpdaterView *view() const { return mView.data(); }
    // Whether this program can update this instrument kind; when not, its dialog only says so
    // and the instruments need not be stopped for it.
    virtual bool isAvailable() const { return true; }

    FirmwareCommunicator *motherboardCommunicator() const { return mMotherboardCommunicator.data(); }
    FirmwareCommunicator *channelCommunicator() const { return mChannelCommunicator.data(); }

    // Called from a handler of hardwareNeeded: the instruments stay where they are.
    void keepHardware() { mHardwareKept = true; }

public slots:
    // The dialog's requests: connect or disconnect a board, load its file, update it.
    virtual void onConnectToDeviceReceived(bool tryConnect, nsFirmware::FirmwareTypes type) = 0;
    void onLoadFirmwareFileReceived(nsFirmware::FirmwareTypes type) { tryToLoadFirmwareFile(type); }
    void onUpdateFirmwareReceived(nsFirmware::FirmwareTypes type) { tryToUpdateFirmware(type); }

signals:
    void finishUpdating();
    // Emitted before the updater first opens a board: whoever holds the instruments lets them
    // go (the main window stops its hardware server), or keeps them with keepHardware (a
    // recording the user does not end): then no board is opened.
    void hardwareNeeded();

protected slots:
    virtual void initializeView() = 0;
    virtual void initializeCommunicator(nsFirmware::FirmwareTypes type) = 0;
    virtual void tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type) = 0;
    virtual void tryToUpdateFirmware(nsFirmware::FirmwareTypes type) = 0;

protected:
    // Wires a new communicator's messages, steps and progress to the view.
    void wireToView(FirmwareCommunicator *communicator);
    // Drops a communicator (which disconnects it). Its last owner is kept until control is back
    // in the event loop, so that a communicator whose own signal led here is not destroyed
    // under its running handler.
    void releaseCommunicator(QSharedPointer<FirmwareCommunicator> &communicator);
    // The shared connect procedure of the two-board updaters (connected step s for type).
    void connectBoard(bool tryConnect, nsFirmware::FirmwareTypes type, nsFirmware::UpdateSteps connectedStep);
    QSharedPointer<FirmwareCommunicator> &communicatorOf(nsFirmware::FirmwareTypes type);
    // The shared update of the two-board updaters: the board's communicator starts, and the
    // dialog shows that board updating.
    void startBoardUpdate(nsFirmware::FirmwareTypes type);
    // Routes the dialog's connect, load and update requests to the slots above (once the
    // product has made its view).
    void takeViewRequests();

    QSharedPointer<FirmwareUpdaterView> mView;
    QSharedPointer<FirmwareCommunicator> mMotherboardCommunicator;
    QSharedPointer<FirmwareCommunicator> mChannelCommunicator;
    // Asks for the instruments once (hardwareNeeded); false while they are kept.
    bool takeHardware();
    bool mHardwareTaken = false;
    bool mHardwareKept = false;
};

// Fiber photometry console (isQXE 0) and electrophysiology console (isQXE 1): the motherboard
// over its USB port (HEX file), then the channel boards over the SERVICE port (MCS file).
class ConsoleFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit ConsoleFirmwareUpdater(int isQXE, QObject *parent = nullptr);
    int consoleKind() const { return mIsQXE; }

public slots:
    void onConnectToDeviceReceived(bool tryConnect, nsFirmware::FirmwareTypes type) override;

protected slots:
    void initializeView() override;
    void initializeCommunicator(nsFirmware::FirmwareTypes type) override;
    void tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type) override;
    void tryToUpdateFirmware(nsFirmware::FirmwareTypes type) override;

private:
    int mIsQXE = 0;
};

// The light-source driver: the motherboard (HEX file), then its channel boards through it.
class LightSourceFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit LightSourceFirmwareUpdater(QObject *parent = nullptr);

public slots:
    void onConnectToDeviceReceived(bool tryToConnect, nsFirmware::FirmwareTypes type) override;

protected slots:
    void initializeView() override;
    void initializeCommunicator(nsFirmware::FirmwareTypes type) override;
    void tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type) override;
    void tryToUpdateFirmware(nsFirmware::FirmwareTypes type) override;
    void tryToConnectToMotherboard(bool tryToConnect);
    void tryToConnectToChannels(bool tryToConnect);
};

// The pulse generator (ZEKA_4, ZEKA_8) and the photometry driver's box (NQLX): one board
// over libusb, handled as the channel-board kind.
class ZEKAFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit ZEKAFirmwareUpdater(QObject *parent = nullptr);

public slots:
    void onConnectToDeviceReceived(bool tryToConnect, nsFirmware::FirmwareTypes type) override;
    void tryToConnectToChannels(bool tryToConnect);

protected slots:
    void initializeView() override;
    void initializeCommunicator(nsFirmware::FirmwareTypes type) override;
    void tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type) override;
    void tryToUpdateFirmware(nsFirmware::FirmwareTypes type) override;

private:
    // Keeps what the communicator learnt of the box's model before it is released.
    void rememberModel();

    // The model of the application seen in this dialog and not yet updated: a box found in
    // its bootloader later (after a failed update) takes only that model's files.
    int mKnownModel = 0;
    QString mKnownName;
};

// The single-colour microscope's motherboard through its HID bootloader.
class MicroscopeFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit MicroscopeFirmwareUpdater(QObject *parent = nullptr);

public slots:
    void onConnectToDeviceReceived(bool tryToConnect, nsFirmware::FirmwareTypes type) override;

protected slots:
    void initializeView() override;
    void initializeCommunicator(nsFirmware::FirmwareTypes type) override;
    void tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type) override;
    void tryToUpdateFirmware(nsFirmware::FirmwareTypes type) override;
};

// The two-colour microscope: its motherboard through its HID bootloader, then its light-source
// boards as CAN messages over the microscope's Ethernet link. While the light-source side
// waits (connecting, updating), only its Disconnect and closing the dialog are taken; both end
// the wait and stop the driver library.
class Microscope2ColorFirmwareUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    explicit Microscope2ColorFirmwareUpdater(QObject *parent = nullptr);

public slots:
    void onConnectToDeviceReceived(bool tryConnect, nsFirmware::FirmwareTypes type) override;
    void tryToConnectToMotherboard(bool tryToConnect);
    void tryToConnectToChannels(bool tryToConnect);

protected slots:
    void initializeView() override;
    void initializeCommunicator(nsFirmware::FirmwareTypes type) override;
    void tryToLoadFirmwareFile(nsFirmware::FirmwareTypes type) override;
    void tryToUpdateFirmware(nsFirmware::FirmwareTypes type) override;

private:
    // A request that arrives while the light-source side waits is refused with a line.
    bool refusedWhileBusy();

    bool mChannelBusy = false;
};
