#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include "pluginframework/AnalyzerInterface.h"
#include "plugins/Photonel/view/MainWidget.h"

// The light-propagation simulator as an analyzer module: it makes the simulator's main
// widget (once), and answers its requests to save and load a probe (a JSON project under
// the key "Photonel"), to save the parameters beside an exported light map and to export a
// simulation grid as CSV.
class PhotonelController : public QObject, public AnalyzerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Photonel" FILE "Photonel.json")
    Q_INTERFACES(AnalyzerInterface)

public:
    PhotonelController();
    ~PhotonelController() override;

    void initialize() override {}
    QString name() override;
    // The main widget, built on the first call and the same one afterwards (it holds the
    // probe, the result tabs and any running simulation).
    QWidget* createWidget(QWidget* parent) override;

    Photonel::View::MainWidget* mainWidget() const { return m_widget; }

    // Where the parameters of an exported map go: the map's name without its suffix,
    // followed by "_parameters.json".
    static QString parametersPath(const QString& filename);

public slots:
    void ui_saveJSON();
    void ui_loadJSON();
    void saveJSON(QJsonObject& saverJSON);
    // Replaces the probe by the project's. A project without a "Photonel" object, or whose
    // "Electrodes" or "Optical fibers" is there but no list, changes nothing (false); values
    // missing or outside the editors' ranges are set to the default or the nearest end of
    // the range and listed in `adjusted`.
    bool loadJSON(QJsonObject& saverJSON, QStringList* adjusted = nullptr);
    void saveAssociatedJSON(QString filename);
    void ui_saveSimulation();
    void onThemeChanged(bool isLite) override { Q_UNUSED(isLite) }

private slots:
    void close() override {}

private:
    // Written aside and renamed; a failure is reported and gives false.
    bool writeJsonFile(const QString& path, const QJsonObject& object);

    QPointer<Photonel::View::MainWidget> m_widget;
};
