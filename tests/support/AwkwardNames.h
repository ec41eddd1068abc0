#pragma once

#include <QDir>
#include <QString>
#include <QtTest>

// Folder and file names that a first-free-name rule must keep as they are: the markers a Qt
// pattern fills in, spaces, dots, letters beyond Latin-1. One table for every writer of a free
// name: a data column "folder" (made below a test's own folder) and "stem" (a file name without
// its extension).
namespace awkwardNames
{
inline void addRows()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("stem");
    const QString plain = QStringLiteral("plain");
    const QString rec = QStringLiteral("rec");
    QTest::newRow("plain") << plain << rec;
    QTest::newRow("folder Mouse%1") << QStringLiteral("Mouse%1") << rec;
    QTest::newRow("folder run %3") << QStringLiteral("run %3") << rec;
    QTest::newRow("folder %1%2%3") << QStringLiteral("%1%2%3") << rec;
    QTest::newRow("folder with spaces") << QStringLiteral("a day's runs") << rec;
    QTest::newRow("folder with dots") << QStringLiteral("v1.2.orvex") << rec;
    QTest::newRow("folder unicode") << QStringLiteral("Maus ü 鼠") << rec;
    QTest::newRow("file %1 %2") << plain << QStringLiteral("rec %1 %2");
    QTest::newRow("file %3 everywhere") << QStringLiteral("%3") << QStringLiteral("%3");
    QTest::newRow("file with dots") << QStringLiteral("a.b") << QStringLiteral("r.e.c");
    QTest::newRow("file unicode") << plain << QStringLiteral("Été 鼠");
}

// The row's folder made below root, as an absolute path.
inline QString makeFolder(const QString& root, const QString& folder)
{
    const QString path = QDir(root).filePath(folder);
    QDir().mkpath(path);
    return path;
}
} // namespace awkwardNames
