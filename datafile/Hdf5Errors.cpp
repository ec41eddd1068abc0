/*
 * Reads the deepest message off the HDF5 error stack, and switches the library's automatic error
 * printing off and back on around calls that may fail.
 */
#include "datafile/Hdf5Errors.h"

namespace
{
herr_t takeInnermost(unsigned n, const H5E_error2_t* error, void* clientData)
{
    auto* text = static_cast<QString*>(clientData);
    // An upward walk starts where the error was first detected, so entry 0 is the most specific.
    if (n == 0 && error) {
        const QString description = error->desc ? QString::fromUtf8(error->desc) : QString();
        const QString function = error->func_name ? QString::fromUtf8(error->func_name) : QString();
        *text = function.isEmpty() ? description : QStringLiteral("%1 (%2)").arg(description, function);
    }
    return 0;
}
} // namespace

namespace hdf5errors
{
QString lastErrorText()
{
    QString text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, takeInnermost, &text);
    return text;
}

QuietErrors::QuietErrors()
{
    H5Eget_auto2(H5E_DEFAULT, &mFunction, &mData);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

QuietErrors::~QuietErrors()
{
    H5Eset_auto2(H5E_DEFAULT, mFunction, mData);
}
} // namespace hdf5errors
