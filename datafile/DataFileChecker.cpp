#include "datafile/DataFileCheck.h"

#include "datafile/HDF5ConsoleManager.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5ReadSafety.h"
#include "datafile/Hdf5RowBlocks.h"
#include "datafile/Hdf5VariableLength.h"
#include "datafile/Hdf5Reader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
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
// The walk reads datasets in blocks of this size; a recording's, only its first block.
constexpr qint64 kBlockBytes = qint64(16) << 20;
constexpr qint64 kRecordingBlockBytes = qint64(64) << 10;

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

// Reads the dataset in blocks of whole rows (first dimension) of at most blockBytes, all of
// them or, with firstBlockOnly, the first: the walk's memory stays far below the checker's
// ceiling whatever the file's datasets hold, and a recording's frames are touched where the
// loaders start (layout, chunk index, filters) without reading gigabytes.
void readDataset(hid_t dataset, qint64 blockBytes, bool firstBlockOnly)
{
    const hid_t stored = H5Dget_type(dataset);
    const hid_t native = stored >= 0 ? nativeTypeOf(stored) : -1;
    const hid_t space = H5Dget_space(dataset);
    if (native >= 0 && space >= 0) {
        QString refusal;
        // Within the same ceiling as the loaders: what they refuse they never read.
        const qint64 elements = Hdf5Reader::readableElements(dataset, native, -1, &refusal);
        const size_t size = H5Tget_size(native);
        const int rank = H5Sget_simple_extent_ndims(space);
        hsize_t dims[H5S_MAX_RANK] = {};
        if (elements > 0 && size > 0 && rank >= 0 && rank <= H5S_MAX_RANK
            && H5Sget_simple_extent_dims(space, dims, nullptr) == rank) {
            // elements > 0 bounds the product of the dimensions.
            hdf5rows::readInRowBlocks<char>(
                space, rank, dims, size, blockBytes, [&](hid_t memory, hid_t file, std::vector<char>& buffer) {
                    // Strings a failed read had allocated are freed with it.
                    hdf5vlen::ReadAllocations allocations;
                    const bool read =
                        H5Dread(dataset, native, memory, file, allocations.transfer(), buffer.data()) >= 0;
                    if (read) {
                        allocations.keep();
                        reclaim(native, memory == H5S_ALL ? space : memory, buffer.data());
                    }
                    return read && !firstBlockOnly;
                });
        }
    }
    if (space >= 0)
        H5Sclose(space);
    if (native >= 0)
        H5Tclose(native);
    if (stored >= 0)
        H5Tclose(stored);
}

struct Walk
{
    qint64 fileBytes = 0;
    // A recording: only the metadata the loaders touch, and the first block of each dataset.
    bool recording = false;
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
        readDataset(object, walk->recording ? kRecordingBlockBytes : kBlockBytes, walk->recording);
    } else if (info && info->type == H5O_TYPE_GROUP) {
        // The loaders list members in name order: the link-name index and its heap.
        hsize_t at = 0;
        H5Literate(object, H5_INDEX_NAME, H5_ITER_INC, &at, listName, nullptr);
    }
    H5Oclose(object);
    return 0;
}
// The registered readings of the modes that hand back (the console's is this layer's own).
QHash<QString, dataFileCheck::HandBack>& handBacks()
{
    static QHash<QString, dataFileCheck::HandBack> registered;
    return registered;
}

void printLeftOut(const QStringList& leftOut)
{
    for (const QString& line : leftOut) {
        QString single = line;
        single.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::fputs(single.toUtf8().append('\n').constData(), stdout);
    }
    std::fflush(stdout);
}
} // namespace

namespace dataFileCheck
{
void registerHandBack(const QString& mode, HandBack handBack)
{
    handBacks().insert(mode, handBack);
}

int runCheck(const QString& path, const QString& mode, const QString& handBackPath)
{
    // Every read below has the library decode attributes and convert records and strings, which
    // it does trusting the file's sizes: those are checked first (Hdf5ReadSafety.h).
    const QString damage = hdf5readsafety::damageBeforeReads(path, mode == QLatin1String(recordingMode));
    if (!damage.isEmpty()) {
        printLeftOut({damage});
        return damagedExitCode;
    }
    if (handsBack(mode) && !handBackPath.isEmpty()) {
        // The loader's own reading, here; the program opens only what it hands back.
        QStringList leftOut;
        if (mode == QLatin1String(consoleConfigurationMode)) {
            HDF5ConsoleManager::handBackChannels(path, handBackPath, &leftOut);
        } else if (const HandBack handBack = handBacks().value(mode)) {
            handBack(path, handBackPath, &leftOut);
        } else {
            // A checker without the loader's reading cannot vouch for the file.
            std::fprintf(stderr, "no reading registered for the check mode %s\n", qPrintable(mode));
            return 3;
        }
        printLeftOut(leftOut);
        return 0;
    }
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return 0;
    Walk walk;
    walk.recording = mode == QLatin1String(recordingMode);
    hsize_t bytes = 0;
    if (H5Fget_filesize(file, &bytes) >= 0)
        walk.fileBytes = qint64(bytes);
    hdf5readsafety::visitEveryObject(file, visitObject, &walk);
    H5Fclose(file);
    if (mode == QLatin1String(consoleConfigurationMode))
        HDF5ConsoleManager::readChannelsForCheck(path);
    return 0;
}

void limitThisProcess(qint64 fileBytes)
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
    lower(RLIMIT_CPU, rlim_t(checkerSecondsFor(fileBytes)));
}

bool handleCheckOption(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], checkOption) != 0)
        return false;
    limitThisProcess(QFileInfo(QFile::decodeName(argv[2])).size());
    *exitCode = runCheck(QFile::decodeName(argv[2]), argc > 3 ? QString::fromLatin1(argv[3]) : QString(),
                         argc > 4 ? QFile::decodeName(argv[4]) : QString());
    return true;
}
} // namespace dataFileCheck
