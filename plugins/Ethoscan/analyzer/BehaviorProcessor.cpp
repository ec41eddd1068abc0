/*
 * Reads chosen traces from a delimited text file or an HDF5 file and hands them on as lists of
 * points, time against value. loadData walks through the text line by line; loadDataH5 finds out
 * which layout the file has and passes it to loadRecording or loadAnalysisTraces, which pair a
 * member's datasets with its time axis through readDatasets and traceOf. One Loaded object goes
 * along the whole way and gathers traces, names, skipped members, losses and a refusal. Once a
 * refusal is set, readColumn yields nothing more and finish answers with an empty result instead
 * of a partial one.
 */
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"

#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Reader.h"
#include "pluginframework/AnalysisFileReading.h"
#include "pluginframework/RecordingLayout.h"
#include "pluginframework/TraceCsvHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {
// Serves twice: as the group opened in the file and, for analysis files, as the key under which
// the chosen members stand in the HeaderMap.
const QString kTraces = QStringLiteral("Traces");
const QString kTimeGroup = QStringLiteral("Time(s)");
const QString kTimeAxisHeader = QStringLiteral("Time Axis Header");
const QString kFileType = QStringLiteral("FileType");
// A trace becomes a list of points of two doubles each: its values may fill half a container.
constexpr qint64 kTraceBytes = Hdf5Reader::containerBytes / 2;

hid_t openQuietly(const QString& path)
{
    // The guard lives until the return, so a failed open shows only in the negative id, which the
    // caller has to test.
    if (path.isEmpty())
        return -1;
    hdf5errors::QuietErrors quiet;
    return H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
}

// A group under location; -1, without error output, when it is missing or no group.
hid_t openGroup(hid_t location, const QString& name)
{
    return analysisFile::openObject(location, name, H5I_GROUP);
}

// Takes the -1 of a failed openGroup too, so callers can close without testing first.
void closeGroup(hid_t group)
{
    if (group >= 0)
        H5Gclose(group);
}

// Every member chosen under a key, the most recently chosen first.
QStringList chosenUnder(const HeaderMap& headers, const QString& key)
{
    QStringList members;
    // A key that is not in the map gives an empty range and so an empty list, which callers read
    // as nothing chosen there.
    const auto range = headers.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        members.append(it.value());
    return members;
}

// A type name that is not in the table gives NoFileType, which loadDataH5 then judges together
// with the file's suffix.
int fileTypeOf(Hdf5Reader& reader, hid_t file)
{
    hdf5errors::QuietErrors quiet;
    return nsHDF5::fileTypeNames.value(reader.readStringAttribute(kFileType, file), nsHDF5::NoFileType);
}
} // namespace

const QString BehaviorProcessor::loadingText = QStringLiteral("Loading data...");

BehaviorProcessor::BehaviorProcessor(QObject* parent) : AbstractProcessor(parent)
{
}

// The first entry of columnIdxList yields no trace: times always come from cell 0, and entry i
// fills trace i - 1. With {0, 3, 5} there are two traces, column 3 in traces[0] and column 5 in
// traces[1]. No names are filled in on this path.
void BehaviorProcessor::loadData(QString path, QList<int> columnIdxList)
{
    if (isBusy())
        return;
    reportStarted(loadingText);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFinished(loadingText);
        return;
    }
    // At least 1, because percent divides by it.
    const qint64 size = std::max<qint64>(1, file.size());
    qint64 bytesRead = 0;
    const auto percent = [&] { return int(std::min<qint64>(100, 100 * bytesRead / size)); };
    const int traceCount = std::max(0, columnIdxList.size() - 1);
    QVector<QVector<QPointF>> traces;
    qint64 lineCounter = 0;
    int headerLines = 0;
    bool headerMode = true;
    Loaded out; // its refusal: the first cell read that is no number
    while (!file.atEnd() && out.refusal.isEmpty()) {
        ++lineCounter;
        if (isCanceled()) {
            // A cancelled load does not pass through finish, so the lines read so far are dropped.
            reportCanceled();
            file.close();
            return;
        }
        const QByteArray raw = file.readLine();
        bytesRead += raw.size();
        const QStringList cells = traceCsv::cells(QString::fromUtf8(raw));
        // The header as the module's column chooser read it (TraceCsvHeader.h).
        headerMode = headerMode && traceCsv::isHeaderLine(cells, headerLines);
        if (headerMode) {
            ++headerLines;
            emit reportProgress(loadingText, percent());
            continue;
        }
        // Sized at the first data line, so a file of header lines alone ends with no traces at all
        // rather than with empty ones.
        if (traces.size() < traceCount)
            traces.resize(traceCount);
        // A cell read as 0 would be a wrong sample: the file is refused, naming the line.
        const auto number = [&out, lineCounter](const QString& cell) {
            bool ok = false;
            const double value = cell.toDouble(&ok);
            // Only the first bad cell is kept. The rest of its line is still gone through, then
            // the loop condition ends the reading.
            if (!ok && out.refusal.isEmpty())
                out.refusal = QStringLiteral("Line %1: \"%2\" is not a number.").arg(lineCounter).arg(cell.trimmed().left(40));
            return value;
        };
        for (int i = 1; i < columnIdxList.size(); ++i) {
            const int d = columnIdxList.at(i);
            // A short line or a missing cell adds no point to this trace only, so traces of one
            // file can differ in length. The test comes before the time is parsed: a line without
            // any chosen value is not refused for its time cell.
            if (d < 0 || d >= cells.size() || traceCsv::isMissing(cells.at(d)))
                continue;
            // Converted before the value, so when both cells are bad the message names the time.
            const double time = number(cells.value(0));
            traces[i - 1].append(QPointF(time, number(cells.at(d))));
        }
        if (lineCounter % 1000 == 0)
            emit reportProgress(loadingText, percent());
    }
    file.close();
    out.traces = traces;
    finish(path, out);
}

// Three ways lead on from here: an analysis file read through HDF5Manager, a file whose own type
// says analysis, and a recording. The headers must be keyed to match, by "Traces" for the first
// two and by source group for the last.
void BehaviorProcessor::loadDataH5(QString path, HeaderMap headers)
{
    if (isBusy())
        return;
    if (HDF5Manager::isAnalysisFile(path)) {
        // Read as the file checker hands it back, never the file from outside; what the
        // checker left out is said with the rest.
        HDF5Manager analysis;
        if (!analysis.openAnalysisFile(path)) {
            // Said by the data-file layer; the empty answer ends the load.
            emit finishedLoading({}, {});
            return;
        }
        reportStarted(loadingText);
        Loaded out;
        const QStringList leftOut = analysis.checkerLeftOut();
        const hid_t traces = openGroup(analysis.fileId(), kTraces);
        // The group was opened only to learn whether it exists. After this the id serves just as a
        // sign, negative for missing, and must not be used for reading.
        closeGroup(traces);
        // Nothing of it could be handed back: refused with the checker's reasons.
        if (!leftOut.isEmpty() && traces < 0)
            out.refusal = leftOut.join(QStringLiteral("; "));
        else
            loadAnalysisTraces(analysis.fileId(), headers, out);
        // The checker's omissions are put in front of the losses found while reading, so both
        // reach the user in one list.
        out.lost = leftOut + out.lost;
        finish(path, out);
        return;
    }
    // The checker got through this file just now (isAnalysisFile above takes one it cannot get
    // through for an analysis file, which the analysis reader refuses with why).
    const hid_t file = openQuietly(path);
    if (file < 0) {
        // Checked on the GUI thread a moment ago; gone or changed since. An empty answer
        // still tells the module that this load has ended.
        emit finishedLoading({}, {});
        return;
    }
    Hdf5Reader reader;
    const int type = fileTypeOf(reader, file);
    // The type attribute decides only for files with this suffix. Any other file that is not
    // marked as analysis is read as a recording, whatever its type says.
    const bool checked = QFileInfo(path).suffix().contains(QLatin1String("orvex"));
    Loaded out;
    if (type == nsHDF5::Analysis) {
        reportStarted(loadingText);
        loadAnalysisTraces(file, headers, out);
    } else if (!checked || type == nsHDF5::Data || type == nsHDF5::Combined) {
        reportStarted(loadingText);
        loadRecording(file, headers, out);
    } else {
        // Not a data file of traces: the module has told the user already.
        H5Fclose(file);
        emit finishedLoading({}, {});
        return;
    }
    // All groups are closed again by the loaders before the file is, and finish works on the
    // copied values alone.
    H5Fclose(file);
    finish(path, out);
}

// Ends a load in one of two ways. A refusal outweighs everything else: the error is shown, the
// answer is empty, and skipped members and losses go unmentioned. Otherwise those two are
// announced before the traces, and the finished report comes last in both cases.
void BehaviorProcessor::finish(const QString& path, Loaded& out)
{
    if (!out.refusal.isEmpty()) {
        HDF5Manager::showReadError(path, out.refusal);
        emit finishedLoading({}, {});
        reportFinished(loadingText);
        return;
    }
    if (!out.skipped.isEmpty())
        emit membersSkipped(out.skipped);
    if (!out.lost.isEmpty())
        emit partsNotLoaded(out.lost);
    emit finishedLoading(out.traces, out.names);
    reportFinished(loadingText);
}

QVector<double> BehaviorProcessor::readColumn(Hdf5Reader& reader, const QString& name, hid_t group, Loaded& out)
{
    if (group < 0 || name.isEmpty() || !out.refusal.isEmpty())
        return {};
    hdf5errors::QuietErrors quiet;
    const qint64 size = reader.readableElements(name, group, H5T_NATIVE_DOUBLE, kTraceBytes, &out.refusal);
    if (size <= 0)
        return {};
    return reader.readDoubles(name, group, hsize_t(size));
}

// Looks for the axis in two places. If the traces group has a member named like the axis, that
// group is used, with the dataset of the same name or else its first one. Otherwise the shared
// "Time(s)" group must hold a dataset of exactly that name; its first dataset is no substitute, as
// it may belong to other traces. An empty result makes the caller skip the member.
QVector<double> BehaviorProcessor::analysisTimes(Hdf5Reader& reader, hid_t traces, const QString& axis, Loaded& out)
{
    if (axis.isEmpty())
        return {};
    const QString groupName = reader.getMemberNames(traces).contains(axis) ? axis : kTimeGroup;
    const hid_t group = openGroup(traces, groupName);
    if (group < 0)
        return {};
    const QStringList sets = reader.getMemberNames(group);
    QString set;
    if (sets.contains(axis))
        set = axis;
    else if (groupName == axis && !sets.isEmpty())
        set = sets.first();
    const QVector<double> times = readColumn(reader, set, group, out);
    closeGroup(group);
    return times;
}

QVector<QPointF> BehaviorProcessor::traceOf(const QString& name, const QVector<double>& times,
                                            const QVector<double>& values, Loaded& out)
{
    if (times.size() != values.size())
        out.lost.append(QStringLiteral("%1: %2 values and %3 times, %4 points loaded")
                            .arg(name)
                            .arg(values.size())
                            .arg(times.size())
                            .arg(std::min(times.size(), values.size())));
    // A value dataset shorter than its times ends the trace there (no invented zeros); a
    // longer one is cut at the last time value.
    const int n = std::min(times.size(), values.size());
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.append(QPointF(times.at(i), values.at(i)));
    return points;
}

namespace {
// Names unique within one load: the member's name, with the dataset's when the member holds
// several, and with the source group's when another group gave the same name.
class TraceNamer
{
public:
    // The names as stored; a trace is named as the user named the channel ("/" is stored escaped).
    QString name(const QString& storedGroup, const QString& storedMember, const QString& storedDataset, int datasetCount)
    {
        const QString group = Hdf5Reader::unescapeName(storedGroup);
        const QString member = Hdf5Reader::unescapeName(storedMember);
        const QString dataset = Hdf5Reader::unescapeName(storedDataset);
        QString name = datasetCount > 1 ? member + QLatin1Char(' ') + dataset : member;
        // With member "Ch1" in groups "A" and "B", the first becomes "Ch1" and the second "B Ch1".
        // Analysis files pass no group, so there a repeated name goes straight to the numbering
        // below.
        if (mUsed.contains(name) && !group.isEmpty())
            name = group + QLatin1Char(' ') + name;
        // The number is always added to this fixed base, giving "Ch1 (2)" and then "Ch1 (3)", not
        // "Ch1 (2) (3)".
        const QString base = name;
        for (int copy = 2; mUsed.contains(name); ++copy)
            name = QStringLiteral("%1 (%2)").arg(base).arg(copy);
        mUsed.insert(name);
        return name;
    }

private:
    QSet<QString> mUsed;
};
} // namespace

// Goes over the file's source groups twice, first to count datasets for the progress and then to
// read them. Chosen groups that the file lacks are listed as lost up front, since neither pass
// would meet them.
void BehaviorProcessor::loadRecording(hid_t file, const HeaderMap& headers, Loaded& out)
{
    Hdf5Reader reader;
    hid_t traces = openGroup(file, kTraces);
    // A pulse generator's recording: its inputs are the one source (RecordingLayout.h).
    const bool inputs = traces < 0 && (traces = openGroup(file, recordingLayout::inputsGroup)) >= 0;
    if (traces < 0) {
        out.lost.append(QStringLiteral("%1: not in the file").arg(kTraces));
        return;
    }
    hdf5errors::QuietErrors quiet;
    const QStringList groups = inputs ? QStringList{recordingLayout::inputsGroup} : reader.getMemberNames(traces);
    const auto openSource = [&](const QString& g) {
        // In the inputs layout the source is the top-level group itself, so it is opened from the
        // file and not from within traces.
        return inputs ? openGroup(file, g) : openGroup(traces, g);
    };
    const auto openMember = [inputs](hid_t source, const QString& m) {
        return openGroup(source, inputs ? recordingLayout::inputValuesPath(m) : m);
    };
    for (const QString& g : headerGroups(headers)) {
        if (!groups.contains(g))
            for (const QString& m : chosenUnder(headers, g))
                out.lost.append(QStringLiteral("%1/%2: not in the file").arg(g, m));
    }
    int total = 0;
    for (const QString& g : groups) {
        const hid_t source = openSource(g);
        for (const QString& m : chosenUnder(headers, g)) {
            const hid_t member = openMember(source, m);
            total += reader.getMemberNames(member).size();
            closeGroup(member);
        }
        closeGroup(source);
    }
    // At least 1, because readDatasets divides by it; the members chosen may hold no datasets.
    total = std::max(1, total);
    TraceNamer namer;
    int done = 0;
    for (const QString& g : groups) {
        const QStringList members = chosenUnder(headers, g);
        if (members.isEmpty())
            continue;
        // Tested before the source is opened, so leaving the loop here leaves no group open.
        if (!out.refusal.isEmpty())
            break;
        const hid_t source = openSource(g);
        const hid_t timeGroup = openGroup(source, kTimeGroup);
        for (const QString& m : members) {
            const hid_t member = openMember(source, m);
            if (member < 0) {
                out.lost.append(QStringLiteral("%1/%2: not in the file").arg(g, m));
                continue;
            }
            bool listed = true;
            const QStringList datasets = reader.getMemberNames(member, &listed);
            if (!listed)
                out.lost.append(QStringLiteral("%1/%2: its datasets cannot all be listed, %3 were found")
                                    .arg(g, m)
                                    .arg(datasets.size()));
            else if (datasets.isEmpty())
                out.lost.append(QStringLiteral("%1/%2: it holds no dataset").arg(g, m));
            const QString timeName =
                inputs ? recordingLayout::inputsTime : reader.readStringAttribute(kTimeAxisHeader, member);
            // Read anew for each member, as the attribute may name a different axis for each. If
            // the time group is missing, this comes back empty and the member is skipped below.
            const QVector<double> times = readColumn(reader, timeName, timeGroup, out);
            if (!out.refusal.isEmpty()) {
                closeGroup(member);
                // Leaves only the member loop; the time group and the source are still closed
                // after it.
                break;
            }
            if (times.isEmpty()) {
                out.skipped.append(g + QLatin1Char('/') + m);
                // The datasets of a skipped member were counted in total, so they count as done
                // too, or the progress would stop short of 100.
                done += datasets.size();
                closeGroup(member);
                continue;
            }
            readDatasets(
                reader, member, g + QLatin1Char('/') + m, datasets, times,
                [&](const QString& d) { return namer.name(g, m, d, datasets.size()); }, done, total, out);
            closeGroup(member);
        }
        closeGroup(timeGroup);
        closeGroup(source);
    }
    closeGroup(traces);
}

// Needs a total of at least 1. done is shared by all members of a load, so the progress runs on
// from one to the next: with 3 of 8 datasets done it reports 37.
void BehaviorProcessor::readDatasets(Hdf5Reader& reader, hid_t member, const QString& prefix,
                                     const QStringList& datasets, const QVector<double>& times,
                                     const std::function<QString(const QString&)>& nameOf, int& done, int total,
                                     Loaded& out)
{
    for (const QString& d : datasets) {
        const QVector<double> values = readColumn(reader, d, member, out);
        ++done;
        if (!values.isEmpty()) {
            out.traces.append(traceOf(prefix + QLatin1Char('/') + d, times, values, out));
            // Appended together with the trace, so both lists keep the same index. A dataset
            // without values is given no name and so does not use one up.
            out.names.append(nameOf(d));
        } else if (out.refusal.isEmpty()) {
            out.lost.append(QStringLiteral("%1/%2: it holds no values that can be read").arg(prefix, d));
        }
        emit reportProgress(loadingText, std::min(100, 100 * done / total));
    }
}

// The members lie directly under "Traces" here, without source groups between, and each finds its
// times through analysisTimes.
void BehaviorProcessor::loadAnalysisTraces(hid_t file, const HeaderMap& headers, Loaded& out)
{
    Hdf5Reader reader;
    const hid_t traces = openGroup(file, kTraces);
    if (traces < 0) {
        out.lost.append(QStringLiteral("%1: not in the file").arg(kTraces));
        return;
    }
    hdf5errors::QuietErrors quiet;
    QStringList members;
    for (const QString& m : chosenUnder(headers, kTraces)) {
        // Time axes sit among the traces in this layout, so a chosen member with "time(s)" in its
        // name, in any case, is passed over silently.
        if (!m.contains(QLatin1String("time(s)"), Qt::CaseInsensitive))
            members.append(m);
    }
    int total = 0;
    for (const QString& m : members) {
        const hid_t member = openGroup(traces, m);
        total += reader.getMemberNames(member).size();
        closeGroup(member);
    }
    total = std::max(1, total);
    TraceNamer namer;
    int done = 0;
    for (const QString& m : members) {
        const hid_t member = openGroup(traces, m);
        if (member < 0) {
            out.lost.append(QStringLiteral("%1/%2: not in the file").arg(kTraces, m));
            continue;
        }
        const QStringList datasets = reader.getMemberNames(member);
        if (datasets.isEmpty())
            out.lost.append(QStringLiteral("%1/%2: it holds no traces").arg(kTraces, m));
        const QString timeName = reader.readStringAttribute(kTimeAxisHeader, member);
        const QVector<double> times = analysisTimes(reader, traces, timeName, out);
        if (!out.refusal.isEmpty()) {
            closeGroup(member);
            break;
        }
        if (times.isEmpty()) {
            out.skipped.append(kTraces + QLatin1Char('/') + m);
            done += datasets.size();
            closeGroup(member);
            continue;
        }
        readDatasets(
            reader, member, kTraces + QLatin1Char('/') + m, datasets, times,
            [&](const QString& d) { return namer.name(QString(), m, d, datasets.size()); }, done, total, out);
        closeGroup(member);
    }
    closeGroup(traces);
}
