# Helpers shared by every folder of the tree.

# Test and benchmark executables each link most of the tree statically; with debug information
# every one of them is ~150 MB and takes four times as long to link. They are linked without it
# unless asked (a debugger session), or a sanitizer build wants file and line in its reports.
option(ORVEX_DEBUG_INFO_IN_TESTS "Keep debug information in test and benchmark executables" OFF)
function(orvex_lean_executable target)
  if(NOT ORVEX_DEBUG_INFO_IN_TESTS AND NOT ORVEX_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
  orvex_test_linker(${target})
endfunction()

# Test and benchmark executables and their shared tree library are linked with gold where the
# toolchain has it (binutils ships it): the default linker took ten times as long over the same
# objects, most of it reading the symbol tables of Qt, OpenCV and the tree library, and over
# 250 test links that was minutes of a cold build on two cores. The program, the file checker
# and the plug-ins keep the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold ORVEX_HAVE_GOLD_LINKER)
option(ORVEX_GOLD_TEST_LINKS "Link test and benchmark executables with gold" ${ORVEX_HAVE_GOLD_LINKER})
function(orvex_test_linker target)
  if(ORVEX_GOLD_TEST_LINKS)
    target_link_options(${target} PRIVATE -fuse-ld=gold)
  endif()
endfunction()

# orvex_lean_folder()
# The sources of the calling folder and its subfolders (tests/, bench/) compile without debug
# information unless asked, as their executables are linked without it: generating it only
# made every test source a third slower to compile. Sanitizer builds keep their line tables.
macro(orvex_lean_folder)
  if(NOT ORVEX_DEBUG_INFO_IN_TESTS AND NOT ORVEX_SANITIZE)
    add_compile_options(-g0)
  endif()
endmacro()

# The Qt headers every test source starts with (tests/support/TestPrecompiled.h), compiled once
# for all test executables: parsing them was over half of each test's compile. A precompiled
# header is only taken where the macros it depends on are as when it was made, so the host
# target and every test link the same Qt modules (their QT_<module>_LIB definitions); a test
# where it does not fit compiles its headers itself, slower but the same.
set(ORVEX_TEST_QT_MODULES Qt5::Test Qt5::Widgets Qt5::Gui Qt5::Network Qt5::Concurrent Qt5::OpenGL
  Qt5::PrintSupport Qt5::Core)
option(ORVEX_TEST_PRECOMPILED_HEADERS "Compile the Qt headers once for all test sources" ON)
# The header also holds QCustomPlot and OpenCV's core: every test gets their include folders, so
# that a test source where the header does not fit still finds them.
set(ORVEX_TEST_PRECOMPILED_INCLUDES
  $<TARGET_PROPERTY:QCustomPlot::QCustomPlot,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:opencv_core,INTERFACE_INCLUDE_DIRECTORIES>)
function(orvex_test_precompiled_host)
  if(NOT ORVEX_TEST_PRECOMPILED_HEADERS OR TARGET orvex_testprecompiled)
    return()
  endif()
  add_executable(orvex_testprecompiled ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.cpp)
  target_link_libraries(orvex_testprecompiled PRIVATE ${ORVEX_TEST_QT_MODULES})
  target_include_directories(orvex_testprecompiled SYSTEM PRIVATE ${ORVEX_TEST_PRECOMPILED_INCLUDES})
  target_precompile_headers(orvex_testprecompiled PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.h)
  orvex_precompiled_host_launcher(orvex_testprecompiled)
  set_target_properties(orvex_testprecompiled PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# Test and benchmark executables link the program's libraries through one shared library,
# orvex_testtree (tests/liborvex_testtree.so), made of every static library of the program (not
# the plug-ins' libraries nor their copies): linked each on its own, every one of them carried
# most of the tree, and their links were most of a cold build's link time and of a build
# folder's disk. The shared library comes first on each test's link line, so the static
# libraries the test names still give their include folders, definitions and system libraries,
# but no object of theirs is taken in again: the shared library already defines every symbol.
# The program, the file checker and the plug-ins link as before.
option(ORVEX_SHARED_TEST_LINKS "Link test and benchmark executables against one shared build of the tree's libraries" ON)
# The plug-ins' copies of host libraries (same symbols, other definitions): never in the tree library.
set(ORVEX_PLUGIN_COPIES orvex_plugin_datafilecore orvex_plugin_image)
function(orvex_shared_tree_for_tests)
  if(NOT ORVEX_SHARED_TEST_LINKS OR TARGET orvex_testtree)
    return()
  endif()
  orvex_collect_targets(${CMAKE_SOURCE_DIR} _all)
  set(_archives "")
  foreach(_t IN LISTS _all)
    get_target_property(_type ${_t} TYPE)
    get_target_property(_dir ${_t} SOURCE_DIR)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
    # The plug-ins' libraries stay static in the tests that name them: they hold the plug-ins'
    # entry points (one pair per executable) and classes named as the program's own, which one
    # library holding both would mix up.
    if(_type STREQUAL "STATIC_LIBRARY" AND NOT _rel MATCHES "^(tests|bench|plugins)(/|$)"
        AND NOT _t IN_LIST ORVEX_PLUGIN_COPIES)
      list(APPEND _archives ${_t})
    endif()
  endforeach()
  set(_files "")
  foreach(_a IN LISTS _archives)
    list(APPEND _files $<TARGET_FILE:${_a}>)
  endforeach()
  add_library(orvex_testtree SHARED ${CMAKE_SOURCE_DIR}/tests/support/TestTree.cpp)
  # Every object of every archive; the archives again after, for their own link dependencies.
  target_link_libraries(orvex_testtree PRIVATE
    -Wl,--whole-archive ${_files} -Wl,--no-whole-archive ${_archives})
  orvex_lean_executable(orvex_testtree)
  set_target_properties(orvex_testtree PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# orvex_tree_link(<out> <sources...>): the tree library for an executable made of <sources>, when
# they start a QApplication (QTEST_MAIN, or a benchmark's own); empty for one without (a
# QTEST_GUILESS_MAIN test): the shared library registers every resource of the tree when it is
# loaded, and an image of a registered resource made without a GUI application aborts, where
# the static link had left the resource out.
function(orvex_tree_link out)
  set(_gui FALSE)
  foreach(_s IN LISTS ARGN)
    get_filename_component(_path ${_s} ABSOLUTE)
    if(_path MATCHES "\\.cpp$" AND EXISTS ${_path})
      file(STRINGS ${_path} _app REGEX "QTEST_MAIN|QApplication [a-zA-Z_]+\\(")
      if(_app)
        set(_gui TRUE)
      endif()
    endif()
  endforeach()
  if(_gui)
    set(${out} $<TARGET_NAME_IF_EXISTS:orvex_testtree> PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# orvex_target_links(<target> <out>): what <target> links directly, its own links and its
# link interface (an imported or interface library has only the interface).
function(orvex_target_links target out)
  set(_deps "")
  get_target_property(_type ${target} TYPE)
  get_target_property(_imported ${target} IMPORTED)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY" AND NOT _imported)
    get_target_property(_l ${target} LINK_LIBRARIES)
    if(_l)
      list(APPEND _deps ${_l})
    endif()
  endif()
  get_target_property(_il ${target} INTERFACE_LINK_LIBRARIES)
  if(_il)
    list(APPEND _deps ${_il})
  endif()
  set(${out} ${_deps} PARENT_SCOPE)
endfunction()

# orvex_links_to(<target> <library> <out>): whether <target> links <library>, directly or through
# the libraries it links.
function(orvex_links_to target library out)
  set(_seen "")
  set(_todo ${target})
  set(_found FALSE)
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen OR NOT TARGET ${_t})
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_aliased ${_t} ALIASED_TARGET)
    if(_aliased)
      set(_t ${_aliased})
    endif()
    if(_t STREQUAL library)
      set(_found TRUE)
      break()
    endif()
    orvex_target_links(${_t} _deps)
    foreach(_d IN LISTS _deps)
      if(_d MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(_d ${CMAKE_MATCH_1})
      endif()
      if(TARGET ${_d})
        list(APPEND _todo ${_d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The compiler launcher of a precompiled header's host target: the compile through ccache as
# for every target, and the header's checksum written beside it (cmake/PchChecksum.sh).
function(orvex_precompiled_host_launcher target)
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/PchChecksum.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
endfunction()

# The system headers the tree's library sources start with (cmake/TreePrecompiled.h: Qt's
# widgets, QCustomPlot, OpenCV's core), compiled once for every library of the tree that uses Qt:
# parsing them was over a third of each library source's compile. The header is made without
# any QT_<module>_LIB definition (no header it holds tests one), so it fits every library,
# whatever Qt modules it links. Each library also gets the header's include folders, so that a
# source where the header does not fit (gcc's -Winvalid-pch says so) compiles it itself, slower
# but the same. The benchmarks take the same header (their sources are compiled with the tree's
# optimization; without debug information, which a precompiled header made with it still fits).
# The plug-ins' own sources are compiled with hidden visibility, which a header compiled with
# default visibility would not give the declarations it holds: they take a second build of the
# same header made with their visibility (their copies of the libraries are compiled as the
# libraries and hidden at the link, so they take the first). The program
# and the tests keep their own parsing (the tests have theirs, orvex_test_precompiled_host).
# ccache hashes each header's checksum, not the header (pch_external_checksum).
option(ORVEX_LIBRARY_PRECOMPILED_HEADERS "Compile the system headers once for all library sources" ON)
function(orvex_tree_precompiled_host target)
  add_library(${target} STATIC ${CMAKE_SOURCE_DIR}/cmake/TreePrecompiled.cpp)
  target_include_directories(${target} SYSTEM PRIVATE ${ARGN})
  # As every target linking Qt has it.
  target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
  target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/TreePrecompiled.h)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  orvex_precompiled_host_launcher(${target})
endfunction()
function(orvex_library_precompiled_headers)
  if(NOT ORVEX_LIBRARY_PRECOMPILED_HEADERS OR TARGET orvex_treeprecompiled)
    return()
  endif()
  orvex_collect_targets(${CMAKE_SOURCE_DIR} _all)
  set(_includes
    $<TARGET_PROPERTY:Qt5::Widgets,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt5::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt5::Core,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:QCustomPlot::QCustomPlot,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:opencv_core,INTERFACE_INCLUDE_DIRECTORIES>)
  orvex_tree_precompiled_host(orvex_treeprecompiled ${_includes})
  orvex_tree_precompiled_host(orvex_treeprecompiled_hidden ${_includes})
  set_target_properties(orvex_treeprecompiled_hidden PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  foreach(_t IN LISTS _all)
    get_target_property(_type ${_t} TYPE)
    get_target_property(_dir ${_t} SOURCE_DIR)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
    get_target_property(_visibility ${_t} CXX_VISIBILITY_PRESET)
    get_target_property(_inlines ${_t} VISIBILITY_INLINES_HIDDEN)
    if(_t MATCHES "^orvex_treeprecompiled" OR _rel MATCHES "^tests(/|$)")
      continue()
    endif()
    if(_rel MATCHES "^bench(/|$)")
      if(NOT _type STREQUAL "EXECUTABLE" OR _visibility)
        continue()
      endif()
      set(_host orvex_treeprecompiled)
      # As for the tests: a benchmark with no header of its own for moc has an empty moc
      # compilation file, for which loading the header cost more than the rest.
      get_target_property(_sources ${_t} SOURCES)
      get_target_property(_bdir ${_t} BINARY_DIR)
      orvex_skip_header_for_empty_moc(${_t} "${_sources}" ${_dir} ${_bdir})
    elseif(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    elseif(NOT _visibility)
      set(_host orvex_treeprecompiled)
    elseif(_visibility STREQUAL "hidden" AND _inlines)
      set(_host orvex_treeprecompiled_hidden)
    else()
      continue()
    endif()
    orvex_links_to(${_t} Qt5::Core _qt)
    if(_qt)
      target_precompile_headers(${_t} REUSE_FROM ${_host})
      target_include_directories(${_t} SYSTEM PRIVATE ${_includes})
    endif()
  endforeach()
endfunction()

# A target none of whose sources has a header beside it (its moc output, if any, is included by
# its source) has an empty moc compilation file: loading a precompiled header for it costs more
# than the rest, so that file skips the header.
function(orvex_skip_header_for_empty_moc target sources source_dir binary_dir)
  foreach(_s IN LISTS sources)
    get_filename_component(_header ${_s} ABSOLUTE BASE_DIR ${source_dir})
    string(REGEX REPLACE "\\.[^./]*$" ".h" _header ${_header})
    if(_s MATCHES "\\.h$" OR EXISTS ${_header})
      return()
    endif()
  endforeach()
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    DIRECTORY ${source_dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# orvex_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LABELS <labels...>])
# Builds a Qt Test executable and registers it with ctest, run on the offscreen platform.
function(orvex_add_test)
  # FUNCTIONS: one ctest entry per test function (<name>_<function>, each with a home of its
  # own), so that ctest runs a long test's functions side by side; without it, one entry.
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;FUNCTIONS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  orvex_tree_link(_tree ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${_tree}
    Qt5::Test orvex_testsupport ${T_LIBS} ${ORVEX_TEST_QT_MODULES})
  if(TARGET orvex_testprecompiled)
    target_precompile_headers(${T_NAME} REUSE_FROM orvex_testprecompiled)
    target_include_directories(${T_NAME} SYSTEM PRIVATE ${ORVEX_TEST_PRECOMPILED_INCLUDES})
    # A test whose moc output is included by its source (no header of its own for moc) has an
    # empty moc compilation file: loading the precompiled header for it cost more than the rest.
    orvex_skip_header_for_empty_moc(${T_NAME} "${T_SOURCES}" ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  orvex_lean_executable(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_FUNCTIONS)
    foreach(_f IN LISTS T_FUNCTIONS)
      list(APPEND _entries ${T_NAME}_${_f})
      add_test(NAME ${T_NAME}_${_f} COMMAND ${T_NAME} ${_f})
    endforeach()
  else()
    set(_entries ${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  foreach(_entry IN LISTS _entries)
    orvex_test_home(_home ${_entry})
    set(_env "QT_QPA_PLATFORM=offscreen;ORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};${_home}")
    set(_timeout ${T_TIMEOUT})
    if(ORVEX_SANITIZE)
      orvex_sanitizer_env(_sanitizer)
      list(APPEND _env ${_sanitizer})
      # Sanitizer builds run several times slower: the tests' wall-clock bounds (tests/support/
      # TimeScale.h) and ctest's limit grow by the same factor.
      if(ORVEX_SANITIZE STREQUAL "thread")
        set(_scale 5)
      else()
        set(_scale 3)
      endif()
      list(APPEND _env "ORVEX_TEST_TIME_SCALE=${_scale}")
      math(EXPR _timeout "${T_TIMEOUT} * ${_scale}")
      # Qt Test's own limit on one test function (5 minutes) grows by the same factor.
      math(EXPR _functionTimeoutMs "300000 * ${_scale}")
      list(APPEND _env "QTEST_FUNCTION_TIMEOUT=${_functionTimeoutMs}")
    endif()
    set_tests_properties(${_entry} PROPERTIES
      TIMEOUT ${_timeout}
      LABELS "${T_LABELS}"
      ENVIRONMENT "${_env}")
  endforeach()
endfunction()

# orvex_sanitizer_env(<out-var>)
# What a sanitizer build's tests and benchmark runs are run with: the suppression files (each
# entry with the reason it is not ours); the undefined-behaviour sanitizer only prints by
# default, here a report fails the run.
function(orvex_sanitizer_env out)
  set(${out}
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:ignore_noninstrumented_modules=1:history_size=7"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    PARENT_SCOPE)
endfunction()

# orvex_test_home(<out-var> <test>)
# The environment that gives a test a home folder of its own in the build tree. Recordings
# started without a folder go to the Desktop, Documents or home, and settings to the user's
# configuration folder: a test run must leave the developer's own folders as it found them, and
# two tests run side by side must not share a settings file.
function(orvex_test_home out name)
  set(_root "${CMAKE_BINARY_DIR}/test-homes/${name}")
  file(MAKE_DIRECTORY "${_root}")
  set(${out} "HOME=${_root};XDG_CONFIG_HOME=${_root}/.config;XDG_DATA_HOME=${_root}/.local/share;XDG_CACHE_HOME=${_root}/.cache" PARENT_SCOPE)
endfunction()

# orvex_full_leak_stacks(<tests...>)
# Tests that leave leftovers of system libraries built without frame pointers (HDF5's own, see
# tests/lsan.supp; fontconfig's, reached through Qt's offscreen font database): the sanitizer's
# fast unwinder stops at the library's first frame, so a suppression could only name the whole
# library. These tests unwind allocations fully (slower) in address builds.
function(orvex_full_leak_stacks)
  if(ORVEX_SANITIZE STREQUAL "address")
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=fast_unwind_on_malloc=0")
  endif()
endfunction()

# orvex_add_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable, run by hand. The test suite also runs it once, briefly (test
# <name>, label "bench"): every benchmark for one iteration on small inputs (bench/BenchSmoke.h),
# so that one that aborts, reports an error or cannot start fails the suite.
function(orvex_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  orvex_tree_link(_tree ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${_tree} benchmark::benchmark ${B_LIBS})
  orvex_lean_executable(${B_NAME})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(ORVEX_BUILD_TESTS)
    add_test(NAME ${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.000001)
    orvex_test_home(_home ${B_NAME})
    set(_timeout 300)
    set(_env "QT_QPA_PLATFORM=offscreen;ORVEX_BENCH_SMOKE=1;ORVEX_BENCH_FRAMES=20;ORVEX_BENCH_SECONDS=2;ORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};${_home}")
    if(ORVEX_SANITIZE)
      set(_timeout 1500)
      # The same suppressions as the tests': the benchmarks meet the same libraries.
      orvex_sanitizer_env(_sanitizer)
      list(APPEND _env ${_sanitizer})
    endif()
    set_tests_properties(${B_NAME} PROPERTIES
      TIMEOUT ${_timeout}
      LABELS bench
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
      ENVIRONMENT "${_env}")
  endif()
endfunction()

# orvex_add_plugin(NAME <name> SOURCES <files...> [LIBS <targets...>] [OUTPUT_DIR <dir>])
# A Qt plug-in (a module) placed in the "plugins" folder beside the program (or OUTPUT_DIR).
# It carries its own copy of the plug-in framework, the data-file core, the image layer,
# the icon font and common, all hidden: only the two Qt plug-in entry points are exported,
# so each plug-in has its own icon object, data-file identity and statics, and no class of
# one copy is ever bound to another's.
function(orvex_add_plugin)
  cmake_parse_arguments(P "" "NAME;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${ORVEX_PLUGIN_DIR})
  endif()
  add_library(${P_NAME} MODULE ${P_SOURCES})
  # The framework's objects without its link interface (which names the program's shared
  # image library and full data-file layer).
  add_dependencies(${P_NAME} orvex_pluginframework)
  target_include_directories(${P_NAME} PRIVATE
    $<TARGET_PROPERTY:orvex_pluginframework,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:orvex_plugin_datafilecore,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:orvex_plugin_image,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS}
    $<TARGET_FILE:orvex_pluginframework> orvex_plugin_datafilecore orvex_plugin_image orvex_plotbase orvex_common qtawesome
    QCustomPlot::QCustomPlot PkgConfig::HDF5 opencv_core opencv_imgproc
    Qt5::Concurrent Qt5::Widgets Qt5::Gui Qt5::Core)
  target_link_options(${P_NAME} PRIVATE -Wl,--exclude-libs,ALL)
  # The test plug-ins are built among the tests, whose sources are not optimized; at -O0 a
  # plug-in keeps the inline functions of Qt's exported classes out of line and exports them, so
  # these are optimized as the tests' helpers were.
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(_rel MATCHES "^tests(/|$)")
    target_compile_options(${P_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
  if(NOT ORVEX_SANITIZE)
    target_link_options(${P_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${P_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR} PREFIX ""
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# With Ninja, moc is re-run only when a file it saw before changes: a header that joins a
# globbed folder later would never be moc'ed in an existing build folder. When the list of
# a target's sources changes, its moc step is made to run again.
function(orvex_autogen_follows_sources target)
  set(_list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(JOIN "\n" _now ${ARGN})
  set(_before "")
  if(EXISTS ${_list_file})
    file(READ ${_list_file} _before)
  endif()
  if(NOT _now STREQUAL _before)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${_list_file} "${_now}")
  endif()
endfunction()

# orvex_add_folder_library(NAME <target> [SHARED] [LIBS <targets...>])
# A library made of every source file of the calling folder (not its subfolders), so that
# several people can add classes to one folder without touching this file. Until the folder
# holds a source file it is an interface library that only forwards its dependencies.
function(orvex_add_folder_library)
  cmake_parse_arguments(L "SHARED" "NAME" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(_has_cpp FALSE)
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(_has_cpp)
    if(L_SHARED)
      add_library(${L_NAME} SHARED ${_sources})
    else()
      add_library(${L_NAME} STATIC ${_sources})
    endif()
    target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
    orvex_autogen_follows_sources(${L_NAME} ${_sources})
  else()
    add_library(${L_NAME} INTERFACE)
    target_link_libraries(${L_NAME} INTERFACE ${L_LIBS})
  endif()
endfunction()

# Every target defined in `dir` and its subdirectories.
function(orvex_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    orvex_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# orvex_write_layer_graph(<file>)
# Writes, for each library, module and program of the tree (tests and benchmarks aside), the
# folder it is defined in and the tree's own targets it links directly. cmake/CheckLayers.cmake
# checks the graph and the sources' includes against the layer table of cmake/Layers.cmake.
function(orvex_write_layer_graph file)
  orvex_collect_targets(${CMAKE_SOURCE_DIR} _all)
  set(_text "")
  set(_names "")
  foreach(_t IN LISTS _all)
    get_target_property(_dir ${_t} SOURCE_DIR)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
    if(_rel MATCHES "^(tests|bench)(/|$)")
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    orvex_target_links(${_t} _deps)
    set(_own "")
    foreach(_d IN LISTS _deps)
      if(TARGET ${_d})
        get_target_property(_imported ${_d} IMPORTED)
        get_target_property(_aliased ${_d} ALIASED_TARGET)
        if(_imported OR _aliased)
          continue()
        endif()
        get_target_property(_ddir ${_d} SOURCE_DIR)
        if(_ddir)
          string(FIND "${_ddir}/" "${CMAKE_SOURCE_DIR}/" _at)
          if(_at EQUAL 0)
            list(APPEND _own ${_d})
          endif()
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _own)
    list(APPEND _names ${_t})
    string(APPEND _text "set(ORVEX_T_${_t}_DIR \"${_rel}\")\nset(ORVEX_T_${_t}_DEPS \"${_own}\")\n")
  endforeach()
  string(APPEND _text "set(ORVEX_TARGETS \"${_names}\")\n")
  file(WRITE ${file}.new "${_text}")
  configure_file(${file}.new ${file} COPYONLY)
endfunction()
