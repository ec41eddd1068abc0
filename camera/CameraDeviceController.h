#pragma once

#include <QExplicitlySharedDataPointer>

#include "app/devices/AbstractDeviceController.h"
#include "app/devices/AbstractProperties.h"

// A behaviour camera. Grabbing, its views and its tab come with the camera subsystem.
class CameraDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    CameraDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties, QObject* parent = nullptr);
    ~CameraDeviceController() override = default;

    QString getHardwareVersion() override { return QStringLiteral("0.0"); }
    QString getFirmwareVersion() override { return QStringLiteral("0.0.0"); }
    int getNumberOfChannels() override { return mProperties ? mProperties->getNumberOfChannels() : 0; }
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override { return {}; }
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override
    {
        return QExplicitlySharedDataPointer<AbstractProperties>(mProperties.data());
    }

public slots:
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override
    {
        Q_UNUSED(ch) Q_UNUSED(cmd) Q_UNUSED(data) Q_UNUSED(cmd2)
    }
    void startAll() override {}
    void stopAll(bool isClosing) override { Q_UNUSED(isClosing) }

private slots:
    void handleInitialization(bool goToNextStep) override;
    void deviceConnectionEventHandler() override {}

private:
    QExplicitlySharedDataPointer<AbstractProperties> mProperties;
};
