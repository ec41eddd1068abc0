#pragma once

#include <QLine>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

class QCPPainter;
class QPainter;

// The rectangle of device pixels `painter` may change on a device of bounds `device`: its own
// clip and the system clip of its engine (a plot repainting only part of its buffer sets one)
// taken together. False when they leave something other than one rectangle, which pixels
// written directly cannot follow.
bool painterPixelClip(const QPainter* painter, const QRect& device, QRect* clip);

// Draws the polyline through `lines` (pixel positions) as QCustomPlot draws an unsmoothed
// line, one segment at a time with its ends rounded to whole pixels and broken at every point
// that is not a number, but faster: the segments of one pixel column become one vertical
// line, and where the painter paints opaque one-pixel lines on an image, the pixels are set
// directly. A trace summarised per pixel column is mostly such columns and steps between them.
// Returns false, having drawn nothing, where this does not give what the painter would draw
// (antialiased or recorded painting, points too far outside to be whole pixels); the caller
// then draws the line its usual way.
bool drawColumnLines(QCPPainter* painter, const QVector<QPointF>& lines);

// The same drawing, handed the positions one at a time as they are computed, so that a line of
// thousands of columns needs no list of its positions. Every position must lie within
// `limit` pixels of the origin (or not be a number): the caller checks its line's bounds
// before it starts.
class ColumnLineStream
{
public:
    // Positions further out than this do not round to whole pixels safely.
    static constexpr double limit = 1 << 24;

    // `points`: about how many positions will be added (room for the painter's lines).
    ColumnLineStream(QCPPainter* painter, int points);

    // False where this drawing does not give what the painter would draw (antialiased or
    // recorded painting); nothing may then be added.
    bool isReady() const { return mReady; }

    void add(const QPointF& point)
    {
        if (std::isnan(point.x()) || std::isnan(point.y())) {
            closeRun();
            mHavePrevious = false;
            return;
        }
        const QPoint current = point.toPoint();
        if (mHavePrevious) {
            if (mPrevious.x() == current.x()) {
                if (mRunOpen && mRunX == current.x()) {
                    mRunLow = std::min(mRunLow, current.y());
                    mRunHigh = std::max(mRunHigh, current.y());
                } else {
                    closeRun();
                    mRunOpen = true;
                    mRunX = current.x();
                    mRunLow = std::min(mPrevious.y(), current.y());
                    mRunHigh = std::max(mPrevious.y(), current.y());
                }
            } else {
                closeRun();
                const QLine line(mPrevious, current);
                if (mPixels.active && std::abs(line.x2() - line.x1()) == 1 && withinPixelRange(line))
                    mPixels.step(line);
                else
                    mSegments.append(line);
            }
        }
        mPrevious = current;
        mHavePrevious = true;
    }

    // A pixel column's positions in one go, as add does them one by one: its first position
    // (at x, yFirst), its extremes and its last position, all on the pixel column x rounds to.
    void addColumn(double x, double yFirst, double yLow, double yHigh, double yLast)
    {
        if (std::isnan(x) || std::isnan(yFirst) || std::isnan(yLow) || std::isnan(yHigh) || std::isnan(yLast)) {
            add(QPointF(x, yFirst));
            add(QPointF(x, yLow));
            add(QPointF(x, yHigh));
            add(QPointF(x, yLast));
            return;
        }
        add(QPointF(x, yFirst));
        // The three others stay on the column of the first: they only widen its run.
        const int column = mPrevious.x();
        const int low = qRound(yLow);
        const int high = qRound(yHigh);
        const int last = qRound(yLast);
        const int top = std::min({mPrevious.y(), low, high, last});
        const int bottom = std::max({mPrevious.y(), low, high, last});
        if (mRunOpen && mRunX == column) {
            mRunLow = std::min(mRunLow, top);
            mRunHigh = std::max(mRunHigh, bottom);
        } else {
            closeRun();
            mRunOpen = true;
            mRunX = column;
            mRunLow = top;
            mRunHigh = bottom;
        }
        mPrevious = QPoint(column, last);
    }

    // Draws what is left for the painter: call once, after the last position.
    void finish();

private:
    // Sets the pixels of plain one-pixel lines straight in the image a painter paints on, where
    // that gives what the painter itself would draw: an opaque solid pen of one pixel, no
    // antialiasing, no transformation, a rectangular clip. Pixels are written in the pen's
    // colour (an opaque colour is the same word in every 32-bit format).
    //
    // What a summarised trace draws in one pixel column (the end of the step into it, the run
    // of the column's points, the start of the step out of it) are pieces of one vertical span,
    // joined as they come (column). The spans of neighbouring columns are then written row by
    // row (spans): a row's pixels from the column where the trace first covers it to the column
    // where it last does, in one horizontal run, so that the image is written along its rows
    // and not down its columns, one row stride per pixel. The pixels set are the same.
    struct PixelWriter
    {
        bool active = false;
        QRect clip;
        QRgb colour = 0;
        uchar* bits = nullptr;
        qptrdiff bytesPerLine = 0;
        // The span being joined: rows spanLow .. spanHigh of column spanX.
        bool spanOpen = false;
        int spanX = 0;
        int spanLow = 0;
        int spanHigh = 0;
        // The rows openLow .. openHigh of column openX are covered, each since the column
        // runStart[row - clip.top()]; their runs are written once a column does not cover them.
        bool runsOpen = false;
        int openX = 0;
        int openLow = 0;
        int openHigh = 0;
        std::vector<int> runStart;

        // The pixels of column x from row low to row high, both included.
        void column(int x, int low, int high)
        {
            if (spanOpen && spanX == x && low <= spanHigh + 1 && high + 1 >= spanLow) {
                spanLow = std::min(spanLow, low);
                spanHigh = std::max(spanHigh, high);
                return;
            }
            fill();
            spanOpen = true;
            spanX = x;
            spanLow = low;
            spanHigh = high;
        }

        // Hands the span being joined on to the rows.
        void fill()
        {
            if (!spanOpen)
                return;
            spanOpen = false;
            if (spanX < clip.left() || spanX > clip.right())
                return;
            const int low = std::max(spanLow, clip.top());
            const int high = std::min(spanHigh, clip.bottom());
            if (low > high)
                return;
            spans(spanX, low, high);
        }

        // Writes every run still open: call once, after the last column.
        void finish()
        {
            fill();
            closeRows(openLow, openHigh);
            runsOpen = false;
        }

        // A line between two neighbouring columns, as the painter draws it: the rows from the
        // first end towards the second in the first column, the second end in the second
        // column. (The painter's fixed-point stepping now and then moves a long line's last row
        // into the first column; drawn here, that row is one pixel off.)
        void step(const QLine& line)
        {
            const int rise = line.y2() - line.y1();
            const int towards = rise > 0 ? line.y2() - 1 : rise < 0 ? line.y2() + 1 : line.y1();
            column(line.x1(), std::min(line.y1(), towards), std::max(line.y1(), towards));
            column(line.x2(), line.y2(), line.y2());
        }

    private:
        QRgb* pixel(int x, int y) const
        {
            return reinterpret_cast<QRgb*>(bits + qptrdiff(y) * bytesPerLine) + x;
        }

        // Rows low .. high of column x, inside the clip.
        void spans(int x, int low, int high)
        {
            if (runsOpen && x == openX) {
                // A second, separate span in the same column (after a break in the line).
                for (int y = low; y <= high; ++y)
                    *pixel(x, y) = colour;
                return;
            }
            if (!runsOpen || x != openX + 1) {
                if (runsOpen)
                    closeRows(openLow, openHigh);
                openRows(x, low, high);
            } else {
                // The rows the previous column covered and this one does not end their runs
                // there; the rows this one covers and the previous did not start theirs here.
                closeRows(openLow, std::min(openHigh, low - 1));
                closeRows(std::max(openLow, high + 1), openHigh);
                openRows(x, low, std::min(high, openLow - 1));
                openRows(x, std::max(low, openHigh + 1), high);
            }
            runsOpen = true;
            openX = x;
            openLow = low;
            openHigh = high;
        }

        void openRows(int x, int low, int high)
        {
            for (int y = low; y <= high; ++y)
                runStart[size_t(y - clip.top())] = x;
        }

        // Writes the runs of rows low .. high, each from its start to the column openX.
        void closeRows(int low, int high) const
        {
            if (!runsOpen)
                return;
            for (int y = low; y <= high; ++y) {
                const int start = runStart[size_t(y - clip.top())];
                std::fill_n(pixel(start, y), openX - start + 1, colour);
            }
        }
    };

    // Lines drawn as pixels must stay far inside int: beyond that they go to the painter.
    static bool withinPixelRange(const QLine& line)
    {
        constexpr int pixelLimit = 1 << 24;
        return std::abs(line.x1()) < pixelLimit && std::abs(line.x2()) < pixelLimit
            && std::abs(line.y1()) < pixelLimit && std::abs(line.y2()) < pixelLimit;
    }

    void closeRun()
    {
        if (!mRunOpen)
            return;
        mRunOpen = false;
        const QLine run(mRunX, mRunLow, mRunX, mRunHigh);
        if (mPixels.active && withinPixelRange(run))
            mPixels.column(mRunX, mRunLow, mRunHigh);
        else
            mSegments.append(run);
    }

    QCPPainter* mPainter;
    bool mReady = false;
    PixelWriter mPixels;
    // Lines the painter draws, in one call at the end: where no image is painted on, and lines
    // longer than a step to the next column.
    QVector<QLine> mSegments;
    // An open run of vertical segments on column mRunX, covering mRunLow .. mRunHigh.
    bool mRunOpen = false;
    int mRunX = 0;
    int mRunLow = 0;
    int mRunHigh = 0;
    // Each position rounded once: a segment's ends are its two positions, rounded.
    bool mHavePrevious = false;
    QPoint mPrevious;
};
