/*
 * Connects the simulator's widget to files: it writes the probe and its settings as JSON, reads
 * them back, and exports the simulated grid as CSV. The widget's signals start each action, and
 * the probe itself lives in the widget's model, which saveJSON reads and loadJSON refills. Saving
 * and loading share the same key strings, so a key changed on one side must change on the other.
 * Loading checks the shape of the file before it removes anything, then bounds the numbers it
 * reads and collects a note for each adjustment.
 */
#include "plugins/Photonel/PhotonelController.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include "common/HasAccessToQtAwesome.h"
#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Photonel/model/DiffusionModel.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/Grid3D.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/ConfigOptogenetics.h"
#include "plugins/Photonel/view/MainWidget.h"

using namespace Photonel;

namespace {

const char* const kVersion = "1.6.0";
const QString kRootKey = QStringLiteral("Photonel");
const QString kTitle = QStringLiteral("Orvex Signal Bench");

// The editors' ranges: a loaded value outside them is brought to the nearest end.
struct Range
{
    // Both ends are allowed values. The minimum must not exceed the maximum, as qBound requires.
    double minimum;
    double maximum;
};
// These limits are applied on loading only; saveJSON writes what the model holds without bounding
// it.
const Range kPositionX{-9000, 6000};
const Range kPositionY{-6000, 6000};
const Range kPositionZ{-1000, 7000};
const Range kPower{0, 500};
const Range kAperture{0.01, 1};
// Half the smallest and largest diameters of the fiber list.
const Range kCoreRadius{25, 480};
const Range kCladdingRadius{30, 500};
const Range kCoatingRadius{35, 500};
// The wires of the electrode list.
const Range kElectrodeRadius{5, 12.5};
// This range overlaps the next one, so two values that are each in range can still be in the wrong
// order; loadJSON compares them afterwards.
const Range kLowerBound{0.001, 100};
const Range kUpperBound{0.01, 5000};
const Range kAbsorption{0.0001, 0.001};
const Range kScattering{0, 0.04};

// Reads a number of a project object; a missing one takes the default and an out-of-range
// one the nearest end, each noted in `adjusted` under `what`.
double readNumber(const QJsonObject& object, const QString& key, double fallback, const Range& range,
                  const QString& what, QStringList* adjusted)
{
    // An absent key, a null and a number written as text such as "12" all fail isDouble, so each
    // takes the default and is noted as missing. The default is returned without being bounded.
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) {
        if (adjusted)
            *adjusted << QObject::tr("%1: \"%2\" missing, set to %3").arg(what, key).arg(fallback);
        return fallback;
    }
    const double number = value.toDouble();
    // With the power range 0 to 500, 650 becomes 500 and -3 becomes 0, while 500 passes unchanged
    // and leaves no note.
    const double bounded = qBound(range.minimum, number, range.maximum);
    // The exact comparison of doubles works because qBound returns one of its arguments untouched;
    // an in-range number compares equal to itself.
    if (bounded != number && adjusted)
        *adjusted << QObject::tr("%1: \"%2\" %3 set to %4").arg(what, key).arg(number).arg(bounded);
    return bounded;
}

} // namespace

PhotonelController::PhotonelController() = default;

PhotonelController::~PhotonelController() = default;

QString PhotonelController::name()
{
    return QStringLiteral("Photonel (BETA %1)").arg(QLatin1String(kVersion));
}

QWidget* PhotonelController::createWidget(QWidget* parent)
{
    // The guarded pointer turns null when the widget is destroyed, so a later call builds and
    // connects a new one. While the widget lives, the parent given here is ignored.
    if (m_widget)
        return m_widget;
    installPluginIconFont(this);

    m_widget = new View::MainWidget(parent);
    connect(m_widget, &View::MainWidget::saveButtonPressed, this, &PhotonelController::ui_saveJSON);
    connect(m_widget, &View::MainWidget::loadButtonPressed, this, &PhotonelController::ui_loadJSON);
    connect(m_widget, &View::MainWidget::saveSimulation, this, &PhotonelController::ui_saveSimulation);
    connect(m_widget, &View::MainWidget::requestSavingParameters, this, &PhotonelController::saveAssociatedJSON);
    return m_widget;
}

void PhotonelController::saveJSON(QJsonObject& saverJSON)
{
    // Without a widget there is no model to read, and the caller's object stays as it was.
    if (!m_widget)
        return;
    Model::SimulatorModel* model = m_widget->model();
    QJsonObject general;
    general[QStringLiteral("Opto. lower bound")] = model->optogenetics()->optogeneticLowerBound();
    general[QStringLiteral("Opto. upper bound")] = model->optogenetics()->optogeneticUpperBound();
    general[QStringLiteral("Absorption coeff.(K)")] = model->kubelkaMunkModel()->absorptionCoefficient();
    general[QStringLiteral("Scattering coeff.(S)")] = model->kubelkaMunkModel()->scatteringCoefficient();

    QJsonArray electrodes;
    for (QStandardItem* item : model->electrodesRoot()->electrodes()) {
        // The cast is unchecked: it relies on this list holding nothing but Electrode items. The
        // fiber loop below relies on the same for its own type.
        auto* electrode = static_cast<Model::Electrode*>(item);
        QJsonObject e;
        e[QStringLiteral("X")] = electrode->positionX();
        e[QStringLiteral("Y")] = electrode->positionY();
        e[QStringLiteral("Z")] = electrode->positionZ();
        e[QStringLiteral("Radius")] = electrode->radius();
        e[QStringLiteral("Name")] = electrode->text();
        electrodes.append(e);
    }
    QJsonArray fibers;
    for (QStandardItem* item : model->opticalFibersRoot()->opticalFibers()) {
        auto* fiber = static_cast<Model::OpticalFiber*>(item);
        QJsonObject f;
        f[QStringLiteral("X")] = fiber->positionX();
        f[QStringLiteral("Y")] = fiber->positionY();
        f[QStringLiteral("Z")] = fiber->positionZ();
        f[QStringLiteral("Power")] = fiber->power();
        f[QStringLiteral("Numerical aperture")] = fiber->numericalAperture();
        f[QStringLiteral("Core radius")] = fiber->coreRadius();
        // The key says thickness but the value is the radius, here and for the coating. loadJSON
        // reads both back as radii, so converting on one side only would change the probe at each
        // save and load.
        f[QStringLiteral("Cladding thickness")] = fiber->claddingRadius();
        f[QStringLiteral("Coating thickness")] = fiber->coatingRadius();
        f[QStringLiteral("Name")] = fiber->text();
        fibers.append(f);
    }
    QJsonObject root;
    root[QStringLiteral("General configuration")] = general;
    root[QStringLiteral("Electrodes")] = electrodes;
    root[QStringLiteral("Optical fibers")] = fibers;
    // Only this one key is set, so entries that other code has put in the same object survive.
    saverJSON[kRootKey] = root;
}

// The key of the electrode or fiber list when it is there but is no list: read as an
// empty list it would wipe the probe.
static QString listThatIsNoList(const QJsonObject& probe)
{
    // An absent list is accepted: it later reads as empty, and the load then leaves the probe
    // without such items. Only a key that is present with another type is returned.
    for (const QString& key : {QStringLiteral("Electrodes"), QStringLiteral("Optical fibers")}) {
        if (probe.contains(key) && !probe.value(key).isArray())
            return key;
    }
    return QString();
}

bool PhotonelController::loadJSON(QJsonObject& saverJSON, QStringList* adjusted)
{
    // All refusals happen here, before the first removal, so a false result means that the probe
    // is unchanged.
    if (!m_widget || !saverJSON.value(kRootKey).isObject()
        || !listThatIsNoList(saverJSON.value(kRootKey).toObject()).isEmpty())
        return false;
    Model::SimulatorModel* model = m_widget->model();
    const QJsonObject root = saverJSON.value(kRootKey).toObject();
    const QJsonArray electrodes = root.value(QStringLiteral("Electrodes")).toArray();
    const QJsonArray fibers = root.value(QStringLiteral("Optical fibers")).toArray();
    // If this object is absent it reads as empty, and the four general settings below take their
    // defaults, each with a note.
    const QJsonObject general = root.value(QStringLiteral("General configuration")).toObject();

    // Moves of the main fiber in the locked mode would carry the loaded probe along.
    if (auto* lock = m_widget->findChild<QCheckBox*>(QStringLiteral("cb_lockProbe")))
        lock->setChecked(false);

    // Items are filled before they join the tree, so only their insertion is signalled.
    Model::ElectrodesRoot* electrodesRoot = model->electrodesRoot();
    // The old electrodes go first, so the loaded ones replace them instead of being added to them.
    electrodesRoot->removeRows(0, electrodesRoot->rowCount());
    // The items join the tree in one block each: the view then makes its frames and draws once.
    QList<QStandardItem*> newElectrodes;
    for (int i = 0; i < electrodes.size(); ++i) {
        // An entry that is no object reads as an empty one and still yields an electrode, with a
        // generated name and default values.
        const QJsonObject e = electrodes.at(i).toObject();
        auto* electrode = new Model::Electrode;
        QString name = e.value(QStringLiteral("Name")).toString();
        // The number is the entry's place in the list: a nameless third entry becomes "Electrode
        // 3". The name is settled first because the notes on the values below quote it.
        if (name.isEmpty()) {
            name = QStringLiteral("Electrode %1").arg(i + 1);
            if (adjusted)
                *adjusted << tr("Electrode %1 had no name: named \"%2\"").arg(i + 1).arg(name);
        }
        const QString what = tr("Electrode \"%1\"").arg(name);
        electrode->setPositionX(readNumber(e, QStringLiteral("X"), 0, kPositionX, what, adjusted));
        electrode->setPositionY(readNumber(e, QStringLiteral("Y"), 0, kPositionY, what, adjusted));
        electrode->setPositionZ(readNumber(e, QStringLiteral("Z"), 0, kPositionZ, what, adjusted));
        // A throwaway electrode supplies the class's own default radius, so that number is not
        // repeated here.
        const Model::Electrode defaults(name);
        electrode->setRadius(readNumber(e, QStringLiteral("Radius"), defaults.radius(), kElectrodeRadius, what, adjusted));
        electrode->setText(name);
        newElectrodes.append(electrode);
    }
    // The tree takes ownership of the items with this call; until then only the local list refers
    // to them.
    if (!newElectrodes.isEmpty())
        electrodesRoot->appendRows(newElectrodes);

    Model::OpticalFibersRoot* fibersRoot = model->opticalFibersRoot();
    fibersRoot->removeRows(0, fibersRoot->rowCount());
    QList<QStandardItem*> newFibers;
    // Names given so far, and the lowest "Optical fiber <n>" that may still be free: names are
    // only ever added, so the search goes on from there instead of from 1 for every fiber.
    QSet<QString> fiberNames;
    // With the names "Optical fiber 1", "" and "" in the file, the second entry finds 1 taken and
    // gets 2, and the third goes on from 2 and gets 3.
    int freeNumber = 1;
    for (int i = 0; i < fibers.size(); ++i) {
        const QJsonObject f = fibers.at(i).toObject();
        QString name = f.value(QStringLiteral("Name")).toString();
        if (name.isEmpty()) {
            while (fiberNames.contains(QStringLiteral("Optical fiber %1").arg(freeNumber)))
                ++freeNumber;
            name = QStringLiteral("Optical fiber %1").arg(freeNumber);
            // The first number is the entry's place and the name may carry another: after a fiber
            // called "A", a nameless second entry is reported as fiber 2 and named "Optical fiber
            // 1".
            if (adjusted)
                *adjusted << tr("Optical fiber %1 had no name: named \"%2\"").arg(i + 1).arg(name);
        }
        auto* fiber = new Model::OpticalFiber(name);
        // This second fiber is never changed, so it still gives the class defaults while the first
        // one is being filled.
        const Model::OpticalFiber defaults(name);
        const QString what = tr("Optical fiber \"%1\"").arg(name);
        fiber->setPositionX(readNumber(f, QStringLiteral("X"), defaults.positionX(), kPositionX, what, adjusted));
        fiber->setPositionY(readNumber(f, QStringLiteral("Y"), defaults.positionY(), kPositionY, what, adjusted));
        fiber->setPositionZ(readNumber(f, QStringLiteral("Z"), defaults.positionZ(), kPositionZ, what, adjusted));
        fiber->setPower(readNumber(f, QStringLiteral("Power"), defaults.power(), kPower, what, adjusted));
        fiber->setNumericalAperture(readNumber(f, QStringLiteral("Numerical aperture"), defaults.numericalAperture(),
                                               kAperture, what, adjusted));
        fiber->setCoreRadius(readNumber(f, QStringLiteral("Core radius"), defaults.coreRadius(), kCoreRadius, what,
                                        adjusted));
        fiber->setCladdingRadius(readNumber(f, QStringLiteral("Cladding thickness"), defaults.claddingRadius(),
                                            kCladdingRadius, what, adjusted));
        fiber->setCoatingRadius(readNumber(f, QStringLiteral("Coating thickness"), defaults.coatingRadius(),
                                           kCoatingRadius, what, adjusted));
        // Names read from the file are recorded as well as generated ones; otherwise the search
        // above could hand out a name that an earlier entry already uses.
        fiberNames.insert(name);
        newFibers.append(fiber);
    }
    if (!newFibers.isEmpty())
        fibersRoot->appendRows(newFibers);

    const QString what = tr("General configuration");
    const double lower = readNumber(general, QStringLiteral("Opto. lower bound"), 0.5, kLowerBound, what, adjusted);
    double upper = readNumber(general, QStringLiteral("Opto. upper bound"), 500, kUpperBound, what, adjusted);
    // A lower bound of 20 with an upper bound of 5 passes both range checks, and the upper bound
    // is then raised to 20. Equal bounds are accepted.
    if (upper < lower) {
        if (adjusted)
            *adjusted << tr("%1: \"Opto. upper bound\" %2 below the lower bound, set to %3").arg(what).arg(upper).arg(lower);
        upper = lower;
    }
    const double k = readNumber(general, QStringLiteral("Absorption coeff.(K)"), 0.00037, kAbsorption, what, adjusted);
    const double s = readNumber(general, QStringLiteral("Scattering coeff.(S)"), 0.00737, kScattering, what, adjusted);
    bool applied = false;
    // The settings go through the optogenetics frame when there is one, so that its view is
    // refreshed together with the values.
    for (View::ConfigFrame* frame : m_widget->configFrames()) {
        if (auto* optogenetics = qobject_cast<View::ConfigOptogenetics*>(frame)) {
            optogenetics->setOptogeneticLowerBound(lower);
            optogenetics->setOptogeneticUpperBound(upper);
            optogenetics->setKtoModel(k);
            optogenetics->setStoModel(s);
            optogenetics->updateView();
            applied = true;
        }
    }
    // Without such a frame the same four values are written straight to the model, so the load
    // does not depend on which frames exist.
    if (!applied) {
        model->optogenetics()->setOptogeneticLowerBound(lower);
        model->optogenetics()->setOptogeneticUpperBound(upper);
        model->kubelkaMunkModel()->setAbsorptionCoefficient(k);
        model->kubelkaMunkModel()->setScatteringCoefficient(s);
    }
    // True means that the project was accepted, even if values were adjusted; the caller learns of
    // those from the list.
    return true;
}

bool PhotonelController::writeJsonFile(const QString& path, const QJsonObject& object)
{
    QSaveFile file(path);
    // The steps run in this order and stop at the first failure. Without a successful commit,
    // QSaveFile leaves a file already at that path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        qWarning() << "Couldn't open save file." << path << file.errorString();
        Prompt::warning(m_widget, kTitle, tr("The file %1 could not be saved: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void PhotonelController::ui_saveJSON()
{
    const QString path = AnalyzerFiles(QStringLiteral("Photonel")).saveFileName(m_widget, tr("Open File"),
                                                                                tr("json File(*.json)"));
    if (path.isEmpty())
        return;
    QJsonObject object;
    saveJSON(object);
    // The result is not needed here, because writeJsonFile has already told the user about a
    // failure.
    writeJsonFile(path, object);
}

void PhotonelController::ui_loadJSON()
{
    const QString path = AnalyzerFiles(QStringLiteral("Photonel")).openFileName(m_widget, tr("Open File"),
                                                                                tr("json File(*.json)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Couldn't open save file." << path << file.errorString();
        Prompt::warning(m_widget, kTitle, tr("The probe file %1 could not be opened: %2").arg(path, file.errorString()));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // For a document that is no object this gives an empty one, which is harmless because the test
    // below returns before it is used.
    QJsonObject object = document.object();
    // Checked before anything is removed: a wrong file leaves the probe on screen as it is.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        Prompt::warning(m_widget, kTitle,
                        tr("%1 is not a probe file (it is not JSON: %2). The probe was not changed.")
                            .arg(path, error.error != QJsonParseError::NoError ? error.errorString() : tr("no object")));
        return;
    }
    // loadJSON refuses the same cases but only returns false; they are tested here as well so that
    // the user is told the reason.
    if (!object.value(kRootKey).isObject()) {
        Prompt::warning(m_widget, kTitle,
                        tr("%1 is not a probe file (it holds no \"%2\" object). The probe was not changed.")
                            .arg(path, kRootKey));
        return;
    }
    const QString notAList = listThatIsNoList(object.value(kRootKey).toObject());
    if (!notAList.isEmpty()) {
        Prompt::warning(m_widget, kTitle,
                        tr("%1 is not a probe file (its \"%2\" is not a list). The probe was not changed.")
                            .arg(path, notAList));
        return;
    }
    QStringList adjusted;
    // The shape has passed the same tests that loadJSON makes, so only the list of adjustments is
    // looked at afterwards.
    loadJSON(object, &adjusted);
    if (!adjusted.isEmpty())
        Prompt::warning(m_widget, kTitle,
                        tr("Some values of %1 were missing or outside the editors' ranges and were adjusted:\n%2")
                            .arg(path, adjusted.join(QLatin1Char('\n'))));

    const QJsonObject root = object.value(kRootKey).toObject();
    QString probeName;
    // A name stored in the file wins over the file's own name, even when it is empty.
    if (root.contains(QStringLiteral("Probe Name"))) {
        probeName = root.value(QStringLiteral("Probe Name")).toString();
    } else {
        // The text after the last slash is taken and cut at ".json", so "/data/probe7.json" gives
        // "probe7". Without a slash, lastIndexOf gives -1 and the whole path is kept.
        probeName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const int json = probeName.indexOf(QLatin1String(".json"));
        if (json >= 0)
            probeName = probeName.left(json);
    }
    m_widget->setProbeName(probeName);
}

QString PhotonelController::parametersPath(const QString& filename)
{
    const int slash = filename.lastIndexOf(QLatin1Char('/'));
    const int dot = filename.lastIndexOf(QLatin1Char('.'));
    // A dot counts as the start of a suffix only after the last slash. "/maps/light.csv" gives
    // "/maps/light_parameters.json", while in "/maps.v2/light" the dot at 5 lies before the slash
    // at 8, so the path is kept whole.
    const QString stem = dot > slash ? filename.left(dot) : filename;
    return stem + QStringLiteral("_parameters.json");
}

void PhotonelController::saveAssociatedJSON(QString filename)
{
    QJsonObject object;
    saveJSON(object);
    writeJsonFile(parametersPath(filename), object);
}

void PhotonelController::ui_saveSimulation()
{
    if (!m_widget)
        return;
    const Model::Grid3D& grid = m_widget->model()->diffusionModel()->grid();
    // Tested before the file dialog, so the user is not asked for a path when there is nothing to
    // export.
    if (!grid.isValid()) {
        Prompt::warning(m_widget, kTitle, tr("No valid simulation can be found."));
        return;
    }
    const QString path = AnalyzerFiles(QStringLiteral("Photonel")).saveFileName(m_widget, tr("Open File"),
                                                                                tr("CSV File(*.csv)"));
    if (path.isEmpty())
        return;

    // Six significant digits, so 0.00012345678 is written as 0.000123457. QString::number ignores
    // the user's locale, so a decimal comma cannot be confused with the separators.
    auto g = [](double v) { return QString::number(v, 'g', 6); };
    QByteArray text;
    // The layout, both corners and the resolution share a single header line, which ends at the
    // line break added below. The axes are given in the order z, y, x.
    text += QStringLiteral("Row Layout,%1,%2,%3,").arg(QLatin1String("z"), QLatin1String("y"), QLatin1String("x")).toLocal8Bit();
    text += QStringLiteral("Position Low,%1,%2,%3, ").arg(g(grid.zLow()), g(grid.yLow()), g(grid.xLow())).toLocal8Bit();
    text += QStringLiteral("Position High,%1,%2,%3,").arg(g(grid.zHigh()), g(grid.yHigh()), g(grid.xHigh())).toLocal8Bit();
    text += QStringLiteral("Resolution,%1").arg(g(grid.resolution())).toLocal8Bit();
    text += '\n';
    const QVector<double> values = grid.toVector();
    const int nx = grid.nx();
    const int ny = grid.ny();
    const int nz = grid.nz();
    const int step = int(grid.resolution());
    for (int j = 0; j < nz; ++j) {
        for (int k = 0; k < ny; ++k) {
            // Each line starts with its z and y coordinates in whole numbers: with a low end of
            // -100 and a step of 10, index 3 gives -70.
            QString line = QStringLiteral("%1,%2").arg(int(grid.zLow()) + j * step).arg(int(grid.yLow()) + k * step);
            // In the flat vector x runs fastest, then y, then z. With nx = 4 and ny = 3, j = 1 and
            // k = 2 give 4 * (2 + 3 * 1) = 20, so the line holds values 20 to 23. The product is
            // formed in qsizetype, which is wider than int on 64-bit platforms.
            const qsizetype base = qsizetype(nx) * (k + qsizetype(ny) * j);
            for (int i = 0; i < nx; ++i)
                line += QLatin1Char(',') + g(values.at(base + i));
            line += QLatin1Char('\n');
            text += line.toLocal8Bit();
        }
    }
    // The file is opened only once the whole text is ready.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit())
        Prompt::warning(m_widget, kTitle, tr("The simulation could not be saved to %1: %2").arg(path, file.errorString()));
}
