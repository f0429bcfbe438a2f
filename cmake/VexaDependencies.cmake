# Third-party dependencies, all from Debian packages (see scripts/bootstrap).
#
# Linux: system Boost (headers + Boost.Thread), GoogleTest, Google Benchmark, SQLite, utfcpp.
# mingw: Boost header-only through a folder that holds nothing but boost/ (never all of
# /usr/include), GoogleTest compiled from Debian's /usr/src/googletest, utfcpp likewise.

# Where Debian puts the sources and headers used below; other systems set these in the cache.
set(VEXA_BOOST_HEADERS_SOURCE /usr/include/boost CACHE PATH "The boost/ header folder")
set(VEXA_UTFCPP_HEADERS_SOURCE /usr/include/utf8cpp CACHE PATH "The utf8cpp/ header folder")
set(VEXA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (built for the Windows leg)")

set(VEXA_BOOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/third_party/boost-include)
file(MAKE_DIRECTORY ${VEXA_BOOST_INCLUDE_DIR})
if(NOT EXISTS ${VEXA_BOOST_INCLUDE_DIR}/boost)
  file(CREATE_LINK ${VEXA_BOOST_HEADERS_SOURCE} ${VEXA_BOOST_INCLUDE_DIR}/boost SYMBOLIC)
endif()
set(VEXA_UTFCPP_INCLUDE_DIR ${CMAKE_BINARY_DIR}/third_party/utfcpp-include)
file(MAKE_DIRECTORY ${VEXA_UTFCPP_INCLUDE_DIR})
if(NOT EXISTS ${VEXA_UTFCPP_INCLUDE_DIR}/utf8cpp)
  file(CREATE_LINK ${VEXA_UTFCPP_HEADERS_SOURCE} ${VEXA_UTFCPP_INCLUDE_DIR}/utf8cpp SYMBOLIC)
endif()

add_library(vexa_boost_headers INTERFACE)
target_include_directories(vexa_boost_headers SYSTEM INTERFACE ${VEXA_BOOST_INCLUDE_DIR})
add_library(vexa_utfcpp INTERFACE)
target_include_directories(vexa_utfcpp SYSTEM INTERFACE ${VEXA_UTFCPP_INCLUDE_DIR})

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
    # googletest 1.12 defines the GTest:: aliases itself.
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

if(VEXA_BUILD_BENCHMARKS AND NOT WIN32)
  find_package(benchmark REQUIRED)
endif()
