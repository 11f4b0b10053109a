# Files that compile on their own in a unity build (cmake/norvale.cmake, NORVALE_UNITY), because
# - each defines a file-local name (a constant, a helper, a test fixture) that another file of its
#   target also defines, so the two cannot share one compile;
# - a class table takes the address of a function template's specializations that another file of
#   its target defines;
# - the file completes a class of a header with a member of a file-local type, which gcc warns
#   about (-Wsubobject-linkage) once the file is included rather than compiled itself (test
#   programs are unity builds with clang only, for the same warning about file-local fixtures).
# Paths from the top of the tree.
set(NORVALE_UNITY_APART
  forms/tests/test_dispatchfacade.cpp
  forms/tests/test_focuskeys.cpp
  forms/tests/test_form.cpp
  forms/tests/test_ftpprogress.cpp
  forms/tests/test_terminalpane.cpp
  imageview/classtable.cpp
  imageview/tests/test_timeplot.cpp
  imageview/tests/test_typelib.cpp
  kit/classtable.cpp
  kit/connection_core.cpp
  lightctl/tests/test_lightdemo.cpp
  msgwnd/classtable.cpp
  platform/com/tests/test_objects.cpp
  platform/com/tests/test_typeinfo.cpp
  platform/registry/tests/test_concurrency.cpp
  programs/normalize/tests/test_run.cpp
  programs/tests/test_placement_wm.cpp
  programs/tests/test_simulated_camera.cpp
  programs/zelkova/tests/test_askpassword.cpp
  programs/zelkova/tests/test_mainwindow_configfile.cpp
  programs/zelkova/tests/test_mainwindow_images.cpp
  programs/zelkova/tests/test_mainwindow_menus.cpp
  programs/zelkova/tests/test_mainwindow_polling.cpp
  programs/zelkova/tests/test_mainwindow_records.cpp
  programs/zelkova/tests/test_mainwindow_toolbar.cpp
  programs/zelkova/tests/test_selectfolder.cpp
  programs/zelkova/tests/test_setupcommon_camera.cpp
  programs/zelkova/tests/test_setupwindows.cpp
  programs/zelkova/tests/test_symbology.cpp
  programs/zelkova/tests/test_symbology_calibrate.cpp
  settingsstore/module.cpp
  sim/camera_ftp.cpp
  sim/tests/test_camera_partqueue.cpp
  tamsyn/classtable.cpp
  tamsyn/tests/test_reports_verify.cpp
  tamsyn/tests/test_typelib.cpp
)
