/*
 * Builds rows for editing one number, optionally with a reset button and a slider, plus a labelled
 * combo box. The spin box decides the value: typing, the reset button and the slider all end in
 * it, and its change signal leads through setValueFromSpinBox to the virtual setValue, which emits
 * valueChanged. m_value remembers the last number told, so a repeated one stays silent. After a
 * change the slider is moved to match, with its signals blocked.
 */
#include "plugins/Photonel/view/ParameterWidgets.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <stdexcept>
#include "common/LogCategories.h"

NumericalParameterWidget::NumericalParameterWidget(double value, const NumericalParameterSettings& settings,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(settings.name, this))
    , m_spinBox(new QDoubleSpinBox(this))
    , m_layout(new QHBoxLayout(this))
    , m_value(value)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_label->setMaximumWidth(125);
    m_spinBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_spinBox->setMaximumWidth(200);
    m_spinBox->setMinimumWidth(10 * settings.unit.size() + 60);
    if (!settings.name.isEmpty())
        m_layout->insertWidget(0, m_label, 15);
    else
        m_label->hide();
    m_layout->addWidget(m_spinBox, 20);

    // Range and decimals come before the value, because the spin box clamps and rounds against
    // whatever it holds at that moment; its default range of 0 to 99.99 would cut 150 down to
    // 99.99.
    m_spinBox->setRange(settings.minimum, settings.maximum);
    if (settings.step != 0)
        m_spinBox->setSingleStep(settings.step);
    m_spinBox->setDecimals(settings.decimals);
    if (!settings.unit.isEmpty())
        m_spinBox->setSuffix(QLatin1Char(' ') + settings.unit);
    m_spinBox->setKeyboardTracking(false);

    connect(m_spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &NumericalParameterWidget::setValueFromSpinBox);
    {
        // The slot is already connected, so the starting value is set with signals blocked and
        // m_value is read back by hand afterwards.
        const QSignalBlocker blocker(m_spinBox);
        m_spinBox->setValue(value);
    }
    m_value = m_spinBox->value();
    const QString what = settings.name.isEmpty() ? tr("The value") : tr("The %1").arg(settings.name.trimmed());
    m_spinBox->setWhatsThis(settings.unit.isEmpty()
                                ? tr("%1, from %2 to %3.").arg(what).arg(settings.minimum).arg(settings.maximum)
                                : tr("%1 in %2, from %3 to %4.")
                                      .arg(what, settings.unit)
                                      .arg(settings.minimum)
                                      .arg(settings.maximum));
}

double NumericalParameterWidget::value() const
{
    return m_spinBox->value();
}

// Narrowing the range can change the value: with 80 shown, a new range of 0 to 50 makes the spin
// box hold 50 and signal it, which reaches the virtual setValue and is announced.
void NumericalParameterWidget::setRange(double minimum, double maximum, double step)
{
    if (step != 0)
        m_spinBox->setSingleStep(step);
    m_spinBox->setRange(minimum, maximum);
}

// When the number changes, the spin box signals inside its own setValue and re-enters this method
// through setValueFromSpinBox. The inner call stores and emits; the outer one then finds shown
// equal to m_value and adds no second signal.
void NumericalParameterWidget::setValue(double value)
{
    // The spin box clamps and rounds; the value it then holds is the one kept and told, so
    // a value outside the range is neither stored nor announced as it was given.
    m_spinBox->setValue(value);
    const double shown = m_spinBox->value();
    if (shown != m_value || std::isnan(shown) || std::isnan(m_value)) {
        m_value = shown;
        emit valueChanged(shown);
    }
}

void NumericalParameterWidget::setValueFromSpinBox()
{
    setValue(m_spinBox->value());
}

ResetableNumericalParameterWidget::ResetableNumericalParameterWidget(double defaultValue,
                                                                     const NumericalParameterSettings& settings,
                                                                     QWidget* parent)
    : NumericalParameterWidget(defaultValue, settings, parent)
    , m_defaultValue(defaultValue)
{
    addResetButton(tr("Default"), true);
}

ResetableNumericalParameterWidget::ResetableNumericalParameterWidget(double defaultValue, const QString& buttonText,
                                                                     const NumericalParameterSettings& settings,
                                                                     QWidget* parent)
    : NumericalParameterWidget(defaultValue, settings, parent)
    , m_defaultValue(defaultValue)
{
    addResetButton(buttonText, false);
}

void ResetableNumericalParameterWidget::addResetButton(const QString& text, bool compact)
{
    m_resetButton = new QPushButton(text, this);
    if (compact)
        m_resetButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // After the label when there is one: label, button, spin box (else button after the box).
    m_layout->insertWidget(1, m_resetButton, 0);
    m_resetButton->show();
    // setValue is virtual, so a click also moves the slider where there is one, and a default
    // outside the current range is clamped.
    connect(m_resetButton, &QPushButton::clicked, this, [this] { setValue(m_defaultValue); });
    m_resetButton->setWhatsThis(tr("<b>%1</b> sets the value beside it back to %2.").arg(text.simplified()).arg(m_defaultValue));
}

ResetableNumericalParameterWidgetWithSlider::ResetableNumericalParameterWidgetWithSlider(
    double defaultValue, const QString& buttonText, const NumericalParameterSettings& settings, QWidget* parent)
    : ResetableNumericalParameterWidget(defaultValue, buttonText, settings, parent)
{
    // The slider maps positions through both the step and the range width.
    if (!(settings.step > 0) || !(settings.maximum > settings.minimum))
        throw std::invalid_argument("slider parameter needs a step above 0 and a maximum above its minimum");
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setWhatsThis(tr("Moves the value beside it across its range, in steps of %1.").arg(settings.step));
    // Index 1 pushes the reset button along: label, slider, button, spin box; with no label it is
    // spin box, slider, button.
    m_layout->insertWidget(1, m_slider, 65);
    connect(m_slider, &QSlider::valueChanged, this, &ResetableNumericalParameterWidgetWithSlider::setValueFromSlider);
    // The range comes first because setValue scales by the bounds and the slider's maximum. The
    // spin box already holds the default, so setValue only places the slider here.
    setRange(settings.minimum, settings.maximum, settings.step);
    setValue(defaultValue);
}

void ResetableNumericalParameterWidgetWithSlider::setRange(double minimum, double maximum, double step)
{
    // Equal bounds are refused too, since setValue divides by their difference; the old range
    // stays in force.
    if (!(maximum > minimum)) {
        qWarning() << Q_FUNC_INFO << "refused: the maximum" << maximum << "is not above the minimum" << minimum;
        return;
    }
    const double sliderStep = step > 0 ? step : m_spinBox->singleStep();
    // The bounds and the slider's maximum change before the base call, because clamping there can
    // run setValue, which reads them. A range of 0 to 10 in steps of 0.5 gives positions 0 to 20.
    m_minimum = minimum;
    m_maximum = maximum;
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(0, qRound((maximum - minimum) / sliderStep));
    }
    NumericalParameterWidget::setRange(minimum, maximum, step);
}

void ResetableNumericalParameterWidgetWithSlider::setValue(double value)
{
    NumericalParameterWidget::setValue(value);
    if (!m_slider)
        return;
    const double shown = m_spinBox->value();
    // With 0 to 10 in steps of 0.5, a typed 7.3 gives round(20 * 7.3 / 10) = 15.
    const int position = qBound(m_slider->minimum(),
                                qRound(m_slider->maximum() * (shown - m_minimum) / (m_maximum - m_minimum)),
                                m_slider->maximum());
    // Unblocked, position 15 would come back through setValueFromSlider as 7.5 and overwrite the
    // typed 7.3.
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(position);
}

void ResetableNumericalParameterWidgetWithSlider::setValueFromSlider(int position)
{
    // A range narrower than half a step rounds to a maximum of 0, which the line below would
    // divide by.
    if (m_slider->maximum() <= 0)
        return;
    const double v = double(position) / m_slider->maximum() * (m_maximum - m_minimum) + m_minimum;
    if (v == m_spinBox->value()) {
        qCDebug(lcPlugins) << "Exited";
        return;
    }
    // The spin box's change runs through setValue, which stores and tells the new value once.
    m_spinBox->setValue(v);
}

ComboBoxParameter::ComboBoxParameter(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_comboBox(new QComboBox(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->insertWidget(0, m_label, 15);
    layout->insertWidget(1, m_comboBox, 65);
}
