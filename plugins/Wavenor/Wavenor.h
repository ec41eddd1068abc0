#pragma once

#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ProcessingPluginInterface.h"

// The digital filter plug-in: offers the filter operation as its one "Filter" button to
// the photometry analyzer, which accepts it by its digital-filter interface.
class Wavenor : public ButtonFactory, public DspFilterInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Wavenor" FILE "Wavenor.json")
    Q_INTERFACES(DspFilterInterface ProcessingPluginInterface)

public:
    explicit Wavenor(QObject* parent = nullptr);
    ~Wavenor() override;

    // One new "Filter" button, with the filter glyph, per call.
    QList<QToolButton*> buttons() override;
    // A new DspFilterOperation for "Filter" exactly; null for any other text.
    QSharedPointer<Operation> createOperation(QString name) override;

    static inline const QString filterButtonText = QStringLiteral("Filter");
    static constexpr int filterGlyph = 0xF0B0;
};
