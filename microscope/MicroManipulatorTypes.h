#pragma once

#include <QMetaType>

// Keys and commands of the micromanipulator stage. The numbers are fixed.
namespace microman {

enum MicroManStat {
    Connected = 2,
    ControllerId = 4,
    Axes = 5,
    TargetPosition = 6,   // absolute
    StartMove = 7,
    Halt = 8,
    Identification = 9,
    Velocity = 12,        // stage units per second
    MaxVelocity = 13,
    MinVelocity = 14,
    AccelerationMode = 15,
    ZeroOffset = 16,      // absolute position of the user's zero
    IsMoving = 18,
    Position = 21,        // absolute
    MotionState = 22,
    SetZero = 23,
    RelativePosition = 24,
    ErrorCode = 25,
    Stop = 26,
    ReturnToAbsoluteZero = 27,
    RequestedVelocity = 28,
};

enum CommandList {
    CmdHalt = 0,          // PI_HLT
    CmdVelocity = 1,      // PI_VEL
    CmdNegativeLimit = 2, // PI_FNL
    CmdPosition = 3,      // PI_POS
    CmdAcceleration = 4,  // PI_ACC
    CmdDeceleration = 5,  // PI_DEC
    CmdStopAll = 6,       // PI_STP
    CmdMove = 7,          // PI_MOV
};

inline uint qHash(MicroManStat key, uint seed = 0) { return ::qHash(int(key), seed); }

// Registers the two enumerations for queued connections.
void registerMicroManTypes();

} // namespace microman

Q_DECLARE_METATYPE(microman::MicroManStat)
Q_DECLARE_METATYPE(microman::CommandList)
