#include "pluginframework/AnalysisFileReading.h"

#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Errors.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace
{
// The checker copies a one-dimensional trace in blocks of this many doubles (8 MiB), so that
// its memory stays far below its ceiling whatever the trace's length.
constexpr hsize_t kBlockElements = hsize_t(1) << 20;

// The group of that link name under location, opened or made.
hid_t groupIn(hid_t location, const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || bytes.isEmpty())
        return -1;
    if (H5Lexists(location, bytes.constData(), H5P_DEFAULT) > 0)
        return H5Gopen2(location, bytes.constData(), H5P_DEFAULT);
    return H5Gcreate2(location, bytes.constData(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
}

// Copies the dataset `name` of `from` into `to` as doubles, read as the loader reads it:
// within its read ceiling, converted to native doubles (a one-dimensional dataset in blocks).
// Returns the elements copied; 0 when nothing could be read, and then nothing is left in
// `to`; *refusal says why when the ceiling refused it.
qint64 copyDoubles(Hdf5Reader& reader, hid_t from, const QString& name, hid_t to, QString* refusal)
{
    if (from < 0 || to < 0 || name.isEmpty())
        return 0;
    const qint64 size = reader.readableElements(name, from, H5T_NATIVE_DOUBLE, analysisFile::traceBytes, refusal);
    if (size <= 0)
        return 0;
    const QByteArray bytes = name.toUtf8();
    // A dataset that serves as a trace's times and as values of the same group: copied once.
    if (H5Lexists(to, bytes.constData(), H5P_DEFAULT) > 0)
        return size;
    const hid_t source = H5Dopen2(from, bytes.constData(), H5P_DEFAULT);
    if (source < 0)
        return 0;
    const hid_t space = H5Dget_space(source);
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    const hsize_t total = hsize_t(size);
    const hid_t outSpace = H5Screate_simple(1, &total, nullptr);
    const hid_t target = outSpace >= 0 ? H5Dcreate2(to, bytes.constData(), H5T_IEEE_F64LE, outSpace, H5P_DEFAULT,
                                                    H5P_DEFAULT, H5P_DEFAULT)
                                       : -1;
    bool ok = space >= 0 && target >= 0;
    if (ok && rank == 1) {
        std::vector<double> block(size_t(std::min(total, kBlockElements)));
        for (hsize_t at = 0; ok && at < total; at += kBlockElements) {
            const hsize_t count = std::min(kBlockElements, total - at);
            const hid_t memory = H5Screate_simple(1, &count, nullptr);
            ok = memory >= 0 && H5Sselect_hyperslab(space, H5S_SELECT_SET, &at, nullptr, &count, nullptr) >= 0
                 && H5Sselect_hyperslab(outSpace, H5S_SELECT_SET, &at, nullptr, &count, nullptr) >= 0
                 && H5Dread(source, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, block.data()) >= 0
                 && H5Dwrite(target, H5T_NATIVE_DOUBLE, memory, outSpace, H5P_DEFAULT, block.data()) >= 0;
            if (memory >= 0)
                H5Sclose(memory);
        }
    } else if (ok) {
        // A scalar or a table: read whole, as the loader reads it.
        const QVector<double> values = analysisFile::readDoubles(reader, name, from, refusal);
        ok = values.size() == size
             && H5Dwrite(target, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.constData()) >= 0;
    }
    if (target >= 0)
        H5Dclose(target);
    if (outSpace >= 0)
        H5Sclose(outSpace);
    if (space >= 0)
        H5Sclose(space);
    H5Dclose(source);
    if (!ok) {
        if (target >= 0)
            H5Ldelete(to, bytes.constData(), H5P_DEFAULT);
        return 0;
    }
    return size;
}

QString damagedList(const QString& name)
{
    return QStringLiteral("%1: its list of members is damaged; only those listed before were read").arg(name);
}

bool isEmptyGroup(hid_t group)
{
    H5G_info_t info{};
    return H5Gget_info(group, &info) >= 0 && info.nlinks == 0;
}

// Every trace group of the file's "Traces", each with its times, copied under `out`'s.
void copyTraces(HDF5Manager& reading, HDF5Manager& writing, QStringList* leftOut)
{
    Hdf5Reader& reader = *reading.reader();
    const hid_t file = reading.fileId();
    const QString tracesName = analysisFile::tracesGroup;
    const hid_t traces = reader.openGroup(file, tracesName);
    if (traces < 0) {
        if (H5Lexists(file, tracesName.toUtf8().constData(), H5P_DEFAULT) > 0)
            *leftOut << QStringLiteral("%1: the group cannot be opened").arg(tracesName);
        return;
    }
    const hid_t outTraces = groupIn(writing.fileId(), tracesName);
    if (outTraces < 0) {
        H5Gclose(traces);
        *leftOut << QStringLiteral("%1: could not be handed back").arg(tracesName);
        return;
    }
    bool complete = true;
    const QStringList members = reader.getMemberNames(traces, &complete);
    if (!complete)
        *leftOut << damagedList(tracesName);
    int traceGroups = 0;
    for (const QString& member : members) {
        // Time groups are read with the traces whose times they hold.
        if (member.contains(dataFileVocabulary::timeColumnMarker, Qt::CaseInsensitive))
            continue;
        const QString shown = Hdf5Reader::unescapeName(member);
        const hid_t group = reader.openGroup(traces, member);
        if (group < 0) {
            *leftOut << QStringLiteral("%1: not a trace group").arg(shown);
            continue;
        }
        const QString timeName = reader.readStringAttribute(analysisFile::timeAxisHeader, group);
        QString refusal;
        const bool timed = analysisFile::findTimes(
            reader, traces, timeName, &refusal, [&](hid_t from, const QString& fromGroup, const QString& dataset) {
                const hid_t to = groupIn(outTraces, fromGroup);
                const qint64 copied = copyDoubles(reader, from, dataset, to, &refusal);
                if (to >= 0)
                    H5Gclose(to);
                return copied > 0;
            });
        if (!timed) {
            const QString reason = refusal.isEmpty() ? QStringLiteral("its times cannot be read") : refusal;
            *leftOut << QStringLiteral("%1: %2").arg(shown, reason);
            H5Gclose(group);
            continue;
        }
        const hid_t outGroup = groupIn(outTraces, member);
        bool listed = true;
        const QStringList datasets = reader.getMemberNames(group, &listed);
        for (const QString& dataset : datasets) {
            const qint64 copied = copyDoubles(reader, group, dataset, outGroup, &refusal);
            const QString name = shown + QLatin1Char('/') + Hdf5Reader::unescapeName(dataset);
            if (!refusal.isEmpty())
                *leftOut << QStringLiteral("%1: %2").arg(name, refusal);
            else if (copied <= 0)
                *leftOut << QStringLiteral("%1: it holds no values that can be read").arg(name);
            refusal.clear();
        }
        if (!listed)
            *leftOut << damagedList(shown);
        if (datasets.isEmpty())
            *leftOut << QStringLiteral("%1: it holds no traces").arg(shown);
        const bool kept = outGroup >= 0 && !isEmptyGroup(outGroup);
        if (kept)
            ++traceGroups;
        if (kept && !timeName.isEmpty()
            && !writing.writeStringAttribute(analysisFile::timeAxisHeader, timeName, outGroup))
            *leftOut << QStringLiteral("%1: could not be handed back").arg(shown);
        if (outGroup >= 0)
            H5Gclose(outGroup);
        H5Gclose(group);
    }
    // The groups made for traces left out go again: the loader finds no trace group that the
    // file's reading did not give, and no time group that gave nothing.
    for (const QString& name : reader.getMemberNames(outTraces)) {
        const hid_t group = reader.openGroup(outTraces, name);
        const bool empty = group >= 0 && isEmptyGroup(group);
        if (group >= 0)
            H5Gclose(group);
        if (empty)
            H5Ldelete(outTraces, name.toUtf8().constData(), H5P_DEFAULT);
    }
    H5Gclose(outTraces);
    H5Gclose(traces);
    // No trace could be handed back: no "Traces" either, and the loader refuses the file with
    // what was left out.
    if (traceGroups == 0)
        H5Ldelete(writing.fileId(), tracesName.toUtf8().constData(), H5P_DEFAULT);
}
} // namespace

namespace analysisFile
{
hid_t openObject(hid_t location, const QString& name, H5I_type_t kind)
{
    if (location < 0 || name.isEmpty())
        return -1;
    const QByteArray bytes = name.toUtf8();
    hdf5errors::QuietErrors quiet;
    if (H5Lexists(location, bytes.constData(), H5P_DEFAULT) <= 0)
        return -1;
    const hid_t object = H5Oopen(location, bytes.constData(), H5P_DEFAULT);
    if (object < 0)
        return -1;
    if (H5Iget_type(object) != kind) {
        H5Oclose(object);
        return -1;
    }
    return object;
}

QVector<double> readDoubles(Hdf5Reader& reader, const QString& name, hid_t location, QString* refusal, qint64 maxBytes)
{
    const qint64 size = reader.readableElements(name, location, H5T_NATIVE_DOUBLE, maxBytes, refusal);
    if (size <= 0)
        return {};
    return reader.readDoubles(name, location, hsize_t(size));
}

bool handBack(const QString& path, const QString& out, QStringList* leftOut)
{
    HDF5Manager reading;
    HDF5Manager writing;
    if (!HDF5Manager::beginHandBack(reading, path, writing, out))
        return false;
    hdf5errors::QuietErrors quiet;
    Hdf5Reader& reader = *reading.reader();
    const QString type = reader.readStringAttribute(dataFileVocabulary::fileTypeAttribute, reading.fileId());
    // Another type of file is refused by its type: nothing more of it is read.
    if (type == nsHDF5::fileTypeNames.key(nsHDF5::Analysis) || type == nsHDF5::fileTypeNames.key(nsHDF5::Combined)) {
        const QString demo = reader.readStringAttribute(dataFileVocabulary::demoAttribute, reading.fileId());
        if (!demo.isEmpty()
            && !writing.writeStringAttribute(dataFileVocabulary::demoAttribute, demo, writing.fileId()))
            *leftOut << QStringLiteral("%1: could not be handed back").arg(dataFileVocabulary::demoAttribute);
        copyTraces(reading, writing, leftOut);
    }
    return true;
}
} // namespace analysisFile
