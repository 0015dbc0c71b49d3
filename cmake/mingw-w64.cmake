# The mingw-w64 cross toolchain for one machine, posix thread model (the win32 thread model has
# no std::thread or std::mutex). The toolchain files set rhvtl_mingw_machine, x86_64 or i686,
# and include this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${rhvtl_mingw_machine})

set(CMAKE_C_COMPILER ${rhvtl_mingw_machine}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${rhvtl_mingw_machine}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${rhvtl_mingw_machine}-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${rhvtl_mingw_machine}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
