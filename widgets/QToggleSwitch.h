#pragma once

#include <QSlider>

// A two-state switch drawn as a slider. The user drags or clicks the handle and it snaps to
// one end: the maximum is on, the minimum off. Dragging moves only the handle (tracking off);
// the state is decided when the handle is released. Keyboard, wheel and page steps snap too.
//
// Every snap emits `toggled` with the resulting state, also when the state did not change.
// A snap that changes the state emits it twice: once from the value change the snap itself
// causes, once after the state is stored. Views that count emissions rely on this.
class QToggleSwitch : public QSlider
{
    Q_OBJECT

public:
    explicit QToggleSwitch(QWidget* parent = nullptr);

    bool isToggled() const { return mToggled; }

public slots:
    void setToggled(bool on);

signals:
    void toggled(bool toggled);

private slots:
    void sliderReleasedEvent();
    void valueChangedEvent(int value);

private:
    void snapTo(bool on);

    bool mToggled = false;
    int mPosition = 0;
};
