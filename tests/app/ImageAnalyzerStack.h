#pragma once

// An image stack as the image analyzer opens it (its worker's readers: a TIFF stack whole, a
// data file virtually, frame after frame as the user steps through it), in the figures the
// independent readers of ImageFilesReadBack.h give.

#include <QSignalSpy>

#include <opencv2/core.hpp>

#include "plugins/Pixvane/core/ImageProcessor.h"
#include "tests/app/ImageFilesReadBack.h"

namespace imagefiles {

inline StackFigures figuresOf(const QList<Image>& frames)
{
    StackFigures f;
    for (const Image& frame : frames)
        f.frames << frameFigure(frame.getMat().cols, frame.getMat().rows, cv::sum(frame.getMat())[0]);
    return f;
}

// The frames the image analyzer shows of the file at path; what it said of pages it left out
// goes to *skipped.
inline StackFigures analyzerStack(const QString& path, QStringList* skipped = nullptr)
{
    ImageProcessor reader;
    QSignalSpy whole(&reader, &ImageProcessor::finishedLoading);
    QSignalSpy opened(&reader, &ImageProcessor::finishedVirtualLoading);
    QSignalSpy shown(&reader, &ImageProcessor::finishedImageVirtualLoading);
    QSignalSpy left(&reader, &ImageProcessor::pagesSkipped);
    reader.loadImages(path);
    QList<Image> frames;
    if (!whole.isEmpty()) {
        frames = whole.first().first().value<QList<Image>>();
    } else if (!opened.isEmpty()) {
        const int count = opened.first().at(1).toInt();
        for (int i = 0; i < count; ++i) {
            reader.accessFrameAtIndex(i);
            if (shown.size() == i + 1)
                frames << shown.last().first().value<Image>();
        }
    }
    if (skipped)
        for (const auto& args : qAsConst(left))
            *skipped << args.value(1).toStringList();
    return figuresOf(frames);
}

} // namespace imagefiles
