#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>

#include <opencv2/core.hpp>

#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "datafile/SavingProperties.h"

// The CSV table of a photometry recording: one time-ordered table per chunk with the box's
// inputs, the region values of every video tab and the F1 to F4 events, in columns fixed for the
// whole recording by its first chunk (the header lines are written only once, so every later
// chunk must put its values under the same headers). A chunk's rows later than where every
// stream has come wait for the next chunk (StreamEnds), so that the file's times only go forward.
namespace cmosRecording
{

// Whether a recording with these saving settings writes a table (region values or the box's
// inputs) at all.
inline bool writesTable(const SavingProperties& properties)
{
    return properties.saveRoiData || properties.saveDriverIoA;
}

// What a recording writes, taken from its saving settings at its start.
struct Flags
{
    bool roiData = true;
    bool io = true;
    bool events = true;
};

// The columns of a recording's table: time, then inputCount input columns, then regionCount
// blocks of videoCount columns (region r of video v at r * videoCount + v), then, with events,
// the four event columns.
struct Layout
{
    int inputCount = 0;
    int regionCount = 0;
    int videoCount = 0;
    bool events = false;

    int regionColumn(int region, int video) const { return 1 + inputCount + region * videoCount + video; }
    int eventColumn(int eventNumber) const { return 1 + inputCount + regionCount * videoCount + eventNumber - 1; }
    int columnCount() const { return 1 + inputCount + regionCount * videoCount + (events ? 4 : 0); }
};

// The three header rows handed to the data saver: the first and second lines of the file and
// the source row.
struct Headers
{
    QStringList first;
    QStringList second;
    QStringList source;
};

// What a chunk could not place: values are dropped, never written under another column.
struct Dropped
{
    int videoIndexOutside = 0; // records of a video index below 0 or not below the layout's count
    int regionValuesOutside = 0; // region values beyond the layout's regions
    int inputColumnsOutside = 0; // input columns beyond the layout's inputs
    int eventsOutside = 0;       // tags whose event number is not 1 to 4
    bool any() const { return videoIndexOutside || regionValuesOutside || inputColumnsOutside || eventsOutside; }
};

// The layout of a recording from its first chunk: the inputs of the input matrix (or of the
// titles when the matrix has none); as many regions as the larger of the names known and the
// values of any record with a time stamp; one video column per video tab of the driver (when no
// tab is named, up to the largest video index of any record).
Layout layoutFor(const Flags& flags, const QList<QSharedPointer<CmosRyzData>>& records, const cv::Mat& inputSamples,
                 const QStringList& channelTitles, int roiNameCount = 0, int videoNameCount = 0);

// The header rows: missing input titles read "Input %1", missing region names "ROI %1",
// missing video names "Video %1" (all counted from 1 but regions, counted from 0 as the view
// names them).
Headers headersFor(const Flags& flags, const Layout& layout, const QStringList& channelTitles,
                   const QStringList& roiNames, const QStringList& videoNames);

// Where the recording began on each clock: the cameras' (frames and tags) and the box's (input
// samples). Subtracted from every time, so that all rows share one axis from the start.
struct Origins
{
    double camera = 0.0;
    double box = 0.0;
};

// The chunk's table: one row per input sample, per record with a time stamp and per tag, every
// cell not holding a value NaN; sorted by time; rows whose times agree to nine decimals merged
// into the first of them. Rows without a time are left out.
cv::Mat tableFor(const Flags& flags, const Layout& layout, const QList<QSharedPointer<CmosRyzData>>& records,
                 const cv::Mat& inputSamples, const QList<CmosRyzTagRecord>& tags, Dropped* dropped = nullptr,
                 const Origins& origins = Origins());

// Sorts the rows by column 0 and merges rows of equal time (nine decimals); rows whose time is
// NaN are removed. Exposed for the tests.
cv::Mat sortAndMerge(const cv::Mat& table);

// How far each stream of a recording (the frames of every video tab, the box's inputs) has
// reached the saver, on the recording's time axis. A chunk carries the frames and the inputs
// that arrived by the time it was sent, and the two come with different delays (the camera's
// and the box's): the rows of a chunk later than where every stream has come may be followed by
// earlier rows in the next chunk, so they wait for it.
struct StreamEnds
{
    // A stream that stays behind (a camera that stopped) holds the others back no longer than
    // this, in seconds of the newest stream: a camera hands its frames over within two seconds
    // or drops them, so nothing earlier comes later.
    static constexpr double longestWait = 2.0;

    QMap<int, double> frames; // video tab -> its latest frame time
    bool inputsSeen = false;
    double inputs = 0.0;      // the latest input sample's time

    // The chunk's frames (of the layout's video tabs) and input samples, origins subtracted.
    void take(const Layout& layout, const QList<QSharedPointer<CmosRyzData>>& records, const cv::Mat& inputSamples,
              const Origins& origins);
    // The time up to which every stream seen so far has arrived (at most longestWait behind the
    // newest of them); +inf when none has been seen.
    double completeUpTo() const;
};

// The rows of a sorted table up to `time` (included) and those after it.
void splitAt(const cv::Mat& table, double time, cv::Mat* upTo, cv::Mat* after);

} // namespace cmosRecording
