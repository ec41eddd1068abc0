/*
 * Translates stage commands into calls of the PI GCS2 library and reports the stage's state back
 * as key and value signals. Commands arrive in handleMsgToDevice(); position, motion and error
 * code are read only when updatePosition() or updateControllerStatus() is called, so something has
 * to call these regularly to keep the display current.
 */
#include "microscope/MicroManipulatorDeviceController.h"

#include <QDebug>

#include "platform/pistage/PiGcs2.h"
#include "common/LogCategories.h"

using namespace microman;

MicroManipulatorDeviceController::MicroManipulatorDeviceController(MicroManipulatorDescription description,
                                                                   QObject* parent)
    : AbstractDeviceController(parent), mDescription(description)
{
    registerMicroManTypes();
}

void MicroManipulatorDeviceController::handleMsgToDevice(int id, QVariant axes, CommandList fct, QVariant value)
{
    Q_UNUSED(axes)
    const double number = value.toDouble();
    // The library takes the axis as a string and the values through a pointer, hence the address
    // of number below.
    const char* axis = "1";
    switch (fct) {
    case CmdHalt:
        PI_HLT(id, axis);
        break;
    case CmdVelocity:
        PI_VEL(id, axis, &number);
        break;
    case CmdNegativeLimit:
        PI_FNL(id, axis);
        break;
    case CmdPosition:
        PI_POS(id, axis, &number);
        break;
    case CmdAcceleration:
        PI_ACC(id, axis, &number);
        break;
    case CmdDeceleration:
        PI_DEC(id, axis, &number);
        break;
    case CmdStopAll:
        PI_STP(id);
        break;
    case CmdMove:
        PI_MOV(id, axis, &number);
        break;
    default:
        qCDebug(lcMicroscope) << Q_FUNC_INFO << " unknown command" << int(fct);
        break;
    }
}

void MicroManipulatorDeviceController::updatePosition()
{
    // The library expects a null-terminated string, so the single axis character gets its
    // terminator here.
    const char axis[2] = {mDescription.axis, '\0'};
    double position = 0.0;
    PI_qPOS(mDescription.controllerId, axis, &position);
    // Sent before IsMoving, because the channel controller compares the stored position with the
    // target when the motion flag arrives.
    emit sendMsgToController(Position, position);
    int moving = 0;
    PI_IsMoving(mDescription.controllerId, axis, &moving);
    emit sendMsgToController(IsMoving, moving);
}

void MicroManipulatorDeviceController::updateControllerStatus()
{
    emit sendMsgToController(ErrorCode, PI_GetError(mDescription.controllerId));
}
