#pragma once

#include "image/IImage.h"
#include "image/Image.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QtPlugin>

// What the host program sees of the microscope driver library. The program calls these
// operations through this vtable, so both sides are built from this one header: never
// reorder, insert or remove an operation. The last five are Qt signals of the controller;
// the host connects them by their signature texts on the object it gets by a dynamic cast of
// the interface pointer to QObject.
class IMicroscopeDriverController
{
public:
    virtual ~IMicroscopeDriverController() = default;

    virtual void toggleCapture(bool on) = 0;
    virtual void setLedCurrent(double percent) = 0;
    virtual void setGain(double value, int sensorId) = 0;
    virtual void setExposure(double ms) = 0;
    virtual void setExternalTrigger(bool enabled, int count) = 0;
    virtual void setTriggerOutMode(bool eachFrame) = 0;
    virtual void setDestinationIpAddress(QByteArray address) = 0;
    virtual bool isMicroscopeConnected() = 0;
    virtual bool isDriverConnected() = 0;
    virtual bool isMicroscopeReady() = 0;
    virtual bool isCapturing() = 0;
    virtual bool isImageAvailable() = 0;
    virtual QSharedPointer<Image> getImage() = 0;
    virtual QByteArray getUid() = 0;
    virtual int getLensMinimum() = 0;
    virtual int getLensMaximum() = 0;
    virtual int getLensInitialPosition() = 0;
    virtual void setLensValueFromMicrons(double microns) = 0;

    // signals
    virtual void connectionChanged() = 0;
    virtual void trigFallingEdgeReceived() = 0;
    virtual void trigUpEdgeReceived() = 0;
    virtual void canMessageReceived(QByteArray datagram) = 0;
    virtual void frameAvailable(QSharedPointer<IImage> image) = 0;
};

#define IMicroscopeDriverController_iid "IMicroscopeDriverController"
Q_DECLARE_INTERFACE(IMicroscopeDriverController, IMicroscopeDriverController_iid)
