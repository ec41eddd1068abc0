#pragma once

#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QVector>

class SignalSettings;

// A processing stage between the raw points of a trace and the points its data model stores
// for plotting (a product with an output, an interleaved mean, a lock-in, a display filter, the
// LED artifact filter). The data model hands each new block to processData; the operation emits
// what is to be plotted with sendProcessedData, which the model has connected to its point intake.
//
// Operations are created without a parent and owned by the data model that holds them. They are
// fed on the GUI thread, as the data models are, and run there unless wrapped in an
// OffThreadOperation (the lock-in, the display filter), which runs them on a worker thread.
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

    // The operation of one trace of a channel, without parent, or null when the trace shows
    // the raw points. traceKind is the trace's graph type (2 sequential, 4 interleaved mean,
    // 6 filtered, 7 lock-in); index picks the filter or lock-in entry of the channel, and marks
    // a data trace of a wireless headstage when 0 or more. An index outside the channel's list,
    // or a lock-in asked of a channel that is not an analog input, gives null. A lock-in
    // demodulates at acquisitionRate, the rate (Hz) the channel's console acquires its analog
    // inputs at; without one (0) it gives null.
    //
    // Defined with the console devices, which know the settings records.
    static RealTimeOperation *createOperation(const QSharedPointer<SignalSettings> &settings,
                                              const int &traceKind, int index, int acquisitionRate);

signals:
    void sendProcessedData(QVector<QPointF> points);
};
