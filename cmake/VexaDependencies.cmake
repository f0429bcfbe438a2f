# Third-party dependencies, all from Debian packages (see scripts/bootstrap).
#
# Linux: system Boost (headers + Boost.Thread), GoogleTest, Google Benchmark, SQLite; header-only
# utfcpp and nlohmann-json. mingw: the header-only libraries (Boost among them) through
# folders that hold nothing but their own headers (never all of /usr/include), GoogleTest
# compiled from Debian's /usr/src/googletest.

# Where Debian puts the sources and headers used below; other systems set these in the cache.
set(VEXA_BOOST_HEADERS_SOURCE /usr/include/boost CACHE PATH "The boost/ header folder")
set(VEXA_UTFCPP_HEADERS_SOURCE /usr/include/utf8cpp CACHE PATH "The utf8cpp/ header folder")
set(VEXA_NLOHMANN_JSON_HEADERS_SOURCE /usr/include/nlohmann CACHE PATH "The nlohmann/ header folder")
set(VEXA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (built for the Windows leg)")

# vexa_header_library(<target> <folder name> <source folder>): an interface target whose include
# path is a folder holding only <folder name>, a link to <source folder>.
function(vexa_header_library target folder_name source)
  set(include_dir ${CMAKE_BINARY_DIR}/third_party/${target}-include)
  file(MAKE_DIRECTORY ${include_dir})
  if(NOT EXISTS ${include_dir}/${folder_name})
    file(CREATE_LINK ${source} ${include_dir}/${folder_name} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
endfunction()

vexa_header_library(vexa_boost_headers boost ${VEXA_BOOST_HEADERS_SOURCE})
vexa_header_library(vexa_utfcpp utf8cpp ${VEXA_UTFCPP_HEADERS_SOURCE})
vexa_header_library(vexa_nlohmann_json nlohmann ${VEXA_NLOHMANN_JSON_HEADERS_SOURCE})

find_package(Threads REQUIRED)

if(WIN32)
  # Boost.Thread's shared_mutex is header-only on the Windows leg (BOOST_THREAD_USE_LIB is not
  # needed for the parts the project uses); header-only is forced to avoid any link attempt.
  add_library(vexa_boost_thread INTERFACE)
  target_link_libraries(vexa_boost_thread INTERFACE vexa_boost_headers)
  target_compile_definitions(vexa_boost_thread INTERFACE BOOST_ALL_NO_LIB)
else()
  find_package(Boost 1.74 REQUIRED COMPONENTS thread)
  add_library(vexa_boost_thread INTERFACE)
  target_link_libraries(vexa_boost_thread INTERFACE vexa_boost_headers Boost::thread)
  find_package(SQLite3 REQUIRED)
endif()

if(VEXA_BUILD_TESTS)
  if(WIN32)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VEXA_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
    # googletest 1.12 defines the GTest:: aliases itself. Its own warnings are not ours to fix.
    set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

if(VEXA_BUILD_BENCHMARKS AND NOT WIN32)
  find_package(benchmark REQUIRED)
endif()
