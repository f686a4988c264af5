// The tests' way to the platform's system-call and process-call tables: a
// test replaces an entry to make one call fail (PcSysOverride puts the table
// back). Product code outside door/pc/ never includes the tables.
#pragma once

#include "door/pc/pc_os.h"
