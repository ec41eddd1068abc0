#include "datafile/DataFileCheck.h"

#include "datafile/HDF5ConsoleManager.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Reader.h"

#include <QFile>
#include <QString>

#include <hdf5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/resource.h>

// The checker's side of the file check: the walk through the file, then the reads of the
// loader the mode names. Kept apart from the loading side, which the plug-ins' copies of the
// data-file core carry without the loaders.
namespace
{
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
} // namespace

namespace dataFileCheck
{
int runCheck(const QString& path, const QString& mode, const QString& handBackPath)
{
    if (handsBack(mode) && !handBackPath.isEmpty()) {
        // The loader's own reading, here; the program opens only what it hands back.
        QStringList leftOut;
        HDF5ConsoleManager::handBackChannels(path, handBackPath, &leftOut);
        for (const QString& line : qAsConst(leftOut)) {
            QString single = line;
            single.replace(QLatin1Char('\n'), QLatin1Char(' '));
            std::fputs(single.toUtf8().append('\n').constData(), stdout);
        }
        std::fflush(stdout);
        return 0;
    }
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
    if (mode == QLatin1String(consoleConfigurationMode))
        HDF5ConsoleManager::readChannelsForCheck(path);
    return 0;
}

void limitThisProcess()
{
    // Soft limits: the process that reaches one fails its allocation or gets SIGXCPU.
    const auto lower = [](int resource, rlim_t value) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0)
            return;
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > value)
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
        setrlimit(resource, &limit);
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of shadow address space: no memory ceiling there.
#else
    lower(RLIMIT_AS, rlim_t(checkerMemoryBytes));
#endif
    lower(RLIMIT_CPU, rlim_t(checkerSeconds));
}

bool handleCheckOption(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], checkOption) != 0)
        return false;
    limitThisProcess();
    *exitCode = runCheck(QFile::decodeName(argv[2]), argc > 3 ? QString::fromLatin1(argv[3]) : QString(),
                         argc > 4 ? QFile::decodeName(argv[4]) : QString());
    return true;
}
} // namespace dataFileCheck
