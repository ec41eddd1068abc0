#pragma once

#include <QExplicitlySharedDataPointer>

#include "app/devices/AbstractDeviceController.h"
#include "app/devices/AbstractProperties.h"

// The microscope. It waits for the microscope driver library, which comes with the microscope subsystems; until then it never reports the microscope ready.
class MicroscopeDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties, QObject* parent = nullptr);
    ~MicroscopeDeviceController() override = default;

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
