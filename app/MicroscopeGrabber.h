#pragma once

#include "app/AbstractGrabber.h"

// Offers the network microscope whenever no microscope record is listed: its device controller
// starts the microscope driver and waits for the microscope on the network.
class MicroscopeGrabber : public AbstractGrabber
{
    Q_OBJECT

public:
    explicit MicroscopeGrabber(QObject *parent = nullptr);

public slots:
    void getConnectableDeviceProperties() override;
};
