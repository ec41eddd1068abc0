/*
 * Works as one switch through which user requests and stage reports both pass. Each case either
 * broadcasts a value, sends a stage command, or does both, working from values read out of the
 * model. The controller never writes to the model itself, so cases that read a value back depend
 * on the model having taken in the earlier broadcasts. Positions and targets are absolute here;
 * only the typed target and the relative position involve the zero offset.
 */
#include "microscope/MicroManipulatorController.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include "common/LogCategories.h"

using namespace microman;

// Queued connections can carry these enums only once they are registered. Several constructors
// call this, and repeating it does no harm.
void microman::registerMicroManTypes()
{
    qRegisterMetaType<microman::MicroManStat>("microman::MicroManStat");
    qRegisterMetaType<microman::CommandList>("microman::CommandList");
}

MicroManipulatorController::MicroManipulatorController(MicroMinipulatorModel* model, QObject* parent)
    : AbstractChannelController(parent), mModel(model)
{
    registerMicroManTypes();
}

QVariant MicroManipulatorController::stored(MicroManStat key) const
{
    if (!mModel) {
        qCDebug(lcMicroscope) << Q_FUNC_INFO << " mModel.isNull";
        return {};
    }
    return mModel->value(key);
}

void MicroManipulatorController::send(CommandList command, const QVariant& value)
{
    emit sendMsgToDevice(stored(ControllerId).toInt(), stored(Axes), command, value);
}

// For requests that carry only a key: the stored value stands in, and the request takes the same
// switch as a change.
void MicroManipulatorController::acknowledgeValueRequest(MicroManStat key)
{
    acknowledgeValueChanged(key, stored(key));
}

void MicroManipulatorController::acknowledgeValueChanged(MicroManStat key, QVariant value)
{
    switch (key) {
    // Starting values go out before Connected itself, so whoever reacts to Connected finds them in
    // place. They are only broadcast; no command is sent to the stage.
    case Connected:
        emit broadcastValueChangedSignal(Velocity, 0.1);
        emit broadcastValueChangedSignal(ZeroOffset, 0.0);
        emit broadcastValueChangedSignal(TargetPosition, 0.0);
        emit broadcastValueChangedSignal(AccelerationMode, QStringLiteral("Fast"));
        emit broadcastValueChangedSignal(Connected, value);
        break;
    case TargetPosition:
        // The user types the target relative to the zero; it is kept absolute.
        emit broadcastValueChangedSignal(TargetPosition, stored(ZeroOffset).toDouble() + value.toDouble());
        break;
    case StartMove:
        send(CmdMove, stored(TargetPosition).toDouble());
        break;
    // The names cross over: Halt sends CmdStopAll, which stops the whole controller, while Stop
    // sends CmdHalt, which halts one axis.
    case Halt:
        send(CmdStopAll, stored(Halt));
        break;
    case Stop:
        send(CmdHalt, stored(Stop));
        break;
    // Leaves the stored target as it is, so a later StartMove still goes there.
    case ReturnToAbsoluteZero:
        send(CmdMove, 0.0);
        break;
    case AccelerationMode: {
        const QString mode = value.toString();
        // Texts other than "Fast" and "Slow" get 0.05. With a velocity of 0.1, "Slow" gives a rate
        // of 0.02.
        const double factor = mode == QLatin1String("Fast") ? 1.0 : mode == QLatin1String("Slow") ? 0.2 : 0.05;
        const double rate = stored(Velocity).toDouble() * factor;
        send(CmdAcceleration, rate);
        send(CmdDeceleration, rate);
        break;
    }
    case RequestedVelocity: {
        double velocity = value.toDouble();
        // A bound the stage has not reported yet does not clamp (it would read as 0).
        const QVariant minimum = stored(MinVelocity);
        const QVariant maximum = stored(MaxVelocity);
        if (minimum.isValid())
            velocity = std::max(velocity, minimum.toDouble());
        // Applied last, so the maximum wins over the minimum. A request of 0.5 with a maximum of
        // 0.3 becomes 0.3.
        if (maximum.isValid())
            velocity = std::min(velocity, maximum.toDouble());
        emit broadcastValueChangedSignal(Velocity, velocity);
        // Sends the velocity read back from the model, so the model must have handled the
        // broadcast above by now, through a direct connection.
        send(CmdVelocity, stored(Velocity).toDouble());
        break;
    }
    // Compares with the stored position, so Position must arrive before IsMoving. With a target of
    // 2.5, 2.49995 counts as on target and 2.4998 as stopped.
    case IsMoving: {
        QString state;
        if (value.toBool())
            state = QStringLiteral("Moving");
        else if (std::fabs(stored(TargetPosition).toDouble() - stored(Position).toDouble()) < 1e-4)
            state = QStringLiteral("On Target");
        else
            state = QStringLiteral("Stopped");
        emit broadcastValueChangedSignal(MotionState, state);
        emit broadcastValueChangedSignal(IsMoving, value);
        break;
    }
    case SetZero:
        if (stored(IsMoving).toBool())
            break;
        // The target stays absolute, so the next Start still goes where the user meant; it is
        // broadcast again so that the view shows it against the new zero.
        emit broadcastValueChangedSignal(ZeroOffset, stored(Position).toDouble());
        emit broadcastValueChangedSignal(TargetPosition, stored(TargetPosition).toDouble());
        break;
    // The passed value is ignored; the result is always worked out from the stored position and
    // offset.
    case RelativePosition:
        emit broadcastValueChangedSignal(RelativePosition,
                                         stored(Position).toDouble() - stored(ZeroOffset).toDouble());
        break;
    default:
        emit broadcastValueChangedSignal(key, value);
        break;
    }
}
