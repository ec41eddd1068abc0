#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;

// The description of one edited number.
struct NumericalParameterSettings
{
    double minimum = 0;
    double maximum = 99.99;
    // Single step of the spin box; 0 keeps the spin box's own step.
    double step = 0;
    int decimals = 2;
    // Label text; empty means no label.
    QString name;
    // Shown after the number; empty means none.
    QString unit;
};

// A labelled number editor. It holds one value and emits valueChanged only when that value
// really changes: a typed number counts once Enter is pressed or the focus leaves.
class NumericalParameterWidget : public QWidget
{
    Q_OBJECT
public:
    NumericalParameterWidget(double value, const NumericalParameterSettings& settings, QWidget* parent = nullptr);

    // The spin box's value.
    double value() const;
    QDoubleSpinBox* spinBox() const { return m_spinBox; }
    QLabel* label() const { return m_label; }

    // A step of 0 keeps the current single step.
    virtual void setRange(double minimum, double maximum, double step);

public slots:
    // Clamped to the range and rounded to the decimals by the spin box.
    virtual void setValue(double value);

signals:
    void valueChanged(double value);

private slots:
    void setValueFromSpinBox();

protected:
    QLabel* m_label = nullptr;
    QDoubleSpinBox* m_spinBox = nullptr;
    QHBoxLayout* m_layout = nullptr;
    double m_value = 0;
};

// The same with a button that returns the value to its default.
class ResetableNumericalParameterWidget : public NumericalParameterWidget
{
    Q_OBJECT
public:
    // Reset button "Default".
    ResetableNumericalParameterWidget(double defaultValue, const NumericalParameterSettings& settings,
                                      QWidget* parent = nullptr);
    ResetableNumericalParameterWidget(double defaultValue, const QString& buttonText,
                                      const NumericalParameterSettings& settings, QWidget* parent = nullptr);

    double defaultValue() const { return m_defaultValue; }
    QPushButton* resetButton() const { return m_resetButton; }

private:
    void addResetButton(const QString& text, bool compact);

    double m_defaultValue = 0;
    QPushButton* m_resetButton = nullptr;
};

// The same with a slider between label and button. The slider has one position per step;
// the settings must have a step above 0 and a maximum above the minimum
// (std::invalid_argument otherwise).
class ResetableNumericalParameterWidgetWithSlider : public ResetableNumericalParameterWidget
{
    Q_OBJECT
public:
    ResetableNumericalParameterWidgetWithSlider(double defaultValue, const QString& buttonText,
                                                const NumericalParameterSettings& settings,
                                                QWidget* parent = nullptr);

    QSlider* slider() const { return m_slider; }

    void setRange(double minimum, double maximum, double step) override;

public slots:
    void setValue(double value) override;

private slots:
    void setValueFromSlider(int position);

private:
    QSlider* m_slider = nullptr;
    double m_minimum = 0;
    double m_maximum = 1;
};

// A labelled combo box; its user fills and connects the combo box.
class ComboBoxParameter : public QWidget
{
    Q_OBJECT
public:
    explicit ComboBoxParameter(const QString& label, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return m_comboBox; }
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label = nullptr;
    QComboBox* m_comboBox = nullptr;
};
