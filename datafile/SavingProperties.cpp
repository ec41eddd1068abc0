#include "datafile/SavingProperties.h"

#include "common/Constants.h"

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
    static const QString folder = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    return folder;
}
