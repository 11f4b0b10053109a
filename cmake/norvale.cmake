# Build functions shared by every module.

# Fails the configure step when a listed source is not there: a list names what the build needs,
# and a file that went missing must stop the build, not quietly shrink it.
function(norvale_require_sources what)
  foreach(src ${ARGN})
    if(IS_ABSOLUTE ${src})
      set(full ${src})
    else()
      set(full ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${full})
      message(FATAL_ERROR "${what}: listed source ${src} does not exist (${full})")
    endif()
  endforeach()
endfunction()

# norvale_add_tests(<name> [QT] SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [RESOURCE_LOCK <lock>]
#                   [TIMEOUT <seconds>] [PROPERTIES <gtest_discover_tests properties...>] [NOT_WHOLE <why>]
#                   [WHOLE_SHARDS <n>])
# One GoogleTest program per module; each test case is a test of its own, run in its own process
# with a fresh runtime and registry folder (see testsupport/test_main.cpp), so tests never meet.
# A QT program is also run whole, its cases in a shuffled (fixed) order sharing one process, where
# they do meet: a case that leaves something behind (a registry value, a setting, a file, a window)
# for the next fails there. The whole run is split into WHOLE_SHARDS processes (2 unless given), the
# tests <name>.whole.<i>, so a long program's cases still run side by side on a small machine.
# Every case of such a program runs in the whole run, so its own tests (label "case") need not run
# again in a full run: scripts/test.sh leaves them out and a developer runs them by name.
# NOT_WHOLE names why a program's cases cannot share a process yet; they then run one by one.
# QT: the program runs a QApplication on the offscreen platform (testsupport/qt_test_main.cpp).
function(norvale_add_tests name)
  cmake_parse_arguments(T "QT" "RESOURCE_LOCK;TIMEOUT;NOT_WHOLE;WHOLE_SHARDS" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT T_SOURCES)
    message(FATAL_ERROR "${name}: no test sources listed")
  endif()
  norvale_require_sources(${name} ${T_SOURCES})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    norvale_qt_target(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} norvale_qt_test_main GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} norvale_test_main GTest::gtest GTest::gmock Threads::Threads)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(whole OFF)
  if(T_QT AND NOT T_NOT_WHOLE)
    set(whole ON)
  endif()
  # The test programs know the build's folders (testsupport) and set QT_QPA_PLATFORM themselves.
  set(props TIMEOUT ${T_TIMEOUT})
  set(case_labels ${T_LABELS})
  if(whole)
    list(APPEND case_labels case)
  endif()
  if(case_labels)
    list(APPEND props LABELS "${case_labels}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props} ${T_PROPERTIES})
  if(whole)
    if(NOT T_WHOLE_SHARDS)
      set(T_WHOLE_SHARDS 2)
    endif()
    math(EXPR last "${T_WHOLE_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.whole.${i} COMMAND ${name} --gtest_shuffle --gtest_random_seed=4242)
      # A shard takes as long as many cases together: it starts first (COST), so a fresh run with
      # no recorded times does not end waiting for it alone.
      set(whole_props TIMEOUT 1800 LABELS "whole;${T_LABELS}" COST 1000)
      if(T_RESOURCE_LOCK)
        list(APPEND whole_props RESOURCE_LOCK ${T_RESOURCE_LOCK})
      endif()
      set_tests_properties(${name}.whole.${i} PROPERTIES ${whole_props})
      set_property(TEST ${name}.whole.${i} PROPERTY ENVIRONMENT
        GTEST_TOTAL_SHARDS=${T_WHOLE_SHARDS} GTEST_SHARD_INDEX=${i})
    endforeach()
  endif()
endfunction()

# norvale_add_fuzz_target(<module> <name> SOURCES <files...> LIBS <libs...> [MAX_LEN <bytes>])
# A fuzz target <module>_fuzz_<name> over the seeds in <module>/fuzz/seeds/<name>/.
# With NORVALE_FUZZ (clang; the whole build then carries the fuzzer's coverage instrumentation,
# AddressSanitizer and UndefinedBehaviorSanitizer, and serves the tests too) it is a libFuzzer program,
# the one program of the build linked with libFuzzer; otherwise a plain program that runs the target
# over its seeds (testsupport/fuzz_main.cpp). Either way the seed run is the test
# <module>.fuzz_seeds.<name>, built with the module's tests (<module>_tests). Every target is a dependency of
# `fuzz_all` and a line of <build>/fuzz_targets.txt, which scripts/run_fuzz.sh reads.
function(norvale_add_fuzz_target module name)
  cmake_parse_arguments(F "" "MAX_LEN" "SOURCES;LIBS" ${ARGN})
  norvale_require_sources(${module}_fuzz_${name} ${F_SOURCES})
  set(target ${module}_fuzz_${name})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "${target}: seed folder ${seeds} does not exist")
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 0)
  endif()
  if(NORVALE_FUZZ)
    add_executable(${target} ${F_SOURCES})
    set_target_properties(${target} PROPERTIES NORVALE_FUZZ_TARGET ON)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # -runs=0: run the seeds once and stop.
    set(seed_command ${target} -runs=0 ${seeds})
  else()
    add_executable(${target} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/testsupport/fuzz_main.cpp)
    set(seed_command ${target} ${seeds})
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${F_LIBS})

  # A seed run is a machine of its own: its own registry, runtime and temporary folders.
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${target})
  file(MAKE_DIRECTORY ${scratch}/registry ${scratch}/runtime ${scratch}/tmp)
  add_test(NAME ${module}.fuzz_seeds.${name} COMMAND ${seed_command})
  set_tests_properties(${module}.fuzz_seeds.${name} PROPERTIES TIMEOUT 120
    ENVIRONMENT "NORVALE_REGISTRY_DIR=${scratch}/registry;NORVALE_RUNTIME_DIR=${scratch}/runtime;TMPDIR=${scratch}/tmp")

  # Building a module's tests builds its seed runners (the tests folder is added before fuzz/).
  add_dependencies(${module}_tests ${target})
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${target})
  set_property(GLOBAL APPEND PROPERTY NORVALE_FUZZ_TARGETS "${target} ${seeds} ${F_MAX_LEN}")
endfunction()

# Writes <build>/fuzz_targets.txt: one line per fuzz target, "<target> <seed folder> <max_len>"
# (max_len 0: libFuzzer's own choice). Called once, after every folder is added.
function(norvale_write_fuzz_list)
  get_property(lines GLOBAL PROPERTY NORVALE_FUZZ_TARGETS)
  set(text "")
  foreach(line ${lines})
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${text}")
endfunction()

# norvale_qt_target(<target>): a target of the user-interface layer. Qt's code generators run for
# it (moc, rcc) and it links Qt Widgets.
function(norvale_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${target} PUBLIC Qt6::Widgets)
endfunction()

# norvale_check_no_qt(<targets...>): stops the configure step when one of the core targets links
# Qt, directly or through a library it links.
function(norvale_check_no_qt)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "norvale_check_no_qt: no target ${target}")
    endif()
    set(pending ${target})
    set(seen "")
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(current MATCHES "^Qt[0-9]*::")
        message(FATAL_ERROR "${target} is a core target and must not link Qt (it reaches ${current})")
      endif()
      if(TARGET ${current})
        get_target_property(type ${current} TYPE)
        get_target_property(libs ${current} LINK_LIBRARIES)
        get_target_property(ilibs ${current} INTERFACE_LINK_LIBRARIES)
        foreach(lib ${libs} ${ilibs})
          # A static library's private links show as $<LINK_ONLY:...>; look inside.
          if(lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(lib ${CMAKE_MATCH_1})
          endif()
          if(lib AND NOT lib MATCHES "NOTFOUND$" AND NOT lib MATCHES "^\\$<")
            list(APPEND pending ${lib})
          endif()
        endforeach()
      endif()
    endwhile()
  endforeach()
endfunction()

# norvale_check_includes(<folder> ALLOW <top folder>...): the floors of the house only look down.
# Every C++ file under <folder> may include headers of the folders ALLOW names (its own included);
# its tests may also include the shared test helpers. An include of any other top folder stops the
# configure step. Reads the sources as they are on disk, so a new file is checked on the next run.
function(norvale_check_includes folder)
  cmake_parse_arguments(ARG "" "" "ALLOW" ${ARGN})
  norvale_include_lines(${folder} "\"[A-Za-z0-9_]+/" found)
  foreach(f ${found})
    foreach(line ${NORVALE_INCLUDES_${f}})
      string(REGEX REPLACE "^[^\"]*\"([A-Za-z0-9_]+)/.*$" "\\1" top "${line}")
      if(top IN_LIST ARG_ALLOW OR (top STREQUAL "testsupport" AND f MATCHES "/tests/"))
        continue()
      endif()
      message(FATAL_ERROR "${f} includes \"${top}/...\", a folder above ${folder}/ (it may include ${ARG_ALLOW})")
    endforeach()
  endforeach()
endfunction()

# norvale_check_interface_includes(<folder>...): user-interface code reaches the object model
# through its interfaces, class ids and enumerations only; tests and benchmarks may also use the
# object model's test helpers.
function(norvale_check_interface_includes)
  foreach(folder ${ARGN})
    norvale_include_lines(${folder} "\"tamsyn/" found)
    foreach(f ${found})
      foreach(line ${NORVALE_INCLUDES_${f}})
        if(line MATCHES "\"tamsyn/(I[A-Za-z0-9_]*|tamsyn_ids|tamsyn_enums)\\.h\"" OR
           (line MATCHES "\"tamsyn/(tests|bench)/" AND f MATCHES "/(tests|bench)/"))
          continue()
        endif()
        message(FATAL_ERROR "${f}: ${line}: user-interface code includes only the object model's interfaces")
      endforeach()
    endforeach()
  endforeach()
endfunction()

# norvale_check_not_included(<folder> <quoted path regex> <why>): no C++ file under <folder> includes a
# header whose quoted path matches (a window below another must not reach up into it).
function(norvale_check_not_included folder pathRegex why)
  norvale_include_lines(${folder} "${pathRegex}" found)
  foreach(f ${found})
    message(FATAL_ERROR "${f}: ${NORVALE_INCLUDES_${f}}: ${why}")
  endforeach()
endfunction()

# norvale_check_floors(<parent> <floor>...): the folders of one program stand on each other in the
# order given, lowest first; folders that share a floor are joined by "+" ("setup+verification").
# A C++ file of a folder may include headers of its own folder and of the floors below it, never of
# a folder on its floor or above it. Reads the sources as they are on disk.
function(norvale_check_floors parent)
  set(below "")
  foreach(floor ${ARGN})
    string(REPLACE "+" ";" folders "${floor}")
    foreach(folder ${folders})
      set(allowed ${below} ${folder})
      norvale_include_lines(${parent}/${folder} "\"${parent}/[A-Za-z0-9_]+/" found)
      foreach(f ${found})
        foreach(line ${NORVALE_INCLUDES_${f}})
          string(REGEX REPLACE "^[^\"]*\"${parent}/([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
          if(NOT target IN_LIST allowed)
            string(REPLACE ";" ", " shown "${allowed}")
            message(FATAL_ERROR "${f} includes \"${parent}/${target}/...\", which is not below ${parent}/${folder}/ (it may include ${shown})")
          endif()
        endforeach()
      endforeach()
    endforeach()
    list(APPEND below ${folders})
  endforeach()
endfunction()

# norvale_check_own_sources(): every library and program declared in the calling folder compiles
# only files of that folder, so a file's folder tells which library it belongs to. Generated files
# (under the build tree) are left out.
function(norvale_check_own_sources)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(sources ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(s ${sources})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${s} ABSOLUTE BASE_DIR ${dir})
      string(FIND "${path}" "${CMAKE_BINARY_DIR}/" generated)
      if(generated EQUAL 0)
        continue()
      endif()
      string(FIND "${path}" "${CMAKE_CURRENT_SOURCE_DIR}/" own)
      if(NOT own EQUAL 0)
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${path})
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        message(FATAL_ERROR "${t} compiles ${shown}, a file outside its folder ${folder}/: move the file or the library")
      endif()
    endforeach()
  endforeach()
endfunction()

# norvale_check_no_link_cycles(<target>...): the libraries under the targets stand on each other in
# one direction. Static libraries that name each other would link, so a cycle stops the configure
# step instead, naming the libraries that close it.
function(norvale_check_no_link_cycles)
  foreach(t ${ARGN})
    _norvale_link_walk(${t} "")
  endforeach()
endfunction()

function(_norvale_link_walk target path)
  get_property(done GLOBAL PROPERTY NORVALE_LINK_WALKED)
  if(target IN_LIST done)
    return()
  endif()
  if(target IN_LIST path)
    list(APPEND path ${target})
    string(REPLACE ";" " -> " shown "${path}")
    message(FATAL_ERROR "libraries that link each other: ${shown}")
  endif()
  list(APPEND path ${target})
  get_target_property(deps ${target} LINK_LIBRARIES)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" OR NOT deps)
    set(deps "")
  endif()
  foreach(d ${deps})
    if(TARGET ${d})
      get_target_property(aliased ${d} ALIASED_TARGET)
      if(aliased)
        set(d ${aliased})
      endif()
      _norvale_link_walk(${d} "${path}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY NORVALE_LINK_WALKED ${target})
endfunction()

# norvale_include_lines(<folder> <quoted path regex> <out>): the C++ files under <folder> (relative
# to the tree) that have #include lines whose quoted path matches, in <out>; each file's lines in
# NORVALE_INCLUDES_<file> of the caller.
function(norvale_include_lines folder pathRegex out)
  file(GLOB_RECURSE files RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  set(found "")
  foreach(f ${files})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+${pathRegex}")
    if(lines)
      list(APPEND found ${f})
      set(NORVALE_INCLUDES_${f} "${lines}" PARENT_SCOPE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# norvale_add_string_table(<target> <table.txt> [NAME <symbol>]): compiles a library's string table
# (forms/stringtable.h) into <target>. The build generates <symbol>.cpp, which defines
# `nvforms::tables::<symbol>` (default <target>_strings; also the name the table registers under),
# and <symbol>.h, which declares it; the target's code includes "<symbol>.h". A malformed line
# stops the build.
function(norvale_add_string_table target table)
  cmake_parse_arguments(S "" "NAME" "" ${ARGN})
  if(NOT S_NAME)
    set(S_NAME ${target}_strings)
  endif()
  if(NOT IS_ABSOLUTE ${table})
    set(table ${CMAKE_CURRENT_SOURCE_DIR}/${table})
  endif()
  norvale_require_sources(${target} ${table})
  # One generator for every table of the build, made by the first table that needs it.
  if(NOT TARGET norvale_stringtable_gen)
    add_executable(norvale_stringtable_gen ${CMAKE_SOURCE_DIR}/cmake/stringtable_gen.cpp)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stringtables/${target})
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${dir}/${S_NAME}.cpp ${dir}/${S_NAME}.h
    COMMAND norvale_stringtable_gen ${table} ${dir}/${S_NAME}.cpp ${dir}/${S_NAME}.h ${S_NAME}
    DEPENDS norvale_stringtable_gen ${table}
    COMMENT "String table ${S_NAME} from ${table}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${S_NAME}.cpp ${dir}/${S_NAME}.h)
  target_include_directories(${target} PUBLIC ${dir})
  # Every generated header of the build, for a look at the sources without building them
  # (cmake/sources_alone.py).
  if(NOT TARGET norvale_generated)
    add_custom_target(norvale_generated)
  endif()
  add_custom_target(${target}_${S_NAME}_generated DEPENDS ${dir}/${S_NAME}.h)
  add_dependencies(norvale_generated ${target}_${S_NAME}_generated)
endfunction()

# norvale_version_records(): the fixed version record that every program and shared library of the
# tree carries, for nvversion::GetFileVersionString: the project's three numbers and, as the fourth,
# the build number, in an ELF section ".norvale_version". Sets NORVALE_BUILD_NUMBER; called before
# the folders are added.
#
# The build number comes from, in this order: the cache option -DNORVALE_BUILD_NUMBER=<n>; the
# VERSION file at the top of the tree, which a release archive carries (one line
# "<major>.<minor>.<patch>.<build>", made by scripts/release_archive.sh); the commit count of the
# tree's own history. A tree with none of them (an archive without its VERSION file) would build
# as version x.y.z.0, and 1.0.0.0 turns the camera software version check off: the configure of a
# shipped build (without the tests) stops there; a build of the tests goes on with 0 and a warning.
function(norvale_version_records)
  set(NORVALE_BUILD_NUMBER "" CACHE STRING "The build number (the fourth version number); empty: from VERSION or git")
  set(build "")
  set(from "")
  set(given "$CACHE{NORVALE_BUILD_NUMBER}")
  set(version_file ${CMAKE_SOURCE_DIR}/VERSION)
  if(NOT given STREQUAL "")
    if(NOT given MATCHES "^[0-9]+$" OR given EQUAL 0 OR given GREATER 65535)
      message(FATAL_ERROR "NORVALE_BUILD_NUMBER=${given}: a build number is a whole number from 1 to 65535")
    endif()
    set(build ${given})
    set(from "NORVALE_BUILD_NUMBER")
  elseif(EXISTS ${version_file})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_file})
    file(STRINGS ${version_file} lines LIMIT_COUNT 1)
    set(three "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
    if(NOT lines MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)\\.([0-9]+)$")
      message(FATAL_ERROR "${version_file}: \"${lines}\" is no version <major>.<minor>.<patch>.<build>")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL three)
      message(FATAL_ERROR "${version_file}: version ${CMAKE_MATCH_1} is not this tree's ${three}")
    endif()
    set(build ${CMAKE_MATCH_2})
    if(build EQUAL 0 OR build GREATER 65535)
      message(FATAL_ERROR "${version_file}: build number ${build} is not from 1 to 65535")
    endif()
    set(from "${version_file}")
  else()
    # Only the tree's own history counts: an archive unpacked inside another checkout is not part
    # of that checkout's history.
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      file(REAL_PATH "${CMAKE_SOURCE_DIR}" source)
      if(NOT failed AND NOT top STREQUAL "")
        file(REAL_PATH "${top}" top)
      endif()
      if(NOT failed AND top STREQUAL source)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                        OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed AND count MATCHES "^[0-9]+$" AND count GREATER 0)
          set(build ${count})
          set(from "the tree's history")
        endif()
      endif()
    endif()
  endif()
  if(build STREQUAL "")
    set(unknown "the build number of this tree is unknown: it has no git history and no VERSION file. Give it \
with -DNORVALE_BUILD_NUMBER=<n>, or build from a release archive (scripts/release_archive.sh), which carries \
its VERSION file. Without one the programs would report build 0, and version 1.0.0.0 turns the camera \
software version check off.")
    if(NOT BUILD_TESTING)
      message(FATAL_ERROR "${unknown}")
    endif()
    message(WARNING "${unknown} This build of the tests goes on with build 0.")
    set(build 0)
    set(from "none known")
  endif()
  message(STATUS "Build number ${build} (from ${from})")
  if(build GREATER 65535)
    set(build 65535)
  endif()
  set(NORVALE_BUILD_NUMBER ${build} PARENT_SCOPE)
  math(EXPR ms "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR ls "(${PROJECT_VERSION_PATCH} << 16) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  # file type 1 for a program, 2 for a library
  foreach(kind 1 2)
    set(text "/* The fixed version record of this file (made by the build). */
__attribute__((used, aligned(4), section(\".norvale_version\")))
static const unsigned int norvale_fixed_file_info[13] = {
    0xFEEF04BDu, 0x00010000u, ${ms}u, ${ls}u, ${ms}u, ${ls}u, 0x3Fu, 0u, 0u, ${kind}u, 0u, 0u, 0u};
")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version/version_record_${kind}.c CONTENT "${text}" @ONLY)
  endforeach()
endfunction()

# _norvale_all_targets(<var>): every target the tree's folders define so far, folder by folder.
function(_norvale_all_targets out)
  set(all "")
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# norvale_embed_versions(): adds the version record to every program and shared library; called
# once, after every folder was added.
function(norvale_embed_versions)
  _norvale_all_targets(targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${t} PRIVATE ${CMAKE_BINARY_DIR}/version/version_record_1.c)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      target_sources(${t} PRIVATE ${CMAKE_BINARY_DIR}/version/version_record_2.c)
    endif()
  endforeach()
endfunction()

# Precompiled headers. Most of a file's compile time in the checked build goes to the standard
# library, Qt and GoogleTest headers it includes, again in every file. norvale_compile_settings()
# gives every C++ target a precompiled header of those, compiled once per kind of target and shared
# (REUSE_FROM): one holder target per set of settings that the compiler requires to match (program
# or library, position-independent code, visibility, the target's own compile options) and per set
# of headers (with Qt when the target compiles against Qt, with GoogleTest when it links it).
# A target opts out with the property DISABLE_PRECOMPILE_HEADERS, a file with the source property
# SKIP_PRECOMPILE_HEADERS.
# On by default with clang only: clang reads from a precompiled header what a file uses, while gcc
# loads the whole of it (some hundred megabytes with debug information) into every compile, which
# measured costs more than the parsing it saves.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(pch_default ON)
else()
  set(pch_default OFF)
endif()
option(NORVALE_PCH "Compile with precompiled headers of the standard library, GoogleTest and Qt" ${pch_default})
set(NORVALE_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <exception> <fstream> <functional> <iterator> <limits> <map> <memory>
  <mutex> <new> <optional> <set> <sstream> <stdexcept> <string> <string_view> <thread> <tuple>
  <type_traits> <unordered_map> <utility> <variant> <vector>)
set(NORVALE_PCH_GTEST <gtest/gtest.h>)
set(NORVALE_PCH_QT
  <QAction> <QApplication> <QColor> <QComboBox> <QCoreApplication> <QDir> <QElapsedTimer>
  <QEventLoop> <QFont> <QFontMetrics> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget>
  <QMenu> <QMouseEvent> <QObject> <QPainter> <QPixmap> <QPointer> <QPushButton> <QScreen>
  <QScrollBar> <QString> <QStringList> <QStyle> <QTimer> <QToolButton> <QVariant> <QWidget>)

# norvale_compile_settings(): the compile settings every target gets once the whole tree is known;
# called once, after every folder was added.
# - With NORVALE_FUZZ, a program's own files carry the fuzzer's coverage instrumentation only in a
#   fuzz program: libFuzzer reads the coverage of a fuzz program and of the libraries it links,
#   never a test's or a benchmark's, where the instrumentation would only cost compile and run time.
#   The libraries keep it, so a fuzz target sees inside every one of them.
# - In the checked build (sanitize), the test programs' and benchmarks' own files (those in a tests/ or
#   bench/ folder) compile without optimization: every check stays, the code they test (the libraries
#   and programs) keeps the build's -O1, and most of a test file's compile time under the checkers
#   was the optimizer working through GoogleTest's expansions. The benchmarks are only built there.
# - Every C++ target gets the precompiled header of its kind (NORVALE_PCH).
# - With NORVALE_UNITY, a target's C++ files compile together, sixteen to a file, except those in
#   NORVALE_UNITY_APART (cmake/unity_apart.cmake).
function(norvale_compile_settings)
  _norvale_all_targets(targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NORVALE_UNITY)
      _norvale_use_unity(${t})
    endif()
    get_target_property(fuzz ${t} NORVALE_FUZZ_TARGET)
    if(NORVALE_FUZZ AND type STREQUAL "EXECUTABLE" AND NOT fuzz)
      get_target_property(options ${t} COMPILE_OPTIONS)
      list(REMOVE_ITEM options -fsanitize=fuzzer-no-link)
      set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS "${options}")
    endif()
    get_target_property(source_dir ${t} SOURCE_DIR)
    if(sanitize AND type STREQUAL "EXECUTABLE" AND NOT fuzz AND source_dir MATCHES "/(tests|bench)(/|$)")
      target_compile_options(${t} PRIVATE -O0)
    endif()
    if(NORVALE_PCH)
      _norvale_use_pch(${t})
    endif()
  endforeach()
endfunction()

# Unity builds. Most of what a file costs to compile is the code it shares with the other files of
# its target: the headers it includes and the inline functions and templates it instantiates from
# them, parsed and generated again in every file (and, in the product build, optimized again). A
# target's files compiled sixteen to one file pay for them once (sixteen built the product 8 %
# faster than eight on two cores). A file whose file-local names clash with another file's of its
# target compiles on its own (NORVALE_UNITY_APART, paths from the top of the tree); a new clash
# shows as a redefinition or an ambiguous name, and is better ended by a more specific name or one
# shared definition than by a line there. C files (the version record) stay apart.
option(NORVALE_UNITY "Compile each target's C++ files together, a few to a file (unity build)" ON)
include(${CMAKE_CURRENT_LIST_DIR}/unity_apart.cmake)

function(_norvale_use_unity target)
  get_target_property(type ${target} TYPE)
  get_target_property(holder ${target} NORVALE_PCH_HOLDER)
  if(holder OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  # gcc warns (-Wsubobject-linkage) about every test of a file-local fixture once the test's file is
  # included rather than compiled itself: with gcc the test programs (built only for a developer's
  # own runs; CI builds them with clang) compile file by file.
  get_target_property(dir ${target} SOURCE_DIR)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND dir MATCHES "/tests(/|$)")
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  get_target_property(sources ${target} SOURCES)
  foreach(s ${sources})
    if(s MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(full ${s} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${full})
    if(s MATCHES "\\.c$" OR rel IN_LIST NORVALE_UNITY_APART)
      set_source_files_properties(${full} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(_norvale_use_pch target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  foreach(p DISABLE_PRECOMPILE_HEADERS PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM NORVALE_PCH_HOLDER)
    get_target_property(v ${target} ${p})
    if(v)
      return()
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
    return()
  endif()
  # What the target compiles against: its own links and, through them, their interfaces.
  get_target_property(links ${target} LINK_LIBRARIES)
  set(pending "")
  foreach(l ${links})
    if(l AND NOT l MATCHES "NOTFOUND$")
      list(APPEND pending ${l})
    endif()
  endforeach()
  set(seen "")
  set(qt OFF)
  set(gtest OFF)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR current MATCHES "^\\$<" OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    if(current MATCHES "^Qt[0-9]*::Core$")
      set(qt ON)
    elseif(current MATCHES "^GTest::(gtest|GTest)$")
      set(gtest ON)
    endif()
    get_target_property(ilibs ${current} INTERFACE_LINK_LIBRARIES)
    foreach(l ${ilibs})
      if(l AND NOT l MATCHES "NOTFOUND$")
        list(APPEND pending ${l})
      endif()
    endforeach()
  endwhile()
  # The settings a precompiled header must share with the files that use it. A program is
  # position-independent as a program (-fPIE) unless it compiles against Qt, which asks for -fPIC.
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    set(pic ON)
  endif()
  set(pie OFF)
  if(type STREQUAL "EXECUTABLE" AND pic AND NOT qt)
    set(pie ON)
  endif()
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(standard ${target} CXX_STANDARD)
  get_target_property(extensions ${target} CXX_EXTENSIONS)
  foreach(flag pic inlines extensions)
    if(${flag})
      set(${flag} ON)
    else()
      set(${flag} OFF)
    endif()
  endforeach()
  set(key "${pic}|${pie}|${qt}|${gtest}|${visibility}|${inlines}|${standard}|${extensions}|${options}")
  string(MD5 key "${key}")
  get_property(holder GLOBAL PROPERTY NORVALE_PCH_${key})
  if(NOT holder)
    get_property(count GLOBAL PROPERTY NORVALE_PCH_HOLDERS)
    list(LENGTH count index)
    set_property(GLOBAL APPEND PROPERTY NORVALE_PCH_HOLDERS ${key})
    set(holder norvale_pch_${index})
    set_property(GLOBAL PROPERTY NORVALE_PCH_${key} ${holder})
    set(source ${CMAKE_BINARY_DIR}/pch/holder.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Compiled only to make the precompiled header that other targets share.\n")
    endif()
    add_library(${holder} OBJECT ${source})
    set_target_properties(${holder} PROPERTIES NORVALE_PCH_HOLDER ON
      CXX_VISIBILITY_PRESET "${visibility}" VISIBILITY_INLINES_HIDDEN "${inlines}")
    if(standard)
      set_target_properties(${holder} PROPERTIES CXX_STANDARD "${standard}")
    endif()
    set_target_properties(${holder} PROPERTIES CXX_EXTENSIONS ${extensions})
    if(options)
      set_property(TARGET ${holder} PROPERTY COMPILE_OPTIONS "${options}")
    else()
      set_property(TARGET ${holder} PROPERTY COMPILE_OPTIONS "")
    endif()
    if(pie)
      # An object library is never a program: it gets the program's -fPIE by hand.
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${holder} PRIVATE -fPIE)
    else()
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE "${pic}")
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without the time stamp the header is the same file in every build, so ccache can keep
      # the files that use it.
      target_compile_options(${holder} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    set(headers ${NORVALE_PCH_STD})
    if(gtest)
      target_link_libraries(${holder} PRIVATE GTest::gtest)
      list(APPEND headers ${NORVALE_PCH_GTEST})
    endif()
    if(qt)
      target_link_libraries(${holder} PRIVATE Qt6::Widgets)
      list(APPEND headers ${NORVALE_PCH_QT})
    endif()
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  # C files (the version record) have no precompiled header of their own.
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(s ${sources})
    if(s MATCHES "\\.c$")
      get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
      set_source_files_properties(${s} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
