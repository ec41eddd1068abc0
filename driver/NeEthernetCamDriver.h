/*
 * Declares the per-sensor driver that couples a fixed sensor id and frame geometry with register
 * writes and a data slot that passes bytes on tagged with that id.
 */
#pragma once

#include "driver/AbstractEthernetCamDriver.h"

// The driver of the microscope's image sensors.
class VISTREL_EXPORT NeEthernetCamDriver : public AbstractEthernetCamDriver
{
    Q_OBJECT

public:
    NeEthernetCamDriver(SensorDescription sensor, bool startMode, MicroscopeModel model,
                        QSharedPointer<AbstractEthernetEncoder> encoder, QObject* parent = nullptr);

    void initializeSensor() override;
    void setGain(double gain) override;
    void restoreRegister1() override;
    // Hands out the shared object itself, so a change made through the returned pointer is seen by
    // every other holder.
    QSharedPointer<FrameProperties> frameProperties() override { return mOwnProperties; }
    bool sensorFlagA() override { return mFlagA; }
    bool sensorFlagB() override { return mFlagB; }
    void createFrameProperties(SensorDescription sensor) override;
    void setSensorFlagA(bool flag) override { mFlagA = flag; }
    void setSensorFlagB(bool flag) override { mFlagB = flag; }
    int sensorId() const { return mSensorId; }

public slots:
    void handleData(uchar data) override;

private:
    void writeSensorRegister(quint16 reg, quint8 value);

    int mSensorId;
    QSharedPointer<FrameProperties> mOwnProperties;
    // Both flags are only stored and read back here; setting one sends nothing to the sensor.
    bool mFlagA = false;
    bool mFlagB = false;
};
