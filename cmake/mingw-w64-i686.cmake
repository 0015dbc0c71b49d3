# Cross toolchain for the 32-bit IDE interface DLL that 32-bit Rhapsody releases load: the
# windows build makes only that DLL with it (driver/ide_dll/CMakeLists.txt).
set(rhvtl_mingw_machine i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
