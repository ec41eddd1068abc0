#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A stand-in for the file checker (datafile/DataFileCheck.h): a shell script at `path` that
// runs `body` with the checker's arguments ("--check-data-file <file> <mode> <hand-back path>").
inline QString writeCheckerScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
