/*
 * Assembles the rows and header lines of a recording's table from input samples, region values of
 * video frames and event tags. layoutFor fixes the column counts first; headersFor and tableFor
 * have to be given that same layout, or labels and values part ways. tableFor writes one row per
 * item, with NaN where it has no value, and sortAndMerge puts the rows in time order and joins
 * those of one instant. StreamEnds tracks how far the streams have arrived, which gives a time at
 * which splitAt can divide a table.
 */
#include "cmosryz/CmosRyzRecordingTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace cmosRecording
{

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool hasTime(const CmosRyzData& record)
{
    const double t = record.getTimestamp();
    // -1 stands for no time, so it is refused together with NaN and infinity.
    return t != -1.0 && std::isfinite(t);
}

// The time as the merge compares it: nine decimals of text.
void timeKey(double t, char* buffer, std::size_t size)
{
    // 1.0 and 1.0000000001 give the same text, 1.000000000, and so count as one instant.
    std::snprintf(buffer, size, "%.9f", t);
}
} // namespace

// Column 0 of the samples is their time, so 4 columns mean 3 inputs; without sample columns the
// titles decide. With no video names, indices 0 and 2 give 3 videos, the unused 1 included.
// Records without a time count for the video index but not for the regions.
Layout layoutFor(const Flags& flags, const QList<QSharedPointer<CmosRyzData>>& records, const cv::Mat& inputSamples,
                 const QStringList& channelTitles, int roiNameCount, int videoNameCount)
{
    Layout layout;
    if (flags.io)
        layout.inputCount = inputSamples.cols > 1 ? inputSamples.cols - 1 : channelTitles.size();
    if (flags.roiData) {
        int largestVideo = -1;
        int regions = 0;
        for (const auto& record : records) {
            if (!record)
                continue;
            largestVideo = std::max(largestVideo, record->getVideoIndex());
            if (hasTime(*record))
                regions = std::max(regions, record->getRoiValues().size());
        }
        // The tabs of the driver when known: a stray index makes no columns of its own.
        layout.videoCount = videoNameCount > 0 ? videoNameCount : largestVideo + 1;
        layout.regionCount = layout.videoCount > 0 ? std::max(regions, roiNameCount) : 0;
    }
    layout.events = flags.events;
    return layout;
}

Headers headersFor(const Flags& flags, const Layout& layout, const QStringList& channelTitles,
                   const QStringList& roiNames, const QStringList& videoNames)
{
    static const QString timeLabel = QStringLiteral("---");
    static const QString dash = QStringLiteral("-");
    const QStringList eventNames{QStringLiteral("F1 Event"), QStringLiteral("F2 Event"), QStringLiteral("F3 Event"),
                                 QStringLiteral("F4 Event")};

    QStringList inputRow{timeLabel};
    for (int i = 0; i < layout.inputCount; ++i)
        inputRow << channelTitles.value(i, QStringLiteral("Input %1").arg(i + 1));

    // The time label goes in only when no input row precedes, so joining the two rows leaves one
    // label. Regions enclose videos both here and in the second row; the loops must stay alike for
    // each name to stand over its video.
    QStringList nameRow;
    if (!flags.io)
        nameRow << timeLabel;
    for (int r = 0; r < layout.regionCount; ++r) {
        const QString name = roiNames.value(r, QStringLiteral("ROI %1").arg(r));
        for (int v = 0; v < layout.videoCount; ++v)
            nameRow << name;
    }
    if (layout.events)
        nameRow << eventNames;

    Headers headers;
    if (flags.io && flags.roiData)
        headers.first = inputRow + nameRow;
    else if (flags.io)
        // The event columns are there too: they are named as well.
        headers.first = layout.events ? inputRow + eventNames : inputRow;
    else
        headers.first = nameRow;

    headers.second << QStringLiteral("Time(s)");
    for (int i = 0; i < layout.inputCount; ++i)
        headers.second << dash;
    for (int r = 0; r < layout.regionCount; ++r)
        for (int v = 0; v < layout.videoCount; ++v)
            headers.second << videoNames.value(v, QStringLiteral("Video %1").arg(v + 1));
    if (layout.events)
        headers.second << dash << dash << dash << dash;

    headers.source << timeLabel;
    for (int i = 0; i < layout.regionCount * layout.videoCount; ++i)
        headers.source << QStringLiteral("CMOS");
    return headers;
}

cv::Mat tableFor(const Flags& flags, const Layout& layout, const QList<QSharedPointer<CmosRyzData>>& records,
                 const cv::Mat& inputSamples, const QList<CmosRyzTagRecord>& tags, Dropped* dropped,
                 const Origins& origins)
{
    Dropped local;
    Dropped& out = dropped ? *dropped : local;
    const bool inputs = flags.io && !inputSamples.empty() && inputSamples.type() == CV_64FC1 && inputSamples.cols > 0;
    const bool regions = flags.roiData && layout.regionCount > 0 && layout.videoCount > 0;
    // Counts with the same conditions as the filling loops below; were they to differ, row could
    // run past the table. Rows that get no time keep NaN there, and sortAndMerge drops them.
    int rows = inputs ? inputSamples.rows : 0;
    if (regions)
        for (const auto& record : records)
            rows += record && hasTime(*record) ? 1 : 0;
    if (layout.events)
        rows += tags.size();

    const int columns = layout.columnCount();
    cv::Mat table(rows, columns, CV_64FC1, cv::Scalar(nan));
    int row = 0;
    if (inputs) {
        const int taken = std::min(inputSamples.cols - 1, layout.inputCount);
        if (inputSamples.cols - 1 > layout.inputCount)
            out.inputColumnsOutside += inputSamples.cols - 1 - layout.inputCount;
        for (int r = 0; r < inputSamples.rows; ++r, ++row) {
            const double* source = inputSamples.ptr<double>(r);
            double* target = table.ptr<double>(row);
            // Box and camera times each lose their own origin to reach a common zero: 12.5 with
            // origin 12 and 100.5 with origin 100 both become 0.5 and later share a row.
            target[0] = source[0] - origins.box;
            std::memcpy(target + 1, source + 1, sizeof(double) * std::size_t(taken));
        }
    }
    if (regions) {
        for (const auto& record : records) {
            if (!record || !hasTime(*record))
                continue;
            double* target = table.ptr<double>(row++);
            const int video = record->getVideoIndex();
            if (video < 0 || video >= layout.videoCount) {
                // No column of this recording is this video's: the row keeps no time and is not written.
                ++out.videoIndexOutside;
                continue;
            }
            target[0] = record->getTimestamp() - origins.camera;
            const QList<double> values = record->getRoiValues();
            // Five values in a layout of three regions store three and add two to
            // regionValuesOutside; with fewer values the other columns stay NaN.
            const int count = std::min(values.size(), layout.regionCount);
            for (int r = 0; r < count; ++r)
                target[layout.regionColumn(r, video)] = values.at(r);
            out.regionValuesOutside += values.size() - count;
        }
    }
    if (layout.events) {
        for (const CmosRyzTagRecord& tag : tags) {
            double* target = table.ptr<double>(row++);
            if (tag.eventNumber < 1 || tag.eventNumber > 4 || !std::isfinite(tag.time)) {
                ++out.eventsOutside;
                continue;
            }
            target[0] = tag.time - origins.camera;
            target[layout.eventColumn(tag.eventNumber)] = 1.0;
        }
    }
    return sortAndMerge(table);
}

// A later row replaces a column only where it has a value: (0.5, 7, NaN) followed by (0.5, NaN, 3)
// becomes (0.5, 7, 3).
cv::Mat sortAndMerge(const cv::Mat& table)
{
    if (table.empty())
        return cv::Mat(0, table.cols, CV_64FC1);
    // NaN compares false with everything, which would break the ordering stable_sort relies on, so
    // rows without a time are left out before sorting.
    std::vector<int> order;
    order.reserve(std::size_t(table.rows));
    for (int r = 0; r < table.rows; ++r)
        if (!std::isnan(table.at<double>(r, 0)))
            order.push_back(r);
    // Stable: rows of one instant keep the order in which the tables were collected.
    std::stable_sort(order.begin(), order.end(),
                     [&table](int a, int b) { return table.at<double>(a, 0) < table.at<double>(b, 0); });

    cv::Mat merged(int(order.size()), table.cols, CV_64FC1);
    int out = -1;
    char lastKey[64] = {0};
    char key[64];
    for (const int r : order) {
        const double* source = table.ptr<double>(r);
        timeKey(source[0], key, sizeof key);
        if (out >= 0 && std::strcmp(key, lastKey) == 0) {
            double* target = merged.ptr<double>(out);
            for (int c = 1; c < table.cols; ++c)
                if (!std::isnan(source[c]))
                    target[c] = source[c];
            continue;
        }
        ++out;
        std::memcpy(merged.ptr<double>(out), source, sizeof(double) * std::size_t(table.cols));
        std::memcpy(lastKey, key, sizeof key);
    }
    return merged.rowRange(0, out + 1).clone();
}

// Frames pass the same tests as in tableFor, so one that is not written cannot move an end
// forward. The maximum is kept, not the last time, so records out of order do not pull an end
// back, and the ends carry over from call to call.
void StreamEnds::take(const Layout& layout, const QList<QSharedPointer<CmosRyzData>>& records,
                      const cv::Mat& inputSamples, const Origins& origins)
{
    if (layout.regionCount > 0) {
        for (const auto& record : records) {
            if (!record || !hasTime(*record))
                continue;
            const int video = record->getVideoIndex();
            if (video < 0 || video >= layout.videoCount)
                continue;
            const double t = record->getTimestamp() - origins.camera;
            const auto known = frames.find(video);
            if (known == frames.end())
                frames.insert(video, t);
            else if (t > known.value())
                known.value() = t;
        }
    }
    if (layout.inputCount > 0 && !inputSamples.empty() && inputSamples.type() == CV_64FC1 && inputSamples.cols > 0) {
        for (int r = 0; r < inputSamples.rows; ++r) {
            const double t = inputSamples.at<double>(r, 0) - origins.box;
            if (!std::isfinite(t))
                continue;
            if (!inputsSeen || t > inputs)
                inputs = t;
            inputsSeen = true;
        }
    }
}

// The lowest end is the time up to which all streams seen so far have delivered. The second bound
// stops a stalled stream from holding everything back: with ends 10 and 4 and a longestWait of 2,
// the result is 8. Before any stream is seen the result is infinity, and splitAt then puts every
// row in upTo.
double StreamEnds::completeUpTo() const
{
    double lowest = std::numeric_limits<double>::infinity();
    double newest = -std::numeric_limits<double>::infinity();
    for (const double t : frames) {
        lowest = std::min(lowest, t);
        newest = std::max(newest, t);
    }
    if (inputsSeen) {
        lowest = std::min(lowest, inputs);
        newest = std::max(newest, inputs);
    }
    if (!std::isfinite(lowest))
        return lowest;
    return std::max(lowest, newest - longestWait);
}

// The table must already be in time order, since the search stops at the first later row. Times 1,
// 2 and 3 split at 2 give two rows and one: a row at exactly the time goes to upTo. An empty side
// keeps the column count.
void splitAt(const cv::Mat& table, double time, cv::Mat* upTo, cv::Mat* after)
{
    int k = 0;
    while (k < table.rows && !(table.at<double>(k, 0) > time))
        ++k;
    *upTo = k > 0 ? table.rowRange(0, k).clone() : cv::Mat(0, table.cols, CV_64FC1);
    *after = k < table.rows ? table.rowRange(k, table.rows).clone() : cv::Mat(0, table.cols, CV_64FC1);
}

} // namespace cmosRecording
