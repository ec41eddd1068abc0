#include "widgets/QToggleSwitch.h"

QToggleSwitch::QToggleSwitch(QWidget* parent) : QSlider(parent)
{
    setValue(minimum());
    mToggled = false;
    mPosition = minimum();

    // 0 to 99 so that half the maximum (integer division) is 49, the release threshold.
    setRange(0, 99);
    setTracking(false);

    connect(this, &QSlider::sliderReleased, this, &QToggleSwitch::sliderReleasedEvent);
    connect(this, &QSlider::valueChanged, this, &QToggleSwitch::valueChangedEvent);

    mPosition = value();
}

void QToggleSwitch::setToggled(bool on)
{
    snapTo(on);
}

void QToggleSwitch::snapTo(bool on)
{
    // setValue runs valueChangedEvent at once, before the state is stored: a change of state
    // snaps there a first time.
    setValue(on ? maximum() : minimum());
    mToggled = on;
    mPosition = value();
    emit toggled(mToggled);
}

void QToggleSwitch::sliderReleasedEvent()
{
    const int position = sliderPosition();
    const int half = maximum() / 2;
    bool on;
    if (position == mPosition)
        on = mPosition < half; // a click without a drag flips the switch
    else
        on = position >= half;
    snapTo(on);
}

void QToggleSwitch::valueChangedEvent(int value)
{
    if (isSliderDown())
        return;
    if (mPosition < value && !mToggled)
        snapTo(true);
    else if (value < mPosition && mToggled)
        snapTo(false);
}
