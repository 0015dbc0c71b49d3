#include "driver/platform/file_access.h"

#include <gtest/gtest.h>

namespace rhvtl {
namespace {

struct PathCase {
    const char* meant;
    const char* opened;  // as the system reports an open file
    bool same;
};

// The elevated step grants only a file whose opened path is the path it meant: every way the
// system writes one name must match, and every file reached through a link must not.
TEST(SameFilePath, TakesTheSystemsFormsOfOneNameAndNothingElse) {
    const PathCase cases[] = {
        {"C:\\Program Files\\RhVTLDriver\\RhVTLDriver.ini",
         "\\\\?\\C:\\Program Files\\RhVTLDriver\\RhVTLDriver.ini", true},
        {"C:\\R84\\rhapsody.ini", "C:\\R84\\rhapsody.ini", true},
        {"c:\\r84\\RHAPSODY.INI", "\\\\?\\C:\\R84\\rhapsody.ini", true},
        {"C:/R84//Share\\Properties/siteC.prp", "\\\\?\\C:\\R84\\Share\\Properties\\siteC.prp",
         true},
        {"C:\\R84\\Share\\Properties\\", "\\\\?\\C:\\R84\\Share\\Properties", true},
        {"\\\\?\\C:\\R84\\rhapsody.ini", "\\\\?\\C:\\R84\\rhapsody.ini", true},
        {"\\\\server\\share\\R84\\rhapsody.ini", "\\\\?\\UNC\\server\\share\\R84\\rhapsody.ini",
         true},
        {"\\\\?\\unc\\server\\share\\x.ini", "\\\\server\\share\\x.ini", true},
        // A junction on the way, a link at the last name, a substituted or mapped drive.
        {"C:\\Users\\me\\j\\rhapsody.ini", "\\\\?\\C:\\Windows\\System32\\rhapsody.ini", false},
        {"C:\\R84\\rhapsody.ini", "\\\\?\\C:\\R84\\rhapsody.ini.lnk", false},
        {"C:\\R84\\siteC.prp", "\\\\?\\C:\\R84\\site\\C.prp", false},
        {"S:\\siteC.prp", "\\\\?\\C:\\siteC.prp", false},
        {"Z:\\R84\\rhapsody.ini", "\\\\?\\UNC\\server\\share\\R84\\rhapsody.ini", false},
        {"C:\\R84\\rhapsody.ini", "\\\\?\\Volume{0b1d7a3e-0000-0000-0000-100000000000}\\R84\\"
                                  "rhapsody.ini",
         false},
        // Short names are made long before; one left short is another text.
        {"C:\\PROGRA~1\\RhVTLDriver\\RhVTLDriver.ini",
         "\\\\?\\C:\\Program Files\\RhVTLDriver\\RhVTLDriver.ini", false},
        // A device path, a drive-relative one, nothing.
        {"\\\\.\\C:\\R84\\rhapsody.ini", "\\\\?\\C:\\R84\\rhapsody.ini", false},
        {"C:R84\\rhapsody.ini", "\\\\?\\C:\\R84\\rhapsody.ini", false},
        {"", "\\\\?\\C:\\", false},
        {"\\\\?\\", "\\\\?\\", false},
        // Only ASCII letters are folded: "Ä" is not "ä" (in UTF-8, as Windows paths are compared).
        {"C:\\M\xc3\x84rz\\rhapsody.ini", "\\\\?\\C:\\M\xc3\xa4rz\\rhapsody.ini", false},
        {"C:\\M\xc3\xa4rz\\rhapsody.ini", "\\\\?\\c:\\m\xc3\xa4RZ\\rhapsody.ini", true},
        // After the long-path prefix "/" is part of a name, not a separator.
        {"\\\\?\\C:\\R84/rhapsody.ini", "\\\\?\\C:\\R84\\rhapsody.ini", false},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(SameFilePath(c.meant, c.opened), c.same) << c.meant << " | " << c.opened;
        EXPECT_EQ(SameFilePath(c.opened, c.meant), c.same) << c.opened << " | " << c.meant;
    }
}

}  // namespace
}  // namespace rhvtl
