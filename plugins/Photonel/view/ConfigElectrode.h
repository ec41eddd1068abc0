/*
 * Declares the frame that edits an electrode's position and wire. The private slots carry edits
 * from the widgets to the electrode, the public ones refresh or lock the widgets, and the
 * accessors expose the widgets to other code.
 */
#pragma once

#include "plugins/Photonel/view/ConfigFrame.h"

class ComboBoxParameter;
class QPushButton;

namespace Photonel {
namespace Model {
class Electrode;
}

namespace View {

// The editor of one electrode: tip position and wire.
class ConfigElectrode : public ConfigFrame
{
    Q_OBJECT
public:
    ConfigElectrode(QStandardItem* item, const QString& title, QWidget* parent = nullptr);

    void setModelItem(Model::SimulatorItem* item) override;
    Model::Electrode* electrode() const { return m_electrode; }
    // The keys are "X", "Y" and "Z"; another key gives null.
    NumericalParameterWidget* control(const QString& key) const { return m_parameters.value(key); }
    ComboBoxParameter* wires() const { return m_wires; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* centerButton() const { return m_centerButton; }

signals:
    // Carries the tip position in µm, in the order medio-lateral, antero-posterior, depth.
    void viewCenteredAroundPoint(double posX, double posY, double posZ);

public slots:
    void updateViewFromModel(QStandardItem* changedItem) override;
    void centerOnObjectButtonClicked();
    void updateView() override;
    void disableControlForSimulation(bool inSimulation) override;

private slots:
    void electrodeConfigChanged();
    void setPositionX(double value);
    void setPositionY(double value);
    void setPositionZ(double value);
    void removeElectrode();
    void updateTitle(QString newTitle);

private:
    void setControlsFromElectrode();

    QMap<QString, NumericalParameterWidget*> m_parameters;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_centerButton = nullptr;
    ComboBoxParameter* m_wires = nullptr;
    // Not owned: the item belongs to the tree, and this pointer must not be used once its row is
    // removed.
    Model::Electrode* m_electrode = nullptr;
};

} // namespace View
} // namespace Photonel
