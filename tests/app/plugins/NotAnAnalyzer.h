#pragma once

#include <QObject>

// A Qt plug-in that does not answer the analyzer interface.
class NotAnAnalyzer : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.NotAnAnalyzer")
};
