/*
 * Takes the image analyzer's plug-in through its life twice: as a class linked into the test,
 * where the controller and its model can be reached, and as a library opened by QPluginLoader,
 * where only AnalyzerInterface and the QObject side are visible. In both forms a repeated
 * createWidget has to hand back the window it made first. The host widget owns that window, so the
 * order in which host, plug-in and library go away matters throughout.
 */
#include <QDir>
#include <QPluginLoader>
#include <QTabWidget>
#include <QThread>
#include <QtTest>

#include "pluginframework/AnalyzerInterface.h"
#include "plugins/Pixvane/analyzer/Pixvane.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerController.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "tests/support/ScriptedPrompt.h"

// The image analyzer's plug-in class, directly and as the built plug-in a host loads.
class TestPixvane : public QObject
{
    Q_OBJECT

private slots:
    void nameAndWidget();
    void closeEmptiesTheWindow();
    void builtPlugin();
};

void TestPixvane::nameAndWidget()
{
    Pixvane plugin;
    QCOMPARE(plugin.name(), QStringLiteral("Image Analyzer"));
    // Declared after the plug-in and so destroyed before it: the window goes with its host while
    // the plug-in still exists.
    QWidget host;
    // Before initialize, the controller comes on demand.
    QWidget* window = plugin.createWidget(&host);
    QVERIFY(qobject_cast<ImageAnalyzerView*>(window));
    QCOMPARE(plugin.createWidget(&host), window);
    plugin.initialize();
    QCOMPARE(plugin.name(), QStringLiteral("Image Analyzer"));
    QCOMPARE(plugin.createWidget(&host), window);
    plugin.onThemeChanged(true);
    QVERIFY(static_cast<ImageAnalyzerView*>(window)->isLiteTheme());
}

void TestPixvane::closeEmptiesTheWindow()
{
    ScriptedPrompt prompt;
    Pixvane plugin;
    plugin.initialize();
    // Called here with no window and no tabs yet, which close has to tolerate.
    plugin.close();
    QWidget host;
    auto* view = static_cast<ImageAnalyzerView*>(plugin.createWidget(&host));
    plugin.controller()->model()->addTab(plugin.controller()->imageThread(), QStringLiteral("a"), false);
    // A tab without frames still counts as a tab, so the close below has one to remove.
    plugin.controller()->model()->currentTab()->setImages({});
    plugin.close();
    QCOMPARE(view->imageTabCount(), 0);
    QVERIFY(!plugin.controller()->model()->hasTabs());

    // The window goes with the host: the controller follows, and the plug-in forgets it.
    QSharedPointer<QThread> thread = plugin.controller()->imageThread();
    thread.clear();
}

void TestPixvane::builtPlugin()
{
    // ORVEX_BIN_DIR has to name the build's output folder; if it is unset, the path becomes
    // /plugins/Pixvane.so.
    const QString dir = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/plugins");
    QPluginLoader loader(QDir(dir).filePath(QStringLiteral("Pixvane.so")));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Pixvane"));
    const QJsonObject meta = loader.metaData().value(QStringLiteral("MetaData")).toObject();
    QCOMPARE(meta.value(QStringLiteral("name")).toString(), QStringLiteral("Pixvane"));
    QCOMPARE(meta.value(QStringLiteral("version")).toString(), QStringLiteral("1.1"));
    QObject* root = loader.instance();
    QVERIFY(root);
    // Answers non-null when the class lists the interface in Q_INTERFACES, which the qobject_cast
    // below depends on.
    QVERIFY(root->qt_metacast(AnalyzerInterface_iid));
    QPluginLoader second(loader.fileName());
    // Two loaders of one file share a single root object.
    QCOMPARE(second.instance(), root);
    auto* analyzer = qobject_cast<AnalyzerInterface*>(root);
    QVERIFY(analyzer);
    QCOMPARE(analyzer->name(), QStringLiteral("Image Analyzer"));
    analyzer->initialize();
    {
        // The inner block destroys the host, and the window with it, before the library is
        // unloaded; a later destructor call would run code that is no longer mapped.
        QTabWidget host;
        QWidget* window = analyzer->createWidget(&host);
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("ImageAnalyzerView"));
        QCOMPARE(analyzer->createWidget(&host), window);
        analyzer->onThemeChanged(false);
        analyzer->close();
    }
    // The window went with the host; the controller deletes itself, then the root object
    // goes with the library.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(loader.unload());
}

QTEST_MAIN(TestPixvane)
#include "test_pixvane.moc"
