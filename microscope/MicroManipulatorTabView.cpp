/*
 * Shows the stage's state and turns the user's input into key and value signals, without talking
 * to the stage itself. Typed values leave through valueChangedSignal(), button presses and refresh
 * requests through requestValueSignal(), and results come back through updateValue(). Speeds are
 * shown in µm/s but exchanged in units 1000 times larger, and targets are edited relative to the
 * zero while updateValue() receives them absolute, so mZeroOffset has to be current before a
 * target arrives.
 */
#include "microscope/MicroManipulatorTabView.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace microman;

namespace {

// Positions come out of arithmetic on doubles: ten significant digits hide the rounding noise.
QString positionText(const QVariant& value)
{
    // An invalid value prints as 0. A sum such as 0.1 + 0.2 prints as 0.3.
    return QString::number(value.toDouble(), 'g', 10);
}

// Sets the object name and returns the widget, so that creating and naming fit in one expression.
// The names matter: the on_..._... slots are connected through them.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

MicroManipulatorTabView::MicroManipulatorTabView(QWidget* parent) : QWidget(parent)
{
    registerMicroManTypes();
    setObjectName(QStringLiteral("MicroManipulatorTabView"));

    auto* layout = new QVBoxLayout(this);
    lb_identification = named(new QLabel(tr("No stage")), "lb_identification");
    lb_identification->setWordWrap(true);
    layout->addWidget(lb_identification);

    auto* motion = new QGroupBox(tr("Motion"), this);
    auto* motionForm = new QFormLayout(motion);
    sb_targetpos = named(new QDoubleSpinBox, "sb_targetpos");
    // Limits the value relative to the zero: with an offset of 10, the field covers absolute
    // targets from -15 to 35.
    sb_targetpos->setRange(-25.0, 25.0);
    sb_targetpos->setDecimals(4);
    sb_targetpos->setSingleStep(0.01);
    sb_targetpos->setSuffix(QStringLiteral(" mm"));
    sb_targetpos->setToolTip(tr("Target position, relative to the zero"));
    motionForm->addRow(tr("Target"), sb_targetpos);
    sb_speed = named(new QDoubleSpinBox, "sb_speed");
    sb_speed->setRange(0.0, 10000.0);
    sb_speed->setDecimals(1);
    sb_speed->setSingleStep(10.0);
    sb_speed->setSuffix(QStringLiteral(" µm/s"));
    // Equals the 0.1 that the controller broadcasts on Connected. No slot is connected yet, so
    // this sends no velocity request.
    sb_speed->setValue(100.0);
    motionForm->addRow(tr("Speed"), sb_speed);
    cb_accmode = named(new QComboBox, "cb_accmode");
    // Left untranslated because the controller compares these texts with "Fast" and "Slow".
    cb_accmode->addItems({QStringLiteral("Fast"), QStringLiteral("Slow"), QStringLiteral("Very slow")});
    motionForm->addRow(tr("Acceleration"), cb_accmode);
    layout->addWidget(motion);

    auto* buttons = new QGridLayout;
    auto* pb_start = named(new QPushButton(tr("Start")), "pb_start");
    auto* pb_stop = named(new QPushButton(tr("Stop")), "pb_stop");
    auto* pb_halt = named(new QPushButton(tr("Halt all")), "pb_halt");
    auto* pb_setzero = named(new QPushButton(tr("Set zero here")), "pb_setzero");
    auto* pb_retabszero = named(new QPushButton(tr("Return to absolute zero")), "pb_retabszero");
    pb_halt->setToolTip(tr("Stops every motion of the controller at once"));
    buttons->addWidget(pb_start, 0, 0);
    buttons->addWidget(pb_stop, 0, 1);
    buttons->addWidget(pb_halt, 0, 2);
    buttons->addWidget(pb_setzero, 1, 0);
    buttons->addWidget(pb_retabszero, 1, 1, 1, 2);
    // The buttons were created without a parent; adding their grid to the main layout makes them
    // children of this view.
    layout->addLayout(buttons);

    auto* status = new QGroupBox(tr("Stage"), this);
    auto* statusForm = new QFormLayout(status);
    lb_position = named(new QLabel(QStringLiteral("0")), "lb_position");
    lb_relativeposition = named(new QLabel(QStringLiteral("0")), "lb_relativeposition");
    lb_zerooffset = named(new QLabel(QStringLiteral("0")), "lb_zerooffset");
    lb_velocity = named(new QLabel(QStringLiteral("0")), "lb_velocity");
    lb_motionstate = named(new QLabel(QString()), "lb_motionstate");
    lb_errorcode = named(new QLabel(QStringLiteral("0")), "lb_errorcode");
    statusForm->addRow(tr("Absolute position"), lb_position);
    statusForm->addRow(tr("Relative position"), lb_relativeposition);
    statusForm->addRow(tr("Zero offset"), lb_zerooffset);
    statusForm->addRow(tr("Velocity (µm/s)"), lb_velocity);
    statusForm->addRow(tr("Motion"), lb_motionstate);
    statusForm->addRow(tr("Error code"), lb_errorcode);
    layout->addWidget(status);
    layout->addStretch();

    // Must stay last: it finds only named widgets that are already children of this view, and
    // connecting earlier would turn the initial values into requests.
    QMetaObject::connectSlotsByName(this);
}

void MicroManipulatorTabView::updateValue(MicroManStat key, QVariant newValue)
{
    switch (key) {
    // Asks for the identification text, which comes back as its own update.
    case Connected:
        emit requestValueSignal(Identification);
        break;
    case Identification:
        lb_identification->setText(newValue.toString());
        break;
    case ZeroOffset:
        // Kept for the TargetPosition case. When the zero moves, the offset therefore has to
        // arrive before the target is sent again.
        mZeroOffset = newValue.toDouble();
        lb_zerooffset->setText(positionText(newValue));
        break;
    case MotionState:
        lb_motionstate->setText(newValue.toString());
        break;
    case RelativePosition:
        lb_relativeposition->setText(positionText(newValue));
        break;
    case ErrorCode:
        lb_errorcode->setText(newValue.toString());
        break;
    case Velocity:
        // Converts to µm/s: 0.1 shows as 100.
        lb_velocity->setText(QString::number(newValue.toDouble() * 1000.0));
        break;
    case Position:
        lb_position->setText(positionText(newValue));
        // A new position makes the relative one out of date, so the controller is asked to work it
        // out again.
        emit requestValueSignal(RelativePosition);
        emit requestValueSignal(ZeroOffset);
        break;
    case TargetPosition: {
        // The target is absolute; the user edits it relative to the zero.
        // The echo of what the user is typing must not rewrite the field under the cursor.
        const double relative = newValue.toDouble() - mZeroOffset;
        // With a zero of 2, typing 0.5 comes back as 2.5; 2.5 - 2 equals the field's value, so
        // nothing is written.
        if (qAbs(sb_targetpos->value() - relative) < 1e-9)
            break;
        // Without the blocker, setValue() would emit valueChanged and send the displayed target
        // back as a new user request. After a zero set at 3 with a target of 5, the field changes
        // to 2 silently.
        const QSignalBlocker blocker(sb_targetpos);
        sb_targetpos->setValue(relative);
        break;
    }
    default:
        break;
    }
}

// Sends the relative value as typed; the controller adds the zero offset.
void MicroManipulatorTabView::on_sb_targetpos_valueChanged(double value)
{
    emit valueChangedSignal(TargetPosition, value);
}

void MicroManipulatorTabView::on_sb_speed_valueChanged(double value)
{
    // From µm/s back to the exchanged unit: 100 becomes 0.1. It goes out as RequestedVelocity, and
    // the label changes only when the limited Velocity returns.
    emit valueChangedSignal(RequestedVelocity, value / 1000.0);
}

// The QString parameter selects the signal overload that carries the item's text instead of its
// index.
void MicroManipulatorTabView::on_cb_accmode_currentIndexChanged(QString text)
{
    emit valueChangedSignal(AccelerationMode, text);
}

// The buttons send only a key; the controller takes the values it needs, such as the target, from
// its model.
void MicroManipulatorTabView::on_pb_start_clicked() { emit requestValueSignal(StartMove); }
void MicroManipulatorTabView::on_pb_stop_clicked() { emit requestValueSignal(Stop); }
void MicroManipulatorTabView::on_pb_setzero_clicked() { emit requestValueSignal(SetZero); }
void MicroManipulatorTabView::on_pb_halt_clicked() { emit requestValueSignal(Halt); }
void MicroManipulatorTabView::on_pb_retabszero_clicked() { emit requestValueSignal(ReturnToAbsoluteZero); }
