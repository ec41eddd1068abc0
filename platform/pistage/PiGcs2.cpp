/*
 * Implements the C motion calls on simulated stages: a call finds its stage by id, forwards to one
 * method and turns the result into 1 or 0. The stage itself keeps the error code until PI_GetError
 * takes it.
 */
#include "platform/pistage/PiGcs2.h"

#include "platform/pistage/SimulatedStage.h"

namespace {

// The shared pointer keeps the stage alive until the call ends, even if another thread disconnects
// the id meanwhile. An unknown id gives 0.
template <typename Call>
int onStage(int id, Call call)
{
    const auto stage = SimulatedStage::find(id);
    return stage && call(*stage) ? 1 : 0;
}

} // namespace

extern "C" {

int PI_MOV(int id, const char* axes, const double* values)
{
    // A null values pointer fails before the stage is looked up, so it leaves no error code there.
    return values ? onStage(id, [&](SimulatedStage& s) { return s.move(axes, *values); }) : 0;
}

int PI_POS(int id, const char* axes, const double* values)
{
    return values ? onStage(id, [&](SimulatedStage& s) { return s.setPosition(axes, *values); }) : 0;
}

int PI_VEL(int id, const char* axes, const double* values)
{
    return values ? onStage(id, [&](SimulatedStage& s) { return s.setVelocity(axes, *values); }) : 0;
}

int PI_ACC(int id, const char* axes, const double* values)
{
    return values ? onStage(id, [&](SimulatedStage& s) { return s.setAcceleration(axes, *values); }) : 0;
}

int PI_DEC(int id, const char* axes, const double* values)
{
    return values ? onStage(id, [&](SimulatedStage& s) { return s.setDeceleration(axes, *values); }) : 0;
}

int PI_HLT(int id, const char* axes)
{
    return onStage(id, [&](SimulatedStage& s) { return s.halt(axes); });
}

int PI_FNL(int id, const char* axes)
{
    return onStage(id, [&](SimulatedStage& s) { return s.moveToNegativeLimit(axes); });
}

int PI_STP(int id)
{
    return onStage(id, [&](SimulatedStage& s) { return s.stopAll(); });
}

int PI_qPOS(int id, const char* axes, double* values)
{
    // Null values are refused by the stage, after its own checks.
    return onStage(id, [&](SimulatedStage& s) { return s.queryPosition(axes, values); });
}

int PI_IsMoving(int id, const char* axes, int* values)
{
    return onStage(id, [&](SimulatedStage& s) { return s.queryMoving(axes, values); });
}

int PI_GetError(int id)
{
    const auto stage = SimulatedStage::find(id);
    return stage ? stage->takeError() : 0;
}
}
