#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <qcustomplot.h>

// One event mark (F1 to F4) on a photometry trace: drawn by its plot as a tracer, held by the
// channel widget and, while it must be recorded, by the model. Lives on the GUI thread with its
// plot; what is recorded of it travels as a CmosRyzTagRecord. It sits with the plots so that the
// ROI plots can show its label as a tooltip.
class CmosRyzTraceTag : public QCPItemTracer
{
    Q_OBJECT

public:
    explicit CmosRyzTraceTag(QCustomPlot* parentPlot) : QCPItemTracer(parentPlot) {}

    double getTime() const { return time; }
    void setTime(double seconds) { time = seconds; }
    QString getSourceName() const { return sourceName; }
    void setSourceName(const QString& value) { sourceName = value; }
    QString getLabel() const { return label; }
    void setLabel(const QString& value) { label = value; }
    int getEventNumber() const { return eventNumber; }
    void setEventNumber(int value) { eventNumber = value; }

private:
    double time = 0.0;
    QString sourceName;
    QString label;
    int eventNumber = 0;
};

// What a recording keeps of a tag: a plain value the saving thread may read and drop freely,
// while the tracer itself stays with its plot on the GUI thread.
struct CmosRyzTagRecord
{
    double time = 0.0;
    int eventNumber = 0;
    QString sourceName;
    QString label;
};

// Tags may be deleted with their plot; a chunk keeps only their values.
inline CmosRyzTagRecord recordOf(const CmosRyzTraceTag& tag)
{
    return {tag.getTime(), tag.getEventNumber(), tag.getSourceName(), tag.getLabel()};
}

Q_DECLARE_METATYPE(QSharedPointer<CmosRyzTraceTag>)
Q_DECLARE_METATYPE(CmosRyzTagRecord)
