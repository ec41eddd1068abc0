#pragma once

#include <QByteArray>

#include <memory>
#include <string>

class IMicroscopeDriverController;

// What the firmware updater uses of the microscope driver library: start it, wait for the
// microscope, read its firmware version, hand CAN messages to it and take the boards' answers
// from the controller's "canMessageReceived(QByteArray)" signal, and stop it again. The
// program binds the library's exported functions; tests install a fake microscope relay.
class MicroscopeDriverLibrary
{
public:
    virtual ~MicroscopeDriverLibrary() = default;

    virtual void startDriver(int startMode) = 0;
    virtual bool isDriverConnected() = 0;
    virtual IMicroscopeDriverController *getControllerPtr() = 0;
    virtual std::string getFirmwareVersion() = 0;
    virtual void sendCanCmdViaEthernet(QByteArray message) = 0;
    virtual void sendCanConfigViaEthernet(QByteArray message) = 0;
    virtual void killDriver() = 0;

    // The library the communicators use: the installed one, else the driver library's exports.
    static std::shared_ptr<MicroscopeDriverLibrary> instance();
    // Installs a library (null restores the driver library's exports).
    static void install(std::shared_ptr<MicroscopeDriverLibrary> library);
};

// The microscope driver library's exported functions.
class VistrelDriverLibrary : public MicroscopeDriverLibrary
{
public:
    void startDriver(int startMode) override;
    bool isDriverConnected() override;
    IMicroscopeDriverController *getControllerPtr() override;
    std::string getFirmwareVersion() override;
    void sendCanCmdViaEthernet(QByteArray message) override;
    void sendCanConfigViaEthernet(QByteArray message) override;
    void killDriver() override;
};
