#pragma once

#include <QVector>
#include <QtGlobal>

#include <limits>

// A QVector of `count` elements whose storage is allocated at full size and not cleared.
// QVector(count) and resize() write zeroes over all of it (for a long column or a large result
// hundreds of MB, every page twice: once cleared by the system, once by the zeroes) only for the
// caller to write every element again. Only for plain element types, which Qt copies as bytes
// and never constructs. The storage is the container's own kind, freed as any other's. Empty
// when `count` is not above 0, does not fit the container, or there is no storage to be had.
template <typename T>
QVector<T> storageNotCleared(qint64 count)
{
    static_assert(QT_VERSION < QT_VERSION_CHECK(6, 0, 0), "the container's storage is that of Qt 5");
    static_assert(!QTypeInfo<T>::isComplex, "elements are written over, never constructed");
    if (count <= 0 || count > qint64(std::numeric_limits<int>::max()))
        return {};
    QTypedArrayData<T>* data = QTypedArrayData<T>::allocate(size_t(count));
    if (!data)
        return {};
    data->size = int(count);
    return QVector<T>(QArrayDataPointerRef<T>{data});
}
