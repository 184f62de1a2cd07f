// The Win32 and native API headers, for the Windows part of the platform
// layer and its tests only. <windows.h> defines OPEN_EXISTING and CREATE_NEW
// as macros, which would rewrite the face's open flags of the same names in
// every line after it, or break their declarations when it comes first:
// here the two values get names of their own and the macros go, so that the
// face's names mean the same whichever of the headers is included first.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The native statuses come whole from <ntstatus.h>, not the few of <winnt.h>.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>

constexpr DWORD WIN32_OPEN_EXISTING = OPEN_EXISTING;
constexpr DWORD WIN32_CREATE_NEW = CREATE_NEW;
#undef OPEN_EXISTING
#undef CREATE_NEW
