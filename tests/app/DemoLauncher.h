#pragma once

// What the demo-mode program tests share: the main window's tab widget and the Device Manager's
// demo launcher driven as a user drives it.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/HardwareInfoDialog.h"
#include "app/MainWindow.h"

namespace demolauncher {

inline QTabWidget* tabsOf(MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

// The Device Manager's launcher: the kind and setting chosen, "Launch demo" pressed.
inline void launchFromDeviceManager(MainWindow& window, const QString& kind, const QString& option)
{
    QTimer::singleShot(0, &window, [kind, option] {
        auto* dialog = qobject_cast<HardwareInfoDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("comboBox_DemoDevice"));
        auto* options = dialog->findChild<QComboBox*>(QStringLiteral("comboBox_DemoSetting"));
        QVERIFY(kinds && options);
        kinds->setCurrentText(kind);
        QCOMPARE(kinds->currentText(), kind);
        options->setCurrentText(option);
        QCOMPARE(options->currentText(), option);
        dialog->findChild<QPushButton*>(QStringLiteral("pushButtonDemo"))->click();
    });
    window.findChild<QAction*>(QStringLiteral("actionDevice_Manager"))->trigger();
}

} // namespace demolauncher
