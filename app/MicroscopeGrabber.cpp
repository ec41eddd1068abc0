/*
 * Each poll walks the list of known devices and, when no microscope is in it, adds a fixed
 * Ethernet record and announces it, without probing the network.
 */
#include "app/MicroscopeGrabber.h"

#include "common/Constants.h"
#include "devices/MicroscopeProperties.h"
#include "app/UsbConstants.h"


MicroscopeGrabber::MicroscopeGrabber(QObject *parent)
    : AbstractGrabber(parent)
{
}

void MicroscopeGrabber::getConnectableDeviceProperties()
{
    PropertiesPointer record;
    {
        // Checked and added under one hold of the lock, so two polls never both add one.
        std::lock_guard<std::recursive_mutex> lock(listLock());
        for (const PropertiesPointer &listed : propertiesList) {
            // Leaves the whole method, so a microscope already listed is not announced again.
            if (listed->isMicroscopeDevice())
                return;
        }
        MicroscopeProperties::microscope_device_info info;
        info.manufacturer = networkMicroscopeManufacturerText;
        info.type = 1;
        record = PropertiesPointer(new MicroscopeProperties(info));
        record->setConnectionType(AbstractProperties::ConnectionEthernet);
        addPropertiesToList(record);
    }
    // Emitted after the block has released its lock, so directly connected slots do not run under
    // it; record is declared outside for this.
    emit newPropertiesDetected(record);
}
