/*
 * Ties each configuration or analysis check mode to the function that reads that sort of file, so
 * that the file check can find the reader by mode name.
 */
#include "app/FileCheckHandBacks.h"

#include "camera/CameraConfigurationRecords.h"
#include "datafile/DataFileCheck.h"
#include "lightsource/HDF5LightSourceManager.h"
#include "pluginframework/AnalysisFileReading.h"
#include "pulsegen/HDF5ZEKAManager.h"

void registerFileCheckHandBacks()
{
    using namespace dataFileCheck;
    // The mode names are plain character constants, hence the conversion to the QString key.
    registerHandBack(QString::fromLatin1(pulseGeneratorConfigurationMode), &HDF5ZEKAManager::handBack);
    registerHandBack(QString::fromLatin1(lightSourceConfigurationMode), &HDF5LightSourceManager::handBack);
    registerHandBack(QString::fromLatin1(cameraConfigurationMode), &CameraConfigurationRecords::handBack);
    registerHandBack(QString::fromLatin1(analysisFileMode), &analysisFile::handBack);
}
