#pragma once

#include "plugins/Photonel/view/ConfigFrame.h"

class ComboBoxParameter;
class QGroupBox;

namespace Photonel {
namespace View {

// The frame of "General configurations": the optogenetic bounds (the ends of the light
// views' colour scale) and, under "Advanced options", K and S of the Kubelka-Munk model.
class ConfigOptogenetics : public ConfigFrame
{
    Q_OBJECT
public:
    ConfigOptogenetics(Model::SimulatorModel* model, QWidget* parent = nullptr);

    NumericalParameterWidget* control(const QString& key) const { return m_parameters.value(key); }
    ComboBoxParameter* proteinSelector() const { return m_protein; }
    ComboBoxParameter* simulationLevelSelector() const { return m_simulationLevel; }

public slots:
    void setOptogeneticLowerBound(double value);
    void setOptogeneticUpperBound(double value);
    void setProtein(QString value);
    void setKtoModel(double value);
    void setStoModel(double value);
    void updateView() override;

private:
    QMap<QString, NumericalParameterWidget*> m_parameters;
    ComboBoxParameter* m_protein = nullptr;
    ComboBoxParameter* m_simulationLevel = nullptr;
    Model::SimulatorModel* m_model = nullptr;
};

} // namespace View
} // namespace Photonel
