/*
 * Publishes one context pointer between threads through an atomic.
 */
#include "usb/LibUsbContext.h"

#include <atomic>

namespace {
// Null until setShared() stores one; never freed here.
std::atomic<libusb_context *> gSharedContext{nullptr};
}

libusb_context *LibUsbContext::shared()
{
    return gSharedContext.load();
}

void LibUsbContext::setShared(libusb_context *context)
{
    gSharedContext.store(context);
}
