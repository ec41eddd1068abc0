#include "plugins/Wavenor/Wavenor.h"

#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Wavenor/filter/DspFilterOperation.h"

#include <QToolButton>
#include <QVariantMap>

Wavenor::Wavenor(QObject* parent) : ButtonFactory(parent) {}

Wavenor::~Wavenor() = default;

QList<QToolButton*> Wavenor::buttons()
{
    QIcon icon;
    if (QtAwesome* awesome = getQtAwesome())
        icon = awesome->icon(filterGlyph, QVariantMap());
    QToolButton* button = createButton(filterButtonText, icon, this,
                                       tr("<b>Filter</b> filters the chosen traces (low-, high- or band-pass, as "
                                          "the form sets) into new traces."));
    button->setStyleSheet(buttonStyleSheet);
    return {button};
}

QSharedPointer<Operation> Wavenor::createOperation(QString name)
{
    if (name == filterButtonText)
        return QSharedPointer<Operation>(new DspFilterOperation);
    return {};
}
