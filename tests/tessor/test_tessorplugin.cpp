// The image processing plug-in as the image analyzer loads it: metadata, interfaces, the
// five buttons and the operation for each exact text, and its operations in the batch dialog.
#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QJsonObject>
#include <QMainWindow>
#include <QPluginLoader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/BatchProcessingView.h"
#include "pluginframework/Operation.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/BuiltPlugins.h"
#include "tests/support/ScriptedPrompt.h"

// QtTest runs initTestCase first and then the other slots in the order declared, so the tests
// share one loaded plug-in through the two pointers below. operationsByText_data is not a test of
// its own: it supplies the rows operationsByText runs on.
class TestTessorPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metadata();
    void interfaces();
    void buttons();
    void operationsByText_data();
    void operationsByText();
    void analyzerScanShowsFiveButtons();
    void batchDialog();

private:
    QString pluginPath() const;
    // Both pointers are written once, through their addresses, in initTestCase, and this class
    // never deletes them. The QObject side serves for casts, parents and child searches, the
    // interface side for calls to buttons() and createOperation().
    QObject* mInstance = nullptr;
    ProcessingPluginInterface* mPlugin = nullptr;
};

QString TestTessorPlugin::pluginPath() const
{
    return builtPluginFile(QStringLiteral("Tessor"));
}

void TestTessorPlugin::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    loadProcessingPlugin(pluginPath(), &mInstance, &mPlugin);
}

void TestTessorPlugin::metadata()
{
    // QPluginLoader reads the metadata from the file itself, so this does not depend on the
    // instance made in initTestCase.
    const QJsonObject meta = QPluginLoader(pluginPath()).metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Tessor"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("Tessor"));
    // The whole object is compared, so an extra key in the plug-in's JSON fails the test as much
    // as a wrong version does.
    QCOMPARE(meta.value(QStringLiteral("MetaData")).toObject(),
             (QJsonObject{{QStringLiteral("name"), QStringLiteral("Tessor")}, {QStringLiteral("version"), QStringLiteral("1.2")}}));
}

void TestTessorPlugin::interfaces()
{
    QVERIFY(qobject_cast<MicroscopeImageProcessingInterface*>(mInstance));
    QVERIFY(qobject_cast<ProcessingPluginInterface*>(mInstance));
    // The plug-in must also refuse what it does not implement: the analyzer's scan keeps an object
    // that answers one of several interfaces.
    QVERIFY(!qobject_cast<ImageManipulationInterface*>(mInstance));
    QVERIFY(!qobject_cast<FindSpikeInterface*>(mInstance));
    // qt_metacast is asked with two kinds of string: a bare class name, which moc matches for base
    // classes, and an interface identifier, which Q_INTERFACES makes known. Callers that hold only
    // an identifier depend on the second.
    QVERIFY(mInstance->qt_metacast("MicroscopeImageProcessingInterface"));
    QVERIFY(mInstance->qt_metacast("com.orvexoptics.MicroscopeImageProcessingInterface"));
    QVERIFY(mInstance->qt_metacast("com.orvexoptics.ProcessingPluginInterface"));
    QVERIFY(mInstance->qt_metacast("HasAccessToQtAwesome"));
    QVERIFY(!mInstance->qt_metacast("com.orvexoptics.ImageManipulationInterface"));
    // One plug-in object per process.
    QCOMPARE(QPluginLoader(pluginPath()).instance(), mInstance);
}

void TestTessorPlugin::buttons()
{
    // The actions are counted as a difference because the instance is shared: its actions are its
    // children and stay after the buttons are deleted. Two calls with five buttons each must add
    // exactly ten.
    const int actionsBefore = mInstance->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size();
    const QList<QToolButton*> first = mPlugin->buttons();
    const QList<QToolButton*> second = mPlugin->buttons();
    QCOMPARE(first.size(), 5);
    QCOMPARE(second.size(), 5);
    // Both lists go into one set, so a button handed out twice, within a call or across calls,
    // would bring the count below ten.
    QSet<QToolButton*> distinct;
    for (QToolButton* b : first + second)
        distinct.insert(b);
    QCOMPARE(distinct.size(), 10);
    QCOMPARE(mInstance->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(), actionsBefore + 10);

    const QStringList texts{alignButtonText, removeBackgroundButtonText, dfOverFButtonText, findCellsButtonText,
                            stackProjectionButtonText};
    // Three texts are spelled out, since comparing the buttons with the constants alone would not
    // notice a changed constant. The line breaks have a space on either side, and the delta is the
    // Greek letter U+0394.
    QCOMPARE(texts.at(1), QStringLiteral("Remove \n background"));
    QCOMPARE(texts.at(2), QString(QChar(0x0394)) + QStringLiteral("F/F0"));
    QCOMPARE(texts.at(4), QStringLiteral("Stack \n Projection"));
    for (int i = 0; i < 5; ++i) {
        QToolButton* button = first.at(i);
        // Without a parent the button belongs to the caller, which is why the test deletes both
        // lists at the end. Its action is different: the plug-in object owns it.
        QVERIFY(!button->parent());
        QCOMPARE(button->text(), texts.at(i));
        QCOMPARE(button->actions().size(), 1);
        QCOMPARE(button->actions().first()->text(), texts.at(i));
        QCOMPARE(button->actions().first()->parent(), mInstance);
        QCOMPARE(button->styleSheet(), QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        QVERIFY2(!button->icon().isNull(), qPrintable(texts.at(i)));
        // An icon can be non-null and still yield nothing, so a pixmap is asked for as well.
        QVERIFY(!button->icon().pixmap(32, 32).isNull());
    }
    qDeleteAll(first);
    qDeleteAll(second);
}

void TestTessorPlugin::operationsByText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("className");
    QTest::newRow("align") << alignButtonText << "AlignOperation";
    QTest::newRow("background") << removeBackgroundButtonText << "RemoveBackgroundOperation";
    QTest::newRow("delta F over F") << dfOverFButtonText << "DfOverFOperation";
    QTest::newRow("cells") << findCellsButtonText << "FindCellsOperation";
    QTest::newRow("projection") << stackProjectionButtonText << "ProjectionOperation";
    // From here on the rows expect no operation, shown by the empty class name. Each differs from
    // a real text only a little, in line break, case or alphabet, to hold the lookup to exact
    // matches.
    QTest::newRow("background without line break") << "Remove background" << "";
    QTest::newRow("projection without line break") << "Stack Projection" << "";
    QTest::newRow("lower case") << "align" << "";
    QTest::newRow("DF/F0 in Latin") << "DF/F0" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTessorPlugin::operationsByText()
{
    QFETCH(QString, text);
    QFETCH(QString, className);
    const QSharedPointer<Operation> a = mPlugin->createOperation(text);
    if (className.isEmpty()) {
        QVERIFY(a.isNull());
        return;
    }
    QVERIFY(a);
    // The class name must be that of the object's own class, whereas inherits() below also accepts
    // a base class further up.
    QCOMPARE(QString::fromLatin1(a->metaObject()->className()), className);
    QVERIFY(a->inherits("ImageOperation"));
    // The shared pointer has to be the only owner; a parent would delete the operation a second
    // time.
    QVERIFY(!a->parent());
    // Every press makes a new operation.
    const QSharedPointer<Operation> b = mPlugin->createOperation(text);
    // The first operation is still alive here, so different addresses do prove two objects.
    QVERIFY(a != b);
}

void TestTessorPlugin::analyzerScanShowsFiveButtons()
{
    // The image analyzer's scan: every file of the plug-in folder, kept when it answers one of
    // the interfaces it accepts; the buttons go into its tool bar.
    const QStringList accepted{QStringLiteral("com.orvexoptics.MicroscopeImageProcessingInterface"),
                               QStringLiteral("com.orvexoptics.ImageManipulationInterface"),
                               QStringLiteral("com.orvexoptics.FindSpikeInterface")};
    QMainWindow window;
    QToolBar* bar = window.addToolBar(QStringLiteral("Processing"));
    bar->setObjectName(QStringLiteral("processingToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QList<QObject*> kept;
    const QDir folder(qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/plugins"));
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files)) {
        // The loader is a temporary, but the library stays loaded when it goes, so the object
        // remains valid. A file that is no plug-in gives null and is passed over.
        QObject* object = QPluginLoader(info.absoluteFilePath()).instance();
        if (!object)
            continue;
        bool answers = false;
        for (const QString& iid : accepted)
            answers = answers || object->qt_metacast(iid.toLatin1().constData());
        if (!answers)
            continue;
        kept << object;
        // qt_metacast returns a void pointer already adjusted to the interface part of the object,
        // so casting it to that same interface is correct. Casting the QObject pointer directly
        // would skip that adjustment.
        auto* plugin = static_cast<ProcessingPluginInterface*>(object->qt_metacast(ProcessingPluginInterface_iid));
        for (QToolButton* button : plugin->buttons())
            bar->addWidget(button);
    }
    QVERIFY(kept.contains(mInstance));
    QStringList shown;
    // The bar can hold buttons of other plug-ins and its own extension button; the parent of the
    // first action tells which come from this one. The result is compared as a list, so the order
    // counts too.
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        if (!button->actions().isEmpty() && button->actions().first()->parent() == mInstance)
            shown << button->text();
    }
    QCOMPARE(shown, (QStringList{alignButtonText, removeBackgroundButtonText, dfOverFButtonText, findCellsButtonText,
                                 stackProjectionButtonText}));

    // Pictures are taken only when a folder is named in the environment; the checks above run
    // either way.
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        // The plug-in's buttons in the analyzer's tool bar, with the ΔF/F0 options it shows.
        QToolButton* df = nullptr;
        for (QToolButton* button : bar->findChildren<QToolButton*>())
            if (button->text() == dfOverFButtonText)
                df = button;
        QVERIFY(df);
        const QSharedPointer<Operation> op = mPlugin->createOperation(df->actions().first()->text());
        QWidget* options = op->optionsWidget();
        window.setCentralWidget(options);
        window.resize(560, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(out + QStringLiteral("/issue-50-tessor-toolbar.png")));
        // The window would delete its central widget on destruction, so the options widget, which
        // came from the operation, is taken out again first.
        window.takeCentralWidget();
    }
}

void TestTessorPlugin::batchDialog()
{
    QTemporaryDir folder;
    QVERIFY(writeDataFileStack(folder.filePath(QStringLiteral("a.orvex")), {flatFrame(4, 4, 1)}));
    ScriptedPrompt prompt;
    // The folder has to be queued before the browse button is clicked, as the click is what asks
    // for it.
    prompt.queuePath(folder.path());
    BatchProcessingView dialog;
    dialog.setAvailableOperations(mPlugin->buttons());
    dialog.findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
    auto* available = dialog.findChild<QGroupBox*>(QStringLiteral("gb_available_processes"));
    QVERIFY(available);
    QStringList offered;
    for (QToolButton* button : available->findChildren<QToolButton*>())
        offered << button->text();
    // The background removal belongs to one stack: never offered in a batch.
    QCOMPARE(offered, (QStringList{alignButtonText, dfOverFButtonText, findCellsButtonText, stackProjectionButtonText}));

    // findChildren returns a finished list, so buttons the click may add or remove do not alter
    // the loop's range.
    for (QToolButton* button : available->findChildren<QToolButton*>())
        if (button->text() == stackProjectionButtonText)
            button->click();
    QCOMPARE(dialog.workflowCount(), 1);
    // Nothing can follow the projection.
    QVERIFY(!available->isEnabled());

    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(out + QStringLiteral("/issue-50-batch-projection.png")));
    }
}

QTEST_MAIN(TestTessorPlugin)
#include "test_tessorplugin.moc"
