#pragma once

#include <QtGlobal>

// Symbols of the microscope driver library. CMake defines Vistrel_EXPORTS while the library
// itself is compiled; every other deliverable imports.
#if defined(Vistrel_EXPORTS)
#define VISTREL_EXPORT Q_DECL_EXPORT
#else
#define VISTREL_EXPORT Q_DECL_IMPORT
#endif
