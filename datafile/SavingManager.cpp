/*
 * Lays buffered trace points out as rows of 64-bit matrices and builds the header rows that name
 * their columns. The recording and export paths wrap each model in a span that skips saved points,
 * take the row count from the traces that bound it, and then fill one column per trace; the stream
 * paths select points by time instead. NaN stands for an empty cell throughout, and the filling,
 * sorting and merging steps test for it. Joining rows of equal time relies on rows already sorted
 * by time. Points leave the models only in the two take methods; after the other calls the caller
 * decides what to drop.
 */
#include "datafile/SavingManager.h"

#include "plots/ChannelGraph.h"
#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "common/constants/ConsoleDeviceConstants.h"
#include "usb/DataModel.h"
#include "common/TraceKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
// Device identifiers whose labels take the antenna number or nothing.
constexpr int hdmiDevice = 1;
constexpr int antenna1Device = 4;
constexpr int antenna2Device = 5;

// Reads a model that may be missing as an empty plain column, so that columns and header
// rows stay aligned.
int graphType(const QSharedPointer<DataModel>& model)
{
    return model ? model->getGraphType() : nsTraceKinds::Invalid;
}

// Zero stands for a missing model, a model without a buffer and an empty buffer alike, so a loop
// bounded by this count never dereferences a null pointer.
int pointCount(const QSharedPointer<DataModel>& model)
{
    return model && model->getData() ? model->getData()->size() : 0;
}

// Unchecked: the model must have a buffer and index must lie in 0 to pointCount - 1. The reference
// points into the model's own buffer, so it must not be kept across a removal of points.
const QCPGraphData& point(const QSharedPointer<DataModel>& model, int index)
{
    return *(model->getData()->constBegin() + index);
}

// A missing model or graph gives an empty string, which still fills a header cell and keeps the
// later names above their columns.
QString graphName(const QSharedPointer<DataModel>& model)
{
    return model && model->getGraph() ? model->getGraph()->graphName() : QString();
}

// A model's points from a first position on: the part of its buffer not yet saved.
struct Span
{
    QSharedPointer<DataModel> model;
    int from = 0;

    // Indexes passed to at() count from the first unsaved point, not from the start of the buffer;
    // with 300 points and from = 120 they run from 0 to 179.
    int count() const { return std::max(0, pointCount(model) - from); }
    const QCPGraphData& at(int index) const { return point(model, from + index); }
};

// Without a list, or past the end of a short one, a span starts at 0. A start beyond the buffer is
// pulled back to its end: 500 in a buffer of 300 points gives an empty span at 300.
QVector<Span> spansOf(const QList<QSharedPointer<DataModel>>& models, const QVector<int>* from)
{
    QVector<Span> spans;
    spans.reserve(models.size());
    for (int i = 0; i < models.size(); ++i) {
        const int first = from ? std::max(0, from->value(i, 0)) : 0;
        spans.append({models.at(i), std::min(first, pointCount(models.at(i)))});
    }
    return spans;
}

// Position in reference of its last point whose time is before time; 0 when there is none.
int lastPositionBefore(const Span& reference, double time)
{
    const int n = reference.count();
    // A result of 0 is ambiguous: either point 0 is the last one before time, or no point is.
    int position = 0;
    // The scan stops at the first point that is not before time, so it needs ascending times. With
    // times 0.0, 0.1, 0.2, 0.3 and time 0.25 it ends on position 2.
    for (int i = 0; i < n && reference.at(i).key < time; ++i)
        position = i;
    return position;
}

// Row offset of a demodulated trace: it starts where its first time falls on the time axis.
int rowOffset(const Span& span, const Span* firstPlain)
{
    if (graphType(span.model) != nsTraceKinds::Lockin || !firstPlain || span.count() == 0)
        return 0;
    // With plain times 0.0, 0.1, 0.2, 0.3 and a first Lockin time of 0.25 the offset is 2, so the
    // trace's first value lands in the row of time 0.2.
    return lastPositionBefore(*firstPlain, span.at(0).key);
}
} // namespace

// The fill value must stay NaN: the methods recognise an unwritten cell with std::isnan.
SavingManager::SavingManager(QObject* parent)
    : QObject(parent), mFillValue(std::numeric_limits<double>::quiet_NaN())
{
}

// Negative sizes are raised to 0, because cv::Mat does not accept them.
cv::Mat SavingManager::filled(int rows, int columns) const
{
    return cv::Mat(std::max(rows, 0), std::max(columns, 0), CV_64F, cv::Scalar(mFillValue));
}

// A first pass over the models fixes the row count and the traces that set the time axis and the
// cut; a second one fills the matrices and records what each model gave. The models themselves are
// not changed: the caller removes points according to taken, or passes their positions as from
// next time.
QMap<int, cv::Mat> SavingManager::getSavingMatrices(const Models& models, int count, QVector<int>* taken,
                                                    const QVector<int>* from) const
{
    const QVector<Span> spans = spansOf(models, from);
    QMap<int, cv::Mat> result;
    // Zeroed before the early return, so an empty result also tells the caller that nothing was
    // taken.
    if (taken)
        *taken = QVector<int>(models.size(), 0);
    int rows = count;
    int lastBounding = -1;
    int firstPlain = -1;
    int lastNotDeinterleaved = -1;
    // Column 0 is the time, hence the start at 1.
    int mainColumns = 1;
    for (int i = 0; i < models.size(); ++i) {
        const int type = graphType(models[i]);
        if (type == nsTraceKinds::Physical || type == nsTraceKinds::Lockin) {
            // The shortest Physical or Lockin trace limits the block: count 1000 with 800 and 750
            // points gives 750 rows. Other types do not limit it.
            rows = std::min(rows, spans[i].count());
            lastBounding = i;
        }
        if (type == nsTraceKinds::Physical && firstPlain < 0)
            firstPlain = i;
        if (type != nsTraceKinds::Mean) {
            lastNotDeinterleaved = i;
            ++mainColumns;
        }
    }
    // The map comes back without even the -1 entry here, so callers must not assume that it is
    // there. At least one bounding trace exists past this point, which also makes
    // lastNotDeinterleaved a valid index.
    if (lastBounding < 0 || spans[lastBounding].count() == 0)
        return result;
    rows = std::max(rows, 0);

    // The first point that is not taken; when there is none, every point is before the cut.
    const Span& cutSpan = spans[lastNotDeinterleaved];
    const double cut = rows < cutSpan.count() ? cutSpan.at(rows).key : std::numeric_limits<double>::infinity();

    cv::Mat main = filled(rows, mainColumns);
    const Span* firstPlainSpan = firstPlain >= 0 ? &spans[firstPlain] : nullptr;
    if (firstPlainSpan)
        for (int r = 0; r < rows; ++r)
            main.at<double>(r, 0) = firstPlainSpan->at(r).key;

    int column = 1;
    for (int i = 0; i < models.size(); ++i) {
        const Span& span = spans[i];
        const int n = span.count();
        if (graphType(span.model) == nsTraceKinds::Mean) {
            int own_taken = 0;
            // A point exactly at the cut belongs to this block; the next block starts with the
            // point after it.
            while (own_taken < n && span.at(own_taken).key <= cut)
                ++own_taken;
            // With no point to take, the matrix still has one row, filled with NaN, while taken
            // stays 0.
            cv::Mat own = filled(std::max(own_taken, 1), 2);
            for (int j = 0; j < own_taken; ++j) {
                own.at<double>(j, 0) = span.at(j).key;
                own.at<double>(j, 1) = span.at(j).value;
            }
            result.insert(i + 1, own);
            if (taken)
                (*taken)[i] = own_taken;
            continue;
        }
        const int offset = rowOffset(span, firstPlainSpan);
        // h ends as the number of points this block has dealt with, which is what taken reports.
        int h = 0;
        for (; h < rows; ++h) {
            if (h >= n)
                break;
            const QCPGraphData& p = span.at(h);
            // A point with a negative time leaves its cell empty, but h moves past it, so it
            // counts as taken and does not come back in the next block.
            if (p.key < 0)
                continue;
            // Shifted points that no longer fit wait for the next block. With 100 rows and an
            // offset of 3, points 0 to 96 fill rows 3 to 99, the loop stops at h = 97, and the
            // rest stay untaken. A row without a time stops the trace as well.
            if (h + offset >= rows || std::isnan(main.at<double>(h + offset, 0)))
                break;
            main.at<double>(h + offset, column) = p.value;
        }
        if (taken)
            (*taken)[i] = std::min(h, n);
        ++column;
    }
    result.insert(-1, main);
    return result;
}

// Differs from the recording path in that only Physical traces bound the rows, Mean traces are
// copied whole without a cut, and nothing is reported as taken.
QMap<int, cv::Mat> SavingManager::getExportMatrices(const Models& models, const QVector<int>* from) const
{
    const QVector<Span> spans = spansOf(models, from);
    QMap<int, cv::Mat> result;
    int rows = -1;
    int firstPlain = -1;
    int mainColumns = 1;
    for (int i = 0; i < models.size(); ++i) {
        const int type = graphType(models[i]);
        if (type == nsTraceKinds::Physical) {
            // -1 means that no Physical trace has been seen yet; without that case the minimum
            // would stay at -1.
            rows = rows < 0 ? spans[i].count() : std::min(rows, spans[i].count());
            if (firstPlain < 0)
                firstPlain = i;
        }
        if (type != nsTraceKinds::Mean)
            ++mainColumns;
    }
    // Without a plain trace there is no time axis: nothing to export.
    if (rows <= 0) {
        result.insert(-1, filled(0, models.size() + 1));
        return result;
    }

    for (int i = 0; i < models.size(); ++i) {
        if (graphType(models[i]) != nsTraceKinds::Mean)
            continue;
        const Span& span = spans[i];
        const int n = span.count();
        cv::Mat own = filled(std::max(n, 1), 2);
        for (int j = 0; j < n; ++j) {
            own.at<double>(j, 0) = span.at(j).key;
            own.at<double>(j, 1) = span.at(j).value;
        }
        result.insert(i + 1, own);
    }

    cv::Mat main = filled(rows, mainColumns);
    const Span* firstPlainSpan = &spans[firstPlain];
    int column = 1;
    for (int i = 0; i < models.size(); ++i) {
        const Span& span = spans[i];
        if (graphType(span.model) == nsTraceKinds::Mean)
            continue;
        const int n = span.count();
        const int offset = rowOffset(span, firstPlainSpan);
        const bool writesTime = i == firstPlain;
        for (int j = 0; j < rows && j < n; ++j) {
            const QCPGraphData& p = span.at(j);
            // The time is written before the test for a negative one, so such a row keeps its time
            // while the value cell stays empty.
            if (writesTime)
                main.at<double>(j, 0) = p.key;
            if (p.key < 0)
                continue;
            const int row = offset + j;
            if (row >= rows)
                continue;
            // A value under -30 empties its own cell and also the time of the row it falls in, not
            // just the one cell.
            if (p.value < -30) {
                main.at<double>(row, column) = mFillValue;
                main.at<double>(row, 0) = mFillValue;
            } else {
                main.at<double>(row, column) = p.value;
            }
        }
        ++column;
    }
    result.insert(-1, main);
    return result;
}

// Copies first and removes afterwards, since the removal bounds are read from the same buffers.
QMap<int, cv::Mat> SavingManager::takeSamplesBefore(const Models& models, double time) const
{
    QMap<int, cv::Mat> result;
    if (models.isEmpty()) {
        result.insert(-1, filled(0, 1));
        return result;
    }
    const bool deinterleaved = models[0] && models[0]->getName().contains(savingManagerConstants::deinterleavedMarker);
    // The reference model sets the number of rows; the de-interleaved layout uses the third model,
    // or the first when the list is shorter.
    int reference = deinterleaved ? 2 : 0;
    if (reference >= models.size())
        reference = 0;

    // End point of each model: its last point before time (the first point when none).
    QVector<int> ends(models.size(), 0);
    // The end point itself is not copied and stays as the model's first point. With times 0.0,
    // 0.1, 0.2, 0.3 and time 0.25 the end is 2: the points at 0.0 and 0.1 go, the one at 0.2
    // remains.
    for (int j = 0; j < models.size(); ++j)
        ends[j] = lastPositionBefore(Span{models[j], 0}, time);
    const int rows = ends[reference];

    cv::Mat matrix = filled(rows, models.size() + 1);
    // Returning here leaves every model untouched.
    if (rows == 0) {
        result.insert(-1, matrix);
        return result;
    }
    for (int j = 0; j < models.size(); ++j) {
        const QSharedPointer<DataModel>& model = models[j];
        // In the de-interleaved layout model j goes to column j, and the times of the third model
        // then replace what model 0 wrote in column 0, so the loop must run in list order.
        const int valueColumn = deinterleaved ? j : j + 1;
        const bool writesTime = deinterleaved ? j == 2 : j == 0;
        for (int k = 0; k < ends[j] && k < rows; ++k) {
            const QCPGraphData& p = point(model, k);
            matrix.at<double>(k, valueColumn) = p.value;
            if (writesTime)
                matrix.at<double>(k, 0) = p.key;
        }
    }
    for (int j = 0; j < models.size(); ++j) {
        if (pointCount(models[j]) > 0)
            models[j]->removePointsBefore(point(models[j], ends[j]).key);
    }
    result.insert(-1, matrix);
    return result;
}

namespace
{
// Number of points of a model whose time is at or before time.
int countUpTo(const QSharedPointer<DataModel>& model, double time)
{
    if (pointCount(model) == 0)
        return 0;
    const auto data = model->getData();
    // Binary search on the key alone, so the points must be in ascending time. For keys 0.5, 1.0,
    // 1.5 and time 1.0 it stops at 1.5 and the count is 2.
    const auto end = std::upper_bound(data->constBegin(), data->constEnd(), QCPGraphData(time, 0.0),
                                      [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
    return int(end - data->constBegin());
}
} // namespace

cv::Mat SavingManager::getStreamMatrix(const Models& models, double time) const
{
    return getStreamMatrixAfter(models, QVector<double>(), time);
}

cv::Mat SavingManager::getStreamMatrixAfter(const Models& models, const QVector<double>& after, double time) const
{
    QVector<int> firsts(models.size(), 0);
    QVector<int> counts(models.size(), 0);
    int rows = 0;
    for (int j = 0; j < models.size(); ++j) {
        // A model without an entry, or with one that is not finite, is read from its first point.
        const double from = after.value(j, -std::numeric_limits<double>::infinity());
        firsts[j] = std::isfinite(from) ? countUpTo(models[j], from) : 0;
        // Both limits count points at or before a time, so the lower one is exclusive. Keys 0.5,
        // 1.0, 1.5, 2.0, 2.5 with after 1.0 and time 2.0 give 4 - 2 = 2 samples, 1.5 and 2.0.
        counts[j] = std::max(0, countUpTo(models[j], time) - firsts[j]);
        // The longest model sets the rows; shorter ones leave NaN at the bottom of their columns.
        rows = std::max(rows, counts[j]);
    }
    cv::Mat matrix = filled(rows, models.size() + 1);
    for (int j = 0; j < models.size(); ++j) {
        if (counts[j] == 0)
            continue;
        auto it = models[j]->getData()->constBegin() + firsts[j];
        for (int k = 0; k < counts[j]; ++k, ++it) {
            matrix.at<double>(k, j + 1) = it->value;
            double& t = matrix.at<double>(k, 0);
            if (std::isnan(t))
                t = it->key;
        }
    }
    return matrix;
}

cv::Mat SavingManager::takeStreamMatrix(const Models& models, double time) const
{
    const cv::Mat matrix = getStreamMatrix(models, time);
    if (matrix.rows == 0)
        return matrix;
    // Exactly the points in the block: every one at or before time.
    const double firstKept = std::nextafter(time, std::numeric_limits<double>::infinity());
    // The bound is the next double above time, so that a point at exactly time, which is in the
    // block, leaves as well.
    for (const auto& model : models)
        if (pointCount(model) > 0)
            model->removePointsBefore(firstKept);
    return matrix;
}

// Keeps one row in factor without averaging. 35 rows with factor 10 give 3.5, rounded to 4: rows
// 0, 10, 20 and 30; 25 rows give 2.5, rounded to 2. An unusable factor or a matrix shorter than it
// returns the input, sharing its data.
cv::Mat SavingManager::decimateMatrix(int factor, const cv::Mat& matrix) const
{
    if (factor <= 0 || matrix.rows < factor)
        return matrix;
    // Nearest-neighbour resize by 1/factor: rows / factor rows, ties to even.
    const int rows = int(std::nearbyint(double(matrix.rows) / double(factor)));
    cv::Mat result(rows, matrix.cols, matrix.type());
    for (int r = 0; r < rows; ++r)
        matrix.row(std::min(r * factor, matrix.rows - 1)).copyTo(result.row(r));
    return result;
}

// Stacks the matrices diagonally under one time column. A 100 x 3 and a 50 x 2 matrix give 150
// rows and 4 columns, the second one's values in column 3 from row 100 on. Times are not brought
// together here; sortRowsByTime and mergeRowsWithSameTime do that.
cv::Mat SavingManager::mergeMatrices(const QList<cv::Mat>& matrices) const
{
    int rows = 0;
    int columns = 1;
    for (const cv::Mat& m : matrices) {
        if (m.cols < 1)
            continue;
        rows += m.rows;
        columns += m.cols - 1;
    }
    cv::Mat result = filled(rows, columns);
    int firstRow = 0;
    int firstColumn = 1;
    for (const cv::Mat& m : matrices) {
        // Must skip the same matrices as the counting loop, or the offsets would run past the
        // result.
        if (m.cols < 1)
            continue;
        cv::Mat source;
        m.convertTo(source, CV_64F);
        for (int r = 0; r < source.rows; ++r) {
            result.at<double>(firstRow + r, 0) = source.at<double>(r, 0);
            for (int c = 1; c < source.cols; ++c)
                result.at<double>(firstRow + r, firstColumn + c - 1) = source.at<double>(r, c);
        }
        firstRow += source.rows;
        firstColumn += source.cols - 1;
    }
    return result;
}

// Sorts a list of row numbers and copies each row once. The matrix must hold doubles. Rows of
// equal time keep their order, which decides whose value wins in mergeRowsWithSameTime.
cv::Mat SavingManager::sortRowsByTime(const cv::Mat& matrix) const
{
    if (matrix.rows < 2 || matrix.cols < 1)
        return matrix.clone();
    std::vector<int> order(size_t(matrix.rows));
    std::iota(order.begin(), order.end(), 0);
    // Rows without a time go last; the CSV writer drops them.
    std::stable_sort(order.begin(), order.end(), [&matrix](int a, int b) {
        const double ta = matrix.at<double>(a, 0);
        const double tb = matrix.at<double>(b, 0);
        // The two NaN cases keep the comparison a strict weak ordering, which std::stable_sort
        // requires; plain < on NaN would not.
        if (std::isnan(ta))
            return false;
        return std::isnan(tb) || ta < tb;
    });
    cv::Mat result(matrix.rows, matrix.cols, matrix.type());
    for (int r = 0; r < matrix.rows; ++r)
        matrix.row(order[size_t(r)]).copyTo(result.row(r));
    return result;
}

// Joins neighbouring rows only, so the rows must be sorted by time first. The number of rows does
// not change: joined rows stay behind as NaN.
cv::Mat SavingManager::mergeRowsWithSameTime(const cv::Mat& matrix) const
{
    if (matrix.rows < 2 || matrix.cols < 1)
        return matrix;
    cv::Mat result = matrix.clone();
    // Times are equal when they agree in nine decimals as text, so 0.1234567891 and 0.1234567893
    // fall into one row.
    const auto printed = [&result](int row) { return QString::number(result.at<double>(row, 0), 'f', 9); };
    int r = 0;
    while (r < result.rows) {
        const double time = result.at<double>(r, 0);
        if (std::isnan(time)) {
            ++r;
            continue;
        }
        const QString key = printed(r);
        int later = r + 1;
        // Every later row of the run gives its values to the first one and is left empty.
        while (later < result.rows && !std::isnan(result.at<double>(later, 0)) && printed(later) == key) {
            // Column 0 is included: the emptied row loses its time too, and the first row takes
            // the later one's. Where both rows have a value, the later one wins.
            for (int c = 0; c < result.cols; ++c) {
                double& cell = result.at<double>(later, c);
                if (!std::isnan(cell)) {
                    result.at<double>(r, c) = cell;
                    cell = mFillValue;
                }
            }
            ++later;
        }
        r = later;
    }
    return result;
}

QStringList SavingManager::buildGraphNamesRow(const Models& models) const
{
    QStringList row{savingManagerConstants::timeColumnLabel};
    for (const auto& model : models)
        row << (model ? model->getName() : QString());
    return row;
}

// Leaves out Mean models, as the main matrix does, so that each name stands above its column.
QStringList SavingManager::buildConsoleTimeHeaderRow(const Models& models) const
{
    QStringList row{savingManagerConstants::timeColumnName};
    for (const auto& model : models)
        if (graphType(model) != nsTraceKinds::Mean)
            row << graphName(model);
    return row;
}

// Names every model, matching the stream matrices, which have a column for each.
QStringList SavingManager::buildTimeHeaderRow(const Models& models) const
{
    QStringList row{savingManagerConstants::timeColumnName};
    for (const auto& model : models)
        row << graphName(model);
    return row;
}

// Starts without a cell for the time column, unlike the other rows, so it is one cell shorter than
// the console time header.
QStringList SavingManager::buildSourceRow(const Models& models) const
{
    QStringList row;
    for (const auto& model : models) {
        if (graphType(model) == nsTraceKinds::Mean)
            continue;
        const int device = model ? model->getDeviceIdentifier() : -1;
        row << (device == antenna1Device   ? savingManagerConstants::antenna1Source
                : device == antenna2Device ? savingManagerConstants::antenna2Source
                                           : savingManagerConstants::consoleSource);
    }
    return row;
}

// A label without a placeholder is used as it is, and so is that of hdmiDevice. The antenna
// devices get a fixed 1 or 2, the others their zero-based channel index plus one: index 0 becomes
// 1.
QStringList SavingManager::buildChannelLabelsRow(const Models& models) const
{
    QStringList row{savingManagerConstants::timeColumnLabel};
    for (const auto& model : models) {
        const int device = model ? model->getDeviceIdentifier() : -1;
        const QString label = consoleDeviceLabels.value(device);
        if (!label.contains(QStringLiteral("%1")) || device == hdmiDevice)
            row << label;
        else if (device == antenna1Device)
            row << label.arg(1);
        else if (device == antenna2Device)
            row << label.arg(2);
        else
            row << label.arg(model->getChannelIndex() + 1);
    }
    return row;
}

// Key is the one from the matrix map, so key 3 means list position 2. The main matrix's -1, a key
// out of range or a model that is not Mean gives the time label alone.
QStringList SavingManager::buildDeinterleavedLabelRow(const Models& models, int key) const
{
    QStringList row{savingManagerConstants::timeColumnLabel};
    const int position = key - 1;
    if (position >= 0 && position < models.size() && graphType(models[position]) == nsTraceKinds::Mean)
        row << models[position]->getName();
    return row;
}

QStringList SavingManager::buildDeinterleavedTimeHeaderRow(const Models& models, int key) const
{
    QStringList row{savingManagerConstants::timeColumnName};
    const int position = key - 1;
    if (position >= 0 && position < models.size() && graphType(models[position]) == nsTraceKinds::Mean)
        row << graphName(models[position]);
    return row;
}

QStringList SavingManager::buildDeinterleavedSourceRow() const
{
    return {savingManagerConstants::timeColumnName, savingManagerConstants::consoleSource};
}
