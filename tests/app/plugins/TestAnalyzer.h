/*
 * A minimal plug-in whose call counts are Qt properties, so a test can read them by name through
 * QObject without casting to this class.
 */
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>

#include "pluginframework/AnalyzerInterface.h"

// An analyzer module for the loading tests; it counts what the host asks of it.
class TestAnalyzer : public QObject, public AnalyzerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.TestAnalyzer")
    Q_INTERFACES(AnalyzerInterface)
    Q_PROPERTY(int initializeCount MEMBER mInitializeCount)
    Q_PROPERTY(int closeCount MEMBER mCloseCount)

public:
    void initialize() override { ++mInitializeCount; }
    // TEST_ANALYZER_NAME must be defined as a string literal, since QStringLiteral takes nothing
    // else.
    QString name() override { return QStringLiteral(TEST_ANALYZER_NAME); }
    QWidget* createWidget(QWidget* parent) override
    {
        // While the label lives, a repeated call returns it and ignores the new parent.
        if (!mWidget)
            mWidget = new QLabel(QStringLiteral(TEST_ANALYZER_NAME), parent);
        return mWidget;
    }
    void close() override { ++mCloseCount; }
    void onThemeChanged(bool) override {}

private:
    int mInitializeCount = 0;
    int mCloseCount = 0;
    // Becomes null when the label is deleted, for instance by its parent, so createWidget then
    // builds another.
    QPointer<QLabel> mWidget;
};
