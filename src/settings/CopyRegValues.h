#pragma once
// Copying the values of one key into another: the activation copy, the "Default" snapshot and
// the "ApDefault" hand-over.
#include "platform/registry/Registry.h"

// Every value of `src`, in index order, written into `dst` with the same name, type and data.
// Names and data of any size are copied whole. Stops after the last value or at the first
// write that fails. TRUE when every value was copied; *pnCopied (when given) counts the values
// written.
int CopyRegValues(const zentrel::reg::Key& src, const zentrel::reg::Key& dst, int* pnCopied = nullptr);

// The activation copy of a profile key into the adapter key: as CopyRegValues, except that a
// protected secret is unprotected and written as plain REG_SZ text. A protected secret that
// does not open (altered, or sealed on another machine) is removed from `dst` rather than
// leaving the previous profile's secret in place; the copy goes on.
int CopyProfileToAdapter(const zentrel::reg::Key& profileKey, const zentrel::reg::Key& adapterKey,
                         int* pnCopied = nullptr);
