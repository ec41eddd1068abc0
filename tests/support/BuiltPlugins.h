#pragma once

// The plug-ins as they ship: the built plug-in files, their metadata and the one button a
// processing plug-in offers, and the photometry analyzer that loads trace plug-ins from a folder.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QStringList>
#include <QToolButton>
#include <QtTest>

#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "tests/support/TestFiles.h"

// The built plug-in file of that name, in the program's plug-in folder.
inline QString builtPluginFile(const QString& name)
{
    return binDir() + QStringLiteral("/plugins/") + name + QStringLiteral(".so");
}

// The folder `folder` (made when missing) holding the named built plug-ins, copied once.
inline QString pluginFolderWith(const QString& folder, const QStringList& names)
{
    QDir().mkpath(folder);
    for (const QString& name : names) {
        const QString copy = folder + QLatin1Char('/') + name + QStringLiteral(".so");
        if (!QFileInfo::exists(copy))
            QFile::copy(builtPluginFile(name), copy);
    }
    return folder;
}

// The built processing plug-in of that file loaded: its object and its processing interface
// (the test fails when either is missing).
inline void loadProcessingPlugin(const QString& path, QObject** instance, ProcessingPluginInterface** plugin)
{
    QPluginLoader loader(path);
    *instance = loader.instance();
    QVERIFY2(*instance, qPrintable(loader.errorString()));
    *plugin = qobject_cast<ProcessingPluginInterface*>(*instance);
    QVERIFY(*plugin);
}

// A plug-in file's metadata: the interface ID and class of the plug-in's own name and the
// MetaData object it declares.
inline void verifyPluginMetaData(const QPluginLoader& loader, const QString& className, const QJsonObject& metaData)
{
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.") + className);
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), className);
    QCOMPARE(meta.value(QStringLiteral("MetaData")).toObject(), metaData);
}

// A processing plug-in's one button: its text, its one action owned by the plug-in object, an
// icon and no menu arrow. The buttons are deleted afterwards.
inline void verifyOneProcessingButton(QObject* instance, const QString& text)
{
    auto* processing = qobject_cast<ProcessingPluginInterface*>(instance);
    QVERIFY(processing);
    const QList<QToolButton*> buttons = processing->buttons();
    const auto deleted = qScopeGuard([&buttons] { qDeleteAll(buttons); });
    QCOMPARE(buttons.size(), 1);
    QToolButton* button = buttons.first();
    QCOMPARE(button->text(), text);
    QCOMPARE(button->actions().size(), 1);
    QCOMPARE(button->actions().first()->parent(), instance);
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->styleSheet(), QStringLiteral("QToolButton::menu-indicator { image: none; }"));
}

// The photometry analyzer with its window, taking its trace plug-ins from `pluginFolder`.
struct LumettoWindow
{
    explicit LumettoWindow(const QString& pluginFolder)
    {
        lumetto.setPluginFolder(pluginFolder);
        lumetto.initialize();
        widget.reset(lumetto.createWidget(nullptr));
    }
    ~LumettoWindow() { widget.reset(); }
    Lumetto lumetto;
    QScopedPointer<QWidget> widget;
};
