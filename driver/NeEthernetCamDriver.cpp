/*
 * Puts one sensor behind the camera driver interface: the constructor fixes its geometry and
 * creates the frame builder from it, and register settings are encoded into datagrams that leave
 * through a signal. Gain reaches both the sensor register and the frame builder, so the two should
 * be changed together through setGain.
 */
#include "driver/NeEthernetCamDriver.h"

NeEthernetCamDriver::NeEthernetCamDriver(SensorDescription sensor, bool startMode, MicroscopeModel model,
                                         QSharedPointer<AbstractEthernetEncoder> encoder, QObject* parent)
    : AbstractEthernetCamDriver(startMode, encoder, parent)
    , mSensorId(sensor.sensorId)
{
    // Must run first: createUdpFrameBuilder is handed mOwnProperties, which stays null until this
    // call fills it.
    createFrameProperties(sensor);
    createUdpFrameBuilder(mOwnProperties, model);
}

void NeEthernetCamDriver::createFrameProperties(SensorDescription sensor)
{
    auto* properties = new FrameProperties;
    properties->rows = sensor.rows;
    properties->columns = sensor.columns;
    properties->bytesPerPixel = sensor.bytesPerPixel;
    properties->headerBytes = 32;
    properties->frameBytes = sensor.rows * sensor.columns * sensor.bytesPerPixel;
    properties->datagramBytes = 3592;
    mOwnProperties.reset(properties);
}

void NeEthernetCamDriver::writeSensorRegister(quint16 reg, quint8 value)
{
    const int peripheral = mSensorId == 0 ? 0 : 1;
    const QList<QByteArray> frames = mEncoder->encodeRegisterWrite(peripheral, reg, QByteArray(1, static_cast<char>(value)));
    for (const QByteArray& frame : frames)
        emit sendDatagramToCommunicator(frame);
}

void NeEthernetCamDriver::initializeSensor()
{
    writeSensorRegister(1, 57);
    writeSensorRegister(2, 4);
    writeSensorRegister(5, 0);
    writeSensorRegister(6, 0);
    setGain(0.0);
}

void NeEthernetCamDriver::setGain(double gain)
{
    // The register falls by one for each whole step of gain: 0.0 writes 66, 2.0 writes 64 and 5.0
    // writes 61. The cast cuts the fraction.
    writeSensorRegister(11, static_cast<quint8>(64 - static_cast<int>(gain - 2.0)));
    if (mFrameBuilder)
        mFrameBuilder->setGain(static_cast<int>(gain));
}

void NeEthernetCamDriver::restoreRegister1()
{
    writeSensorRegister(1, 57);
}

void NeEthernetCamDriver::handleData(uchar data)
{
    emit dataReceived(data, mSensorId);
}
