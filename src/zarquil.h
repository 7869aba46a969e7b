// zarquil.h - the header every module includes: the call (call.h), the
// interpreter layer (rexxapi.h), handles and owners (handles.h), the lock
// (lock.h), the error collector (errors.h), the here buffer (here.h) and
// what the modules offer each other (modules.h).
#pragma once

#include "call.h"
#include "errors.h"
#include "handles.h"
#include "here.h"
#include "lock.h"
#include "modules.h"
#include "rexxapi.h"

// Exported plain routines for host programs that embed an interpreter.
extern "C" {
void zarquilInit(int initparser);
void zarquilFini(void);
void ZARQUILINIT(int initparser);
void ZARQUILFINI(void);
}

