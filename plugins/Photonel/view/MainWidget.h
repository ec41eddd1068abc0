#pragma once

#include <QElapsedTimer>
#include <QItemSelection>
#include <QMap>
#include <QWidget>

class PositionSelectWidget;
class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QStandardItem;
class QTabWidget;
class QTreeView;

namespace Photonel {
namespace Model {
class SimulatorModel;
}

namespace View {

class ConfigFrame;
class SimulationGraphicsView;

// The texts of the start button, which carry the run state.
extern const char* const kBeginSimulation;
extern const char* const kCancelSimulation;

// The whole simulator: the probe's tree with one configuration frame per item, the
// position selector, the Monte-Carlo run controls and the tabs of light views (tab 0 the
// live Kubelka-Munk probe editor, one more per finished Monte-Carlo run).
class MainWidget : public QWidget
{
    Q_OBJECT
    // Packets per Monte-Carlo worker; lets a host test run short simulations by name.
    Q_PROPERTY(int monteCarloPhotonCount READ monteCarloPhotonCount WRITE setMonteCarloPhotonCount)
public:
    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    Model::SimulatorModel* model() const { return m_model; }
    // The configuration frames made so far: the three fixed ones and those of the fibers and
    // electrodes shown since they joined the tree.
    QMap<QStandardItem*, ConfigFrame*> configFrames() const { return m_frames; }
    // The frame of an item, made now if it has none yet (as showing the item makes it); null
    // for items without one.
    ConfigFrame* configFrame(QStandardItem* item);
    // The frame on show in the frame panel.
    ConfigFrame* currentFrame() const;
    QTreeView* treeView() const { return m_treeView; }
    QTabWidget* graphicsWidget() const { return m_graphicsWidget; }
    PositionSelectWidget* positionSelector() const { return m_positionSelector; }
    int monteCarloPhotonCount() const { return m_photonCount; }
    void setMonteCarloPhotonCount(int count);

signals:
    void saveButtonPressed();
    void loadButtonPressed();
    void saveSimulation();
    void simulationViewChanged(bool inSimulation);
    void requestSavingParameters(QString filename);

public slots:
    void replaceToolBox(const QItemSelection& selected, const QItemSelection& deselected);
    void updateMainWidget(QStandardItem* changedItem);
    void updateMainWidget_Index(const QModelIndex& changedItem);
    // Fibers or electrodes inserted (a loaded project inserts all at once): the view is drawn
    // once; their frames are made when they are shown.
    void addNewItemFrame(const QModelIndex& parent, int first, int last);
    void removeFrame(const QModelIndex& parent, int first, int last);
    void toggleLockedModeForObjects(bool isLocked);
    void addNewGraphicsLight(View::SimulationGraphicsView* newGraph, QString title);
    void setStatusLabelText(QString time_s);
    void setProbeName(QString name);
    void addNewOpticalFiber();
    void addNewElectrode();
    void on_startSimButton_clicked();
    void launchMonteCarlo();
    void cancelComputation();
    void processMonteCarloOutput();

    // Closes a Monte-Carlo result tab and deletes its result; the probe editor (tab 0) stays.
    void closeResultTab(int index);

private slots:
    void on_graphicsWidget_currentChanged(int index);
    void simulationNotStarted(const QString& reason);

protected:
    // Keeps the controls' scroll area as wide as the controls whenever their layout changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupForm();
    void fitControlsWidth();
    void addFrame(QStandardItem* item, ConfigFrame* frame);
    void showFrameOf(QStandardItem* item);

    Model::SimulatorModel* m_model = nullptr;
    QScrollArea* m_controlsArea = nullptr;
    QMap<QStandardItem*, ConfigFrame*> m_frames;
    QElapsedTimer m_runTimer;
    int m_photonCount = 5000000;

    QLabel* m_probeNameLabel = nullptr;
    QTabWidget* m_graphicsWidget = nullptr;
    QPushButton* m_saveProbeButton = nullptr;
    QPushButton* m_loadProbeButton = nullptr;
    QPushButton* m_addFiberButton = nullptr;
    QPushButton* m_addElectrodeButton = nullptr;
    QPushButton* m_startSimButton = nullptr;
    QPushButton* m_saveSimButton = nullptr;
    QCheckBox* m_lockProbe = nullptr;
    QTreeView* m_treeView = nullptr;
    QStackedWidget* m_configPanel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_statusBar = nullptr;
    PositionSelectWidget* m_positionSelector = nullptr;
};

} // namespace View
} // namespace Photonel
