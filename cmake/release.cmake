# The release: one ZIP a Windows user unpacks and installs from. `make release` builds it, as
# does `cpack -G ZIP` in the windows build folder. The programs in it are stripped; the
# unstripped ones stay in <build>/bin for crash analysis.

# Packing needs only the driver and its DLL, not every test program of the build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The user guide is the README's user part, from its marker line to the end, so that the two
# cannot drift apart. CMake runs again when the README changes.
set(rhvtl_readme ${CMAKE_SOURCE_DIR}/README.md)
set(rhvtl_guide_marker "<!-- user guide: from here to the end, the release's USER-GUIDE.md -->\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rhvtl_readme})
file(READ ${rhvtl_readme} rhvtl_readme_text)
string(FIND "${rhvtl_readme_text}" "${rhvtl_guide_marker}" rhvtl_guide_start)
if(rhvtl_guide_start EQUAL -1)
    message(FATAL_ERROR "README.md has no user guide marker: ${rhvtl_guide_marker}")
endif()
string(LENGTH "${rhvtl_guide_marker}" rhvtl_marker_length)
math(EXPR rhvtl_guide_start "${rhvtl_guide_start} + ${rhvtl_marker_length}")
string(SUBSTRING "${rhvtl_readme_text}" ${rhvtl_guide_start} -1 rhvtl_guide)
# CR LF, so that every Windows editor shows the lines.
string(REPLACE "\n" "\r\n" rhvtl_guide
    "# RhVTLDriver ${PROJECT_VERSION}: user guide\n\n${rhvtl_guide}")
set(rhvtl_guide_file ${CMAKE_BINARY_DIR}/USER-GUIDE.md)
if(EXISTS ${rhvtl_guide_file})
    file(READ ${rhvtl_guide_file} rhvtl_guide_before)
endif()
if(NOT "${rhvtl_guide_before}" STREQUAL "${rhvtl_guide}")
    file(WRITE ${rhvtl_guide_file} "${rhvtl_guide}")
endif()

install(TARGETS RhVTLDriver RUNTIME DESTINATION .)
# The DLL's import library is of no use to Rhapsody: it stays out of the ZIP.
install(TARGETS ZiRUZOVA RUNTIME DESTINATION .
    ARCHIVE DESTINATION lib COMPONENT import_library EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/driver/resources/RhVTLDriver.ini ${rhvtl_guide_file}
    DESTINATION .)
# The 32-bit DLL for 32-bit Rhapsody releases comes from a build of its own
# (driver/ide_dll/CMakeLists.txt), so CPack does not strip it with the targets above.
install(FILES ${RHVTL_IDE_DLL_X86} DESTINATION x86)
find_program(RHVTL_STRIP_X86 i686-w64-mingw32-strip REQUIRED)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${RHVTL_STRIP_X86}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/x86/ZiRUZOVA.dll\" COMMAND_ERROR_IS_FATAL ANY)
endif()")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME RhVTLDriver)
set(CPACK_PACKAGE_VENDOR RhVTLDriver)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rhapsody and VANTREL Integration Driver")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME RhVTLDriver-${PROJECT_VERSION}-win64)
# One folder in the ZIP, named after the release, so that unpacking never mixes two releases.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES TRUE)
include(CPack)

# The ZIP as a user receives it: what it holds, and that its driver starts.
add_test(NAME ReleaseZip COMMAND ${CMAKE_SOURCE_DIR}/tests/release/check-release ${CMAKE_BINARY_DIR})
set_tests_properties(ReleaseZip PROPERTIES LABELS wine TIMEOUT 180 RUN_SERIAL TRUE)
