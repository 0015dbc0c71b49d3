# Cross toolchain for the Windows product: mingw-w64, x86_64.
set(rhvtl_mingw_machine x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Tests and test discovery run the .exe files under Wine, inside the prefix and on the
# display that tests/wine/session prepared for this build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-exec)
