#pragma once

#include <QIcon>
#include <QMap>
#include <QString>
#include <QtPlugin>

class QWidget;

// A tracking plug-in: runs named actions on a video file. Binary contract: the order of
// the virtual operations is fixed.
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
