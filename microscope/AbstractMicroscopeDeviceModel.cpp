#include "microscope/AbstractMicroscopeDeviceModel.h"

AbstractMicroscopeDeviceModel::AbstractMicroscopeDeviceModel(QObject* parent)
    : AbstractChannelController(nullptr), mHdf5Manager(new HDF5Manager(nullptr))
{
    // The device controller owns the object through a shared pointer, never a Qt parent.
    Q_UNUSED(parent)
    qRegisterMetaType<QSharedPointer<Image>>("QSharedPointer<Image>");
}

AbstractMicroscopeDeviceModel::~AbstractMicroscopeDeviceModel() = default;
