#include "pulsegen/ZEKADataModel.h"

#include "usb/ContainerStorage.h"

#include <algorithm>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
// The storage left by an exchange goes back to the system this much per batch: unmapping or
// zeroing a whole window's pages at once is a stall of its own.
constexpr std::size_t releaseStepBytes = std::size_t(2) << 20;
} // namespace

ZEKADataModel::ZEKADataModel(QObject* parent)
    : QObject(parent), dataContainer(new QCPGraphDataContainer)
{
}

void ZEKADataModel::setWindow(int points, int compactAfterPoints)
{
    window = std::max(points, 0);
    compactAfter = std::max(compactAfterPoints, 1);
    // The window, the points gathered before a copy, those added while it runs, and a second's
    // worth of late batches.
    const qint64 wanted = window > 0 ? qint64(window) + compactAfter + window / copiesPerPoint + window / 60 + 1024 : 0;
    capacity = int(std::min<qint64>(wanted, std::numeric_limits<int>::max() / int(sizeof(QCPGraphData))));
    // The container's own squeeze would copy the window whenever a tenth of it has left.
    dataContainer->setAutoSqueeze(window == 0);
}

void ZEKADataModel::addData(const QCPGraphDataContainer& data)
{
    if (data.isEmpty())
        return;
    const int n = data.size();
    if (window > 0 && !dataContainer->isEmpty()) {
        releaseStep();
        if (!copying && dropped >= compactAfter) {
            copying = true;
            spare.resize(0);
            copyFirst = droppedTotal;
        }
        if (copying)
            copyStep(std::max(minimumCopyStep, copiesPerPoint * n));
        const QVector<QCPGraphData>& live = ContainerStorage::of(*dataContainer);
        if (live.size() + n > live.capacity()) {
            // No room left before the copy could catch up (batches far larger than planned):
            // the points still held move to the front of their storage in this call.
            copying = false;
            dataContainer->squeeze(true, false);
            dropped = 0;
        }
    }
    QVector<QCPGraphData> points;
    // An empty container takes this vector as its storage: the whole window's at once.
    points.reserve(dataContainer->isEmpty() ? std::max(n, capacity) : n);
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        points.append(*it);
    dataContainer->add(points, true);
}

void ZEKADataModel::copyStep(int budget)
{
    QCPGraphDataContainer& container = *dataContainer;
    const quint64 front = droppedTotal;
    const quint64 end = front + quint64(container.size());
    if (spare.capacity() < capacity) {
        spare = QVector<QCPGraphData>();
        spare.reserve(capacity);
        released = releaseEnd = 0;
    }
    quint64 next = copyFirst + quint64(spare.size());
    if (next < front) {
        // Everything copied so far has left the window: copy on from the front.
        spare.resize(0);
        copyFirst = front;
        next = front;
    }
    const int count = int(std::min<quint64>(quint64(budget), end - next));
    if (count > 0) {
        const auto from = container.constBegin() + qptrdiff(next - front);
        const int at = spare.size();
        spare.resize(at + count);
        std::copy(from, from + count, spare.begin() + at);
    }
    if (next + quint64(count) < end)
        return;
    // Caught up: the copy holds every point kept, those that left meanwhile as room at its front.
    const int dead = int(front - copyFirst);
    if (spare.size() - dead != container.size() || spare.at(dead).key != container.constBegin()->key
        || spare.constLast().key != (container.constEnd() - 1)->key) {
        copying = false; // changed behind the model's back: left as it is
        return;
    }
    QVector<QCPGraphData>& live = ContainerStorage::of(container);
    live.swap(spare);
    ContainerStorage::frontRoom(container) = dead;
    ContainerStorage::frontRoomIteration(container) = 0;
    dropped = dead;
    copying = false;
    // The storage left holds nothing needed any more: given back a step per batch from now on.
    released = 0;
    releaseEnd = std::size_t(spare.capacity()) * sizeof(QCPGraphData);
}

void ZEKADataModel::releaseStep()
{
#if defined(__linux__)
    if (copying || released >= releaseEnd || spare.capacity() == 0)
        return;
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    char* data = reinterpret_cast<char*>(spare.data());
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (base + released + page - 1) & ~(page - 1);
    const std::uintptr_t stop = std::min<std::uintptr_t>(base + released + releaseStepBytes, base + releaseEnd) & ~(page - 1);
    if (stop > start)
        madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED); // reads as zeros after
    released = std::min(released + releaseStepBytes, releaseEnd);
#endif
}

void ZEKADataModel::clearData()
{
    // clear() keeps the storage and resets the pre-allocation.
    dataContainer->clear();
    dropped = 0;
    droppedTotal = 0;
    copying = false;
}

void ZEKADataModel::removeDataBefore(double key)
{
    const int before = dataContainer->size();
    dataContainer->removeBefore(key);
    const int removed = before - dataContainer->size();
    dropped += removed;
    droppedTotal += quint64(removed);
}
