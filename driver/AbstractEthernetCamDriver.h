#pragma once

#include "driver/AbstractEthernetEncoder.h"
#include "driver/FrameProperties.h"
#include "driver/UdpFrameBuild.h"
#include "driver/VistrelExport.h"
#include "image/Image.h"

#include <QObject>
#include <QSharedPointer>

// One image sensor as the microscope object describes it.
struct SensorDescription
{
    int sensorId = 0;
    int rows = 630;
    int columns = 630;
    int bytesPerPixel = 2;
};

// Selects the orientation of a sensor's frames: 0 one-sensor microscope, 2 each sensor of a
// two-sensor microscope, 1 and 3 after a lens microscope's mask archive was read.
using MicroscopeModel = int;

// Base of the sensor drivers: configures a sensor by register writes, owns its frame builder
// and hands the sensor's packets to it.
class VISTREL_EXPORT AbstractEthernetCamDriver : public QObject
{
    Q_OBJECT

public:
    AbstractEthernetCamDriver(bool startMode, QSharedPointer<AbstractEthernetEncoder> encoder, QObject* parent = nullptr);
    ~AbstractEthernetCamDriver() override;

    virtual void initializeSensor() = 0;
    virtual void setGain(double gain) = 0;
    virtual void restoreRegister1() = 0;
    virtual void setExposure(double ms);
    virtual QSharedPointer<FrameProperties> frameProperties() = 0;
    virtual bool sensorFlagA() = 0;
    virtual bool sensorFlagB() = 0;
    virtual void createFrameProperties(SensorDescription sensor) = 0;
    virtual void setSensorFlagA(bool flag) = 0;
    virtual void setSensorFlagB(bool flag) = 0;

    bool isFlushed() const;
    void resetForAcquisition();
    void setCorrectionPlane(int gain, int kind, const float* data);
    void setScale(double scale);
    void setCropOffset(QPoint offset);
    void setCropSize(QList<int> size);
    void setOrientationMode(int mode);
    void setRotation(double angle);
    QSharedPointer<UdpFrameBuild> frameBuilder() const { return mFrameBuilder; }

    Q_INVOKABLE void processDatagram(QByteArray datagram);

signals:
    void dataReceived(uchar data, int sensorID);
    void frameComplete(QSharedPointer<Image> image);
    void sendDatagramToCommunicator(QByteArray datagram);
    void resetUdpFrameBuilder();

public slots:
    virtual void handleData(uchar data) = 0;

protected slots:
    void createUdpFrameBuilder(QSharedPointer<FrameProperties> frameProps, MicroscopeModel model);

protected:
    QSharedPointer<AbstractEthernetEncoder> mEncoder;
    QSharedPointer<UdpFrameBuild> mFrameBuilder;
    QSharedPointer<FrameProperties> mFrameProperties;
    bool mStartMode;
};
