#pragma once

#include <QMap>
#include <QVector3D>
#include <QWidget>

#include <qcustomplot.h>

#include "common/HasAccessToQtAwesome.h"

class QStandardItem;

namespace Photonel {
namespace Model {
class SimulationModelInterface;
}

namespace View {

// Which plane a light view cuts through the tissue. ML is medio-lateral (x), AP
// antero-posterior (y), DV dorso-ventral depth (z, growing downwards).
enum SliceOrientation
{
    Top = 0,   // ML across, AP down, at one DV
    Front = 1, // ML across, DV down, at one AP
    Side = 2   // AP across, DV down, at one ML
};

// The construction record of a light view.
struct GraphicsLightSettings
{
    qint32 sliceMinimum = 0;
    qint32 sliceMaximum = 0;
    qint32 sliceDefault = 0;
    qint32 horizontalMinimum = 0;
    qint32 horizontalMaximum = 0;
    // Side of the square slice, µm.
    qint32 horizontalExtent = 3000;
    QString horizontalLabel;
    qint32 verticalMinimum = 0;
    qint32 verticalMaximum = 0;
    qint32 verticalExtent = 3000;
    QString verticalLabel;
    // An atlas picture behind the map; no view shows one yet, so these are kept, not read.
    QString imageName;
    qint32 imageLeft = 0;
    qint32 imageTop = 0;
    qint32 imageWidth = 0;
    qint32 imageHeight = 0;
    double imageOpacity = 0;
    qint32 orientation = Top;

    static GraphicsLightSettings forOrientation(SliceOrientation orientation);
};

// The plot inside a light view. It reports the mouse position in axis coordinates (whole µm)
// and has no interactions: it neither drags nor zooms.
class CustomPlotZoomSim : public QCustomPlot
{
    Q_OBJECT
public:
    explicit CustomPlotZoomSim(QWidget* parent = nullptr);

    double lastMouseX() const { return m_mouseX; }
    double lastMouseY() const { return m_mouseY; }

signals:
    void mousePositionChanged(double x, double y);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double m_mouseX = 0;
    double m_mouseY = 0;
};

// One planar slice through the tissue: the light intensity a light model computes on the
// slice as a colour map, the fibers and electrodes of the probe drawn where the slice cuts
// them, the electrodes' recording zones, a crosshair through the view position and a colour
// scale. The slice can be exported as CSV.
class GraphicsLight : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT
public:
    // What is drawn for a probe object; one map from model item to curve per kind.
    enum ObjectKind
    {
        ElectrodeBody,
        ElectrodeZoneSnr2,
        ElectrodeZoneSnr5,
        ElectrodeZoneSnr10,
        FiberCore,
        FiberCoating
    };

    GraphicsLight(const GraphicsLightSettings& settings, QWidget* parent = nullptr);
    ~GraphicsLight() override;

    // The light model drawn; not owned. Set once, right after construction.
    void setModel(Model::SimulationModelInterface* model) { m_model = model; }
    Model::SimulationModelInterface* model() const { return m_model; }

    QCPColorMapData* colorMapData() const;
    QCPColorMap* colorMap() const { return m_colorMap; }
    QCPColorScale* colorScale() const { return m_colorScale; }
    CustomPlotZoomSim* plot() const { return m_plot; }
    // The stored coordinate of the slice axis, truncated: DV for Top, AP for Front, ML for Side.
    int slicePosition() const;
    SliceOrientation sliceOrientation() const { return SliceOrientation(m_settings.orientation); }
    const GraphicsLightSettings& settings() const { return m_settings; }
    QVector3D position() const { return QVector3D(m_ml, m_ap, m_dv); }
    bool isColorScaleVisible() const { return m_colorScaleVisible; }
    QCPGraph* verticalCrosshair() const { return m_verticalLine; }
    QCPGraph* horizontalCrosshair() const { return m_horizontalLine; }
    QMap<QStandardItem*, QCPCurve*> objects(ObjectKind kind) const { return m_objects[kind]; }

    // Intensity of the map cell nearest to (horizontal, vertical); 0 outside the grid.
    double intensityAt(double horizontal, double vertical) const;
    // Writes the slice as CSV (15 µm steps). A file that cannot be written is reported and
    // gives false; only a written file is announced by requestSavingParameters.
    bool exportSlice(const QString& fileName);

    // The orientation's names as the CSV gives them.
    static QString orientationName(SliceOrientation orientation);
    static QString horizontalAxisName(SliceOrientation orientation);
    static QString verticalAxisName(SliceOrientation orientation);
    static QString sliceAxisName(SliceOrientation orientation);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 6 / 10; }

signals:
    void mousePositionChanged(double mousePosX, double mousePosY, double mousePosZ, double intensity);
    // A slice was exported to this file.
    void requestSavingParameters(QString filename);

public slots:
    // Redraws around the stored position.
    void updateView();
    void updateViewAroundPosition(QVector3D position);
    void setTheme(bool isLight);
    void setColorScaleVisibility(bool isVisible);
    void setLinLogScale(bool useLogScale);

protected:
    virtual void updateSlice() = 0;
    virtual void updateSliceAroundPosition(QVector3D position) = 0;

    void resizeEvent(QResizeEvent* event) override;

    // Removes every probe object from the plot and draws the model's fibers and electrodes
    // for the stored position.
    void drawObjects();
    void applyGradient();

    GraphicsLightSettings m_settings;
    Model::SimulationModelInterface* m_model = nullptr;
    float m_ml = 0;
    float m_ap = 0;
    float m_dv = 0;
    CustomPlotZoomSim* m_plot = nullptr;
    QCPColorMap* m_colorMap = nullptr;
    QCPColorScale* m_colorScale = nullptr;

private slots:
    void onRequestMenu(QPoint position);
    void onPlotMousePosition(double x, double y);

private:
    // The curve of an object of radius r whose tip is at (x, y, z), or null where the slice
    // misses it; black outline and fill.
    QCPCurve* objectShape(double x, double y, double z, double r);
    QCPCurve* zoneShape(double x, double y, double z, double radius, const QPen& pen);
    QCPCurve* newCurve(const QVector<double>& keys, const QVector<double>& values);
    void applyPlotTheme(bool isLight);

    QMap<QStandardItem*, QCPCurve*> m_objects[6];
    QCPGraph* m_verticalLine = nullptr;
    QCPGraph* m_horizontalLine = nullptr;
    bool m_colorScaleVisible = true;
    bool m_inResize = false;
};

// The light view of any light model: the probe editor's Kubelka-Munk model or a frozen
// Monte-Carlo result.
class GraphicsKubelkaMunk : public GraphicsLight
{
    Q_OBJECT
public:
    GraphicsKubelkaMunk(const GraphicsLightSettings& settings, QWidget* parent = nullptr);

    // Fills the map with the model's intensities on the slice through (ml, ap, dv) and
    // draws the probe.
    void computeSlice(double ml, double ap, double dv);

protected:
    void updateSlice() override;
    void updateSliceAroundPosition(QVector3D position) override;
};

} // namespace View
} // namespace Photonel
