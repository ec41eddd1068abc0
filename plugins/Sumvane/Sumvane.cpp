#include "plugins/Sumvane/Sumvane.h"

#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Sumvane/arithmetic/DataArithmeticOperation.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"

#include <QToolButton>
#include <QVariantMap>

namespace {
constexpr int kScissorsGlyph = 0xF0C4;
// Drawn when the arithmetic picture is not built in.
constexpr int kCalculatorGlyph = 0xF1EC;
} // namespace

Sumvane::Sumvane(QObject* parent) : ButtonFactory(parent) {}

Sumvane::~Sumvane() = default;

QList<QToolButton*> Sumvane::buttons()
{
    QtAwesome* awesome = getQtAwesome();
    QIcon arithmetic(QStringLiteral(":/images/images/icon_arithmetics.png"));
    if (arithmetic.availableSizes().isEmpty() && awesome)
        arithmetic = awesome->icon(kCalculatorGlyph, QVariantMap());
    QToolButton* first = createButton(arithmeticsButtonText, arithmetic, this,
                                      tr("<b>Arithmetics</b> makes a new trace from two traces, or a trace and a "
                                         "number, as the form sets."));
    first->setStyleSheet(buttonStyleSheet);
    QToolButton* second =
        createButton(decimationButtonText, awesome ? awesome->icon(kScissorsGlyph, QVariantMap()) : QIcon(), this,
                     tr("<b>Decimation</b> keeps fewer samples of the chosen traces, as the form sets."));
    second->setStyleSheet(buttonStyleSheet);
    return {first, second};
}

QSharedPointer<Operation> Sumvane::createOperation(QString name)
{
    if (name == arithmeticsButtonText)
        return QSharedPointer<Operation>(new DataArithmeticOperation);
    if (name == decimationButtonText)
        return QSharedPointer<Operation>(new DecimationOperation);
    return {};
}
