#pragma once

#include <QObject>
#include <QPointF>
#include <QVector>

// A processing stage between the raw points of a trace and the points its data model stores
// for plotting (a product with an output, an interleaved mean, a lock-in, a display filter, the
// LED artifact filter). The data model hands each new block to processData; the operation emits
// what is to be plotted with sendProcessedData, which the model has connected to its point intake.
//
// Operations are created without a parent and owned by the data model that holds them. They run
// on the GUI thread, as the data models do.
class RealTimeOperation : public QObject
{
    Q_OBJECT

public:
    explicit RealTimeOperation(QObject *parent = nullptr);
    ~RealTimeOperation() override;

    // The model was cleared: forget every state built from earlier blocks.
    virtual void reset() = 0;
    // One new block of points (time in seconds, value), in time order.
    virtual void processData(QVector<QPointF> points) = 0;
    // The acquisition has ended: hand out whatever is held back.
    virtual void flush() = 0;
    // The series that goes with the next processData block; ignored unless an operation needs it.
    virtual void addReferenceData(QVector<QPointF> points);

signals:
    void sendProcessedData(QVector<QPointF> points);
};
