#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <qcustomplot.h>

// Axis titles that a live plot draws at every display tick. QCustomPlot measures and lays out
// an axis title again at each replot (and measures it again for the rect's margins), which for
// a plot of many stacked rects costs more than the rest of its axes. This painter of an axis
// draws the axis as QCustomPlot does, but keeps the title's measure until the title or its
// font change, and its drawn pixels together with the pixels they were drawn over: while the
// title, its font, colour and place and what lies under it stay the same, the same pixels go
// back in the same place. Anything else (a painter that records, a device that is not an
// image, tick labels inside the rect) is drawn QCustomPlot's way.
class AxisTitlePainter : public QCPAxisPainterPrivate
{
public:
    // A painter for `plot` in the state of `from` (what its axis has set so far).
    AxisTitlePainter(QCustomPlot* plot, const QCPAxisPainterPrivate& from);

    void draw(QCPPainter* painter) override;
    int size() override;

    // Gives every axis of `plot` this painter before each of its replots, axes added later too.
    // A second call on the same plot does nothing.
    static void keepTitlesDrawn(QCustomPlot* plot);
    // Gives `axis` this painter (nothing when it has it already).
    static void install(QCPAxis* axis);

protected:
    // QCustomPlot writes the tick labels' parameters out as text at every drawing to see
    // whether its label cache still holds; the text is kept while the parameters are the same.
    QByteArray generateLabelParameterHash() const override;

private:
    struct LabelParameters
    {
        bool valid = false;
        double pixelRatio = 0;
        double rotation = 0;
        QCPAxis::LabelSide side = QCPAxis::lsOutside;
        bool substituteExponent = false;
        bool numberMultiplyCross = false;
        QColor colour;
        QFont font;
        QByteArray hash;
    };
    mutable LabelParameters mLabelParameters;

    // The title's bounds as the painter measures it on `device`.
    QRect drawnBounds(QCPPainter* painter);
    void drawCachedTitle(QCPPainter* painter, QImage* image);

    // Measure for the margins (QCustomPlot measures without a device).
    QString mSizeLabel;
    QFont mSizeFont;
    int mSizeHeight = -1;

    // Measure on the painter's device.
    QString mBoundsLabel;
    QFont mBoundsFont;
    int mBoundsDpiX = 0;
    int mBoundsDpiY = 0;
    QRect mBounds;

    // The last drawn title: what it was drawn with, where, over what, and what came of it.
    struct Drawn
    {
        QString label;
        QFont font;
        QColor colour;
        QCPAxis::AxisType type = QCPAxis::atLeft;
        QRect box;   // the rect QCustomPlot lays the title out in, in device pixels
        QRect patch; // the pixels the title may touch
        QRect kept;  // the pixels kept and compared: the patch, or the part about the text
        int hints = 0;
        QImage under;
        QImage result;
    };
    Drawn mDrawn;
    bool mHaveDrawn = false;
};
