/*
 * Finds the computer's addresses that could serve a wired link, by passing a list of interface
 * records through two filters, first on the interface and then on each of its addresses. The
 * records come from a replaceable function that runs anew on every getIpAddresses call, so nothing
 * is cached between calls. The filters are static and depend on their argument alone.
 */
#include "microscope/NetworkAddressLister.h"

#include <QHostAddress>
#include <QStringList>

NetworkInterfaceRecord NetworkInterfaceRecord::fromInterface(const QNetworkInterface& networkInterface)
{
    NetworkInterfaceRecord record;
    record.humanReadableName = networkInterface.humanReadableName();
    record.flags = networkInterface.flags();
    record.isValid = networkInterface.isValid();
    record.addressEntries = networkInterface.addressEntries();
    return record;
}

NetworkAddressLister::NetworkAddressLister(NetworkInterfaceSource source) : mSource(std::move(source))
{
    // Calling an empty std::function throws std::bad_function_call, so the default is put in here
    // and getIpAddresses can call the source unchecked.
    if (!mSource) {
        mSource = [] {
            QList<NetworkInterfaceRecord> records;
            for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces())
                records.append(NetworkInterfaceRecord::fromInterface(networkInterface));
            return records;
        };
    }
}

QHash<QString, QString> NetworkAddressLister::getIpAddresses() const
{
    // The address is the key: if two interfaces report the same one, the later name replaces the
    // earlier.
    QHash<QString, QString> addresses;
    for (const NetworkInterfaceRecord& networkInterface : mSource()) {
        if (!isInterfaceUsable(networkInterface))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries) {
            if (isAddressUsable(entry))
                addresses.insert(entry.ip().toString(), networkInterface.humanReadableName);
        }
    }
    return addresses;
}

bool NetworkAddressLister::isInterfaceUsable(const QNetworkInterface& networkInterface)
{
    // Converts first, so that both overloads apply the same rules.
    return isInterfaceUsable(NetworkInterfaceRecord::fromInterface(networkInterface));
}

bool NetworkAddressLister::isInterfaceUsable(const NetworkInterfaceRecord& networkInterface)
{
    if (!networkInterface.isValid)
        return false;
    const auto flags = networkInterface.flags;
    if (!flags.testFlag(QNetworkInterface::IsRunning) || flags.testFlag(QNetworkInterface::IsLoopBack)
        || flags.testFlag(QNetworkInterface::IsPointToPoint))
        return false;
    // Wireless, Bluetooth and virtual adapters never lead to the microscope.
    static const QStringList excluded{QStringLiteral("bluetooth"), QStringLiteral("virtual"), QStringLiteral("wi-fi"),
                                      QStringLiteral("wi fi"), QStringLiteral("wireless")};
    // Matches part of the name in any letter case, so "Wi-Fi 2" is excluded too.
    for (const QString& word : excluded) {
        if (networkInterface.humanReadableName.contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool NetworkAddressLister::isAddressUsable(const QNetworkAddressEntry& entry)
{
    const QHostAddress address = entry.ip();
    if (address == QHostAddress(QHostAddress::LocalHost))
        return false;
    bool isIpv4 = false;
    // A failed conversion also returns 0, so the flag is what tells a non-IPv4 address from the
    // unspecified one; both are refused.
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (!isIpv4 || ipv4 == 0)
        return false;
    const QString text = address.toString();
    // Addresses ending in ".1" are usually a router or the host side of a virtual network.
    return !text.isEmpty() && text.split(QLatin1Char('.')).last() != QLatin1String("1");
}
