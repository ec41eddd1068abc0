#pragma once

#include <libusb.h>

// The one libusb context of the program. The USB grabber creates it and publishes it here;
// every communicator and the event loop name it explicitly in their libusb calls, so nothing
// depends on libusb's implicit default context.
namespace LibUsbContext {

libusb_context *shared();
void setShared(libusb_context *context);

} // namespace LibUsbContext
