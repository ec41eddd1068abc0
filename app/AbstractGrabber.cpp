#include "AbstractGrabber.h"

#include <QMutexLocker>

QList<AbstractGrabber::PropertiesPointer> AbstractGrabber::propertiesList;

AbstractGrabber::AbstractGrabber(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QExplicitlySharedDataPointer<AbstractProperties>>(
        "QExplicitlySharedDataPointer<AbstractProperties>");
}

AbstractGrabber::~AbstractGrabber() = default;

QRecursiveMutex &AbstractGrabber::listLock()
{
    static QRecursiveMutex lock;
    return lock;
}

QList<AbstractGrabber::PropertiesPointer> AbstractGrabber::getPropertiesList()
{
    QMutexLocker lock(&listLock());
    return propertiesList;
}

void AbstractGrabber::removePropertiesFromList(QExplicitlySharedDataPointer<AbstractProperties> prop)
{
    QMutexLocker lock(&listLock());
    for (int i = 0; i < propertiesList.size(); ++i) {
        if (propertiesList.at(i).data() == prop.data()) {
            propertiesList.removeAt(i);
            return;
        }
    }
}

void AbstractGrabber::addPropertiesToList(QExplicitlySharedDataPointer<AbstractProperties> prop)
{
    if (!prop)
        return;
    QMutexLocker lock(&listLock());
    propertiesList.append(prop);
}
