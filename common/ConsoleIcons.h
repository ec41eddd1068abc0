#pragma once

#include <QIcon>

// Tab icons of the consoles, drawn rather than loaded: a console box with the trace its
// instrument is known for. The photometry console's shows a slow fluorescence transient, the
// electrophysiology console's a burst of spikes. Drawn in the theme's blue on a transparent
// ground, so they read on the dark and the light sheet alike.
QIcon photometryConsoleIcon();
QIcon electrophysiologyConsoleIcon();
// The microscope's tab icon, drawn the same way: a microscope seen from the side.
QIcon microscopeIcon();
