/*
 * Supplies HDF5 with a file driver over POSIX calls that remembers the first write error of each
 * open file and can drop writes on request. createAccessList registers the driver and returns an
 * access list; for files opened with it, the library calls the functions entered in driverClass.
 * Each open file has one RecordingFile, which those functions reach through its leading H5FD_t and
 * fileOf reaches from a file identifier. The mutex protects only the driver's registration, not
 * the fields of an open file.
 */
#include "datafile/RecordingFileDriver.h"

#include <H5FDpublic.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The largest value of the signed off_t, 2^63 - 1 when it has 8 bytes, so that accepted addresses
// can be cast to off_t.
constexpr haddr_t maxAddress = (haddr_t(1) << (8 * sizeof(off_t) - 1)) - 1;

// Shared by all files of this driver; a negative value means no limit.
std::atomic<qint64> writeLimit{-1};

// Created by openFile and deleted by closeFile.
struct RecordingFile
{
    H5FD_t pub; // must come first: the library sees this part
    int fd = -1;
    // The end of the space the library has allocated, which may differ from the file's size until
    // truncateFile runs.
    haddr_t eoa = 0;
    // The file's size as known from opening, writing and truncating.
    haddr_t eof = 0;
    dev_t device = 0;
    ino_t inode = 0;
    // Stays set until the file is closed.
    bool discard = false;
    int failedErrno = 0;
};

// The cast holds only while pub is the first member.
RecordingFile* self(H5FD_t* file)
{
    return reinterpret_cast<RecordingFile*>(file);
}
const RecordingFile* self(const H5FD_t* file)
{
    return reinterpret_cast<const RecordingFile*>(file);
}

void noteFailure(RecordingFile* file, int error)
{
    // Only the first error is kept until it is taken, so later ones cannot hide the cause. An
    // error of 0 becomes EIO, as 0 stands for no failure.
    if (file->failedErrno == 0)
        file->failedErrno = error ? error : EIO;
}

H5FD_t* openFile(const char* name, unsigned flags, hid_t, haddr_t maxaddr)
{
    if (!name || !*name || maxaddr == 0 || maxaddr > maxAddress)
        return nullptr;
    int openFlags = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
    if (flags & H5F_ACC_TRUNC)
        openFlags |= O_TRUNC;
    if (flags & H5F_ACC_CREAT)
        openFlags |= O_CREAT;
    if (flags & H5F_ACC_EXCL)
        openFlags |= O_EXCL;
    // The mode matters only when the file is created, and the umask narrows it.
    const int fd = ::open(name, openFlags | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) < 0) {
        ::close(fd);
        return nullptr;
    }
    auto* file = new RecordingFile;
    // The library fills in its public part after this function returns.
    std::memset(&file->pub, 0, sizeof(file->pub));
    file->fd = fd;
    file->eof = haddr_t(info.st_size);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    return &file->pub;
}

herr_t closeFile(H5FD_t* handle)
{
    RecordingFile* file = self(handle);
    // A failing close(2) must not fail the library's close (see the header): what matters
    // was checked by the flush before.
    ::close(file->fd);
    delete file;
    return 0;
}

// Compares device and inode, not names, so the library recognises one file opened through two
// paths. Inode numbers are unique only within a device.
int compareFiles(const H5FD_t* a, const H5FD_t* b)
{
    const RecordingFile* x = self(a);
    const RecordingFile* y = self(b);
    if (x->device != y->device)
        return x->device < y->device ? -1 : 1;
    if (x->inode != y->inode)
        return x->inode < y->inode ? -1 : 1;
    return 0;
}

herr_t queryFeatures(const H5FD_t*, unsigned long* flags)
{
    // The last flag declares that the default driver can read the files too; the others let the
    // library gather small accesses into larger ones.
    if (flags)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE
                 | H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
    return 0;
}

haddr_t getEoa(const H5FD_t* file, H5FD_mem_t)
{
    return self(file)->eoa;
}

herr_t setEoa(H5FD_t* file, H5FD_mem_t, haddr_t address)
{
    self(file)->eoa = address;
    return 0;
}

haddr_t getEof(const H5FD_t* file, H5FD_mem_t)
{
    return self(file)->eof;
}

// Hands out the driver's record instead of the descriptor; fileOf depends on this.
herr_t getHandle(H5FD_t* file, hid_t, void** handle)
{
    if (!handle)
        return -1;
    *handle = file;
    return 0;
}

herr_t readFile(H5FD_t* handle, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer)
{
    RecordingFile* file = self(handle);
    // The last comparison catches a sum that wraps around, which could otherwise look smaller than
    // eoa.
    if (address == HADDR_UNDEF || address + size > file->eoa || address + size < address)
        return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // pread may return fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t n = ::pread(file->fd, out, size, off_t(address));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            // Past the end of the file: the library expects zeros.
            std::memset(out, 0, size);
            break;
        }
        out += n;
        address += haddr_t(n);
        size -= size_t(n);
    }
    return 0;
}

herr_t writeFile(H5FD_t* handle, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void* buffer)
{
    RecordingFile* file = self(handle);
    if (address == HADDR_UNDEF || address + size > file->eoa || address + size < address)
        return -1;
    // Reports success without writing, and leaves eof unchanged.
    if (file->discard)
        return 0;
    const qint64 limit = writeLimit.load();
    // The end of the write counts, not its length: with a limit of 1000, 100 bytes at 900 pass,
    // while 200 bytes at 900 fail before anything is written.
    if (limit >= 0 && qint64(address + size) > limit) {
        noteFailure(file, ENOSPC);
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pwrite(file->fd, in, size, off_t(address));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 is treated as a full disk, since retrying might never advance.
        if (n <= 0) {
            noteFailure(file, n < 0 ? errno : ENOSPC);
            return -1;
        }
        in += n;
        address += haddr_t(n);
        size -= size_t(n);
        // Updated after each partial write, so eof stays right even if a later part fails.
        if (address > file->eof)
            file->eof = address;
    }
    return 0;
}

// Brings the file's size to eoa, cutting it or extending it.
herr_t truncateFile(H5FD_t* handle, hid_t, hbool_t)
{
    RecordingFile* file = self(handle);
    if (file->eoa == file->eof)
        return 0;
    if (file->discard)
        return 0;
    const qint64 limit = writeLimit.load();
    if (limit >= 0 && qint64(file->eoa) > limit) {
        noteFailure(file, ENOSPC);
        return -1;
    }
    if (::ftruncate(file->fd, off_t(file->eoa)) < 0) {
        noteFailure(file, errno);
        return -1;
    }
    file->eof = file->eoa;
    return 0;
}

herr_t lockFile(H5FD_t* handle, hbool_t readWrite)
{
    // LOCK_NB fails at once instead of waiting for another holder. ENOSYS, meaning locks are not
    // supported, counts as success.
    if (::flock(self(handle)->fd, (readWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) < 0 && errno != ENOSYS)
        return -1;
    return 0;
}

herr_t unlockFile(H5FD_t* handle)
{
    if (::flock(self(handle)->fd, LOCK_UN) < 0 && errno != ENOSYS)
        return -1;
    return 0;
}

H5FD_class_t driverClass()
{
    H5FD_class_t c;
    // Callbacks not assigned below stay null, which tells the library they are absent.
    std::memset(&c, 0, sizeof(c));
    c.name = "orvex_recording";
    c.maxaddr = maxAddress;
    // With the weak degree the file stays open until the last object in it is closed, so closeFile
    // can run later than H5Fclose.
    c.fc_degree = H5F_CLOSE_WEAK;
    c.open = openFile;
    c.close = closeFile;
    c.cmp = compareFiles;
    c.query = queryFeatures;
    c.get_eoa = getEoa;
    c.set_eoa = setEoa;
    c.get_eof = getEof;
    c.get_handle = getHandle;
    c.read = readFile;
    c.write = writeFile;
    c.truncate = truncateFile;
    c.lock = lockFile;
    c.unlock = unlockFile;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::memcpy(c.fl_map, map, sizeof(map));
    return c;
}

const H5FD_class_t recordingDriverClass = driverClass();
std::mutex registration;
hid_t driverId = -1;

void unregisterDriver()
{
    std::lock_guard<std::mutex> lock(registration);
    if (driverId >= 0 && H5Iis_valid(driverId) > 0)
        H5FDunregister(driverId);
    driverId = -1;
}

hid_t registeredDriver()
{
    std::lock_guard<std::mutex> lock(registration);
    // Shutting the library down invalidates the identifier, so it is checked on each call and the
    // driver registered again if needed.
    if (driverId < 0 || H5Iis_valid(driverId) <= 0) {
        driverId = H5FDregister(&recordingDriverClass);
        // The library shuts down at exit and cannot while a driver of ours is registered;
        // handlers run in reverse order, so this one (added after the library's) runs first.
        static bool exitHandlerAdded = false;
        if (driverId >= 0 && !exitHandlerAdded) {
            std::atexit(unregisterDriver);
            exitHandlerAdded = true;
        }
    }
    return driverId;
}

// The driver's own record of an open file; null for a file of another driver.
RecordingFile* fileOf(hid_t file)
{
    if (file < 0)
        return nullptr;
    const hid_t access = H5Fget_access_plist(file);
    if (access < 0)
        return nullptr;
    const hid_t driver = H5Pget_driver(access);
    H5Pclose(access);
    // Must precede the cast below: another driver's handle points to something else.
    if (driver < 0 || driver != registeredDriver())
        return nullptr;
    void* handle = nullptr;
    if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || !handle)
        return nullptr;
    return static_cast<RecordingFile*>(handle);
}
} // namespace

namespace recordingfile
{
// The caller closes the list. On failure the result is -1, which Hdf5Writer::createFile refuses.
hid_t createAccessList()
{
    const hid_t driver = registeredDriver();
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    if (access < 0 || driver < 0 || H5Pset_driver(access, driver, nullptr) < 0) {
        if (access >= 0)
            H5Pclose(access);
        return -1;
    }
    return access;
}

// Reports a failure once: taking it clears it, so the next call gives false until another write
// fails. Without a failure, reason is left unchanged.
bool takeWriteFailure(hid_t file, QString* reason)
{
    RecordingFile* record = fileOf(file);
    if (!record || record->failedErrno == 0)
        return false;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(record->failedErrno));
    record->failedErrno = 0;
    return true;
}

// From here on writes and truncations succeed without reaching the disk, so the library can still
// flush and close a file whose writing has failed.
void discardWrites(hid_t file)
{
    if (RecordingFile* record = fileOf(file))
        record->discard = true;
}

// Takes effect at once for files already open; a negative value lifts the limit.
void setWriteLimitForTests(qint64 bytes)
{
    writeLimit.store(bytes);
}
} // namespace recordingfile
