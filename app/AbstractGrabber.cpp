/*
 * Holds the single list of known device records behind the grabbers and guards each access made
 * here with one recursive lock. Readers take a copy, so they can walk it without holding the lock,
 * while adding and removing change the list itself.
 */
#include "app/AbstractGrabber.h"
#include "devices/PropertiesListLock.h"


QList<AbstractGrabber::PropertiesPointer> AbstractGrabber::propertiesList;

AbstractGrabber::AbstractGrabber(QObject *parent)
    : QObject(parent)
{
    // Queued signals can carry the record pointer only once its type is registered.
    qRegisterMetaType<QExplicitlySharedDataPointer<AbstractProperties>>(
        "QExplicitlySharedDataPointer<AbstractProperties>");
}

AbstractGrabber::~AbstractGrabber() = default;

std::recursive_mutex &AbstractGrabber::listLock()
{
    return propertiesListLock();
}

QList<AbstractGrabber::PropertiesPointer> AbstractGrabber::getPropertiesList()
{
    std::lock_guard<std::recursive_mutex> lock(listLock());
    return propertiesList;
}

void AbstractGrabber::removePropertiesFromList(QExplicitlySharedDataPointer<AbstractProperties> prop)
{
    std::lock_guard<std::recursive_mutex> lock(listLock());
    for (int i = 0; i < propertiesList.size(); ++i) {
        if (propertiesList.at(i).data() == prop.data()) {
            propertiesList.removeAt(i);
            return;
        }
    }
}

void AbstractGrabber::addPropertiesToList(QExplicitlySharedDataPointer<AbstractProperties> prop)
{
    // A null record stops here, since readers such as isKnownCamera dereference each entry
    // unchecked.
    if (!prop)
        return;
    std::lock_guard<std::recursive_mutex> lock(listLock());
    propertiesList.append(prop);
}
