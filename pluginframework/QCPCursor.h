#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

// A read-out cursor of a trace plot: a vertical line and, for every graph added, a small
// circle on the graph's sample nearest to the line with a bold "( key ; value )" label
// beside it. The items live on the plot (the plot owns and may delete them); the cursor
// only refers to them, so every operation checks that they still exist. Operations on a
// cursor without its line (the plot had no axis rect) leave the line alone.
class QCPCursor : public QObject
{
    Q_OBJECT

public:
    QCPCursor(QCustomPlot* plot, int orientation, QObject* parent = nullptr);
    ~QCPCursor() override;

    virtual void setVisible(bool visible);
    bool isVisible() const { return mVisible; }

    void addGraph(QCPGraph* graph);
    void removeGraphAt(int index);
    // Moves the read-outs to the samples nearest to key; the line stands at the first
    // graph's sample.
    void setPosition(double key);
    void moveLine(double key, double fromValue, double toValue);
    // Re-reads every read-out at its key after the data changed.
    void refresh();
    void resetLine();

    QString tracerLabel(QCPItemTracer* tracer) const;

    // The key the line stands at (0 before the first move).
    double key() const { return mKey; }
    QCPItemStraightLine* line() const { return mLine; }
    int tracerCount() const { return mTracers.size(); }
    QCPItemTracer* tracerAt(int index) const { return mTracers.value(index); }
    QCPItemText* labelAt(int index) const { return mLabels.value(index); }

    static QColor cursorColor() { return QColor(192, 57, 43); }

private:
    void createLine();
    int readoutCount() const { return std::min(mTracers.size(), mLabels.size()); }
    static bool hasSamples(QCPItemTracer* tracer);

    QPointer<QCustomPlot> mPlot;
    int mOrientation;
    QPointer<QCPItemStraightLine> mLine;
    QVector<QPointer<QCPItemTracer>> mTracers;
    QVector<QPointer<QCPItemText>> mLabels;
    QColor mColor;
    double mKey = 0.0;
    bool mVisible = false;
};

// The cursor the trace plots use: a vertical line.
class QCPVerticalCursor : public QCPCursor
{
    Q_OBJECT

public:
    explicit QCPVerticalCursor(QCustomPlot* plot, QObject* parent = nullptr) : QCPCursor(plot, 2, parent) {}
};
