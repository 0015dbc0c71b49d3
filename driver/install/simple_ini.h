#pragma once
// simpleini as the system installs it (libsimpleini-dev), narrow characters only: rhapsody.ini
// keeps the system code page's bytes or UTF-8 as they are, so nothing is converted. The build
// compiles its implementation in one file, which defines SI_IMPLEMENTATION before this.

#define SI_NO_CONVERSION
#include <SimpleIni.h>
