#pragma once

#include <libusb.h>

#include <memory>

// The narrow seam through which the libusb communicator allocates, submits, cancels and frees
// its asynchronous transfers. The program uses the libusb calls themselves; a test may put
// its own operations in their place to complete transfers without hardware.
class LibUsbTransferOps
{
public:
    virtual ~LibUsbTransferOps() = default;
    virtual libusb_transfer *allocate() { return libusb_alloc_transfer(0); }
    virtual int submit(libusb_transfer *transfer) { return libusb_submit_transfer(transfer); }
    virtual int cancel(libusb_transfer *transfer) { return libusb_cancel_transfer(transfer); }
    virtual void release(libusb_transfer *transfer) { libusb_free_transfer(transfer); }

    static std::shared_ptr<LibUsbTransferOps> libusb()
    {
        static const std::shared_ptr<LibUsbTransferOps> ops = std::make_shared<LibUsbTransferOps>();
        return ops;
    }
};
