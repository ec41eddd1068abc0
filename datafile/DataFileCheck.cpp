#include "datafile/DataFileCheck.h"

#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Reader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QVariant>

#include <hdf5.h>

#include <cstring>
#include <vector>

namespace
{
const char* const kCheckerProperty = "orvexDataFileChecker";

// A checker that takes longer than this (plus a second per 50 MB of file) is stuck in the
// damaged file and counts as failed.
constexpr int kBaseTimeoutMs = 20000;
constexpr qint64 kBytesPerExtraSecond = 50LL << 20;

// Gives back what the library allocated for the variable-length members of the elements read.
void reclaim(hid_t nativeType, hid_t space, void* buffer)
{
    if (H5Tdetect_class(nativeType, H5T_VLEN) > 0 || H5Tdetect_class(nativeType, H5T_STRING) > 0)
        H5Dvlen_reclaim(nativeType, space, H5P_DEFAULT, buffer);
}

// The native memory type the loaders would read the stored type into; -1 for a kind of
// data no loader reads (references, opaque data).
hid_t nativeTypeOf(hid_t stored)
{
    const H5T_class_t kind = H5Tget_class(stored);
    if (kind == H5T_REFERENCE || kind == H5T_OPAQUE || kind == H5T_NO_CLASS)
        return -1;
    return H5Tget_native_type(stored, H5T_DIR_DEFAULT);
}

void readAttribute(hid_t object, const char* name, qint64 fileBytes)
{
    const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
    if (attribute < 0)
        return;
    const hid_t stored = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    const hid_t native = stored >= 0 ? nativeTypeOf(stored) : -1;
    const hssize_t elements = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const size_t size = native >= 0 ? H5Tget_size(native) : 0;
    // An attribute lives in its object's header: never more than the file holds.
    if (native >= 0 && elements > 0 && size > 0 && qint64(elements) <= fileBytes / qint64(size)) {
        std::vector<char> buffer(size_t(elements) * size);
        if (H5Aread(attribute, native, buffer.data()) >= 0)
            reclaim(native, space, buffer.data());
    }
    if (native >= 0)
        H5Tclose(native);
    if (space >= 0)
        H5Sclose(space);
    if (stored >= 0)
        H5Tclose(stored);
    H5Aclose(attribute);
}

herr_t visitAttribute(hid_t object, const char* name, const H5A_info_t*, void* data)
{
    readAttribute(object, name, *static_cast<qint64*>(data));
    return 0;
}

void readDataset(hid_t dataset)
{
    const hid_t stored = H5Dget_type(dataset);
    const hid_t native = stored >= 0 ? nativeTypeOf(stored) : -1;
    if (native >= 0) {
        QString refusal;
        // Within the same ceiling as the loaders: what they refuse they never read.
        const qint64 elements = Hdf5Reader::readableElements(dataset, native, -1, &refusal);
        const size_t size = H5Tget_size(native);
        if (elements > 0 && size > 0) {
            std::vector<char> buffer(size_t(elements) * size);
            const hid_t space = H5Dget_space(dataset);
            if (space >= 0 && H5Dread(dataset, native, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0)
                reclaim(native, space, buffer.data());
            if (space >= 0)
                H5Sclose(space);
        }
        H5Tclose(native);
    }
    if (stored >= 0)
        H5Tclose(stored);
}

struct Walk
{
    qint64 fileBytes = 0;
};

herr_t listName(hid_t, const char*, const H5L_info_t*, void*)
{
    return 0;
}

herr_t visitObject(hid_t root, const char* name, const H5O_info_t* info, void* data)
{
    Walk* walk = static_cast<Walk*>(data);
    const hid_t object = H5Oopen(root, name, H5P_DEFAULT);
    if (object < 0)
        return 0;
    hsize_t index = 0;
    H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_INC, &index, visitAttribute, &walk->fileBytes);
    if (info && info->type == H5O_TYPE_DATASET) {
        readDataset(object);
    } else if (info && info->type == H5O_TYPE_GROUP) {
        // The loaders list members in name order: the link-name index and its heap.
        hsize_t at = 0;
        H5Literate(object, H5_INDEX_NAME, H5_ITER_INC, &at, listName, nullptr);
    }
    H5Oclose(object);
    return 0;
}

QMutex gPassedMutex;
// Files that passed: path -> (size, modification time in ms).
QHash<QString, QPair<qint64, qint64>> gPassed;

QPair<qint64, qint64> stamp(const QFileInfo& info)
{
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}
} // namespace

namespace dataFileCheck
{
int runCheck(const QString& path)
{
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return 0;
    Walk walk;
    hsize_t bytes = 0;
    if (H5Fget_filesize(file, &bytes) >= 0)
        walk.fileBytes = qint64(bytes);
    H5Ovisit(file, H5_INDEX_NAME, H5_ITER_INC, visitObject, &walk);
    H5Fclose(file);
    return 0;
}

bool handleCheckOption(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], checkOption) != 0)
        return false;
    *exitCode = runCheck(QFile::decodeName(argv[2]));
    return true;
}

void setCheckerProgram(const QString& program)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kCheckerProperty, program);
}

QString checkerProgram()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kCheckerProperty).toString() : QString();
}

bool checkBeforeOpening(const QString& path, QString* reason)
{
    const QString program = checkerProgram();
    const QFileInfo info(path);
    if (program.isEmpty() || !info.isFile())
        return true;
    const QString key = info.absoluteFilePath();
    {
        QMutexLocker lock(&gPassedMutex);
        if (gPassed.value(key, {-1, -1}) == stamp(info))
            return true;
    }
    QProcess checker;
    checker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    checker.setStandardOutputFile(QProcess::nullDevice());
    checker.start(program, {QString::fromLatin1(checkOption), key});
    const int timeout = kBaseTimeoutMs + int(qMin<qint64>(info.size() / kBytesPerExtraSecond, 600) * 1000);
    if (!checker.waitForStarted(timeout)) {
        // Nothing learnt about the file: the checker itself is missing.
        qWarning("The file checker %s could not be started: %s", qPrintable(program),
                 qPrintable(checker.errorString()));
        return true;
    }
    const bool finished = checker.waitForFinished(timeout);
    if (!finished) {
        checker.kill();
        checker.waitForFinished();
    }
    if (finished && checker.exitStatus() == QProcess::NormalExit && checker.exitCode() == 0) {
        QMutexLocker lock(&gPassedMutex);
        gPassed.insert(key, stamp(info));
        return true;
    }
    if (reason) {
        if (!finished)
            *reason = QStringLiteral("reading it did not end within %1 s").arg(timeout / 1000);
        else if (checker.exitStatus() == QProcess::CrashExit)
            *reason = QStringLiteral("reading it crashed the file check");
        else
            *reason = QStringLiteral("the file check failed (exit code %1)").arg(checker.exitCode());
    }
    return false;
}
} // namespace dataFileCheck
