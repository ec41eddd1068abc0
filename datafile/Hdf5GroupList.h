#pragma once

#include <QList>

#include <hdf5.h>

// Groups opened on the way down a data-file tree, closed latest first when the list leaves
// scope (or earlier, by close()), so no early return leaves a group open.
struct Hdf5GroupList
{
    QList<hid_t> ids;

    Hdf5GroupList() = default;
    Hdf5GroupList(const Hdf5GroupList&) = delete;
    Hdf5GroupList& operator=(const Hdf5GroupList&) = delete;
    ~Hdf5GroupList() { close(); }

    void close()
    {
        for (auto it = ids.crbegin(); it != ids.crend(); ++it)
            if (*it >= 0)
                H5Gclose(*it);
        ids.clear();
    }
};
