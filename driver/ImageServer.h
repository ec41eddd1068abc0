#pragma once

#include "driver/VistrelExport.h"
#include "image/Image.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

// A bounded, thread-safe first-in first-out queue of finished frames.
class VISTREL_EXPORT ImageServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int capacity = 100;

    explicit ImageServer(QObject* parent = nullptr);

    // The oldest frame, or a new empty (invalid) frame when the queue is empty.
    QSharedPointer<Image> takeImage();
    bool hasImage();

public slots:
    void tryEnqueue(QSharedPointer<Image> image);
    void clear();

private:
    QList<QSharedPointer<Image>> mQueue;
    QMutex mLock;
};
