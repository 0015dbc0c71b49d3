#pragma once
// Identifiers of the program's resources: dialogs, controls and bitmaps. Shared by the
// resource script and the dialog code; the numbers are the ones the dialogs have always had.

// Main window.
#define IDD_MAIN_WINDOW 102
#define IDC_LOG 1004
#define IDC_RHAPSODY_PANE 1010
#define IDC_DEBUGGER_PANE 1011
#define IDC_INTEGRATION_PARAMETERS 1014
#define IDC_IDE_DLL_CPP 1033
#define IDC_HELPERS 1034
#define IDC_IDE_DLL_C 1035
#define IDC_RHAPSODY_FRAME 1036
#define IDC_VERSION_LABEL 1037
#define IDC_BREAKPOINTS 1041
#define IDC_DEBUGGER_FRAME 1057
#define IDC_RHAPSODY_LOGO 1058
#define IDC_DEBUGGER_LOGO 1059
#define IDC_VERSION_FRAME 1060
#define IDC_VERSION_LIST 1061
#define IDC_SELECT 1062
#define IDC_VERSION_CAPTION 1063
#define IDC_CHECK_SETUP 1069

// Check setup: one line per prerequisite, each with its mark, and Copy.
#define IDD_SETUP_CHECK 141
#define IDC_SETUP_CHECK_LIST 1070
#define IDC_SETUP_CHECK_COPY 1071

// Logos of the two status frames.
#define IDB_RHAPSODY_LOGO 106
#define IDB_DEBUGGER_LOGO 107

// Breakpoint kind icons, 16 by 16, one per model element kind.
#define IDB_KIND_CONSTRUCTOR 124
#define IDB_KIND_DEFAULT_TRANSITION 125
#define IDB_KIND_DESTRUCTOR 126
#define IDB_KIND_EVENT 127
#define IDB_KIND_OPERATION 128
#define IDB_KIND_STATE 129
#define IDB_KIND_TRANSITION 130
#define IDB_KIND_TRIGGERED_OPERATION 131

// IDE DLL dialog. Its rows are made at run time: row n's check box, name label and edit box
// have the ids FIRST_BOX + n, FIRST_NAME + n and FIRST_EDIT + n.
#define IDD_IDE_DLL 118
#define IDC_IDE_DLL_CAPTION 1036
#define IDC_IDE_DLL_INSTALLATIONS 1056
#define IDC_IDE_DLL_FIRST_BOX 2000
#define IDC_IDE_DLL_FIRST_NAME 3000
#define IDC_IDE_DLL_FIRST_EDIT 4000

// Helpers dialog: which of the driver's debugger helpers Rhapsody's menus show.
#define IDD_HELPERS 111
#define IDC_HELPER_SHOW 1022
#define IDC_HELPER_GO 1023
#define IDC_HELPER_BREAK 1024
#define IDC_HELPER_CLEAR_BREAKPOINT 1025
#define IDC_HELPER_SET_BREAKPOINT 1026
#define IDC_HELPER_ENABLE_BREAKPOINT 1027
#define IDC_HELPER_DISABLE_BREAKPOINT 1028
#define IDC_HELPER_CLEAR_ALL 1029
#define IDC_HELPER_ENABLE_ALL 1030
#define IDC_HELPER_DISABLE_ALL 1031
#define IDC_HELPERS_SET_ALL 1032
#define IDC_HELPERS_CLEAR_ALL 1035
#define IDC_HELPERS_INSTALLATION 1054

// Parameters dialog: the driver's settings. The edits and check boxes keep their old ids.
#define IDD_PARAMETERS 104
#define IDC_PARAM_ANIMATION_FDX_BUFFER 1012
#define IDC_PARAM_FDX_POOLING 1013
#define IDC_PARAM_TO_RHAPSODY_CHANNEL 1015
#define IDC_PARAM_TO_TARGET_CHANNEL 1016
#define IDC_PARAM_ANIMATION_PORT 1017
#define IDC_PARAM_API_PORT 1018
#define IDC_PARAM_PACKET_LENGTH 1019
#define IDC_PARAM_HELPERS_PORT 1020
#define IDC_PARAM_IDE_PORT 1021
#define IDC_PARAM_TC_CHANNEL 1022
#define IDC_PARAM_TC_FDX_BUFFER 1023
#define IDC_PARAM_LOAD_DEFAULTS 1038
#define IDC_PARAM_DISABLE_VERSION_CHECK 1039
#define IDC_PARAM_TC_GROUP 1048
#define IDC_PARAM_TC_PORT_LABEL 1049
#define IDC_PARAM_TC_PORT 1050
#define IDC_PARAM_TC_ENABLE 1051
#define IDC_PARAM_TC_ENABLE_LABEL 1052
#define IDC_PARAM_TC_FDX_LABEL 1053
#define IDC_PARAM_TC_FDX 1054
#define IDC_PARAM_TC_CHANNEL_LABEL 1055
#define IDC_PARAM_TC_FDX_BUFFER_LABEL 1056

// Breakpoints window and its context menu.
#define IDD_BREAKPOINTS 113
#define IDC_BP_LIST 1040
#define IDC_BP_ENABLE_ALL 1043
#define IDC_BP_DELETE_ALL 1044
#define IDC_BP_ALWAYS_ON_TOP 1045
#define IDC_BP_DISABLE_ALL 1046
#define IDC_BP_ENABLE_AFTER_DOWNLOAD 1047
#define IDR_BP_MENU 132
// The main window's log list menu.
#define IDR_LOG_MENU 133
#define ID_LOG_COPY 40101
#define ID_LOG_COPY_ALL 40102
#define ID_LOG_CLEAR 40103
#define ID_BP_SHOW_IN_RHAPSODY 40008
#define ID_BP_SHOW_IN_VANTREL 40009
#define ID_BP_DELETE 40012
#define ID_BP_TOGGLE 40013
