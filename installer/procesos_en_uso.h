// SPDX-License-Identifier: MIT
// Which running processes have a file of a folder loaded (their program or any DLL: a
// student's program that loaded primitivas_talda.dll from there counts), from a Toolhelp
// snapshot of each process's modules. Shared by en_uso.exe (the NSIS installer's helper)
// and the MSI's custom action, so both refuse alike.
#pragma once

#include <string>
#include <vector>

// One "NAME (pid N)" per process that has a file of `carpeta` loaded, leaving out those
// whose only such files are the `ignorados` (file names inside the folder). False when the
// processes cannot be listed.
bool procesos_en_uso(const std::wstring& carpeta, const std::vector<std::wstring>& ignorados,
                     std::vector<std::string>* hallados);

// The `nombres` (files inside `carpeta`) that cannot be replaced or deleted now: held open
// by a program, read-only, or a folder where a file goes. Each is opened for exclusive
// write and delete, the way the installer will need it. A name that is not there is left
// out.
void archivos_abiertos(const std::wstring& carpeta, const std::vector<std::wstring>& nombres,
                       std::vector<std::wstring>* hallados);
