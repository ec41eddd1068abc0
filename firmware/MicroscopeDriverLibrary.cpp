/*
 * Gives callers one shared driver library object, created on first use or replaced through
 * install, and forwards its calls to the library's global functions.
 */
#include "firmware/MicroscopeDriverLibrary.h"

#include "driver/Vistrel.h"

#include <QMutex>

namespace {

QMutex &libraryMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<MicroscopeDriverLibrary> &installedLibrary()
{
    static std::shared_ptr<MicroscopeDriverLibrary> library;
    return library;
}

} // namespace

std::shared_ptr<MicroscopeDriverLibrary> MicroscopeDriverLibrary::instance()
{
    QMutexLocker lock(&libraryMutex());
    // Checked under the mutex, so two threads asking first cannot create two objects. The caller
    // gets its own shared_ptr, which keeps the object alive even if install replaces it later.
    if (!installedLibrary())
        installedLibrary() = std::make_shared<VistrelDriverLibrary>();
    return installedLibrary();
}

void MicroscopeDriverLibrary::install(std::shared_ptr<MicroscopeDriverLibrary> library)
{
    QMutexLocker lock(&libraryMutex());
    installedLibrary() = std::move(library);
}

void VistrelDriverLibrary::startDriver(int startMode)
{
    ::startDriver(startMode);
}

bool VistrelDriverLibrary::isDriverConnected()
{
    // The leading :: selects the library's global function; without it the method would call
    // itself without end.
    return ::isDriverConnected();
}

IMicroscopeDriverController *VistrelDriverLibrary::getControllerPtr()
{
    return ::getControllerPtr();
}

std::string VistrelDriverLibrary::getFirmwareVersion()
{
    return ::getFirmwareVersion();
}

void VistrelDriverLibrary::sendCanCmdViaEthernet(QByteArray message)
{
    ::sendCanCmdViaEthernet(std::move(message));
}

void VistrelDriverLibrary::sendCanConfigViaEthernet(QByteArray message)
{
    ::sendCanConfigViaEthernet(std::move(message));
}

void VistrelDriverLibrary::killDriver()
{
    ::killDriver();
}
