#pragma once

#include <QHash>
#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QString>

#include <functional>

// What the lister needs of one network interface. QNetworkInterface cannot be built by hand,
// so the list comes from a source that tests can replace.
struct NetworkInterfaceRecord
{
    QString humanReadableName;
    QNetworkInterface::InterfaceFlags flags;
    bool isValid = true;
    QList<QNetworkAddressEntry> addressEntries;

    static NetworkInterfaceRecord fromInterface(const QNetworkInterface& networkInterface);
};

using NetworkInterfaceSource = std::function<QList<NetworkInterfaceRecord>()>;

// The computer's wired IPv4 addresses on which the microscope may be reached.
class NetworkAddressLister
{
public:
    // Without a source the computer's own interfaces are listed.
    explicit NetworkAddressLister(NetworkInterfaceSource source = {});

    // Address text -> the interface's human-readable name.
    QHash<QString, QString> getIpAddresses() const;

    static bool isInterfaceUsable(const QNetworkInterface& networkInterface);
    static bool isInterfaceUsable(const NetworkInterfaceRecord& networkInterface);
    static bool isAddressUsable(const QNetworkAddressEntry& entry);

private:
    NetworkInterfaceSource mSource;
};
