# The version in the forms the Windows files want, and the settings that make two builds of
# one commit give the same bytes wherever the tree lies.
#
#   QUILL_VERSION_NUMBERS   "M, a, b, c" for VERSIONINFO
#   QUILL_VERSION_QUAD      "M.a.b.c" for a manifest's assemblyIdentity
#   QUILL_ARCHIVE_NAME      "TAS-Quillmore-<version>-win64" (or -win32) in a Windows tree
#
# The project's version is "M.abc": M the major, a, b and c the three digits after the point.

if(NOT PROJECT_VERSION_MINOR MATCHES "^[0-9][0-9][0-9]$" OR NOT "${PROJECT_VERSION_PATCH}" STREQUAL "")
  message(FATAL_ERROR "The version ${PROJECT_VERSION} is not of the form M.abc")
endif()
string(SUBSTRING ${PROJECT_VERSION_MINOR} 0 1 quill_v1)
string(SUBSTRING ${PROJECT_VERSION_MINOR} 1 1 quill_v2)
string(SUBSTRING ${PROJECT_VERSION_MINOR} 2 1 quill_v3)
set(QUILL_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR}, ${quill_v1}, ${quill_v2}, ${quill_v3}")
set(QUILL_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${quill_v1}.${quill_v2}.${quill_v3}")

# Scripts outside CMake (run-gauge.sh, release.sh) read the version from here.
file(WRITE ${CMAKE_BINARY_DIR}/quillmore-version.txt "${PROJECT_VERSION}\n")

if(WIN32 AND NOT MSVC)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUILL_ARCHIVE_NAME "TAS-Quillmore-${PROJECT_VERSION}-win64")
  else()
    set(QUILL_ARCHIVE_NAME "TAS-Quillmore-${PROJECT_VERSION}-win32")
  endif()

  # No path of the tree in the programs: __FILE__ and debug names relative to it. GCC tries
  # the last map first, so the build tree (inside the source tree) comes after the source.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
  # A PE header time of 0 from the linker; the release copies take the commit's time.
  add_link_options(-Wl,--no-insert-timestamp)
  # Static libraries without dates, owners or modes.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  endforeach()
endif()
