#pragma once

// Small helpers of the tests that read what the program wrote or start what it built.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QtTest>

// The whole file; empty when it cannot be opened.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes data as the whole file (one the program finds where it will write or read).
inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// The folder of the program and its plug-ins: ORVEX_BIN_DIR as ctest sets it, else the build's
// bin folder beside the tests' own.
inline QString binDir()
{
    const QByteArray dir = qgetenv("ORVEX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : QString::fromLocal8Bit(dir);
}
