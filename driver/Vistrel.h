#pragma once

// The plain functions through which a host drives the microscope driver library. The host
// starts the library once (startDriver), takes the controller interface (getControllerPtr)
// and stops it again (killDriver). Starts and stops are counted: the library stops at the
// kill that matches its first start, so a second user cannot stop it under the first.

#include "driver/IMicroscopeDriverController.h"
#include "driver/VistrelExport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <string>

extern "C" {

VISTREL_EXPORT void startDriver(int startMode);
VISTREL_EXPORT void killDriver();
VISTREL_EXPORT IMicroscopeDriverController* getControllerPtr();

VISTREL_EXPORT bool isDriverConnected();
VISTREL_EXPORT bool isMicroscopeConnected();
VISTREL_EXPORT bool isMicroscopeReady();
VISTREL_EXPORT bool isCapturing();
VISTREL_EXPORT bool isImageAvailable();
VISTREL_EXPORT void startCapture();
VISTREL_EXPORT void stopCapture();
VISTREL_EXPORT void setExposure(double ms);
VISTREL_EXPORT void setGain(double value, int sensorId);
VISTREL_EXPORT void setLedCurrent(double percent);
VISTREL_EXPORT void setExternalTrigger(bool enabled, int count);
VISTREL_EXPORT void setTriggerOutMode(bool eachFrame);
VISTREL_EXPORT void setLensValueFromMicrons(double microns);
VISTREL_EXPORT void setDestinationIpAddress(const char* address);
VISTREL_EXPORT std::string getFirmwareVersion();
VISTREL_EXPORT quint8 getNumberOfSensors();
VISTREL_EXPORT std::string getUid();
VISTREL_EXPORT bool isVorin();
VISTREL_EXPORT bool isMaskFileLoaded();
VISTREL_EXPORT bool loadNewMaskFile(std::string path);
VISTREL_EXPORT void sendCanCmdViaEthernet(QByteArray msg);
VISTREL_EXPORT void sendCanConfigViaEthernet(QByteArray msg);

VISTREL_EXPORT const char* fetchComputerIPaddress();
VISTREL_EXPORT bool dataAvailable(int);
VISTREL_EXPORT bool readData(int);

} // extern "C"

namespace VistrelTesting {
// The computer's addresses as fetchComputerIPaddress sees them, in place of the network
// interfaces; resetHostAddresses returns to the real ones.
VISTREL_EXPORT void setHostAddresses(const QList<QHostAddress>& addresses);
VISTREL_EXPORT void resetHostAddresses();
// How many starts are not yet matched by a kill.
VISTREL_EXPORT int startCount();
} // namespace VistrelTesting
