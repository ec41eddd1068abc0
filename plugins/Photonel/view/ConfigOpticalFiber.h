/*
 * Declares the panel that edits one fiber. Numeric controls live in a map keyed by string, while
 * the diameter list is a separate combo box whose index arrives at setDiameters. The setter slots
 * take single values, and the overridden updateViewFromModel and updateView are the entry points
 * for refreshing the panel.
 */
#pragma once

#include "plugins/Photonel/view/ConfigFrame.h"

class ComboBoxParameter;
class QPushButton;

namespace Photonel {
namespace Model {
class OpticalFiber;
}

namespace View {

// The editor of one optical fiber: its diameters (a table of common fibers), tip position,
// power and numerical aperture. The depth snaps to 50 µm.
class ConfigOpticalFiber : public ConfigFrame
{
    Q_OBJECT
public:
    // One row of the diameter list: the text with its three diameters, as double µm. These are
    // diameters, whereas GraphicsLight draws with the fiber's core and coating radii.
    struct Diameters
    {
        const char* text;
        double core;
        double cladding;
        double coating;
    };
    // The 13 fibers of the diameter list (µm).
    static const QVector<Diameters>& diameterTable();

    ConfigOpticalFiber(QStandardItem* item, const QString& title, QWidget* parent = nullptr);

    Model::OpticalFiber* fiber() const { return m_fiber; }
    // Returns null for an unknown key; value() does not insert an entry the way operator[] would.
    NumericalParameterWidget* control(const QString& key) const { return m_parameters.value(key); }
    ComboBoxParameter* diameters() const { return m_diameters; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* centerButton() const { return m_centerButton; }

signals:
    void viewCenteredAroundPoint(double posX, double posY, double posZ);

public slots:
    void setPositionX(double value);
    void setPositionY(double value);
    void setPositionZ(double value);
    void setDiameters(int index);
    void setPower(double value);
    void setNumericalAperture(double value);
    void removeThisFiber();
    void disableControlForSimulation(bool inSimulation) override;
    void updateViewFromModel(QStandardItem* changedItem) override;
    void centerOnObjectButtonClicked();
    void updateTitle(QString newTitle);
    void updateView() override;

private:
    void setControlsFromFiber();

    QMap<QString, NumericalParameterWidget*> m_parameters;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_centerButton = nullptr;
    ComboBoxParameter* m_diameters = nullptr;
    Model::OpticalFiber* m_fiber = nullptr;
};

} // namespace View
} // namespace Photonel
