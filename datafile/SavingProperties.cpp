#include "datafile/SavingProperties.h"

#include "common/Constants.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

SavingProperties::SavingProperties()
    : fileName(savingConstants::defaultAcquisitionName), folder(defaultSavingFolder())
{
}

QSharedPointer<SavingProperties> SavingProperties::copyOf(const QSharedPointer<SavingProperties>& source)
{
    return source ? QSharedPointer<SavingProperties>::create(*source) : QSharedPointer<SavingProperties>::create();
}

QString defaultSavingFolder()
{
    // A folder that exists: the Desktop, else Documents, else home (a machine without a
    // desktop session has no Desktop folder, and a recording must never start into nowhere).
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::standardLocations(location).value(0);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}
