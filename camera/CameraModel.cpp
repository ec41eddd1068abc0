/*
 * Holds the values one camera tab works from and turns stored choices into usable ones. Setters
 * for the device and the lists replace the value and then emit it, so a listener that reads back
 * sees the new state. The getters look the chosen index up in the current list on each call, since
 * an index can outlive the list it was chosen from.
 */
#include "camera/CameraModel.h"

#include <QString>

CameraModel::CameraModel(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<QList<std::string>>("QList<std::string>");
}

void CameraModel::setDevice(std::string name)
{
    device = std::move(name);
    emit deviceChanged(device);
}

void CameraModel::setFpsList(QList<std::string> list)
{
    fpsList = std::move(list);
    emit fpsListChanged(fpsList);
}

void CameraModel::setFormatList(QList<std::string> list)
{
    // An unchanged list stops here, so listeners do not rebuild their choices; setFpsList has no
    // such test and emits every time.
    if (list == formatList)
        return;
    formatList = std::move(list);
    emit formatListChanged(formatList);
}

double CameraModel::getCurrentFps() const
{
    if (currentFpsIndex < 0 || currentFpsIndex >= fpsList.size())
        return 0.0;
    bool ok = false;
    const double value = QString::fromStdString(fpsList.at(currentFpsIndex)).toDouble(&ok);
    return ok ? value : 0.0;
}

std::string CameraModel::getCurrentFpsName() const
{
    if (currentFpsIndex < 0 || currentFpsIndex >= fpsList.size())
        return std::string();
    return fpsList.at(currentFpsIndex);
}

std::string CameraModel::getCurrentFormat() const
{
    if (currentFormatIndex < 0 || currentFormatIndex >= formatList.size())
        return std::string();
    return formatList.at(currentFormatIndex);
}

QString CameraModel::getTriggerMode() const
{
    if (triggerModeIndex < 0 || triggerModeIndex >= triggerModes.size())
        return QString();
    return triggerModes.at(triggerModeIndex);
}

bool CameraModel::isColor() const
{
    return device.find("DMK") == std::string::npos && device != "USB39 UX290 M";
}

bool CameraModel::isRgb24Camera() const
{
    return device.find('G') != std::string::npos;
}
