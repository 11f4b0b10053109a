# Where an installed suite puts its files (GNU layout under CMAKE_INSTALL_PREFIX):
#   bin/                 the programs (nvregsvr, camsim, ...)
#   lib/                 the shared libraries programs link
#   lib/norvale/         the in-process servers, loaded by path once registered
#   include/norvale/     the headers a client compiles against, laid out as in the tree
# Every installed file finds the libraries it needs relative to itself, so a prefix can be moved.
include(GNUInstallDirs)

set(NORVALE_INSTALL_SERVERDIR ${CMAKE_INSTALL_LIBDIR}/norvale)
set(NORVALE_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/norvale)

# One folder of the run path of a file installed in <folder>: <target>, relative to <folder>.
function(norvale_origin_path folder target out)
  file(RELATIVE_PATH rel /prefix/${folder} /prefix/${target})
  if(rel STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# The run path of a file installed in <folder>: the library folder and the servers' folder, each
# relative to <folder>. Programs and libraries link some servers (the image view library) as well
# as the libraries, so every installed file looks in both, wherever the layout puts them.
function(norvale_origin_rpath folder out)
  norvale_origin_path(${folder} ${CMAKE_INSTALL_LIBDIR} libs)
  norvale_origin_path(${folder} ${NORVALE_INSTALL_SERVERDIR} servers)
  set(${out} "${libs}:${servers}" PARENT_SCOPE)
endfunction()

# norvale_install_programs(<targets...>): programs, into bin/.
function(norvale_install_programs)
  norvale_origin_rpath(${CMAKE_INSTALL_BINDIR} rpath)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# norvale_install_libraries(<targets...>): shared libraries that programs and servers link, into lib/.
function(norvale_install_libraries)
  norvale_origin_rpath(${CMAKE_INSTALL_LIBDIR} rpath)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# norvale_install_servers(<targets...>): in-process servers (and control libraries), into lib/norvale/.
function(norvale_install_servers)
  norvale_origin_rpath(${NORVALE_INSTALL_SERVERDIR} rpath)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${NORVALE_INSTALL_SERVERDIR})
endfunction()

# norvale_install_headers(<files...>): headers (paths relative to the current folder), each into
# include/norvale/<its folder in the tree>/, so a client includes them as the tree does.
function(norvale_install_headers)
  norvale_require_sources(headers ${ARGN})
  foreach(header ${ARGN})
    get_filename_component(full ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(dir ${full} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    install(FILES ${full} DESTINATION ${NORVALE_INSTALL_HEADERDIR}/${folder})
  endforeach()
endfunction()
