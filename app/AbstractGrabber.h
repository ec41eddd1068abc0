#pragma once

#include "devices/AbstractProperties.h"

#include <QList>
#include <QObject>

#include <mutex>

// Looks, once per poll, for connectable instruments of one kind and reports each one not seen
// before. All grabbers share one list of known records, which outlives any grabber (and any
// hardware server): a record stays known until its device controller closes and the hardware
// server has it removed, so that the device is found again when it returns.
class AbstractGrabber : public QObject
{
    Q_OBJECT

public:
    using PropertiesPointer = QExplicitlySharedDataPointer<AbstractProperties>;

    explicit AbstractGrabber(QObject *parent = nullptr);
    ~AbstractGrabber() override;

    // A copy of the shared list of known records.
    static QList<PropertiesPointer> getPropertiesList();
    // The lock of the shared list; it also serialises the USB records' bootloader flag.
    static std::recursive_mutex &listLock();

signals:
    void newPropertiesDetected(QExplicitlySharedDataPointer<AbstractProperties> prop);

public slots:
    virtual void getConnectableDeviceProperties() = 0;
    // Removes the entry that is this very record (pointer identity).
    void removePropertiesFromList(QExplicitlySharedDataPointer<AbstractProperties> prop);
    void addPropertiesToList(QExplicitlySharedDataPointer<AbstractProperties> prop);

protected:
    static QList<PropertiesPointer> propertiesList;
};
