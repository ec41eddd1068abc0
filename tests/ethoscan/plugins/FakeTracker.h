#pragma once

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>

#include "pluginframework/TrackingInterface.h"

// A tracking plug-in for the behaviour analyzer's tests. Its actions "Measure" and "Track"
// record what they were given; "Track" reports a trajectory of one point per frame (a line
// across the frame, 2 pixels a frame). The test, another copy of the framework, reads it
// through properties and invokes it by name.
class FakeTracker : public QObject, public TrackingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.FakeTracker")
    Q_INTERFACES(TrackingInterface)
    Q_PROPERTY(QStringList calls MEMBER mCalls)
    Q_PROPERTY(int clears MEMBER mClears)
    Q_PROPERTY(int resultConnections MEMBER mResultConnections)
    Q_PROPERTY(QString parentName MEMBER mParentName)

public:
    explicit FakeTracker(QObject* parent = nullptr);

    QMap<QString, QIcon> actions() override;
    void applyAction(QString videoFile, QString actionName, QWidget* parent) override;

    Q_INVOKABLE void report(int points);
    Q_INVOKABLE void reset();

signals:
    void resultsAvailable(QList<cv::Point> trajectory);

public slots:
    void clear();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    QStringList mCalls;
    int mClears = 0;
    int mResultConnections = 0;
    QString mParentName;
};
