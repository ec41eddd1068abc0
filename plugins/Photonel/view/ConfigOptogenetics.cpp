/*
 * Builds the panel for the optogenetic intensity bounds and the two Kubelka-Munk coefficients, and
 * keeps it in step with the simulator model. Edits flow from a widget's valueChanged signal
 * through a slot into the model; updateView carries the model's values back into the widgets. The
 * widgets are found by string key in m_parameters, so the constructor has to fill that map before
 * any slot runs. The two bounds are coupled: the lower one also sets where the upper one's range
 * begins.
 */
#include "plugins/Photonel/view/ConfigOptogenetics.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/ParameterWidgets.h"

namespace Photonel {
namespace View {

// The model is dereferenced already in the initializer list for the frame's title, so neither it
// nor its optogenetics() may be null.
ConfigOptogenetics::ConfigOptogenetics(Model::SimulatorModel* model, QWidget* parent)
    : ConfigFrame(model->optogenetics()->text(), false, parent)
    , m_model(model)
{
    m_protein = new ComboBoxParameter(tr("Protein"), this);
    m_simulationLevel = new ComboBoxParameter(tr("Simumlation level"), this);
    auto* advanced = new QGroupBox(tr("Advanced options"), this);
    auto* advancedLayout = new QVBoxLayout(advanced);

    const QString perArea = QStringLiteral("mW/mm") + QChar(0x00B2);
    auto* lower = new NumericalParameterWidget(
        0.1, NumericalParameterSettings{0.001, 100, 0.2, 3, tr("Optogenetic\nlower bound"), perArea}, this);
    auto* upper = new NumericalParameterWidget(
        500, NumericalParameterSettings{0.01, 5000, 10, 2, tr("Optogenetic\nupper bound"), perArea}, this);
    // These keys are repeated literally in the slots and in updateView. A key that differs there
    // would make operator[] insert a null pointer, which the call then dereferences.
    m_parameters.insert(QStringLiteral("optogen_lower"), lower);
    m_parameters.insert(QStringLiteral("optogen_upper"), upper);
    m_mainLayout->addWidget(lower);
    m_mainLayout->addWidget(upper);

    // The texts double as identifiers: the lambda connected below passes the chosen item's text to
    // setProtein, which compares it with the same words.
    m_protein->comboBox()->addItems({tr("Custom setting"), tr("Protein 1"), tr("Protein 2"), tr("Protein 3")});
    m_protein->hide();

    // The number is the item's user data, not its index: index 0 carries 3, index 1 carries 0.
    // Code that reads the choice has to use the data, since the list order differs from it.
    m_simulationLevel->comboBox()->addItem(tr("Full simulation"), 3);
    m_simulationLevel->comboBox()->addItem(tr("Uncollided only"), 0);
    m_simulationLevel->comboBox()->addItem(tr("Source only"), 1);
    m_simulationLevel->comboBox()->addItem(tr("Collided only"), 2);
    m_simulationLevel->comboBox()->setCurrentIndex(0);
    m_mainLayout->addWidget(m_simulationLevel);
    m_simulationLevel->hide();

    // The unit starts with a space: with the widget's own space the suffix reads "  um⁻¹".
    const QString perMicron = QStringLiteral(" um") + QChar(0x207B) + QChar(0x00B9);
    auto* k = new ResetableNumericalParameterWidget(
        0.00037, NumericalParameterSettings{0.0001, 0.001, 0.00025, 6, tr("Absorption\ncoefficient (K)"), perMicron},
        advanced);
    auto* s = new ResetableNumericalParameterWidget(
        0.00737, NumericalParameterSettings{0, 0.04, 0.0001, 6, tr("Scattering\ncoefficient (S)"), perMicron}, advanced);
    m_parameters.insert(QStringLiteral("simulation param K"), k);
    m_parameters.insert(QStringLiteral("simulation param S"), s);
    advancedLayout->addWidget(k);
    advancedLayout->addWidget(s);
    m_mainLayout->addWidget(advanced);
    auto* explanation = new QLabel(electrodeZonesExplanation(), this);
    explanation->setAlignment(Qt::AlignCenter);
    m_mainLayout->addWidget(explanation);

    // Connected after the widgets have their start values and the map is filled, so construction
    // itself does not write to the model through these slots.
    connect(lower, &NumericalParameterWidget::valueChanged, this, &ConfigOptogenetics::setOptogeneticLowerBound);
    connect(upper, &NumericalParameterWidget::valueChanged, this, &ConfigOptogenetics::setOptogeneticUpperBound);
    connect(k, &NumericalParameterWidget::valueChanged, this, &ConfigOptogenetics::setKtoModel);
    connect(s, &NumericalParameterWidget::valueChanged, this, &ConfigOptogenetics::setStoModel);
    connect(m_protein->comboBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { setProtein(m_protein->comboBox()->itemText(index)); });
}

// Stores the bound in the model and moves the start of the upper bound's range up or down to it,
// so the upper control cannot be set below the lower. With a lower bound of 20 the upper control
// runs from 20 to 5000. The final setValue matters when the call comes from setProtein and not
// from the widget.
void ConfigOptogenetics::setOptogeneticLowerBound(double value)
{
    m_model->optogenetics()->setOptogeneticLowerBound(value);
    m_parameters[QStringLiteral("optogen_upper")]->setRange(value, 5000, 1);
    m_parameters[QStringLiteral("optogen_lower")]->setValue(value);
}

void ConfigOptogenetics::setOptogeneticUpperBound(double value)
{
    m_model->optogenetics()->setOptogeneticUpperBound(value);
    m_parameters[QStringLiteral("optogen_upper")]->setValue(value);
}

// Turns a protein's name into a pair of bounds and applies them through the two slots, so model
// and widgets change together. "Protein 2" gives 0.1 to 100; "Custom setting" applies again what
// the widgets show now.
void ConfigOptogenetics::setProtein(QString value)
{
    double lower = 0;
    double upper = 0;
    if (value == QLatin1String("Custom setting")) {
        lower = m_parameters[QStringLiteral("optogen_lower")]->value();
        upper = m_parameters[QStringLiteral("optogen_upper")]->value();
    } else if (value == QLatin1String("Protein 1")) {
        lower = 0.01;
        upper = 1000;
    } else if (value == QLatin1String("Protein 2")) {
        lower = 0.1;
        upper = 100;
    } else if (value == QLatin1String("Protein 3")) {
        lower = 1;
        upper = 10;
    } else {
        // An unknown name leaves both bounds as they were.
        return;
    }
    // Lower first, because it resets the upper control's range. Going from a lower bound of 20 to
    // "Protein 3" (1 to 10), the upper value 10 would still lie below the old range start of 20 if
    // it were set first.
    setOptogeneticLowerBound(lower);
    setOptogeneticUpperBound(upper);
}

void ConfigOptogenetics::setKtoModel(double value)
{
    m_model->kubelkaMunkModel()->setAbsorptionCoefficient(value);
}

void ConfigOptogenetics::setStoModel(double value)
{
    m_model->kubelkaMunkModel()->setScatteringCoefficient(value);
}

// Goes from the model to the widgets, the opposite direction of the slots, for when the model was
// changed elsewhere.
void ConfigOptogenetics::updateView()
{
    m_parameters[QStringLiteral("optogen_lower")]->setValue(m_model->optogenetics()->optogeneticLowerBound());
    m_parameters[QStringLiteral("optogen_upper")]->setValue(m_model->optogenetics()->optogeneticUpperBound());
    m_parameters[QStringLiteral("simulation param K")]->setValue(m_model->kubelkaMunkModel()->absorptionCoefficient());
    m_parameters[QStringLiteral("simulation param S")]->setValue(m_model->kubelkaMunkModel()->scatteringCoefficient());
}

} // namespace View
} // namespace Photonel
