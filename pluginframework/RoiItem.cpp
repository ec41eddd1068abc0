/*
 * Stores a region's trace as a pair of vectors, and registers the region types under the names
 * that queued signal connections look up.
 */
#include "pluginframework/RoiItem.h"

#include <algorithm>
#include <mutex>

RoiItem::RoiItem() = default;
RoiItem::RoiItem(const RoiItem& other) = default;
RoiItem& RoiItem::operator=(const RoiItem& other) = default;
RoiItem::~RoiItem() = default;

void RoiItem::setData(const QVector<double>& x, const QVector<double>& values)
{
    mData.clear();
    mData.append(x);
    mData.append(values);
}

int RoiItem::sampleCount() const
{
    // An item never given a trace has no vectors, and at() below needs both to exist.
    if (mData.size() < 2)
        return 0;
    return std::min(mData.at(0).size(), mData.at(1).size());
}

void registerRoiMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<RoiItem*>("RoiItem*");
        qRegisterMetaType<QList<RoiItem*>>("RoiList");
        qRegisterMetaType<Contour>("Contour");
    });
}
