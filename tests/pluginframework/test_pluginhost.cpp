/*
 * Copies fake plug-in libraries into a temporary folder, loads them with QPluginLoader and checks
 * that host and plug-ins work together although each has its own copy of the framework. The checks
 * go from metadata and interface casts to widgets, data files, dialogs and operations that one
 * plug-in makes and another runs. The test reaches the analyzer's special functions by method name
 * through the meta-object system and reads results back as properties, so it needs no header of
 * the fake classes. Each library has one root object that lives through the whole run, so state
 * such as counters carries over from one test to the next.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"
#include "common/HasAccessToQtAwesome.h"
#include "datafile/HDF5Manager.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/AnalyzerInterface.h"
#include "pluginframework/OperationData.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/ProcessingPluginInterface.h"

// A host that loads the fake plug-ins (each built with its own copy of the framework)
// from a temporary "plugins" folder, as the program and the analyzers do.
class TestPluginHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs the slots in the order they are declared. The metadata test has to stay ahead
    // of the tests that load the analyzer, since it checks that no analyzer has been constructed
    // yet.
    void metadataWithoutRunningCode_data();
    void metadataWithoutRunningCode();
    void castsByInterfaceId();
    void oneRootObjectPerLibrary();
    void tabToggledWithTheSameWidget();
    void separateCopies();
    void dataFileIdentity();
    void hostPromptAnswersPlugins();
    void operationOfOnePluginRunsInAnothersQueue();
    void batchErrorReportsArriveByName();
    void traceKitBuildsInsideAPlugin();
    void cleanupTestCase();

private:
    QObject* instance(const QString& file);

    // Removed with the test object, after cleanupTestCase() has deleted the plug-ins' root
    // objects.
    QTemporaryDir mDir;
    QString mPlugins;
    // A child of the test object. It is kept to check that the host's icon object is still in
    // place after the plug-ins have made theirs.
    QtAwesome* mHostIcons = nullptr;
};

void TestPluginHost::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    mHostIcons = new QtAwesome(this);
    // Sets the icons in the host's copy of the framework before a plug-in is loaded, so that
    // separateCopies() can tell whether loading one replaced them.
    HasAccessToQtAwesome::setQtAwesome(mHostIcons);
    QVERIFY(mDir.isValid());
    QVERIFY(QDir(mDir.path()).mkpath(QStringLiteral("plugins")));
    mPlugins = mDir.filePath(QStringLiteral("plugins"));
    const QDir built(QStringLiteral(ORVEX_TEST_PLUGIN_DIR));
    // Three of these are plug-ins. NotAPlugin.so and the text file written below are there for the
    // scan to pass over, which makes five files in the folder.
    for (const QString name : {"FakeAnalyzer.so", "FakeImagePlugin.so", "FakeTracePlugin.so", "NotAPlugin.so"})
        QVERIFY2(QFile::copy(built.filePath(name), mPlugins + QLatin1Char('/') + name), qPrintable(name));
    QFile text(mPlugins + QStringLiteral("/readme.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
}

// Returns the library's root object, or null if the file can't be loaded as a plug-in. The loader
// may go out of scope: its destructor doesn't unload the library, and a later loader for the same
// file returns the same object. Callers must not delete it, apart from cleanupTestCase().
QObject* TestPluginHost::instance(const QString& file)
{
    QPluginLoader loader(mPlugins + QLatin1Char('/') + file);
    return loader.instance();
}

void TestPluginHost::metadataWithoutRunningCode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("iid");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QJsonObject>("metaData");
    QTest::newRow("analyzer") << "FakeAnalyzer.so" << "com.orvexoptics.FakeAnalyzer" << "FakeAnalyzer"
                              << QJsonObject{{"name", "FakeAnalyzer"}, {"version", "1.0"}};
    QTest::newRow("image") << "FakeImagePlugin.so" << "com.orvexoptics.FakeImagePlugin" << "FakeImagePlugin"
                           << QJsonObject{{"Keys", QJsonArray()}};
    QTest::newRow("trace") << "FakeTracePlugin.so" << "com.orvexoptics.FakeTracePlugin" << "FakeTracePlugin"
                           << QJsonObject{{"name", "FakeTracePlugin"}, {"version", "1.2"}};
    // For a file that is no plug-in the metadata is an empty object, so the three values read from
    // it are empty too.
    QTest::newRow("text file") << "readme.txt" << QString() << QString() << QJsonObject();
    QTest::newRow("not a plug-in") << "NotAPlugin.so" << QString() << QString() << QJsonObject();
}

void TestPluginHost::metadataWithoutRunningCode()
{
    QFETCH(QString, file);
    QFETCH(QString, iid);
    QFETCH(QString, className);
    QFETCH(QJsonObject, metaData);
    QPluginLoader loader(mPlugins + QLatin1Char('/') + file);
    // metaData() reads what is embedded in the file and creates no root object, so a host can look
    // at a library before deciding to run its code.
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), iid);
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), className);
    QCOMPARE(meta.value(QStringLiteral("MetaData")).toObject(), metaData);
    // The application object is shared by the host and the plug-ins, which makes its properties a
    // channel between them. castsByInterfaceId() finds this one set once the analyzer has been
    // loaded.
    QVERIFY(!qApp->property("fakeAnalyzerConstructed").isValid());
}

// qobject_cast to an interface compares the interface's identifier string and not C++ type
// information. That is why it works on an object from a library with its own copy of the
// framework.
void TestPluginHost::castsByInterfaceId()
{
    // The host's scan: every file, no filter; what is no plug-in is passed over silently.
    QStringList analyzers;
    QStringList processing;
    int loaded = 0;
    for (const QFileInfo& info : QDir(mPlugins).entryInfoList(QDir::Files)) {
        QPluginLoader loader(info.absoluteFilePath());
        QObject* object = loader.instance();
        // A null instance is the normal result for the text file and the library without plug-in
        // data, not an error of the scan.
        if (!object)
            continue;
        ++loaded;
        if (qobject_cast<AnalyzerInterface*>(object))
            analyzers << info.fileName();
        if (qobject_cast<ProcessingPluginInterface*>(object))
            processing << info.fileName();
    }
    // Five files are scanned and three give a root object: one analyzer and two processing
    // plug-ins.
    QCOMPARE(loaded, 3);
    QCOMPARE(analyzers, QStringList({"FakeAnalyzer.so"}));
    processing.sort();
    QCOMPARE(processing, QStringList({"FakeImagePlugin.so", "FakeTracePlugin.so"}));
    QVERIFY(qApp->property("fakeAnalyzerConstructed").toBool());

    QObject* image = instance(QStringLiteral("FakeImagePlugin.so"));
    QObject* trace = instance(QStringLiteral("FakeTracePlugin.so"));
    // Both processing plug-ins share the general interface; the special ones tell them apart. The
    // trace plug-in manipulates traces but doesn't find spikes.
    QVERIFY(qobject_cast<MicroscopeImageProcessingInterface*>(image));
    QVERIFY(!qobject_cast<TraceManipulationInterface*>(image));
    QVERIFY(qobject_cast<TraceManipulationInterface*>(trace));
    QVERIFY(!qobject_cast<FindSpikeInterface*>(trace));
    QVERIFY(!qobject_cast<AnalyzerInterface*>(image));

    // Buttons carry one action whose parent is the plug-in and whose text names the operation.
    auto* processingImage = qobject_cast<ProcessingPluginInterface*>(image);
    const QList<QToolButton*> buttons = processingImage->buttons();
    QCOMPARE(buttons.size(), 1);
    QAction* action = buttons.first()->actions().first();
    QCOMPARE(action->parent(), image);
    // The action's text is the key for createOperation(): a host passes on the text of the action
    // that was triggered. An unknown name gives null, so the result has to be checked.
    QVERIFY(processingImage->createOperation(action->text()));
    QVERIFY(!processingImage->createOperation(QStringLiteral("Unknown")));
    // The buttons belong to the caller. Their action survives them, because its parent is the
    // plug-in.
    qDeleteAll(buttons);
}

// Two loaders for one file give the same object, so a plug-in's state is shared by whoever loads
// it in this process.
void TestPluginHost::oneRootObjectPerLibrary()
{
    QObject* a = instance(QStringLiteral("FakeAnalyzer.so"));
    QObject* b = instance(QStringLiteral("FakeAnalyzer.so"));
    QVERIFY(a);
    QCOMPARE(a, b);
    QVERIFY(a->inherits("AbstractAnalysisPlugin"));
    // inherits() follows only the chain of first base classes. A class inherited as a further base
    // is found by qt_metacast(), hence the two ways.
    QVERIFY(a->inherits("HasAccessToQtAwesome") || a->qt_metacast("HasAccessToQtAwesome"));
}

void TestPluginHost::tabToggledWithTheSameWidget()
{
    QObject* object = instance(QStringLiteral("FakeAnalyzer.so"));
    auto* analyzer = qobject_cast<AnalyzerInterface*>(object);
    QVERIFY(analyzer);
    analyzer->initialize();
    QTabWidget tabs;
    // One click on the module's menu entry, so to speak: if a tab with the analyzer's name is
    // there, the module is closed and the tab removed, otherwise the widget is added and shown.
    // createWidget() is called either way and must return the same widget each time, or the
    // comparisons below fail.
    const auto toggle = [&] {
        QWidget* widget = analyzer->createWidget(&tabs);
        const QString name = analyzer->name();
        for (int i = 0; i < tabs.count(); ++i) {
            if (tabs.tabText(i) == name) {
                analyzer->close();
                tabs.removeTab(i);
                return widget;
            }
        }
        tabs.setCurrentIndex(tabs.addTab(widget, name));
        return widget;
    };
    QWidget* first = toggle();
    QCOMPARE(tabs.count(), 1);
    QCOMPARE(tabs.tabText(0), QStringLiteral("FakeAnalyzer"));
    // Compared as a difference, because the root object is shared with the other tests and its
    // counter need not start at 0.
    const int closes = object->property("closeCount").toInt();
    QCOMPARE(toggle(), first);
    QCOMPARE(tabs.count(), 0);
    QCOMPARE(object->property("closeCount").toInt(), closes + 1);
    QCOMPARE(toggle(), first);
    QCOMPARE(tabs.widget(0), first);
    // removeTab() takes the page out but doesn't delete it.
    tabs.removeTab(0);
    // The tab widget does not own the module's widget: the host drops it when it is done.
    first->setParent(nullptr);
    delete first;
}

void TestPluginHost::separateCopies()
{
    QObject* analyzer = instance(QStringLiteral("FakeAnalyzer.so"));
    QObject* pluginIcons = nullptr;
    // The plug-in has its own static icon pointer, so its object differs from the host's. Its
    // parent is the root object and it goes when that is deleted.
    QVERIFY(QMetaObject::invokeMethod(analyzer, "iconObject", Q_RETURN_ARG(QObject*, pluginIcons)));
    QVERIFY(pluginIcons);
    QVERIFY(pluginIcons != mHostIcons);
    QCOMPARE(HasAccessToQtAwesome::getQtAwesome(), mHostIcons); // the plug-in did not replace ours
    QCOMPARE(pluginIcons->parent(), analyzer);

    int typeId = 0;
    QVERIFY(QMetaObject::invokeMethod(analyzer, "operationDataTypeId", Q_RETURN_ARG(int, typeId)));
    // The registry of type names belongs to the Qt library that both sides share. The same name
    // therefore has to give the same id, which queued signals carrying an operationData between
    // the copies depend on.
    QCOMPARE(typeId, QMetaType::type("operationData"));
}

// A file records the name and version of the program that wrote it. The host and the plug-in write
// with their own copies of the code, and the expected values differ accordingly, while the file
// type is the same.
void TestPluginHost::dataFileIdentity()
{
    QObject* analyzer = instance(QStringLiteral("FakeAnalyzer.so"));
    const QString fromPlugin = mDir.filePath(QStringLiteral("plugin.orvex"));
    bool ok = false;
    QVERIFY(QMetaObject::invokeMethod(analyzer, "writeDataFile", Q_RETURN_ARG(bool, ok), Q_ARG(QString, fromPlugin)));
    QVERIFY(ok);
    const QString fromHost = mDir.filePath(QStringLiteral("host.orvex"));
    {
        // The block ends the manager's life before the file is opened again below through the raw
        // HDF5 calls.
        HDF5Manager manager;
        QVERIFY(manager.createFile(fromHost, nsHDF5::Microscope, nsHDF5::Data));
    }
    struct Expect
    {
        QString path, name, version;
    };
    for (const Expect& e : {Expect{fromPlugin, "Plugins", "Undefined"}, Expect{fromHost, "Orvex_Signal_Bench", "5.4.1.23"}}) {
        // A negative handle means that opening failed. The handle is a plain number that nothing
        // closes by itself, hence the H5Fclose() at the end of each pass.
        const hid_t file = raw::open(e.path);
        QVERIFY(file >= 0);
        QCOMPARE(raw::stringAttribute(file, "/", "Software Name"), e.name);
        QCOMPARE(raw::stringAttribute(file, "/", "Software Version"), e.version);
        QCOMPARE(raw::stringAttribute(file, "/", "FileType"), QStringLiteral("Data"));
        H5Fclose(file);
    }
}

void TestPluginHost::hostPromptAnswersPlugins()
{
    QObject* analyzer = instance(QStringLiteral("FakeAnalyzer.so"));
    ScriptedPrompt prompt;
    // The answer is queued first, because the call below runs directly on this thread and returns
    // only once the question has been answered.
    prompt.queueButton(QMessageBox::Yes);
    int answer = 0;
    QVERIFY(QMetaObject::invokeMethod(analyzer, "askUser", Q_RETURN_ARG(int, answer),
                                      Q_ARG(QString, QStringLiteral("Proceed?"))));
    QCOMPARE(answer, int(QMessageBox::Yes));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().text, QStringLiteral("Proceed?"));
}

void TestPluginHost::traceKitBuildsInsideAPlugin()
{
    // The trace plot, its cursor, the point marker and the model are the plug-in's own
    // copies (the plug-in links with no undefined symbol and exports none of them).
    QObject* analyzer = instance(QStringLiteral("FakeAnalyzer.so"));
    QString summary;
    // The result comes back as text, so the host can check objects built inside the plug-in
    // without handling their types itself.
    QVERIFY(QMetaObject::invokeMethod(analyzer, "traceKitSummary", Q_RETURN_ARG(QString, summary)));
    QCOMPARE(summary, QStringLiteral("1 1 1 1"));
}

// The operation comes from the image plug-in, while the queue that runs it belongs to the
// analyzer. It is tried first with a file, then with frames in memory.
void TestPluginHost::operationOfOnePluginRunsInAnothersQueue()
{
    QObject* analyzer = instance(QStringLiteral("FakeAnalyzer.so"));
    QObject* image = instance(QStringLiteral("FakeImagePlugin.so"));
    const QString input = mDir.filePath(QStringLiteral("stack.tif"));
    {
        // The inner block closes the file, and so writes out its buffer, before the operation
        // reads it.
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02\x03", 3);
    }
    bool ok = false;
    QVERIFY(QMetaObject::invokeMethod(analyzer, "runDirect", Q_RETURN_ARG(bool, ok), Q_ARG(QObject*, image),
                                      Q_ARG(QString, QStringLiteral("Invert")), Q_ARG(QString, input), Q_ARG(int, 0)));
    QVERIFY(ok);
    // The run goes on after the call has returned, so the test processes events until the result
    // has arrived. The counter grows over the life of the shared root object: 1 here, 2 after the
    // second run.
    QVERIFY(QTest::qWaitFor([analyzer] { return analyzer->property("results").toInt() == 1; }, 10000));
    QCOMPARE(analyzer->property("resultPath").toString(), input + QStringLiteral("_Inverted"));
    QCOMPARE(analyzer->property("resultSuffix").toString(), QStringLiteral("_Inverted"));
    QFile product(input + QStringLiteral("_Inverted"));
    QVERIFY(product.open(QIODevice::ReadOnly));
    // Each byte b becomes 255 - b: 0x01, 0x02, 0x03 turn into 0xfe, 0xfd, 0xfc.
    QCOMPARE(product.readAll(), QByteArray("\xfe\xfd\xfc", 3));
    QVERIFY(QFile::exists(input)); // the input of the run is never deleted
    const QStringList progress = analyzer->property("progress").toStringList();
    QCOMPARE(progress, QStringList({"Inverting... 0", "Inverting... 100", "Done 100"}));

    // Frames made in the image plug-in's copy come back to the analyzer and are freed there.
    QVERIFY(QMetaObject::invokeMethod(analyzer, "runDirect", Q_RETURN_ARG(bool, ok), Q_ARG(QObject*, image),
                                      Q_ARG(QString, QStringLiteral("Invert")), Q_ARG(QString, QString()), Q_ARG(int, 3)));
    QVERIFY(QTest::qWaitFor([analyzer] { return analyzer->property("results").toInt() == 2; }, 10000));
    QCOMPARE(analyzer->property("resultFrames").toInt(), 3);
    // Without an input file there is no product file either, so the path stays empty and the three
    // frames are the result.
    QCOMPARE(analyzer->property("resultPath").toString(), QString());
}

// One of the two inputs is never created. Its failure must reach the analyzer as an error report,
// while the batch still finishes and the other file gets its product.
void TestPluginHost::batchErrorReportsArriveByName()
{
    QObject* analyzer = instance(QStringLiteral("FakeAnalyzer.so"));
    QObject* image = instance(QStringLiteral("FakeImagePlugin.so"));
    const QString present = mDir.filePath(QStringLiteral("a.tif"));
    const QString missing = mDir.filePath(QStringLiteral("b.tif"));
    {
        QFile f(present);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    bool ok = false;
    QVERIFY(QMetaObject::invokeMethod(analyzer, "runBatch", Q_RETURN_ARG(bool, ok), Q_ARG(QObject*, image),
                                      Q_ARG(QString, QStringLiteral("Invert")),
                                      Q_ARG(QStringList, QStringList({present, missing}))));
    QVERIFY(ok);
    QVERIFY(QTest::qWaitFor([analyzer] { return analyzer->property("batchFinished").toBool(); }, 10000));
    // Delivers what may still be waiting in the event queue when the finished flag is seen, so
    // that the list of errors is complete.
    QCoreApplication::processEvents();
    QCOMPARE(analyzer->property("errorFiles").toStringList(), QStringList({missing + QStringLiteral(":big")}));
    QVERIFY(QFile::exists(present + QStringLiteral("_Inverted")));
}

void TestPluginHost::cleanupTestCase()
{
    // The plug-ins' root objects would live until the libraries are unloaded at exit, after the
    // temporary folder is gone; their destructors (which join their threads) run here instead,
    // while their files still exist, so that a sanitizer can still name what they do.
    for (const QString name : {"FakeAnalyzer.so", "FakeImagePlugin.so", "FakeTracePlugin.so"})
        delete instance(name);
}

// The tests create widgets, so they need the QApplication that this macro sets up when the widgets
// module is in use.
QTEST_MAIN(TestPluginHost)
#include "test_pluginhost.moc"
