#include "usb/DataModel.h"

#include "common/SystemMemory.h"
#include "realtime/ArtifactFilterOperation.h"
#include "realtime/RealTimeOperation.h"
#include "usb/ContainerStorage.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

namespace {

// The storages of the large containers (below) are blocks of megabytes, each freed a few
// seconds after a new one about as large took its place: every one must be a mapping of its
// own, unmapped whole when freed. The C library maps a block above its threshold, but raises the
// threshold to the size of every mapped block freed (up to 32 MiB): from then on the next
// storages come from the heap, and a storage freed there leaves a hole the next one, a little
// larger, does not fit, while the recording's blocks and the display's smaller allocations
// settle in it. The heap then grows a storage at a time for as long as the program records, and
// the memory resident with it, while what is in use stays flat. A threshold that is set stays.
void mapLargeStorages()
{
#ifdef __GLIBC__
    static const bool set = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    Q_UNUSED(set);
#endif
}

QSharedPointer<QCPGraphDataContainer> newPointContainer()
{
    mapLargeStorages();
    QSharedPointer<QCPGraphDataContainer> container(new QCPGraphDataContainer);
    container->setAutoSqueeze(true);
    return container;
}

bool lessByKey(const QCPGraphData &a, const QCPGraphData &b)
{
    return a.key < b.key;
}

// Makes room for `count` more points at the end of `storage` and returns the first of them
// (zero until written). QVector's resize would construct every new point by a call of the
// point's constructor, which QCustomPlot does not inline; copies of one point are inline.
QCPGraphData *grow(QVector<QCPGraphData> &storage, int count)
{
    const int at = storage.size();
    storage.insert(storage.end(), count, QCPGraphData());
    return storage.data() + at;
}

// Containers of this size and above get their storage from the model (stepStorage), not from
// QCustomPlot's own growth and compaction, which copy the whole container in one call.
constexpr int ownStorageSize = 65536;
// Points copied into new storage per point appended: the copy of a whole window is done while
// an eighth of it arrives.
constexpr int copiesPerAppend = 8;
constexpr int minimumCopyStep = 4096;
constexpr int storagePhases = 8;

// The points of new storage of `capacity` made resident: as far as a steady window fills it, up
// to the room that starts its next move, and on by what arrives while that move's copy catches
// up (a point in copiesPerAppend, a budget more for the last step). The rest is never written.
qint64 residentPoints(qint64 capacity, qint64 size, int budget, int phase)
{
    const qint64 wanted = size * (storagePhases + phase) / (4 * storagePhases);
    return std::min(capacity, capacity - wanted + size / copiesPerAppend + budget);
}

int nextStoragePhase()
{
    static std::atomic<int> next{0};
    return next++ % storagePhases;
}

// Memory that holds no kept point goes back to the system in steps of at most this size.
constexpr std::size_t releaseStepBytes = std::size_t(2) << 20;

// Gives back the whole pages inside [from, to), at most one step of them from `from` on, and
// returns where the next step starts. The memory reads as zeros afterwards.
const char *releasePages(const char *from, const char *to)
{
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (end > start + releaseStepBytes)
        end = start + releaseStepBytes;
    if (start >= end)
        return from;
#ifdef __linux__
    madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
#endif
    return reinterpret_cast<const char *>(end);
}

} // namespace

// Storage for a large container's next move, reserved and made resident on the page thread
// before the move starts: the display thread then writes no page of it first (not even the
// header the allocator writes into a new mapping, nor the first copy steps, which a populating
// queued at the move's start does not reach in time).
struct PreparedPointStorage
{
    std::mutex mutex;
    bool asked = false;     // display thread only
    bool ready = false;     // under mutex
    QVector<QCPGraphData> storage; // under mutex
};

namespace {

// The page work of the point stores, done on a thread of its own so that it does not hold up
// the display:
// - Populating: new storage is made resident before the display thread writes it. A window of
//   a live trace is several megabytes, and every page of it written for the first time would
//   cost that thread a page fault (the system zeroes the page). Populating keeps the contents
//   of a page already there (a write on the display thread at the same time is kept), and a
//   range freed in the meantime is only made resident again, so it does no harm. It goes a
//   quarter megabyte per call: whole windows made resident 2 MiB per call made the display's
//   slowest ticks wait up to 6 ms beside it on two cores. (At the lowest priority the thread
//   fell behind the writes on a loaded machine.) A page the thread has not reached yet is
//   faulted in by its writer, as without it.
// - Collapsing: a window is read at every display tick a few points per pixel column, spread
//   over the whole window: with ordinary 4 KiB pages nearly every column costs the processor a
//   page-table walk. Written storage is collapsed into 2 MiB pages a large page at a time:
//   collapsing copies the pages and may wait for the system to make room. It keeps the
//   contents (whatever owns the memory by then). The storage is not marked for large pages,
//   so pages written later come small at once rather than as a 2 MiB page zeroed (and perhaps
//   compacted for) in the writing call.
// - Preparing: the storage of a container's next move is reserved and made resident here, some
//   time before the move needs it.
// - Freeing: storage swapped out goes back to the system here (unmapping it whole is one long
//   call).
// Requests beyond the queue's bound are not queued: the display thread then faults the pages in
// itself, the pages stay small, the storage is given back there a step at a time.
class PageWorker
{
public:
    static constexpr std::size_t largePage = std::size_t(2) << 20;

    static PageWorker &instance()
    {
        static PageWorker worker;
        return worker;
    }

    // Asks for the whole large pages inside [from, to) to be collapsed.
    void collapse(const char *from, const char *to)
    {
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + largePage - 1) & ~(largePage - 1);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(largePage - 1);
        if (start < end && mCollapsing)
            (void)push(Job{Job::Collapse, start, end, {}, {}});
    }

    // Asks for the whole pages inside [from, to) to be made resident and writable.
    void populate(const char *from, const char *to)
    {
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
        if (start < end && mPopulating)
            (void)push(Job{Job::Populate, start, end, {}, {}});
    }

    // Asks for storage of `capacity` points, resident for its first `filled`, to be handed to
    // `target` when done; false when the queue is full.
    bool prepare(const std::shared_ptr<PreparedPointStorage> &target, int capacity, int filled)
    {
        if (!mPopulating)
            return false;
        Job job{Job::Prepare, std::uintptr_t(capacity), std::uintptr_t(filled), {}, {}};
        job.target = target;
        return push(std::move(job));
    }

    // Takes `storage` to free it; false (and `storage` left as it was) when the queue is full.
    bool free(QVector<QCPGraphData> &storage)
    {
        Job job{Job::Free, 0, 0, {}, {}};
        job.storage.swap(storage);
        if (push(std::move(job)))
            return true;
        storage.swap(job.storage);
        return false;
    }

private:
    struct Job
    {
        enum Kind { Collapse, Populate, Free, Prepare } kind;
        std::uintptr_t start; // Prepare: the capacity
        std::uintptr_t end;   // Prepare: the points made resident
        QVector<QCPGraphData> storage;
        std::shared_ptr<PreparedPointStorage> target;
    };
    static constexpr std::size_t maximumJobs = 256;
    // Collapsing goes a large page at a time, so that a stop is seen soon; populating a
    // quarter megabyte at a time, so that no call holds the address space long.
    static constexpr std::size_t step = largePage;
    static constexpr std::size_t populateStep = std::size_t(256) << 10;

    PageWorker()
    {
#if defined(__linux__)
        mPopulating = true;
        // Where the system makes no large pages, no collapsing is asked.
        QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        mCollapsing = setting.open(QIODevice::ReadOnly) && !setting.readAll().contains("[never]");
#endif
    }

    ~PageWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
            mWake.notify_one();
        }
        if (mThread.joinable())
            mThread.join();
    }

    bool push(Job job)
    {
#if defined(__linux__)
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStop || mJobs.size() >= maximumJobs)
            return false;
        if (!mThread.joinable())
            mThread = std::thread([this] { run(); });
        mJobs.push_back(std::move(job));
        mWake.notify_one();
        return true;
#else
        Q_UNUSED(job);
        return false;
#endif
    }

    void run()
    {
#if defined(__linux__)
#ifndef MADV_COLLAPSE
        constexpr int MADV_COLLAPSE = 25;
#endif
        pthread_setname_np(pthread_self(), "StorePages");
        for (;;) {
            Job job{Job::Free, 0, 0, {}, {}};
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [this] { return mStop || !mJobs.empty(); });
                if (mStop)
                    return;
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
            if (job.kind == Job::Free) {
                // Its pages go back a step at a time (as the storage it held would be unmapped
                // in one call), then the storage itself with the job; storage still shared
                // with a copy is only let go.
                const char *data = reinterpret_cast<const char *>(job.storage.constData());
                const char *end = job.storage.isDetached()
                    ? data + std::size_t(job.storage.capacity()) * sizeof(QCPGraphData)
                    : data;
                for (const char *at = data, *next = nullptr; at < end; at = next) {
                    next = releasePages(at, end);
                    if (next == at)
                        break;
                    std::lock_guard<std::mutex> lock(mMutex);
                    if (mStop)
                        return;
                }
                continue;
            }
            if (job.kind == Job::Prepare) {
                if (job.target.use_count() == 1)
                    continue; // its model has gone
                QVector<QCPGraphData> storage;
                storage.reserve(int(job.start));
                // Whole pages from the one the storage starts in (the allocator wrote its header
                // there) to the one its resident points end in, each step whole pages too: a
                // step that ended inside a page would leave that page out.
                const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
                const auto data = reinterpret_cast<std::uintptr_t>(storage.constData());
                const std::uintptr_t from = data & ~(page - 1);
                const std::uintptr_t to = std::min((data + job.end * sizeof(QCPGraphData) + page - 1) & ~(page - 1),
                                                   (data + job.start * sizeof(QCPGraphData)) & ~(page - 1));
                for (std::uintptr_t at = from; at < to; at += populateStep) {
                    if (!SystemMemory::makeResident(reinterpret_cast<const void *>(at),
                                                    qint64(std::min<std::uintptr_t>(populateStep, to - at)))) {
                        mPopulating = false;
                        break;
                    }
                    std::lock_guard<std::mutex> lock(mMutex);
                    if (mStop)
                        return;
                }
                std::lock_guard<std::mutex> lock(job.target->mutex);
                job.target->storage.swap(storage);
                job.target->ready = true;
                continue;
            }
            const bool populating = job.kind == Job::Populate;
            const std::size_t stride = populating ? populateStep : step;
            for (std::uintptr_t at = job.start; at < job.end; at += stride) {
                const std::size_t length = std::min<std::uintptr_t>(stride, job.end - at);
                if (populating && !SystemMemory::makeResident(reinterpret_cast<const void *>(at), qint64(length))) {
                    mPopulating = false; // a system without populating: not asked again
                    break;
                }
                if (!populating && madvise(reinterpret_cast<void *>(at), length, MADV_COLLAPSE) != 0 && errno == EINVAL) {
                    mCollapsing = false; // a system without collapsing: not asked again
                    break;
                }
                std::lock_guard<std::mutex> lock(mMutex);
                if (mStop)
                    return;
            }
        }
#endif
    }

    std::atomic<bool> mCollapsing{false};
    std::atomic<bool> mPopulating{false};
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    bool mStop = false;
    std::thread mThread;
};

} // namespace

DataModel::DataModel(QObject *parent)
    : QObject(parent)
    , mData(newPointContainer())
    , mJournal(QSharedPointer<Journal>::create())
{
    mJournal->phase = nextStoragePhase();
}

DataModel::DataModel(const DataModel &other, QObject *parent)
    : QObject(parent)
    , mDeviceIdentifier(other.mDeviceIdentifier)
    , mGraphType(other.mGraphType)
    , mDataIndex(other.mDataIndex)
    , mReferenceIndex(other.mReferenceIndex)
    , mGraph(other.mGraph)
    , mGraphObject(other.mGraphObject)
    , mData(other.mData)
    , mJournal(other.mJournal)
    , mExtraIndex1(other.mExtraIndex1)
    , mExtraIndex2(other.mExtraIndex2)
    , mName(other.mName)
    , mChannelIndex(other.mChannelIndex)
    , mOperation(other.mOperation)
    , mOwnsOperation(false)
{
}

DataModel::~DataModel()
{
    mData->clear();
    if (mOwnsOperation && mOperation) {
        mOperation->reset();
        delete mOperation.data();
    }
}

void DataModel::setDeviceIdentifier(const int &deviceIdentifier) { mDeviceIdentifier = deviceIdentifier; }
int DataModel::getDeviceIdentifier() const { return mDeviceIdentifier; }
void DataModel::setGraphType(const int &graphType) { mGraphType = graphType; }
int DataModel::getGraphType() const { return mGraphType; }
void DataModel::setDataIndex(int dataIndex) { mDataIndex = dataIndex; }
int DataModel::getDataIndex() const { return mDataIndex; }
bool DataModel::hasDataIndex() const { return mDataIndex != -1; }
void DataModel::setReferenceIndex(int referenceIndex) { mReferenceIndex = referenceIndex; }
int DataModel::getReferenceIndex() const { return mReferenceIndex; }
void DataModel::setGraph(DataModelGraph *graph)
{
    mGraph = graph;
    mGraphObject = graph ? graph->graphObject() : nullptr;
}

DataModelGraph *DataModel::getGraph() const { return mGraphObject ? mGraph : nullptr; }
void DataModel::setExtraIndex1(int index) { mExtraIndex1 = index; }
int DataModel::getExtraIndex1() const { return mExtraIndex1; }
void DataModel::setExtraIndex2(int index) { mExtraIndex2 = index; }
int DataModel::getExtraIndex2() const { return mExtraIndex2; }
void DataModel::setName(QString name) { mName = std::move(name); }
QString DataModel::getName() const { return mName; }
void DataModel::setChannelIndex(int channelIndex) { mChannelIndex = channelIndex; }
int DataModel::getChannelIndex() const { return mChannelIndex; }
RealTimeOperation *DataModel::getOperation() const { return mOperation.data(); }

QSharedPointer<QCPGraphDataContainer> DataModel::getData() const
{
    return mData;
}

int DataModel::getNewPointCount() const
{
    return mData->size();
}

quint64 DataModel::getDroppedFrontCount() const
{
    return mJournal->droppedFront;
}

quint64 DataModel::getReshapeCount() const
{
    return mJournal->reshapes;
}

void DataModel::addDataPoints(QVector<QPointF> points)
{
    if (mOperation)
        mOperation->processData(points);
    else
        addProcessedPoints(points);
}

void DataModel::addDataPoints(QVector<QPointF> referencePoints, QVector<QPointF> points)
{
    if (mOperation) {
        mOperation->addReferenceData(referencePoints);
        mOperation->processData(points);
    } else {
        addProcessedPoints(points);
    }
}

void DataModel::addProcessedPoints(QVector<QPointF> points)
{
    if (points.isEmpty())
        return;

    QCPGraphDataContainer &container = *mData;

    // The usual block: in time order and entirely after what is stored. It is appended in one go.
    const bool blockIsSorted = std::is_sorted(points.cbegin(), points.cend(),
                                              [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    if (blockIsSorted && (container.isEmpty() || points.constFirst().x() > (container.constEnd() - 1)->key)) {
        // Written straight behind the last point, where the container's own append puts them
        // (every new time is after the last one), without a block of points built first and
        // copied again.
        QCPGraphData *out = grow(ContainerStorage::of(container), points.size());
        for (const QPointF &point : qAsConst(points)) {
            out->key = point.x();
            out->value = point.y();
            ++out;
        }
        stepStorage(std::max(minimumCopyStep, copiesPerAppend * points.size()));
        return;
    }

    // Otherwise point by point, keeping the container sorted and points of equal time in the
    // order they arrived.
    for (const QPointF &point : qAsConst(points)) {
        const QCPGraphData data(point.x(), point.y());
        if (container.isEmpty() || !(data.key < (container.constEnd() - 1)->key)) {
            container.add(data);
        } else if (data.key < container.constBegin()->key) {
            container.add(data); // goes into the spare room at the front
            ++mJournal->reshapes;
        } else {
            ++mJournal->reshapes;
            // The container inserts before the first point of equal time; move the new point
            // behind the points of its time that arrived before it.
            container.add(data);
            auto first = std::lower_bound(container.begin(), container.end(), data, lessByKey);
            auto last = std::upper_bound(first, container.end(), data, lessByKey);
            if (last - first > 1)
                std::rotate(first, first + 1, last);
        }
    }
    stepStorage(std::max(minimumCopyStep, copiesPerAppend * points.size()));
}

// A large container's storage is never copied whole in one call. QCustomPlot grows a full
// vector by copying it into a larger one, and takes back the room that points dropped from the
// front leave by copying every kept point to the front: with a live window of 730 000 points
// that is 12 MB in one display tick, and the traces of a console, fed together, all do it in
// the same tick. Instead, once the room left at the end runs short (a share between a quarter
// and a half of the points kept, so that traces fed together take turns), the model copies the
// kept points into new storage of twice their number, a bounded step at each append (eight
// points per point appended), and swaps it in as one exchange of vectors once it has caught
// up: the container then holds the same points, with the room at the end again. Points dropped
// from the front meanwhile are skipped or left as room at the front; a change that is not a
// plain append or front drop abandons the copy. The cost per append stays a fixed amount per
// point whatever the window's length, and every point stays in the container.
void DataModel::stepStorage(int budget)
{
    QCPGraphDataContainer &container = *mData;
    Journal &journal = *mJournal;
    QVector<QCPGraphData> &live = ContainerStorage::of(container);
    const int size = container.size();
    if (size < ownStorageSize) {
        container.setAutoSqueeze(true);
        dropShadow();
        // Storage asked for the next move is not wanted now: taken for no size, it is handed back
        // to the page thread.
        if (journal.prepared && journal.prepared->asked)
            (void)takePreparedStorage(0);
        return;
    }
    container.setAutoSqueeze(false);
    releaseStep();
    collapseStep();

    if (!journal.shadowActive) {
        const qint64 room = qint64(live.capacity()) - live.size();
        const qint64 frontRoom = ContainerStorage::frontRoom(container);
        const qint64 wanted = qint64(size) * (storagePhases + journal.phase) / (4 * storagePhases);
        if (room >= wanted && frontRoom <= 2 * qint64(size)) {
            // The next move's storage is asked for while a sixteenth of the kept points still
            // arrive before the move, so that it is ready when the move starts.
            if (room < wanted + qint64(size) / 16 + budget)
                prepareStorage(size, budget);
            return;
        }
        if (frontRoom > 4 * qint64(size)) {
            // Copies abandoned again and again (points that keep arriving out of order): the
            // room at the front is taken back the container's own way rather than kept.
            container.squeeze(true, false);
            return;
        }
        const qint64 capacity = 2 * qint64(size) + budget;
        if (capacity > qint64(std::numeric_limits<int>::max() / int(sizeof(QCPGraphData))))
            return; // beyond what one vector holds: QCustomPlot's own growth says so
        journal.shadow = takePreparedStorage(capacity);
        if (journal.shadow.capacity() == 0) {
            // Not prepared in time (or not asked: a window that grew past the size at once):
            // reserved here and made resident from here on.
            // Ordinary pages: large ones come from the system at the first write of each, which
            // zeroes (and may first compact) 2 MiB in that call.
            journal.shadow.reserve(int(capacity));
            const qint64 filled = residentPoints(capacity, size, budget, journal.phase);
            const char *data = reinterpret_cast<const char *>(journal.shadow.constData());
            PageWorker::instance().populate(data, data + std::size_t(filled) * sizeof(QCPGraphData));
        }
        journal.shadowFirst = journal.droppedFront;
        journal.shadowReshapes = journal.reshapes;
        journal.shadowActive = true;
    }

    // Every change but appends and front drops renumbers the points: start again later.
    if (journal.shadowReshapes != journal.reshapes) {
        dropShadow();
        return;
    }
    const quint64 front = journal.droppedFront;
    const quint64 end = front + quint64(size);
    quint64 next = journal.shadowFirst + quint64(journal.shadow.size());
    if (next < front) {
        // Everything copied so far has left the container: copy on from its front.
        journal.shadow.resize(0);
        journal.shadowFirst = front;
        next = front;
    }
    if (next > end) {
        // Fewer points than were copied: the container changed behind the journal.
        dropShadow();
        return;
    }
    const int count = int(std::min<quint64>(quint64(budget), end - next));
    if (count > 0) {
        const auto from = container.constBegin() + qptrdiff(next - front);
        std::copy(from, from + count, grow(journal.shadow, count));
    }
    if (next + quint64(count) < end)
        return;

    // Caught up. The copy must hold the container's points exactly, the points it copied that
    // have left since as room at its front.
    const int dead = int(front - journal.shadowFirst);
    const QCPGraphData &firstKept = *container.constBegin();
    const QCPGraphData &lastKept = *(container.constEnd() - 1);
    const QCPGraphData &firstCopied = journal.shadow.at(dead);
    const QCPGraphData &lastCopied = journal.shadow.constLast();
    if (journal.shadow.size() - dead != size || firstCopied.key != firstKept.key || lastCopied.key != lastKept.key) {
        dropShadow();
        return;
    }
    live.swap(journal.shadow);
    ContainerStorage::frontRoom(container) = dead;
    ContainerStorage::frontRoomIteration(container) = 0;
    // The storage swapped out is given back off this thread, or else a step at a time here, not
    // freed at once: freeing unmaps every page of it in one call.
    journal.shadowActive = false;
    if (!PageWorker::instance().free(journal.shadow)) {
        journal.retiring.swap(journal.shadow);
        journal.retiringReleased = 0;
    }
    journal.shadow = QVector<QCPGraphData>();
}

void DataModel::prepareStorage(qint64 size, int budget)
{
    std::shared_ptr<PreparedPointStorage> &prepared = mJournal->prepared;
    if (!prepared)
        prepared = std::make_shared<PreparedPointStorage>();
    if (prepared->asked)
        return;
    const qint64 capacity = 2 * size + budget;
    if (capacity > qint64(std::numeric_limits<int>::max() / int(sizeof(QCPGraphData))))
        return;
    prepared->asked = PageWorker::instance().prepare(prepared, int(capacity),
                                                     int(residentPoints(capacity, size, budget, mJournal->phase)));
}

QVector<QCPGraphData> DataModel::takePreparedStorage(qint64 capacity)
{
    QVector<QCPGraphData> storage;
    std::shared_ptr<PreparedPointStorage> &prepared = mJournal->prepared;
    if (!prepared || !prepared->asked)
        return storage;
    {
        std::lock_guard<std::mutex> lock(prepared->mutex);
        if (prepared->ready)
            storage.swap(prepared->storage);
        prepared->ready = false;
    }
    prepared->asked = false;
    if (storage.capacity() == 0) {
        // Still on its way: it is let go (the page thread drops it), not kept for a later move.
        prepared = std::make_shared<PreparedPointStorage>();
        return storage;
    }
    // A window that changed its size meanwhile needs storage of its own size.
    if (storage.capacity() < capacity - capacity / 16 || storage.capacity() > 2 * capacity) {
        if (!PageWorker::instance().free(storage))
            storage = QVector<QCPGraphData>();
        return QVector<QCPGraphData>();
    }
    return storage;
}

void DataModel::collapseStep()
{
    Journal &journal = *mJournal;
    QCPGraphDataContainer &container = *mData;
    const QVector<QCPGraphData> &live = ContainerStorage::of(container);
    const char *data = reinterpret_cast<const char *>(live.constData());
    if (data != journal.collapsedBase) {
        journal.collapsedBase = data;
        journal.collapsedUpTo = std::size_t(ContainerStorage::frontRoom(container)) * sizeof(QCPGraphData);
    }
    // Whole large pages as they fill, a large page behind the end being written.
    constexpr std::size_t largePage = PageWorker::largePage;
    const std::size_t written = std::size_t(live.size()) * sizeof(QCPGraphData);
    if (written < journal.collapsedUpTo + 2 * largePage)
        return;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + written - largePage) & ~(largePage - 1);
    PageWorker::instance().collapse(data + journal.collapsedUpTo, reinterpret_cast<const char *>(to));
    journal.collapsedUpTo = std::size_t(to - reinterpret_cast<std::uintptr_t>(data));
}

void DataModel::releaseStep()
{
    Journal &journal = *mJournal;
    if (journal.retiring.capacity() > 0) {
        const char *data = reinterpret_cast<const char *>(journal.retiring.constData());
        const char *end = data + std::size_t(journal.retiring.capacity()) * sizeof(QCPGraphData);
        const char *from = data + journal.retiringReleased;
        const char *next = releasePages(from, end);
        if (next == from)
            journal.retiring = QVector<QCPGraphData>(); // nothing left but part pages
        else
            journal.retiringReleased = std::size_t(next - data);
        return;
    }
    // The pages before the kept points hold only dropped points; QCustomPlot writes there again
    // only to put points in front, which then come as fresh pages.
    QCPGraphDataContainer &container = *mData;
    const QVector<QCPGraphData> &live = ContainerStorage::of(container);
    const char *data = reinterpret_cast<const char *>(live.constData());
    if (data != journal.releasedBase) {
        journal.releasedBase = data;
        journal.frontReleased = 0;
    }
    const std::size_t dead = std::size_t(ContainerStorage::frontRoom(container)) * sizeof(QCPGraphData);
    if (dead < journal.frontReleased) {
        // Points were put in front again: what was given back is written again.
        journal.frontReleased = 0;
        return;
    }
    if (dead < journal.frontReleased + releaseStepBytes)
        return;
    // Up to a step boundary, so that the steps stay whole.
    const std::uintptr_t deadEnd = (reinterpret_cast<std::uintptr_t>(data) + dead) & ~(releaseStepBytes - 1);
    const char *next = releasePages(data + journal.frontReleased, reinterpret_cast<const char *>(deadEnd));
    journal.frontReleased = std::size_t(next - data);
}

void DataModel::dropShadow()
{
    Journal &journal = *mJournal;
    journal.shadowActive = false;
    if (journal.shadow.capacity() > 0)
        journal.shadow = QVector<QCPGraphData>();
}

void DataModel::clear()
{
    mJournal->droppedFront += quint64(mData->size());
    dropShadow();
    mData->clear();
    if (mOperation)
        mOperation->reset();
}

void DataModel::clearPoints()
{
    mJournal->droppedFront += quint64(mData->size());
    dropShadow();
    mData->clear();
}

void DataModel::removePointsBefore(double t)
{
    const auto keptBegin = mData->findBegin(t, false);
    dropFront(quint64(keptBegin - mData->constBegin()), t);
}

void DataModel::dropFront(quint64 count, double firstKept)
{
    mJournal->droppedFront += count;
    mData->removeBefore(firstKept);
}

void DataModel::flush()
{
    if (mOperation)
        mOperation->flush();
}

void DataModel::removeDataBefore(double t)
{
    QCPGraphDataContainer &container = *mData;
    if (t < 0.0 || container.isEmpty())
        return;

    // First point that is kept: the first one after t.
    const auto keptBegin = std::upper_bound(container.constBegin(), container.constEnd(),
                                            QCPGraphData(t, 0.0), lessByKey);
    if (keptBegin == container.constBegin())
        return;

    if (!(container.constBegin()->key < 0.0)) {
        // Dropping from the front only moves the start of the container: no point is copied.
        const double firstKept = keptBegin == container.constEnd()
            ? std::nextafter(t, std::numeric_limits<double>::infinity())
            : keptBegin->key;
        dropFront(quint64(keptBegin - container.constBegin()), firstKept);
        return;
    }

    // Points of negative time stay in front: take them out, drop the saved ones, put them back.
    const auto zeroBegin = std::lower_bound(container.constBegin(), container.constEnd(),
                                            QCPGraphData(0.0, 0.0), lessByKey);
    const QVector<QCPGraphData> negative(container.constBegin(), zeroBegin);
    const double firstKept = keptBegin == container.constEnd()
        ? std::nextafter(t, std::numeric_limits<double>::infinity())
        : keptBegin->key;
    container.removeBefore(firstKept);
    container.add(negative, true);
    ++mJournal->reshapes;
}

void DataModel::dropOperation()
{
    if (!mOperation) {
        mOwnsOperation = false;
        return;
    }
    disconnect(mOperation.data(), &RealTimeOperation::sendProcessedData, this, &DataModel::addProcessedPoints);
    if (mOwnsOperation)
        delete mOperation.data();
    mOperation = nullptr;
    mOwnsOperation = false;
}

void DataModel::setOperation(RealTimeOperation *operation)
{
    if (operation == mOperation.data())
        return;
    dropOperation();
    mOperation = operation;
    if (operation) {
        mOwnsOperation = true;
        connect(operation, &RealTimeOperation::sendProcessedData, this, &DataModel::addProcessedPoints);
    }
}

void DataModel::setArtifactFilter(bool enabled, double cutOffTime)
{
    if (enabled)
        setOperation(new ArtifactFilterOperation(cutOffTime));
    else
        dropOperation();
}
