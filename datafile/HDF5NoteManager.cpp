/*
 * Turns the note datasets of an open data file into note values the program can show. readNotes()
 * finds the group, readNotesFromGroup() goes through its members and closes it, and readNote()
 * loads the first record of each, which noteFromRecord() converts. The raw record holds C strings
 * allocated during the read, so they are copied into Qt strings before they are given back. A
 * member that cannot be read as a note is left out without a message.
 */
#include "datafile/HDF5NoteManager.h"

#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5VariableLength.h"

#include <algorithm>
#include <cstddef>

// The read writes char pointers straight into a RawNote at these offsets. Four pointers of 8 bytes
// make 32, so this builds only where pointers are 64 bits wide.
static_assert(sizeof(HDF5NoteManager::RawNote) == 32 && offsetof(HDF5NoteManager::RawNote, time) == 8
                  && offsetof(HDF5NoteManager::RawNote, text) == 16 && offsetof(HDF5NoteManager::RawNote, graph) == 24,
              "the stored note record: four strings 8 bytes apart");

namespace {
const QString kNotesGroup = QStringLiteral("Note(s)");
const QString kNotesGroupOther = QStringLiteral("Notes");
// "13:05:09:250" is read as 13:05:09 and 250 ms.
const QString kTimeFormat = QStringLiteral("hh:mm:ss:zzz");
// More records than this in one note dataset is not a note.
constexpr hssize_t kMaxRecords = 1 << 16;
} // namespace

HDF5NoteManager::HDF5NoteManager(QObject* parent) : HDF5Manager(parent) {}

hid_t HDF5NoteManager::noteType()
{
    return hdf5vlen::noteType();
}

QString HDF5NoteManager::labelFor(const QString& title, const QString& text)
{
    // Titles and texts come from files: they are shown as text, never as markup.
    return QStringLiteral("- <b>%1</b> -<br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped());
}

// A null string becomes an empty text, and a time that does not fit the format gives an invalid
// QTime.
NoteRecord HDF5NoteManager::noteFromRecord(const RawNote& record)
{
    NoteRecord note;
    note.title = record.title ? QString::fromUtf8(record.title) : QString();
    note.text = record.text ? QString::fromUtf8(record.text) : QString();
    note.time = QTime::fromString(record.time ? QString::fromUtf8(record.time) : QString(), kTimeFormat);
    note.label = labelFor(note.title, note.text);
    return note;
}

bool HDF5NoteManager::readNote(hid_t group, const QString& name, NoteRecord* note)
{
    const QByteArray bytes = name.toUtf8();
    hdf5errors::QuietErrors quiet;
    const hid_t dataset = H5Dopen2(group, bytes.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return false;
    const hid_t space = H5Dget_space(dataset);
    // A failed query gives -1, which the range test below rejects, so the identifiers are still
    // closed at the end.
    const hssize_t records = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    bool ok = false;
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    if (records >= 1 && records <= kMaxRecords && rank >= 0 && rank <= H5S_MAX_RANK) {
        // The first record is the note, and only it is read: the file checker reads a data
        // file's first block of each dataset, and no string past it is touched here.
        hsize_t start[H5S_MAX_RANK] = {};
        hsize_t count[H5S_MAX_RANK];
        std::fill(count, count + H5S_MAX_RANK, hsize_t(1));
        const hsize_t one = 1;
        const hid_t memory = H5Screate_simple(1, &one, nullptr);
        // Start 0 and count 1 in each dimension select the first element; a scalar dataset (rank
        // 0) has no dimensions to select from.
        const bool selected = rank == 0 || H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0;
        RawNote record{nullptr, nullptr, nullptr, nullptr};
        const hid_t type = noteType();
        // Strings a failed read had allocated are freed with it.
        hdf5vlen::ReadAllocations allocations;
        if (memory >= 0 && selected
            && H5Dread(dataset, type, memory, rank == 0 ? H5S_ALL : space, allocations.transfer(), &record) >= 0) {
            // From here the strings are released by H5Dvlen_reclaim() and no longer by
            // allocations, so they are freed once.
            allocations.keep();
            *note = noteFromRecord(record);
            ok = true;
            H5Dvlen_reclaim(type, memory, H5P_DEFAULT, &record);
        }
        H5Tclose(type);
        if (memory >= 0)
            H5Sclose(memory);
    }
    if (space >= 0)
        H5Sclose(space);
    H5Dclose(dataset);
    return ok;
}

QList<NoteRecord> HDF5NoteManager::readNotesFromGroup(hid_t group)
{
    QList<NoteRecord> notes;
    if (group < 0)
        return notes;
    for (const QString& name : getMemberNames(group)) {
        NoteRecord note;
        if (readNote(group, name, &note))
            notes.append(note);
    }
    H5Gclose(group);
    return notes;
}

QList<NoteRecord> HDF5NoteManager::readNotes()
{
    if (!isFileOpen())
        return {};
    // If neither group opens, the negative identifier gives an empty list.
    hid_t group = openGroup(kNotesGroup);
    if (group < 0)
        group = openGroup(kNotesGroupOther);
    return readNotesFromGroup(group);
}
