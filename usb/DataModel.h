#pragma once

#include "usb/DataModelGraph.h"
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

#include <memory>

class RealTimeOperation;
struct PreparedPointStorage;

// The point store of one displayed trace: points (time in seconds, value) kept sorted by time in
// the very container the trace's graph draws, the indices that say which decoded series feeds
// it, and the trace's real-time operation.
//
// Shared as QSharedPointer<DataModel> between a console device, its plot and the saving code;
// used on the GUI thread only.
class DataModel : public QObject
{
    Q_OBJECT

public:
    explicit DataModel(QObject *parent = nullptr);
    // The copy shares the point container (not a copy of the points) and the operation of
    // `other`: points added through either model appear in both.
    DataModel(const DataModel &other, QObject *parent = nullptr);
    ~DataModel() override;

    void setDeviceIdentifier(const int &deviceIdentifier);
    int getDeviceIdentifier() const;
    void setGraphType(const int &graphType);
    int getGraphType() const;
    void setDataIndex(int dataIndex);
    int getDataIndex() const;
    bool hasDataIndex() const;
    void setReferenceIndex(int referenceIndex);
    int getReferenceIndex() const;
    void setGraph(DataModelGraph *graph);
    DataModelGraph *getGraph() const;
    void setExtraIndex1(int index);
    int getExtraIndex1() const;
    void setExtraIndex2(int index);
    int getExtraIndex2() const;
    void setName(QString name);
    QString getName() const;
    void setChannelIndex(int channelIndex);
    int getChannelIndex() const;
    RealTimeOperation *getOperation() const;

    QSharedPointer<QCPGraphDataContainer> getData() const;
    int getNewPointCount() const;

    // How the point container has changed, for a view that keeps something derived from the
    // points (the display summary of a graph) and follows the container without a rebuild:
    // points dropped from its front so far, and a count of every other change that is not a
    // plain append at its end (an insertion before the last point, a removal after kept
    // points). Both only grow, and copies of the model share them with the container.
    // Changes made directly on the container are not counted.
    quint64 getDroppedFrontCount() const;
    quint64 getReshapeCount() const;

    void addDataPoints(QVector<QPointF> points);
    void addDataPoints(QVector<QPointF> referencePoints, QVector<QPointF> points);

    void clear();
    void clearPoints();
    void removePointsBefore(double t);
    void flush();
    // Drops the points a caller has saved: every point whose time k satisfies 0 <= k <= t, where
    // t is the time of the last saved point. Points with a negative time are never dropped and
    // a negative t drops nothing.
    void removeDataBefore(double t);

    // Installs `operation` (which the model then owns), deleting the one it replaces.
    void setOperation(RealTimeOperation *operation);
    void setArtifactFilter(bool enabled, double cutOffTime);

public slots:
    void addProcessedPoints(QVector<QPointF> points);

private:
    void dropOperation();

    int mDeviceIdentifier = -1;
    int mGraphType = 0;
    int mDataIndex = -1;
    int mReferenceIndex = -1;
    // The graph and a guard that empties when the graph is deleted.
    DataModelGraph *mGraph = nullptr;
    QPointer<QObject> mGraphObject;
    QSharedPointer<QCPGraphDataContainer> mData;
    struct Journal
    {
        quint64 droppedFront = 0;
        quint64 reshapes = 0;
        // New storage for a large container, filled a bounded number of points per append
        // and swapped in once it holds every kept point (see stepStorage). Its first point is
        // point number `shadowFirst` of the container, counted as droppedFront counts.
        bool shadowActive = false;
        QVector<QCPGraphData> shadow;
        quint64 shadowFirst = 0;
        quint64 shadowReshapes = 0;
        int phase = 0;
        // Memory given back to the system a step at a time: the storage last swapped out, and
        // the pages of the room at the front of the storage in use (from `releasedBase`).
        QVector<QCPGraphData> retiring;
        std::size_t retiringReleased = 0;
        const void *releasedBase = nullptr;
        std::size_t frontReleased = 0;
        // How far the storage in use (from `collapsedBase`) was handed to large-page collapsing.
        const void *collapsedBase = nullptr;
        std::size_t collapsedUpTo = 0;
        // Storage for the next move, reserved and made resident ahead on the page thread.
        std::shared_ptr<PreparedPointStorage> prepared;
    };
    // Asks for storage of the next move ahead of it, or takes it (see the .cpp).
    void prepareStorage(qint64 size, int budget);
    QVector<QCPGraphData> takePreparedStorage(qint64 capacity);
    // Hands newly written storage to large-page collapsing.
    void collapseStep();
    // Gives back at most one step of memory that holds no kept point.
    void releaseStep();
    // Moves the storage of a large container on by at most `budget` points (see the .cpp).
    void stepStorage(int budget);
    void dropShadow();
    void dropFront(quint64 count, double firstKept);
    QSharedPointer<Journal> mJournal;
    int mExtraIndex1 = -1;
    int mExtraIndex2 = -1;
    QString mName;
    int mChannelIndex = -1;
    // Weak, because a copy holds the operation of its source: when the owner replaces or
    // drops it, the copy must not keep a dangling pointer.
    QPointer<RealTimeOperation> mOperation;
    // True in the model that installed the operation; only that model deletes it.
    bool mOwnsOperation = false;
};
