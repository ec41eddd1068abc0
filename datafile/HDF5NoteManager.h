#pragma once

#include <QList>
#include <QString>
#include <QTime>

#include "datafile/HDF5Manager.h"
#include "plotbase/NoteRecord.h" // time, title, text and the rich-text label

// Reads the notes of a data file: the root group "Note(s)" (or "Notes" when a file has no
// such group) holds one dataset per note, each one 32-byte record of four variable-length
// strings ("Title", "Time (hh:mm:ss:zzz)", "Text", "Graph associated").
//
// No meta-object of its own (no signals or slots): the stored note record of the console
// savers has the same name as the note value, and the two never meet in one unit.
class HDF5NoteManager : public HDF5Manager
{
public:
    explicit HDF5NoteManager(QObject* parent = nullptr);

    // The notes of the open file, in member-name order; empty without notes group.
    QList<NoteRecord> readNotes();
    // The notes of the given group, which is closed at the end.
    QList<NoteRecord> readNotesFromGroup(hid_t group);
    // The note compound type; the caller closes it.
    static hid_t noteType();

    struct RawNote
    {
        char* title;
        char* time;
        char* text;
        char* graph;
    };
    static NoteRecord noteFromRecord(const RawNote& record);
    static QString labelFor(const QString& title, const QString& text);

private:
    bool readNote(hid_t group, const QString& name, NoteRecord* note);
};
