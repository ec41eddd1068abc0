#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <hdf5.h>

#include "datafile/Hdf5Reader.h"

// How the trace loaders read an analysis file: "Traces/<trace group>/<values>", each group's
// "Time Axis Header" naming its times. Shared by the trace loader and by the file checker's
// reading of an analysis file (DataFileCheck.h), which hands back what it read, so the two
// meet the file in the same order with the same types.
namespace analysisFile
{
inline const QString tracesGroup = QStringLiteral("Traces");
inline const QString timeGroup = QStringLiteral("Time(s)");
inline const QString timeAxisHeader = QStringLiteral("Time Axis Header");
// A trace becomes a list of points of two doubles each: its values may fill half a container.
constexpr qint64 traceBytes = Hdf5Reader::containerBytes / 2;

// The member of location opened when it is an object of the kind asked for (H5I_GROUP,
// H5I_DATASET); -1 otherwise (missing, or a dataset where a group is expected and the other
// way round), without error output.
hid_t openObject(hid_t location, const QString& name, H5I_type_t kind);

// The whole dataset as doubles, sized from the dataset in 64 bits against the read ceiling
// (Hdf5Reader::readableElements); empty when it cannot be read. A dataset over the ceiling
// is not read and *refusal says why.
QVector<double> readDoubles(Hdf5Reader& reader, const QString& name, hid_t location, QString* refusal,
                            qint64 maxBytes = traceBytes);

// Finds a trace group's times as the loaders do: in the group named by its time name under
// "Traces" when there is one, else in "Traces/Time(s)"; there the dataset of the time name,
// else (when that gave nothing) the group's first member. read(group, dataset) reads one
// dataset and says whether it gave any element; it is not called again once *refusal is set.
// Returns whether times were found.
template <class Read>
bool findTimes(Hdf5Reader& reader, hid_t traces, const QString& timeName, QString* refusal, Read read)
{
    hid_t group = timeName.isEmpty() ? -1 : reader.openGroup(traces, timeName);
    QString groupName = timeName;
    if (group < 0) {
        group = reader.openGroup(traces, timeGroup);
        groupName = timeGroup;
    }
    if (group < 0)
        return false;
    bool found = read(group, groupName, timeName);
    if (!found && refusal->isEmpty()) {
        const QStringList members = reader.getMemberNames(group);
        if (!members.isEmpty())
            found = read(group, groupName, members.first());
    }
    H5Gclose(group);
    return found;
}

// The checker's reading (DataFileCheck.h's HandBack): reads the header and every trace group
// of `path` as the trace loader does and writes what it read into the new file `out`; a trace
// group or dataset it could not read is left out and named with the reason in *leftOut. A file
// of another type is handed back with its header only (its loader then names the type).
bool handBack(const QString& path, const QString& out, QStringList* leftOut);
} // namespace analysisFile
