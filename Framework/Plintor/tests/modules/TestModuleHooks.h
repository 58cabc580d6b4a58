#pragma once

#include "Plintor/Module.h"

// Appends "<module>:<event>" to the file named by KAVRO_TEST_MODULE_LOG.
void RecordCall(const char* module, const char* event);
// True when every other test module file is still loaded in the process.
bool PeersLoaded(const char* self);
