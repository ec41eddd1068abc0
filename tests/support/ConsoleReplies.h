#pragma once

#include <QVector>

// The console box's identification reply for one connector block: `type` a block type
// (AbstractConsoleModel::BlockType, or a code the console must refuse), `count` the block's
// channels, `index` the channel index of its fast stream.
inline QVector<quint8> blockReply(int type, int count, int index = 0)
{
    return {0x13, quint8(index), quint8(type), quint8(count)};
}
