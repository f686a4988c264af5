// Loading shared libraries on demand, through the system-call table so that
// tests can make a load fail.
#include "door/pc/pc_library.h"

#include <dlfcn.h>

#include "door/pc/pc_os.h"

// Opens the library, binding it now and keeping its names out of the global scope.
void* pc_library_open(const char* soname) {
    if (soname == nullptr) return nullptr;
    return pc_sys.dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Looks a name up in an opened library.
void* pc_library_symbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return pc_sys.dlsym(library, name);
}
