// Resource and control identifiers of the plug-in library.
#pragma once

// Strings.
constexpr int IDS_LIBDESCRIPTION = 101;
// String ids are looked up apart from dialog ids, so a number may serve both: 102 is this text in
// the string table and IDD_ABOUTBOX among the dialogs.
constexpr int IDS_CLASS_NAME = 102;
constexpr int IDS_CATEGORY = 103;
constexpr int IDS_EXTENSION = 104;
constexpr int IDS_LONGDESC = 105;
constexpr int IDS_SHORTDESC = 106;
constexpr int IDS_AUTHOR = 107;
constexpr int IDS_COPYRIGHT = 108;

// Dialogs and bitmaps.
constexpr int IDD_ABOUTBOX = 102;
constexpr int IDD_PANEL = 103;
constexpr int IDB_TREE_ICON = 104;
constexpr int IDD_LOG = 105;
constexpr int IDD_VIEWER = 106;

// Options dialog controls.
constexpr int IDC_SAMPLE_ANIM = 1001;
constexpr int IDC_ONLY_SELECTED = 1002;
constexpr int IDC_ANIM_END_EDIT = 1004;
constexpr int IDC_ANIM_END_SPIN = 1005;
constexpr int IDC_ANIM_START_EDIT = 1006;
constexpr int IDC_ANIM_START_SPIN = 1007;
constexpr int IDC_STATIC_FRAME_EDIT = 1008;
constexpr int IDC_NODE_TREE = 1009;
// A spinner's id cannot be computed from its edit's: this one is its edit's 1008 plus 2, as the
// tree holds 1009, while the animation pairs 1004/1005 and 1006/1007 are adjacent.
constexpr int IDC_STATIC_FRAME_SPIN = 1010;
constexpr int IDC_LOG_EDIT = 1011;
constexpr int IDC_EXPORT_BONES = 1013;
constexpr int IDC_EXPORT_SKIN = 1014;
constexpr int IDC_BONE_PATH_BROWSE = 1016;
// The two radio buttons are neighbours, 1019 and 1020, so a range such as CheckRadioButton takes
// covers this pair and nothing else.
constexpr int IDC_SAMPLE_MATRIX = 1019;
constexpr int IDC_SAMPLE_VERTEX = 1020;
constexpr int IDC_OPEN_VIEWER = 1021;
constexpr int IDC_OPEN_LOG = 1022;
constexpr int IDC_OPEN_CONSOLE = 1023;
constexpr int IDC_BONE_END_EDIT = 1024;
constexpr int IDC_EXPORT_OBJECTS = 1025;
constexpr int IDC_BONE_END_SPIN = 1026;
constexpr int IDC_BONE_START_EDIT = 1027;
constexpr int IDC_BONE_START_SPIN = 1028;
constexpr int IDC_BONE_PATH = 1029;
constexpr int IDC_STITCH_STRIPS = 1030;
