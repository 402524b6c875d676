# Common build rules: one static library per folder, one GoogleTest
# executable per library.

# The checkout's root, also where another project (bench/native) includes
# these rules.
get_filename_component(MOLTRA_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

option(MOLTRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# MOLTRA_HOST_BUILD: the benchmarks (bench/native) configure the folders'
# libraries for the machine's own 64-bit code, without their tests. The
# device's 32-bit layout checks are left out there (windef.h), and warnings
# stay warnings: the i386 build is the one that holds the line.
if(MOLTRA_HOST_BUILD)
    add_compile_definitions(MOLTRA_HOST_BUILD)
    add_compile_options(-Wall -Wno-unused-parameter -fno-strict-aliasing -fsigned-char)
else()
    add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter -fno-strict-aliasing
                        -fsigned-char)
endif()
# Paths inside the checkout are compiled relative to it: the objects do not
# depend on where the checkout lies, so builds are reproducible and a clone in
# another folder hits the compiler cache.
add_compile_options(-ffile-prefix-map=${MOLTRA_ROOT}/=)
# Line tables are all that backtraces and sanitizer reports need; full debug
# information costs a fifth of the compile time and makes links slower.
add_compile_options(-g1)
if(MOLTRA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

set(MOLTRA_PLATFORM_INCLUDE "${MOLTRA_ROOT}/platform/include")

# moltra_library(<name> SOURCES ... [DEPS ...] [PUBLIC_INCLUDE dir...])
# Creates the static library moltra_<name> with the alias moltra::<name>.
function(moltra_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
    add_library(moltra_${name} STATIC ${ARG_SOURCES})
    add_library(moltra::${name} ALIAS moltra_${name})
    if(ARG_PUBLIC_INCLUDE)
        target_include_directories(moltra_${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
    else()
        target_include_directories(moltra_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    target_include_directories(moltra_${name} PUBLIC ${MOLTRA_PLATFORM_INCLUDE})
    if(ARG_DEPS)
        target_link_libraries(moltra_${name} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# How test programs are compiled: their own sources without optimisation in
# every configuration (the code under test keeps the configuration's), as
# the optimiser's work on the assertion macros is most of a test source's
# compile time and buys nothing.
function(moltra_test_compile_options target)
    target_compile_options(${target} PRIVATE -O0)
endfunction()

# Under qemu's user-mode emulation a test process that forks (the world
# simulator starts so) forks the emulator too, whose slice allocator keeps
# its lock across the fork when another thread held it; in its malloc mode it
# takes none. scripts/test exports the same; here it also holds for a plain
# ctest run. Every test of the build runs with it.
set(MOLTRA_TEST_ENVIRONMENT "G_SLICE=always-malloc")

# moltra_test(<name> SOURCES ... [DEPS ...] [LABEL unit|integration])
# Test suites whose name ends in "CrossProcess" are labelled multiprocess.
# A host build (MOLTRA_HOST_BUILD) defines no tests: the folders' test
# programs are i386 programs of the main build. There each test program is a
# target that nothing builds or links, so that a folder's own settings of it
# (definitions, include folders) still find it.
function(moltra_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
    if(MOLTRA_HOST_BUILD)
        add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
        return()
    endif()
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    # A test process that starts others waits for each of them up to the
    # tests' wait bound (test_support/wait_until.h), so it is allowed a few.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 360)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    moltra_test_compile_options(${name})
    target_precompile_headers(${name} REUSE_FROM moltra_test_pch)
    # Tests reach below the Windows-style headers: device root, clocks and
    # the control APIs of the platform.
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} moltra::platform_internal
                          moltra::test_support_main GTest::gtest GTest::gmock Threads::Threads)
    # Tests that stay inside the test process run in shards: each shard is
    # one run of the program over its share of the tests (GoogleTest's
    # sharding), so a test costs no process start of its own, which under
    # user-mode emulation and the sanitizers is most of a small test's time.
    # About ten tests go in a shard; a count gone stale after an edit only
    # changes how the tests are spread, never which run.
    set(count 0)
    foreach(src IN LISTS ARG_SOURCES)
        get_filename_component(path "${src}" ABSOLUTE)
        file(STRINGS "${path}" found REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
        list(LENGTH found n)
        math(EXPR count "${count} + ${n}")
    endforeach()
    math(EXPR shards "(${count} + 9) / 10")
    if(shards LESS 1)
        set(shards 1)
    endif()
    math(EXPR last "${shards} - 1")
    set(shard_timeout 900)
    foreach(i RANGE ${last})
        add_test(NAME ${name}/${i} COMMAND ${name} --gtest_filter=-*CrossProcess.*
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name}/${i} PROPERTIES
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};${MOLTRA_TEST_ENVIRONMENT}"
            LABELS ${ARG_LABEL} TIMEOUT ${shard_timeout})
    endforeach()
    gtest_discover_tests(${name}
        TEST_FILTER "*CrossProcess.*"
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS multiprocess TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${MOLTRA_TEST_ENVIRONMENT}")
endfunction()
