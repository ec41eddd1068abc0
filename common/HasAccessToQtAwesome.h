#pragma once

class QtAwesome;

// Mix-in through which every view fetches icons from the one program-wide icon font.
// Set once on the GUI thread at start-up, read on the GUI thread only.
class HasAccessToQtAwesome
{
public:
    static void setQtAwesome(QtAwesome* awesome);
    static QtAwesome* getQtAwesome();

private:
    static QtAwesome* sQtAwesome;
};
