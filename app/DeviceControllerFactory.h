#pragma once

// Tells the device records which controller each kind builds (USB boxes by product name, the
// microscope, cameras). The hardware server calls it before it creates any controller; calling
// it again changes nothing.
void registerDeviceControllers();
