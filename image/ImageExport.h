#pragma once

#include <QtGlobal>

// Symbols of the shared image library. CMake defines orvex_image_EXPORTS while the library
// itself is compiled; every other deliverable imports.
#if defined(orvex_image_EXPORTS)
#define ORVEX_IMAGE_EXPORT Q_DECL_EXPORT
#else
#define ORVEX_IMAGE_EXPORT Q_DECL_IMPORT
#endif
