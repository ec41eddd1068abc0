#pragma once

#include <QMap>
#include <QWidget>

class QButtonGroup;
class QDockWidget;
class QLabel;
class QRadioButton;
class QTimer;

namespace Photonel {
namespace Model {
class SimulationModelInterface;
}

namespace View {

class GraphicsKubelkaMunk;

// One tab of the simulator's graphics area: one light model in three orthogonal slice views
// around a common view position. One view is large, the other two at the side; radio
// buttons choose the main view and a linear or logarithmic colour scale, and labels show
// the position and intensity under the mouse. Redraws are coalesced on a 5 ms timer.
class SimulationGraphicsView : public QWidget
{
    Q_OBJECT
public:
    // The model is not owned and must outlive the tab.
    explicit SimulationGraphicsView(Model::SimulationModelInterface* model, QWidget* parent = nullptr);
    ~SimulationGraphicsView() override;

    // The view of each orientation (0 Top, 1 Front, 2 Side).
    GraphicsKubelkaMunk* view(int orientation) const { return m_views.value(orientation); }
    // The view in the main dock.
    GraphicsKubelkaMunk* mainView() const;
    Model::SimulationModelInterface* model() const { return m_model; }

signals:
    void requestSavingParameters(QString filename);
    // The three views were redrawn (one per timer tick at most).
    void viewsRedrawn();

public slots:
    void updateView();
    void imagePositionChanged(double newX, double newY, double newZ);
    void updateMousePositionLabel(double cursorPosX, double cursorPosY, double cursorPosZ, double intensity);

private slots:
    void internal_updateView();
    void setMainGraph(int id);
    void scaleSelectionChanged();

private:
    void setupForm();

    Model::SimulationModelInterface* m_model = nullptr;
    QMap<int, GraphicsKubelkaMunk*> m_views;
    float m_ml = 0;
    float m_ap = 0;
    float m_dv = 0;
    QTimer* m_timer = nullptr;
    bool m_redrawPending = false;
    QButtonGroup* m_scaleGroup = nullptr;
    QButtonGroup* m_mainViewGroup = nullptr;

    QDockWidget* m_mainDock = nullptr;
    QDockWidget* m_topDock = nullptr;
    QDockWidget* m_bottomDock = nullptr;
    QRadioButton* m_frontButton = nullptr;
    QRadioButton* m_sideButton = nullptr;
    QRadioButton* m_topButton = nullptr;
    QRadioButton* m_linearButton = nullptr;
    QRadioButton* m_logButton = nullptr;
    QLabel* m_mlLabel = nullptr;
    QLabel* m_apLabel = nullptr;
    QLabel* m_dvLabel = nullptr;
    QLabel* m_intensityLabel = nullptr;
};

} // namespace View
} // namespace Photonel
