#pragma once

// Registers the instruments' readings and the analysis files' trace reading for the file
// check's hand-back modes (DataFileCheck.h):
// the programs that answer the check option call it before they run a check.
void registerFileCheckHandBacks();
