// SPDX-License-Identifier: MIT
// Reads the application manifest of a program the way the Windows loader finds it: the
// resource of type 24 (RT_MANIFEST), id 1, language 1033. Prints every (type 24) resource
// as "recurso 24 <id> <language>" and then the manifest's text.
//   manifiesto PROGRAM.exe      exit code 0 when that resource is there
#include <windows.h>

#include <stdio.h>

namespace {

BOOL CALLBACK idioma(HMODULE, LPCSTR, LPCSTR nombre, WORD lengua, LONG_PTR) {
  if (IS_INTRESOURCE(nombre))
    printf("recurso 24 %u %u\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(nombre)),
           lengua);
  else
    printf("recurso 24 %s %u\n", nombre, lengua);
  return TRUE;
}

BOOL CALLBACK nombre_recurso(HMODULE m, LPCSTR tipo, LPSTR nombre, LONG_PTR p) {
  EnumResourceLanguagesA(m, tipo, nombre, idioma, p);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HMODULE m = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    printf("no se pudo abrir %s\n", argv[1]);
    return 1;
  }
  EnumResourceNamesA(m, MAKEINTRESOURCEA(24), nombre_recurso, 0);
  HRSRC r = FindResourceExA(m, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), 1033);
  if (!r) {
    printf("sin manifiesto 24/1/1033\n");
    return 1;
  }
  HGLOBAL g = LoadResource(m, r);
  DWORD tam = SizeofResource(m, r);
  const char* texto = static_cast<const char*>(LockResource(g));
  if (!texto || tam == 0) return 1;
  printf("---\n");
  fwrite(texto, 1, tam, stdout);
  return 0;
}
