#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QVariantMap>

// Icons drawn from the FontAwesome 4.7 font by code point.
//
// Options (per icon, falling back to the defaults set with setDefaultOption):
//   "color", "color-disabled", "color-active", "color-selected"  glyph colours per icon mode
//   "scale-factor"                                               glyph height / icon height (default 0.9)
//   "text"                                                       draw this text instead of the code point
// A font that failed to load gives empty (transparent) icons, never a crash.
class QtAwesome : public QObject
{
    Q_OBJECT
public:
    explicit QtAwesome(QObject* parent = nullptr);
    ~QtAwesome() override;

    // Loads the embedded FontAwesome font; false when it is missing or unreadable.
    bool initFontAwesome();
    bool isInitialized() const { return !mFontFamily.isEmpty(); }
    QString fontFamily() const { return mFontFamily; }

    void setDefaultOption(const QString& name, const QVariant& value);
    QVariant defaultOption(const QString& name) const;
    QVariantMap defaultOptions() const { return mDefaultOptions; }

    QIcon icon(int character, const QVariantMap& options = QVariantMap());
    QFont font(int size) const;

    // The font resource; tests point it elsewhere to exercise the missing-font path.
    static QString fontResourcePath();

private:
    QString mFontFamily;
    QVariantMap mDefaultOptions;
};
