#pragma once

#include <QString>

#include <hdf5.h>

// Helpers around the HDF5 error stack, which the library keeps per thread.
namespace hdf5errors
{
// The most specific message of the calling thread's error stack ("" when it is empty).
// Read it right after the failing call: the next library call clears the stack.
QString lastErrorText();

// Keeps the library from printing its error stack while it is alive: for calls whose
// failure is an expected answer (probing a file), not an error.
class QuietErrors
{
public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    H5E_auto2_t mFunction = nullptr;
    void* mData = nullptr;
};
} // namespace hdf5errors
