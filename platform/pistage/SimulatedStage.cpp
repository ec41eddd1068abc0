/*
 * Simulates a one-axis stage without a thread or timer: a move stores its start, target, start
 * time and phase lengths, and the position is computed from the clock when asked for. Stages are
 * kept in a registry by id. Commands lock the stage, pass checkCall and then change the profile or
 * record an error code. The lock order is the stage's mMutex first, then registryMutex inside
 * now(); taking a stage's lock while holding the registry's could deadlock.
 */
#include "platform/pistage/SimulatedStage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

namespace {

std::mutex registryMutex;
std::map<int, std::shared_ptr<SimulatedStage>> stages;
int nextId = 1;
SimulatedStage::Clock stageClock;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int SimulatedStage::connect(double minimum, double maximum)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // Ids count up and are not reused, so a stale id finds nothing instead of a newer stage.
    const int id = nextId++;
    stages[id] = std::make_shared<SimulatedStage>(minimum, maximum);
    return id;
}

void SimulatedStage::disconnect(int id)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // Drops only the registry's reference; a caller still holding the pointer from find() can
    // finish.
    stages.erase(id);
}

std::shared_ptr<SimulatedStage> SimulatedStage::find(int id)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto it = stages.find(id);
    return it == stages.end() ? nullptr : it->second;
}

void SimulatedStage::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    stageClock = std::move(clock);
}

SimulatedStage::SimulatedStage(double minimum, double maximum)
    : mMinimum(std::min(minimum, maximum)), mMaximum(std::max(minimum, maximum))
{
    // No clock read here: connect() holds the registry lock that the clock is read under.
    mStart = mTarget = std::clamp(0.0, mMinimum, mMaximum);
}

// The clock runs under the registry lock, so it must not call connect(), find() or anything else
// that takes that lock.
double SimulatedStage::now() const
{
    std::lock_guard<std::mutex> lock(registryMutex);
    return stageClock ? stageClock() : steadySeconds();
}

// Expects mMutex to be held. Requested failures come first, so a call with a wrong axis uses one
// up too. Null axes pass, which stopAll() relies on.
bool SimulatedStage::checkCall(const char* axes)
{
    if (mFailCount > 0) {
        --mFailCount;
        mError = mFailError;
        return false;
    }
    if (axes && std::strcmp(axes, "1") != 0) {
        mError = InvalidAxis;
        return false;
    }
    return true;
}

// Speeds up, cruises and slows down along the stored profile. From 0 to 10 with peak 2, ramps of 1
// s and a cruise of 4 s, the position is 0.25 at 0.5 s, 5 at 3 s and 9.75 at 5.5 s.
double SimulatedStage::positionAt(double time) const
{
    const double elapsed = std::max(0.0, time - mStartTime);
    const double direction = mTarget >= mStart ? 1.0 : -1.0;
    const double distance = std::fabs(mTarget - mStart);
    double travelled;
    // Tested first so that a profile of zero length, as stopHere() leaves it, does not reach the
    // divisions by a ramp time.
    if (elapsed >= mRampUp + mCruise + mRampDown) {
        travelled = distance;
    } else if (elapsed < mRampUp) {
        travelled = 0.5 * mPeak / mRampUp * elapsed * elapsed;
    } else if (elapsed < mRampUp + mCruise) {
        travelled = 0.5 * mPeak * mRampUp + mPeak * (elapsed - mRampUp);
    } else {
        // The slowing phase is measured back from the end, so it meets the target without a jump.
        const double left = mRampUp + mCruise + mRampDown - elapsed;
        travelled = distance - 0.5 * mPeak / mRampDown * left * left;
    }
    return mStart + direction * std::min(travelled, distance);
}

void SimulatedStage::startMove(double target)
{
    const double time = now();
    // Must come before the target and start time change, since positionAt() still needs the old
    // profile. The speed of an interrupted move is not carried over: the new one starts from rest.
    mStart = positionAt(time);
    mTarget = target;
    mStartTime = time;
    const double distance = std::fabs(mTarget - mStart);
    // Trapezoid when the set velocity is reached, else a triangle with a lower peak.
    const double rampUpDistance = mVelocity * mVelocity / (2.0 * mAcceleration);
    const double rampDownDistance = mVelocity * mVelocity / (2.0 * mDeceleration);
    if (rampUpDistance + rampDownDistance <= distance) {
        mPeak = mVelocity;
        mCruise = (distance - rampUpDistance - rampDownDistance) / mVelocity;
    } else {
        // Solves v^2 / 2a + v^2 / 2d = distance for v. With distance 1 and both rates 2, the peak
        // is 1.41 and each ramp takes 0.71 s.
        mPeak = std::sqrt(2.0 * distance * mAcceleration * mDeceleration / (mAcceleration + mDeceleration));
        mCruise = 0.0;
    }
    // A move to the current position has peak 0, so all phases are zero and it is over at once.
    mRampUp = mPeak > 0.0 ? mPeak / mAcceleration : 0.0;
    mRampDown = mPeak > 0.0 ? mPeak / mDeceleration : 0.0;
}

// Stops instantly, without a deceleration ramp. Expects mMutex to be held.
void SimulatedStage::stopHere()
{
    const double time = now();
    mStart = mTarget = positionAt(time);
    mStartTime = time;
    mPeak = mRampUp = mCruise = mRampDown = 0.0;
}

double SimulatedStage::position()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return positionAt(now());
}

double SimulatedStage::target()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTarget;
}

bool SimulatedStage::isMoving()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return now() - mStartTime < mRampUp + mCruise + mRampDown;
}

double SimulatedStage::velocity()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mVelocity;
}

double SimulatedStage::acceleration()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAcceleration;
}

double SimulatedStage::deceleration()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeceleration;
}

void SimulatedStage::failNextCalls(int count, int error)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFailCount = std::max(0, count);
    mFailError = error;
}

bool SimulatedStage::move(const char* axes, double target)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(axes))
        return false;
    // The limits themselves are allowed. A refused move leaves the one in progress running.
    if (!std::isfinite(target) || target < mMinimum || target > mMaximum) {
        mError = PositionOutOfLimits;
        return false;
    }
    startMove(target);
    return true;
}

bool SimulatedStage::setPosition(const char* axes, double position)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(axes))
        return false;
    if (!std::isfinite(position)) {
        mError = ParameterOutOfRange;
        return false;
    }
    // Redefines the current position without motion.
    const double shift = position - positionAt(now());
    // Shifting both ends equally keeps distance and timing, so a move under way continues. At 4 on
    // the way from 0 to 10, setting 0 makes the target 6.
    mStart += shift;
    mTarget += shift;
    return true;
}

namespace {
bool positiveFinite(double value) { return std::isfinite(value) && value > 0.0; }
} // namespace

// The reference is to one of the stage's own fields, written only under the lock and after the
// checks. A move in progress keeps its profile; startMove() reads the new value next time.
bool SimulatedStage::setPositive(const char* axes, double value, double& parameter)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(axes))
        return false;
    if (!positiveFinite(value)) {
        mError = ParameterOutOfRange;
        return false;
    }
    parameter = value;
    return true;
}

bool SimulatedStage::setVelocity(const char* axes, double velocity)
{
    return setPositive(axes, velocity, mVelocity);
}

bool SimulatedStage::setAcceleration(const char* axes, double value)
{
    return setPositive(axes, value, mAcceleration);
}

bool SimulatedStage::setDeceleration(const char* axes, double value)
{
    return setPositive(axes, value, mDeceleration);
}

bool SimulatedStage::halt(const char* axes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(axes))
        return false;
    stopHere();
    // A successful halt also leaves a code, so the next takeError() reports the stop although this
    // call returned true.
    mError = StoppedByCommand;
    return true;
}

bool SimulatedStage::moveToNegativeLimit(const char* axes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(axes))
        return false;
    startMove(mMinimum);
    return true;
}

bool SimulatedStage::stopAll()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(nullptr))
        return false;
    stopHere();
    mError = StoppedByCommand;
    return true;
}

bool SimulatedStage::queryPosition(const char* axes, double* position)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // checkCall() runs before the null test, so a requested failure is still counted; a null
    // pointer alone records no code.
    if (!checkCall(axes) || !position)
        return false;
    *position = positionAt(now());
    return true;
}

bool SimulatedStage::queryMoving(const char* axes, int* moving)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!checkCall(axes) || !moving)
        return false;
    *moving = now() - mStartTime < mRampUp + mCruise + mRampDown ? 1 : 0;
    return true;
}

// Reading clears the code. Only the latest one is kept, as each new code overwrites the one
// before.
int SimulatedStage::takeError()
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int error = mError;
    mError = NoError;
    return error;
}
