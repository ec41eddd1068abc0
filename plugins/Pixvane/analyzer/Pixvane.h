#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "pluginframework/AnalyzerInterface.h"

class ImageAnalyzerController;
class QWidget;

// The image analyzer plug-in: the root object the host loads. It owns the analyzer's
// controller, which creates everything else, and sets up the plug-in's own icon font.
//
// The controller deletes itself when its window goes (with the host's tab widget); the
// guarded pointer then forgets it, so the root object never touches a deleted controller.
class Pixvane : public QObject, public AnalyzerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Pixvane" FILE "Pixvane.json")
    Q_INTERFACES(AnalyzerInterface)

public:
    explicit Pixvane(QObject* parent = nullptr);
    ~Pixvane() override;

    void initialize() override;
    QString name() override { return QStringLiteral("Image Analyzer"); }
    QWidget* createWidget(QWidget* parent) override;
    void close() override;

    ImageAnalyzerController* controller() const;

public slots:
    void onThemeChanged(bool isLite) override;

private:
    void ensureController();

    QPointer<ImageAnalyzerController> mController;
};
