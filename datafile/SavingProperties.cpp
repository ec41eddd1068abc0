#include "datafile/SavingProperties.h"

#include "common/Constants.h"
#include "common/RecentFolders.h"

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
    // One rule for the consoles' first folder and the analyzers' first folder.
    return recentFolders::defaultRecordingFolder();
}
