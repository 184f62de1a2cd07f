# The Windows build, cross-built with cmake/mingw-w64-x86_64.cmake: one
# static zmkxpand.exe over the platform's host-neutral files and
# src/platform/windows/, the unit tests that need no POSIX host and the
# Windows platform tests, and the program's end-to-end cases, all run under
# wine through ctest.

if(ZMK_SANITIZE OR ZMK_FUZZ OR ZMK_BENCH)
    message(FATAL_ERROR "The Windows build has no sanitizers, fuzz harnesses or benchmarks")
endif()

# Windows 10 is the oldest Windows the calls are chosen for.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The platform layer's host-neutral part, and the Windows host's calls in
# place of src/platform/posix/.
file(GLOB PLATFORM_SHARED_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
file(GLOB PLATFORM_WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp)
file(GLOB DECODER_SOURCES CONFIGURE_DEPENDS src/decoder/*.cpp)
set_source_files_properties(${DECODER_SOURCES} PROPERTIES COMPILE_OPTIONS -falign-functions=64)

# The decoder calls the progress counters upwards, so they come with it.
add_library(zmkcore STATIC ${DECODER_SOURCES} ${PLATFORM_SHARED_SOURCES} ${PLATFORM_WINDOWS_SOURCES}
                           src/front/progress.cpp)
target_include_directories(zmkcore PUBLIC src)
target_link_libraries(zmkcore PUBLIC ntdll shell32)

file(GLOB UPPER_LAYER_SOURCES CONFIGURE_DEPENDS src/transfer/*.cpp src/front/*.cpp)
list(FILTER UPPER_LAYER_SOURCES EXCLUDE REGEX "/front/main\\.cpp$")
add_library(zmk_upper_layers OBJECT ${UPPER_LAYER_SOURCES})
target_include_directories(zmk_upper_layers PRIVATE src)
target_compile_definitions(zmk_upper_layers PRIVATE ZMK_VERSION="${PROJECT_VERSION}")

# The program itself: one static zmkxpand.exe, as on Linux over the layers.
add_executable(zmkxpand src/front/main.cpp $<TARGET_OBJECTS:zmk_upper_layers>)
target_include_directories(zmkxpand PRIVATE src)
target_link_libraries(zmkxpand PRIVATE zmkcore)

if(NOT ZMK_TESTS)
    return()
endif()

# A cross-built GoogleTest when there is one, else Debian's sources
# (package googletest) built here.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
    set(ZMK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for Windows here")
    if(NOT EXISTS ${ZMK_GTEST_SOURCE}/CMakeLists.txt)
        message(STATUS "GoogleTest not found (Debian: googletest): the tests are not built")
        return()
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ZMK_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
endif()

# The tests that need nothing of the host beyond the platform calls the
# Windows part has: files in the temporary folder through DosOpen, the
# console through the platform. The rest use POSIX (descriptors, signals,
# pseudo-terminals) or run the program.
# tests/windows/ holds the tests of the Windows part of the platform layer.
file(GLOB WINDOWS_PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS tests/windows/*_test.cpp)
# The end-to-end tests of the program are a test program of their own, below.
list(FILTER WINDOWS_PLATFORM_TEST_SOURCES EXCLUDE REGEX "/end_to_end_test\\.cpp$")
set(WINDOWS_TEST_SOURCES
    tests/bit_reader_test.cpp tests/decoder_test.cpp tests/match_copy_test.cpp tests/model_test.cpp
    tests/model_differential_test.cpp tests/progress_test.cpp tests/replace_rules_test.cpp tests/round_trip_test.cpp
    ${WINDOWS_PLATFORM_TEST_SOURCES})
set(WINDOWS_TEST_SUPPORT_SOURCES
    tests/support/decoder_harness.cpp tests/support/delivery_recorder.cpp tests/support/lzhuf_encoder.cpp
    tests/support/record_layout.cpp tests/support/reference_decoder.cpp tests/support/reference_model.cpp
    tests/support/sample_text.cpp tests/support/vectors.cpp)
# The child runner and the Win32 file helpers of the tests that start programs.
add_library(zmk_windows_runner STATIC tests/support/windows_files.cpp tests/support/windows_process.cpp)
target_include_directories(zmk_windows_runner PUBLIC tests)
add_executable(zmk_tests ${WINDOWS_TEST_SOURCES} ${WINDOWS_TEST_SUPPORT_SOURCES} src/front/percent_display.cpp)
target_include_directories(zmk_tests PRIVATE tests)
target_link_libraries(zmk_tests PRIVATE zmkcore zmk_windows_runner GTest::gtest GTest::gtest_main shell32)
# Wine shows the root of the Linux file system as drive Z:.
target_compile_definitions(zmk_tests PRIVATE ZMK_TEST_DATA="Z:${CMAKE_CURRENT_SOURCE_DIR}/tests/data")

# The child that the tests of the child runner (tests/windows/process_test.cpp)
# start to see what it receives.
add_executable(zmk_process_probe tests/windows/process_probe.cpp)
target_link_libraries(zmk_process_probe PRIVATE shell32)
add_dependencies(zmk_tests zmk_process_probe zmkxpand)
# The source side's tests run the program too, to see its command line read.
target_compile_definitions(zmk_tests PRIVATE ZMK_PROCESS_PROBE="Z:$<TARGET_FILE:zmk_process_probe>"
                                             ZMKXPAND_BINARY_PATH="Z:$<TARGET_FILE:zmkxpand>")

# The end-to-end tests of the program (tests/windows/end_to_end_test.cpp),
# given its path as the Linux tests are.
set(WINDOWS_END_TO_END_SOURCES tests/windows/end_to_end_test.cpp)
add_executable(zmk_end_to_end ${WINDOWS_END_TO_END_SOURCES} tests/support/lzhuf_encoder.cpp
               tests/support/reference_model.cpp tests/support/record_layout.cpp tests/support/sample_text.cpp
               tests/support/transfer_fixtures.cpp tests/support/vectors.cpp)
target_link_libraries(zmk_end_to_end PRIVATE zmk_windows_runner GTest::gtest GTest::gtest_main)
add_dependencies(zmk_end_to_end zmkxpand)
target_compile_definitions(zmk_end_to_end PRIVATE ZMKXPAND_BINARY_PATH="Z:$<TARGET_FILE:zmkxpand>"
                                                  ZMK_TEST_DATA="Z:${CMAKE_CURRENT_SOURCE_DIR}/tests/data")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "No wine64 (Debian: wine64): the tests are built, not registered with ctest")
    return()
endif()

# The emulator runs each test under wine with this build folder's prefix.
get_filename_component(wine_folder ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
find_program(ZMK_WINESERVER wineserver HINTS ${wine_folder} REQUIRED)
set(ZMK_WINE64 ${CMAKE_CROSSCOMPILING_EMULATOR})
set(ZMK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(ZMK_WINE_HOME ${CMAKE_BINARY_DIR}/wine-home)
set(ZMK_WINE_RUN ${CMAKE_BINARY_DIR}/wine_run)
configure_file(cmake/wine_run.sh.in ${ZMK_WINE_RUN} @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
               GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_target_properties(zmk_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ZMK_WINE_RUN})

enable_testing()
include(GoogleTest)
# Listed from the sources, so that building never runs wine.
gtest_add_tests(TARGET zmk_tests SOURCES ${WINDOWS_TEST_SOURCES} TEST_LIST windows_tests)

# One wine server for the whole run, up and warm before the first test.
add_test(NAME wine_start COMMAND ${ZMK_WINE_RUN} --start)
add_test(NAME wine_stop COMMAND ${ZMK_WINE_RUN} --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(${windows_tests} PROPERTIES FIXTURES_REQUIRED wine SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
# A zone with summer time, so that the child keeping this process's zone is
# seen: under wine a process takes its zone from TZ in the Unix environment
# it starts in, and its children inherit that.
set_tests_properties(ChildRunner.the_child_keeps_this_process_s_time_zone
                     WindowsCreateOutput.a_packed_stamp_is_placed_by_its_own_year_s_rules_and_the_attribute_as_four_bits
                     PROPERTIES ENVIRONMENT TZ=America/New_York)

# The end-to-end cases judge stamps in the zone they run in: all of them in
# Berlin's, and the stored stamps once more in New York's.
set_target_properties(zmk_end_to_end PROPERTIES CROSSCOMPILING_EMULATOR ${ZMK_WINE_RUN})
gtest_add_tests(TARGET zmk_end_to_end SOURCES ${WINDOWS_END_TO_END_SOURCES} TEST_LIST end_to_end_tests)
add_test(NAME WindowsStamps.in_New_York COMMAND zmk_end_to_end
         --gtest_filter=WindowsVectors.*:WindowsStamps.a_stored_stamp_is_local_time_under_its_own_year_s_rules)
set_tests_properties(${end_to_end_tests} WindowsStamps.in_New_York PROPERTIES FIXTURES_REQUIRED wine
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ENVIRONMENT TZ=Europe/Berlin)
set_tests_properties(WindowsStamps.in_New_York PROPERTIES ENVIRONMENT TZ=America/New_York)
