#pragma once

#include "camera/Camera.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <string>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(QList<std::string>)

// The state of one behaviour-camera tab between the camera and its window: the camera's
// name, its formats and frame rates with the current choice in each, the trigger mode,
// exposure and gain, and the record flag of the summary panel. GUI thread; stores nothing.
//
// Trigger-mode index: the view offers "Manual" (0) and "External" (1) and its index is kept
// as it is, while the list below holds "Internal" at 1; so external triggering is stored in
// files as "Internal", and index 2 ("External") only ever comes from a file.
class CameraModel : public QObject
{
    Q_OBJECT

public:
    explicit CameraModel(QObject* parent = nullptr);

    void setDevice(std::string device);
    std::string getDevice() const { return device; }
    void setFpsList(QList<std::string> list);
    void setFormatList(QList<std::string> list);
    QList<std::string> getFpsList() const { return fpsList; }
    QList<std::string> getFormatList() const { return formatList; }
    QStringList getTriggerModes() const { return triggerModes; }

    double getCurrentFps() const;
    std::string getCurrentFpsName() const;
    std::string getCurrentFormat() const;
    int getCurrentFpsIndex() const { return currentFpsIndex; }
    int getCurrentFormatIndex() const { return currentFormatIndex; }
    int getTriggerModeIndex() const { return triggerModeIndex; }
    QString getTriggerMode() const;

    Camera::Property getGain() const { return gain; }
    Camera::Property getExposure() const { return exposure; }
    void setGain(Camera::Property value) { gain = value; }
    void setExposure(Camera::Property value) { exposure = value; }
    bool getShouldRecord() const { return shouldRecord; }

    bool isColor() const;
    bool isRgb24Camera() const;

public slots:
    void setCurrentFps(int idx) { currentFpsIndex = idx; }
    void setCurrentFormat(int idx) { currentFormatIndex = idx; }
    void setTriggerModeIndex(int index) { triggerModeIndex = index; }
    void setShouldRecord(bool value) { shouldRecord = value; }

signals:
    void formatListChanged(QList<std::string> list);
    void fpsListChanged(QList<std::string> list);
    void deviceChanged(std::string device);

private:
    std::string device;
    int currentFpsIndex = 0;
    int currentFormatIndex = 0;
    QList<std::string> fpsList;
    QList<std::string> formatList;
    QStringList triggerModes{QStringLiteral("Manual"), QStringLiteral("Internal"), QStringLiteral("External")};
    int triggerModeIndex = 0;
    Camera::Property gain;
    Camera::Property exposure;
    bool shouldRecord = false;
};
