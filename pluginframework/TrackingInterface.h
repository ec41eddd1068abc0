#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QtPlugin>

#include <opencv2/core/types.hpp>

class QWidget;

// A tracking plug-in: runs named actions on a video file. Binary contract: the order of
// the virtual operations is fixed.
//
// Besides the interface, a tracking plug-in object has the signal
// "resultsAvailable(QList<cv::Point>)" (one image position per video frame, frame k at
// position k) and the slot "clear()"; hosts connect both by signature, since the plug-in is
// another copy of the framework.
class TrackingInterface
{
public:
    virtual ~TrackingInterface() = default;

    // The actions offered, by name, with their icons.
    virtual QMap<QString, QIcon> actions() = 0;
    // Runs the named action on a video file; parent is the host module's widget.
    virtual void applyAction(QString videoFile, QString actionName, QWidget* parent) = 0;
};

#define TrackingInterface_iid "com.orvexoptics.TrackingInterface"
Q_DECLARE_INTERFACE(TrackingInterface, TrackingInterface_iid)

// The trajectory a tracking plug-in reports; registered under the name "QList<cv::Point>" by
// both sides before they connect.
Q_DECLARE_METATYPE(cv::Point)
