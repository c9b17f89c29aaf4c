# Third-party libraries: Debian's packages natively; for Windows, MinGW zlib from Debian and
# libpng built here from Debian's own source package.

# Natively, and when building on Windows itself, the libraries come from the machine
# (Debian's packages here; vcpkg or MSYS2 on Windows).
if(NOT WIN32 OR CMAKE_HOST_WIN32)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(GTest REQUIRED)
  add_library(quill_png INTERFACE)
  target_link_libraries(quill_png INTERFACE PNG::PNG ZLIB::ZLIB)
  add_library(quill_gtest INTERFACE)
  target_link_libraries(quill_gtest INTERFACE GTest::gtest GTest::gtest_main)
  return()
endif()

# The toolchain file names the MinGW triple (x86_64- or i686-w64-mingw32).
if(NOT QUILL_MINGW_TRIPLE)
  message(FATAL_ERROR "QUILL_MINGW_TRIPLE unset: configure with cmake/mingw-w64-x86_64.cmake or cmake/mingw-w64-i686.cmake")
endif()
set(QUILL_MINGW_ROOT /usr/${QUILL_MINGW_TRIPLE})
set(QUILL_ZLIB_LIBRARY ${QUILL_MINGW_ROOT}/lib/libz.a)
if(NOT EXISTS ${QUILL_ZLIB_LIBRARY})
  message(FATAL_ERROR "MinGW zlib missing for ${QUILL_MINGW_TRIPLE}: install libz-mingw-w64-dev (scripts/setup.sh)")
endif()

# One cache of Debian's libpng1.6 tarball for every tree (QUILL_DEPS_CACHE in the environment
# names another, as the reproducibility clones do), checked against the SHA-256 of Debian's
# .dsc; with the tarball cached, a configure needs no network.
set(QUILL_DEPS_CACHE "$ENV{QUILL_DEPS_CACHE}")
if(NOT QUILL_DEPS_CACHE)
  set(QUILL_DEPS_CACHE ${CMAKE_SOURCE_DIR}/build/deps)
endif()
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-libpng-source.sh ${QUILL_DEPS_CACHE}
  OUTPUT_VARIABLE fetch_out
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE fetch_rc)
if(NOT fetch_rc EQUAL 0)
  message(FATAL_ERROR "Could not get Debian's libpng1.6 source (scripts/setup.sh fetches it)")
endif()
string(REPLACE "\n" ";" fetch_out "${fetch_out}")
list(GET fetch_out 0 QUILL_LIBPNG_TARBALL)
list(GET fetch_out 1 QUILL_LIBPNG_SHA256)

include(ExternalProject)
set(QUILL_LIBPNG_PREFIX ${CMAKE_BINARY_DIR}/_deps/libpng)
ExternalProject_Add(libpng_mingw
  URL ${QUILL_LIBPNG_TARBALL}
  URL_HASH SHA256=${QUILL_LIBPNG_SHA256}
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  PREFIX ${QUILL_LIBPNG_PREFIX}
  INSTALL_DIR ${QUILL_LIBPNG_PREFIX}/install
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    -DZLIB_LIBRARY=${QUILL_ZLIB_LIBRARY}
    -DZLIB_INCLUDE_DIR=${QUILL_MINGW_ROOT}/include
  BUILD_BYPRODUCTS ${QUILL_LIBPNG_PREFIX}/install/lib/libpng16.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON)
file(MAKE_DIRECTORY ${QUILL_LIBPNG_PREFIX}/install/include)

add_library(quill_png_static STATIC IMPORTED GLOBAL)
set_target_properties(quill_png_static PROPERTIES
  IMPORTED_LOCATION ${QUILL_LIBPNG_PREFIX}/install/lib/libpng16.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUILL_LIBPNG_PREFIX}/install/include)
add_dependencies(quill_png_static libpng_mingw)
add_library(quill_png INTERFACE)
target_link_libraries(quill_png INTERFACE quill_png_static ${QUILL_ZLIB_LIBRARY})

# GoogleTest from the sources that Debian's googletest package ships.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()
add_library(quill_gtest INTERFACE)
target_link_libraries(quill_gtest INTERFACE gtest gtest_main)
