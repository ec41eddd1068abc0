#pragma once

#include <QtGlobal>

#include "datafile/SavingBacklog.h"

// The chunks handed to the photometry saving thread and not yet written, bounded as a camera
// bounds the frames waiting for its thread: two seconds of frames at the camera's rate, at
// least 320 frames, and never more than 256 MiB of pixels. The GUI thread asks to queue a
// chunk (admit); the saving thread gives back what it wrote (release). A chunk past the bound
// is not queued with its pixels: its frames are dropped and counted. The first chunk is
// always admitted when nothing waits, so a chunk larger than the bound still gets through a
// saver that keeps up.
class CmosRyzSavingBacklog : public SavingBacklog
{
public:
    CmosRyzSavingBacklog();

    // Frames per second of the camera (0 or unknown: the frame floor alone).
    void setFrameRate(double fps) { setRate(qMin(fps, 1e6)); }
    int maxFrames() const { return int(maxItems()); }
    static qint64 maxBytes();

    int queuedFrames() const { return int(queuedItems()); }
    // The largest backlog seen since the last reset, in frames.
    int peakFrames() const { return int(peakItems()); }
    // Frames dropped since the last reset (GUI thread).
    qint64 droppedFrames() const { return droppedItems(); }
};
