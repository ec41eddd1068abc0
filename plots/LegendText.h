#pragma once

#include <QFont>
#include <QSize>
#include <QStaticText>
#include <QString>

#include <qcustomplot.h>

// Legend texts that a live plot draws at every display tick. QCustomPlot measures and lays out
// every legend text again at each replot (twice for a text element: its smallest and largest
// size), which for a legend of a few dozen rows costs more than drawing the traces. These keep
// the measure and the laid-out text until the text or its font changes, and draw the same
// text at the same place.

// A text element of a legend row (an instant value).
class LegendTextElement : public QCPTextElement
{
    Q_OBJECT

public:
    LegendTextElement(QCustomPlot* parentPlot, const QString& text, const QFont& font);

    QSize minimumOuterSizeHint() const override;
    QSize maximumOuterSizeHint() const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    // The size of the text as QCustomPlot measures it, measured again when text or font change.
    QSize textSize() const;

    mutable QString mMeasuredText;
    mutable QFont mMeasuredFont;
    mutable QSize mMeasuredSize;
    mutable bool mMeasured = false;
    QStaticText mStatic;
    QFont mStaticFont;
};

// The legend item of a trace: its icon and name.
class LegendPlottableItem : public QCPPlottableLegendItem
{
    Q_OBJECT

public:
    LegendPlottableItem(QCPLegend* parent, QCPAbstractPlottable* plottable);

    QSize minimumOuterSizeHint() const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    QSize nameSize() const;

    mutable QString mMeasuredName;
    mutable QFont mMeasuredFont;
    mutable int mMeasuredIconHeight = -1;
    mutable QSize mMeasuredSize;
    QStaticText mStatic;
    QFont mStaticFont;
};

// Puts `legend` in the top right corner of the plot's first axis rect (taken from wherever it
// was), 12 pixels in from the rect's edges.
void placeLegendTopRight(QCustomPlot* plot, QCPLegend* legend);
