/*
 * Declares the link between the stage's message signals and the motion-controller library.
 * Commands come in through handleMsgToDevice(), and readings leave through sendMsgToController().
 * Most of the other overrides are empty or return fixed values.
 */
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QVariant>

#include "devices/AbstractDeviceController.h"
#include "microscope/MicroManipulatorTypes.h"

// Which stage controller and axis the device controller drives.
struct MicroManipulatorDescription
{
    // Passed to the library when position, motion and errors are read.
    int controllerId = 0;
    // A single character, so a longer axis name does not fit.
    char axis = '1';
};

// Calls the motion-controller library for the micromanipulator stage.
class MicroManipulatorDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    explicit MicroManipulatorDeviceController(MicroManipulatorDescription description, QObject* parent = nullptr);

    QString getHardwareVersion() override { return QStringLiteral("1.0"); }
    QString getFirmwareVersion() override { return QStringLiteral("1.0.0"); }
    int getNumberOfChannels() override { return 1; }
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override { return {}; }
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override { return {}; }

public slots:
    void startAll() override {}
    void stopAll(bool isClosing) override { Q_UNUSED(isClosing) }
    void saveHDF5() {}
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override
    {
        Q_UNUSED(ch) Q_UNUSED(cmd) Q_UNUSED(data) Q_UNUSED(cmd2)
    }
    // Takes the controller id from the message rather than from mDescription, so both must name
    // the same controller for commands and readings to match.
    void handleMsgToDevice(int id, QVariant axes, microman::CommandList fct, QVariant value);
    void updatePosition();
    void updateControllerStatus();

private slots:
    void handleInitialization(bool goToNextStep) override { Q_UNUSED(goToNextStep) }
    // Forwards to the overload above, which ignores its argument.
    void handleInitialization() override { handleInitialization(false); }
    void deviceConnectionEventHandler() override {}

signals:
    void sendMsgToController(microman::MicroManStat key, QVariant Value);

private:
    MicroManipulatorDescription mDescription;
};
