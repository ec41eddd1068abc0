#include "NotAnAnalyzer.h"
