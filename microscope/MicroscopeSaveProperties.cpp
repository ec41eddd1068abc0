#include "microscope/MicroscopeSaveProperties.h"

#include "common/constants/DataFileConstants.h"
#include "datafile/SavingProperties.h"

MicroscopeSaveProperties::MicroscopeSaveProperties(QObject* parent)
    : QObject(parent), mFolder(defaultSavingFolder()), mBaseName(savingConstants::defaultAcquisitionName)
{
}

void MicroscopeSaveProperties::copyFrom(QSharedPointer<MicroscopeSaveProperties> other)
{
    if (!other || other.data() == this)
        return;
    mFolder = other->mFolder;
    mBaseName = other->mBaseName;
    mIndex = other->mIndex;
    mExtensionKey = other->mExtensionKey;
}

QString MicroscopeSaveProperties::getCompleteFilename(int sensor) const
{
    const QString extension = microscopeSaving::imageFileExtensions.value(mExtensionKey);
    const QString index = QStringLiteral("%1").arg(mIndex, 3, 10, QLatin1Char('0'));
    // All fields are substituted in one pass: a folder or base name that itself contains
    // "%1" must reach the file name as typed, not be filled by the next field.
    if (sensor < 0)
        return savingConstants::savingFileNamePattern.arg(mFolder, mBaseName, index, extension);
    return microscopeSaving::sensorFileNamePattern.arg(mFolder, mBaseName, QString::number(sensor + 1), index,
                                                       extension);
}
