/*
 * Stands in for a tracking plug-in: it notes each action request and answers "Track" at once with
 * a made-up trajectory, while counting clears and the connections to its result signal.
 */
#include "tests/ethoscan/plugins/FakeTracker.h"

#include <QWidget>

FakeTracker::FakeTracker(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<QList<cv::Point>>("QList<cv::Point>");
}

QMap<QString, QIcon> FakeTracker::actions()
{
    return {{QStringLiteral("Track"), QIcon()}, {QStringLiteral("Measure"), QIcon()}};
}

void FakeTracker::applyAction(QString videoFile, QString actionName, QWidget* parent)
{
    // Action and file are joined by a bar, as in "Track|a.avi".
    mCalls << actionName + QLatin1Char('|') + videoFile;
    mParentName = parent ? parent->objectName() : QString();
    if (actionName == QLatin1String("Track"))
        report(300);
}

void FakeTracker::report(int points)
{
    QList<cv::Point> trajectory;
    // With i % 60, x runs from 20 to 315 in steps of 5 and starts over: 300 points are five
    // passes.
    for (int i = 0; i < points; ++i)
        trajectory << cv::Point(20 + 5 * (i % 60), 120);
    emit resultsAvailable(trajectory);
}

void FakeTracker::reset()
{
    mCalls.clear();
    mClears = 0;
}

void FakeTracker::clear()
{
    ++mClears;
}

void FakeTracker::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&FakeTracker::resultsAvailable))
        ++mResultConnections;
}

void FakeTracker::disconnectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&FakeTracker::resultsAvailable))
        --mResultConnections;
}
