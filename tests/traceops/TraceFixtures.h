#pragma once

// Analysis files written and read through the plain HDF5 C API, independently of the
// program's writer and loader: the layout of a trace analysis file (/Traces/<group>/<trace>
// values, the group's "Time Axis Header", /Traces/Time(s)/<axis> times).

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QListWidget>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <hdf5.h>

#include "pluginframework/Operation.h"
#include "tests/pluginframework/TraceFileWriter.h"

namespace fixtures
{
using Trace = QPair<QString, QVector<double>>;

// An analysis file whose traces share the time axis "Time(s)".
inline void writeAnalysisFile(const QString& path, const QVector<double>& times, const QList<Trace>& traces)
{
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Analysis"), QString());
    tracefile::doublesIn(file, "/Traces/Time(s)", "Time(s)", times);
    for (const Trace& trace : traces) {
        const QByteArray groupPath = QByteArray("/Traces/") + trace.first.toUtf8();
        const hid_t group = tracefile::group(file, groupPath.constData());
        tracefile::doubles(group, trace.first.toUtf8().constData(), trace.second);
        tracefile::stringAttribute(group, "Time Axis Header", QStringLiteral("Time(s)"));
        H5Gclose(group);
    }
    H5Fclose(file);
}

inline QVector<double> seconds(int n)
{
    QVector<double> t;
    for (int i = 0; i < n; ++i)
        t << i;
    return t;
}

// A whole 1-D dataset as doubles; empty when it cannot be read.
inline QVector<double> readDoubles(const QString& path, const QString& dataset)
{
    QVector<double> values;
    hid_t file = -1;
    H5E_BEGIN_TRY { file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT); } H5E_END_TRY;
    if (file < 0)
        return values;
    hid_t d = -1;
    H5E_BEGIN_TRY { d = H5Dopen2(file, dataset.toUtf8().constData(), H5P_DEFAULT); } H5E_END_TRY;
    if (d >= 0) {
        const hid_t space = H5Dget_space(d);
        values.resize(int(H5Sget_simple_extent_npoints(space)));
        if (!values.isEmpty())
            H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        H5Sclose(space);
        H5Dclose(d);
    }
    H5Fclose(file);
    return values;
}

inline QString readStringAttribute(const QString& path, const QString& object, const char* name)
{
    QString text;
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return text;
    const hid_t o = H5Oopen(file, object.toUtf8().constData(), H5P_DEFAULT);
    if (o >= 0) {
        const hid_t a = H5Aopen(o, name, H5P_DEFAULT);
        if (a >= 0) {
            const hid_t type = H5Aget_type(a);
            if (H5Tis_variable_str(type) > 0) {
                char* value = nullptr;
                H5Aread(a, type, &value);
                text = QString::fromUtf8(value);
                H5free_memory(value);
            } else {
                QByteArray buffer(int(H5Tget_size(type)), '\0');
                H5Aread(a, type, buffer.data());
                text = QString::fromUtf8(buffer.constData());
            }
            H5Tclose(type);
            H5Aclose(a);
        }
        H5Oclose(o);
    }
    H5Fclose(file);
    return text;
}

// The names of the members of a group, in storage order.
inline QStringList memberNames(const QString& path, const QString& groupPath)
{
    QStringList names;
    hid_t file = -1;
    H5E_BEGIN_TRY { file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT); } H5E_END_TRY;
    if (file < 0)
        return names;
    const hid_t group = H5Gopen2(file, groupPath.toUtf8().constData(), H5P_DEFAULT);
    if (group >= 0) {
        H5G_info_t info;
        H5Gget_info(group, &info);
        for (hsize_t i = 0; i < info.nlinks; ++i) {
            char name[512] = {0};
            H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
            names << QString::fromUtf8(name);
        }
        H5Gclose(group);
    }
    H5Fclose(file);
    return names;
}

inline QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

inline QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The traces list of an operation's form with exactly the chosen traces selected, as a user
// picks them.
inline void selectTraces(QWidget* form, const QStringList& chosen)
{
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(chosen.contains(list->item(i)->text()));
}

// The files and tags an operation reports as failed, from whichever thread runs it.
struct ErrorRecorder
{
    QMutex mutex;
    QList<QPair<QString, QString>> reports;
    void attach(Operation& op)
    {
        QObject::connect(
            &op, &Operation::sendErrorFile, &op,
            [this](const QString& file, const QString& tag) {
                QMutexLocker lock(&mutex);
                reports.append({file, tag});
            },
            Qt::DirectConnection);
    }
};
} // namespace fixtures
