// SPDX-License-Identifier: MIT
// The few thread services of the crane program, under their Win32 names: on Windows this
// is <windows.h> itself; on Linux a shim over POSIX threads (hilos_posix.cpp).
// - CreateThread: starts `procedimiento(parametro)` at once on a new thread. Security,
//   stack size and flags must be null/0 (the defaults); the thread id is written when
//   `id` is not null. Returns the thread's handle, owned by the caller (CloseHandle), or
//   null when no thread could be started.
// - WaitForSingleObject: waits for the thread to end; only INFINITE and 0 (poll) are
//   offered. WAIT_OBJECT_0 when it has ended, WAIT_TIMEOUT when it runs on, WAIT_FAILED
//   for a null handle.
// - CloseHandle: gives the handle back; a thread not waited for runs on detached.
// - Sleep: sleeps `ms` milliseconds.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef uint32_t DWORD;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef struct HiloOpaco* HANDLE;
#ifndef WINAPI
#define WINAPI
#endif
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

HANDLE CreateThread(void* seguridad, size_t pila, LPTHREAD_START_ROUTINE procedimiento,
                    LPVOID parametro, DWORD indicadores, LPDWORD id);
DWORD WaitForSingleObject(HANDLE hilo, DWORD ms);
BOOL CloseHandle(HANDLE hilo);
void Sleep(DWORD ms);

#endif  // _WIN32
