#pragma once

#include <QMetaType>
#include <QString>
#include <QTime>

// One note of a recording, copied by value between the note dialog, the plots, the data
// file and the analyzers.
struct NoteRecord
{
    QTime time = QTime(0, 0);   // time of day on the plot's time axis
    QString title;
    QString text;               // plain text
    QString label;              // rich text built from title and text
};
