#pragma once

#include "devices/AbstractProperties.h"

// The microscope reached over the network (or the demo microscope).
class MicroscopeProperties : public AbstractProperties
{
public:
    struct microscope_device_info
    {
        QString manufacturer;
        int type = 1; // 1: network microscope, 2: demo microscope
    };

    explicit MicroscopeProperties(microscope_device_info info);

    AbstractDeviceController *createDeviceController(QObject *parent = nullptr) override;
    bool isSameDevice(AbstractProperties *other) override;

    microscope_device_info getMicroscopeDeviceInfo() const;

private:
    microscope_device_info mInfo;
};
