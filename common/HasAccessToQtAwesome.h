#pragma once

#include <QIcon>

class QtAwesome;

// Mix-in through which every view fetches icons from the one program-wide icon font.
// Set once on the GUI thread at start-up, read on the GUI thread only.
class HasAccessToQtAwesome
{
public:
    static void setQtAwesome(QtAwesome* awesome);
    static QtAwesome* getQtAwesome();
    // The icon font's glyph, or no icon while there is no font.
    static QIcon fontIcon(int glyph);

private:
    static QtAwesome* sQtAwesome;
};
