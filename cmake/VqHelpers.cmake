# Shared compile settings and small helpers for libraries, programs, tests, benchmarks and fuzzers.

add_library(vq_options INTERFACE)
target_compile_options(vq_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(vq_options INTERFACE
    QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER
    VQ_VERSION="${PROJECT_VERSION}")
if(VQ_SANITIZE)
    target_compile_options(vq_options INTERFACE -fsanitize=${VQ_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(vq_options INTERFACE -fsanitize=${VQ_SANITIZE})
    if(VQ_SANITIZE MATCHES "undefined")
        target_compile_options(vq_options INTERFACE -fno-sanitize-recover=undefined)
    endif()
endif()

# In the fuzz build every library is instrumented for coverage, so a fuzzer explores the code it
# drives and not only its own entry point.
if(VQ_FUZZ)
    target_compile_options(vq_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Headers that nearly every unit includes; compiled once a target.
set(VQ_PCH_HEADERS <string> <vector> <map> <memory> <functional> <mutex> <atomic> <stdexcept>
    <QtCore/QString> <QtCore/QObject> <QtCore/QByteArray> <QtCore/QList> <QtCore/QDir> <QtCore/QFile>)

# vq_add_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
function(vq_add_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC vq_options ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
    target_precompile_headers(${name} PRIVATE ${VQ_PCH_HEADERS})
endfunction()

# vq_add_gtest(name SOURCES ... [LIBS ...] [GUI] [LABELS ...] [TEST_PROPERTIES prop value ...])
# GUI tests run with the offscreen Qt platform. TEST_PROPERTIES are set on every discovered test
# (fixtures, environment).
function(vq_add_gtest name)
    cmake_parse_arguments(A "GUI" "" "SOURCES;LIBS;LABELS;TEST_PROPERTIES" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE vq_options ${A_LIBS} GTest::gtest GTest::gmock vq_test_main)
    target_precompile_headers(${name} PRIVATE ${VQ_PCH_HEADERS} <gtest/gtest.h>)
    # Environment, sanitizer options and the offscreen platform are set by the test mains
    # (tests/support), so a test binary behaves the same under CTest and when run by hand.
    if(A_GUI)
        target_link_libraries(${name} PRIVATE vq_test_gui)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ${A_TEST_PROPERTIES} LABELS "${A_LABELS}")
endfunction()

# vq_add_fuzzer(name SOURCES ... CORPUS dir [LIBS ...])
# With VQ_FUZZ a libFuzzer program; otherwise a program that replays every file of the committed
# corpus through the same entry point, run as an ordinary test.
function(vq_add_fuzzer name)
    cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE vq_options ${A_LIBS})
    if(VQ_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${name} PRIVATE vq_fuzz_replay)
        add_test(NAME ${name}.replay COMMAND ${name} "${A_CORPUS}")
        set_tests_properties(${name}.replay PROPERTIES LABELS fuzz)
    endif()
endfunction()

# vq_add_bench(name SOURCES ... [LIBS ...])
function(vq_add_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE vq_options ${A_LIBS} benchmark::benchmark)
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, so a subsystem's tests, benchmarks or
# fuzz targets join without touching the parent list.
function(vq_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
