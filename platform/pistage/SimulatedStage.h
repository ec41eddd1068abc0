#pragma once

#include <functional>
#include <memory>
#include <mutex>

// A single-axis stage (axis "1") behind the motion-controller calls. It moves along a
// trapezoidal profile at the set velocity, acceleration and deceleration, measured on a clock
// that tests may replace. Travel is limited to [minimum, maximum].
class SimulatedStage
{
public:
    // Error codes the stage reports.
    enum Error {
        NoError = 0,
        PositionOutOfLimits = 7,
        StoppedByCommand = 10,
        InvalidAxis = 15,
        ParameterOutOfRange = 17,
    };

    using Clock = std::function<double()>; // seconds

    // Makes a stage and returns its controller id (ids start at 1).
    static int connect(double minimum = 0.0, double maximum = 25.0);
    static void disconnect(int id);
    // The stage of an id, or null.
    static std::shared_ptr<SimulatedStage> find(int id);
    // Replaces the clock of every stage (an empty function restores the steady clock).
    static void setClock(Clock clock);

    double position();
    double target();
    bool isMoving();
    double velocity();
    double acceleration();
    double deceleration();
    // The next `count` calls fail with `error` (before they change anything).
    void failNextCalls(int count, int error);

    // The operations of the calls; false with an error code set on failure.
    bool move(const char* axes, double target);
    bool setPosition(const char* axes, double position);
    bool setVelocity(const char* axes, double velocity);
    bool setAcceleration(const char* axes, double value);
    bool setDeceleration(const char* axes, double value);
    bool halt(const char* axes);
    bool moveToNegativeLimit(const char* axes);
    bool stopAll();
    bool queryPosition(const char* axes, double* position);
    bool queryMoving(const char* axes, int* moving);
    int takeError();

    SimulatedStage(double minimum, double maximum);

private:
    bool checkCall(const char* axes);
    // Stores a positive, finite motion parameter; anything else is ParameterOutOfRange.
    bool setPositive(const char* axes, double value, double& parameter);
    double now() const;
    void startMove(double target);
    double positionAt(double time) const;
    void stopHere();

    std::mutex mMutex;
    double mMinimum;
    double mMaximum;
    double mStart = 0.0;
    double mTarget = 0.0;
    double mStartTime = 0.0;
    double mVelocity = 1.0;
    double mAcceleration = 10.0;
    double mDeceleration = 10.0;
    // Profile of the current move.
    double mPeak = 0.0;
    double mRampUp = 0.0;
    double mCruise = 0.0;
    double mRampDown = 0.0;
    int mError = NoError;
    int mFailCount = 0;
    int mFailError = NoError;
};
