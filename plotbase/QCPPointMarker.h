#pragma once

#include <QString>
#include <QTime>
#include <qcustomplot.h>

// A tracer that sits on a data point of a graph: a clicked-point marker (time and value of
// a double-clicked sample) or a note. Once the graph's data no longer reaches back to the
// marker's key (old samples are dropped while acquiring) the marker turns invalid and is no
// longer drawn; a clicked-point marker then asks to be removed, a note stays until its plot
// is cleared so that it is still saved.
class QCPPointMarker : public QCPItemTracer
{
    Q_OBJECT

public:
    explicit QCPPointMarker(QCustomPlot* parentPlot);

    void setValid(bool valid);
    bool isValid() const { return mValid; }
    void setIsNote(bool isNote);
    bool isNote() const;

    void setLabel(const QString& label);
    QString getLabel() const;
    void setTitle(const QString& title);
    QString getTitle() const;
    void setText(const QString& text);
    QString getText() const;
    void setTime(const QTime& time);
    QTime getTime() const;

    // Places the marker on its graph's data; unlike the tracer's own update it marks the
    // marker invalid when the key lies before the first data point.
    virtual void updatePosition();

signals:
    void deleteMarker(QCPPointMarker* markerToDelete);

protected:
    // The tracer's position update is not virtual, so drawing is where the marker's own
    // update takes its place.
    void draw(QCPPainter* painter) override;

private slots:
    void emitDeleteRequest();

private:
    bool mValid = true;
    bool mIsNote = false;
    QString mLabel;
    QString mTitle;
    QString mText;
    QTime mTime;
    // A removal request is waiting in the event queue.
    bool mDeletePending = false;
};

// The tool-tip text of a clicked point: its time on the plot's clock and its value.
QString pointMarkerLabel(double key, double value);
// A key in seconds as a time of day (wraps after 24 hours), truncated to milliseconds.
QTime keyToTime(double key);
// A time of day as a key in seconds.
double timeToKey(const QTime& time);
