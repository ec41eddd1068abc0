/*
 * Forwards the settings and packets of one sensor to its frame builder, which
 * createUdpFrameBuilder makes. Until that call there is no builder: settings and packets are
 * dropped without being remembered, so a sensor has to be configured after its builder exists.
 * Finished frames come back out through the frameComplete signal.
 */
#include "driver/AbstractEthernetCamDriver.h"

AbstractEthernetCamDriver::AbstractEthernetCamDriver(bool startMode, QSharedPointer<AbstractEthernetEncoder> encoder, QObject* parent)
    : QObject(parent)
    , mEncoder(encoder)
    , mStartMode(startMode)
{
}

AbstractEthernetCamDriver::~AbstractEthernetCamDriver() = default;

void AbstractEthernetCamDriver::setExposure(double ms)
{
    // The cast drops the fraction: 33.3 ms reaches the builder as 33, and 0.5 ms as 0.
    if (mFrameBuilder)
        mFrameBuilder->setExposure(static_cast<int>(ms));
}

bool AbstractEthernetCamDriver::isFlushed() const
{
    // Without a builder nothing can be pending, so that case counts as flushed.
    return !mFrameBuilder || mFrameBuilder->isFlushed();
}

void AbstractEthernetCamDriver::resetForAcquisition()
{
    if (mFrameBuilder)
        mFrameBuilder->resetForAcquisition();
}

void AbstractEthernetCamDriver::setCorrectionPlane(int gain, int kind, const float* data)
{
    if (mFrameBuilder)
        mFrameBuilder->setCorrectionPlane(gain, kind, data);
}

void AbstractEthernetCamDriver::setScale(double scale)
{
    if (mFrameBuilder)
        mFrameBuilder->setScale(scale);
}

void AbstractEthernetCamDriver::setCropOffset(QPoint offset)
{
    if (mFrameBuilder)
        mFrameBuilder->setCropOffset(offset);
}

void AbstractEthernetCamDriver::setCropSize(QList<int> size)
{
    if (mFrameBuilder)
        mFrameBuilder->setCropSize(size);
}

void AbstractEthernetCamDriver::setOrientationMode(int mode)
{
    if (mFrameBuilder)
        mFrameBuilder->setOrientationMode(mode);
}

void AbstractEthernetCamDriver::setRotation(double angle)
{
    if (mFrameBuilder)
        mFrameBuilder->setRotation(angle);
}

void AbstractEthernetCamDriver::processDatagram(QByteArray datagram)
{
    if (mFrameBuilder)
        mFrameBuilder->processDatagram(datagram);
}

void AbstractEthernetCamDriver::createUdpFrameBuilder(QSharedPointer<FrameProperties> frameProps, MicroscopeModel model)
{
    mFrameProperties = frameProps;
    // A former builder is released together with the settings made on it, so those have to be
    // applied again afterwards.
    mFrameBuilder.reset(new UdpFrameBuild(frameProps, mStartMode));
    // The model number serves directly as the orientation mode; a later setOrientationMode call
    // replaces it.
    mFrameBuilder->setOrientationMode(model);
    connect(mFrameBuilder.data(), &UdpFrameBuild::frameComplete, this, &AbstractEthernetCamDriver::frameComplete);
}
