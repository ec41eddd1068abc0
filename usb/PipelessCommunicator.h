#pragma once

#include "usb/UsbCommunicator.h"

// A communicator whose messages never cross a USB pipe (a box made in the program, a box behind
// the microscope's Ethernet link): a write to the pipe is taken and a read finds nothing to
// wait for, as a transport whose bytes go by messages alone has it.
class PipelessCommunicator : public UsbCommunicator
{
public:
    using UsbCommunicator::UsbCommunicator;

    bool sendToUsb(uchar *, uint) override { return true; }
    short readFromUsb(uchar *, int, int = 1, ushort = 0xFFFF) override { return 1; }
};
