// Recording, export and configuration saving of the electrophysiology console.

#include "console/DAReruzozController.h"

// The result is -1 whatever n is, the value DAReruzozRecorder documents for the case where no
// model holds more than n unsaved points.
double DAReruzozController::getSaveCutTime(int n)
{
    Q_UNUSED(n)
    return -1;
}

void DAReruzozController::saveDataAndRemove(int n)
{
    Q_UNUSED(n)
}

void DAReruzozController::exportData(QString filename)
{
    Q_UNUSED(filename)
}

void DAReruzozController::saveHDF5Configuration() {}

void DAReruzozController::saveStreamBlock(cv::Mat block, const Models& models)
{
    Q_UNUSED(block)
    Q_UNUSED(models)
}

void DAReruzozController::exportStream(cv::Mat block, const Models& models, QString filename)
{
    Q_UNUSED(block)
    Q_UNUSED(models)
    Q_UNUSED(filename)
}

// The models are not read: an empty list and a full one both give the same value-initialised
// headers.
DataAsyncSaver::savingHeaders DAReruzozController::buildHdmiHeaders(const Models& models)
{
    Q_UNUSED(models)
    return {};
}
