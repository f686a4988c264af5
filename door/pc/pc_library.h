// Shared libraries the door loads when a session first needs them rather than
// at start-up, so a session that never uses one does not pay for binding it.
#pragma once

// Loads the library of that soname with every symbol bound at once (as the
// hardened program binds its own); nullptr when it cannot be loaded.
void* pc_library_open(const char* soname);

// The address of a name in a library from pc_library_open; nullptr when it has none.
void* pc_library_symbol(void* library, const char* name);
